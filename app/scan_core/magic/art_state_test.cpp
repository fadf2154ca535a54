// The art state: the table load and its settings line, looks taken from the art window of frames
// showing the fixture's drawn arts, the proofs and their thresholds, the narrow field and art ask the
// narrowing gets, the hold after a commit, and the skips and errors logged once per card.
#include "app/scan_core/magic/art_state.h"

#include "app/diag/diag.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "tests/support/log_capture.h"
#include "tools/cardgen/gundam_pack_gen.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 640;
const std::array<double, 4> kWindow {0.14, 0.05, 0.96, 0.58};
const QString kCode = u"GD01-003"_s;
const QString kAsk = u"pick:gundam:GD01-003"_s;

// One stored signature: the look of the drawn art, as the table tool stores it.
StoredSig storedLook(const QString &id, const QImage &art)
{
    return StoredSig {id, art_prints::encodeLook(art_prints::lookCells(art, 0, 0, art.width(), art.height(), 32))};
}

// The fixture table: GD01-003 with its base art on products 3001 (two finishes) and 3003 and its
// alternate art on 3002, product 3009 printed with both arts; GD01-001 with one art per product.
ArtTable fixtureTable()
{
    ArtTable table;
    table.game = u"gundam"_s;
    table.grid = 32;
    table.box = {0.14, 0.05, 0.96, 0.58};
    table.oneArt = 0.22;
    table.twoArts = 0.10;
    const QImage a = cardgen::gundamArt(kCode, 0);
    const QImage b = cardgen::gundamArt(kCode, 1);
    CodeArts sazabi;
    sazabi.arts = {Art {{storedLook(u"gd:3001:a"_s, a), storedLook(u"gd:3001:f"_s, a), storedLook(u"gd:3003:a"_s, a),
                       storedLook(u"gd:3009:a"_s, a)}},
        Art {{storedLook(u"gd:3002:a"_s, b), storedLook(u"gd:3009:b"_s, b)}}};
    sazabi.ask = true;
    CodeArts gundam;
    gundam.arts = {Art {{storedLook(u"gd:1001:a"_s, cardgen::gundamArt(u"GD01-001"_s, 0))}},
        Art {{storedLook(u"gd:1002:a"_s, cardgen::gundamArt(u"GD01-001"_s, 1))}}};
    gundam.ask = true;
    table.codes = {{kCode, sazabi}, {u"GD01-001"_s, gundam}};
    return table;
}

// The art pixel by pixel: `weight` of the first picture and the rest of the second.
QImage blend(const QImage &first, const QImage &second, double weight)
{
    QImage out(first.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.scanLine(y)[x]
                = uchar(std::lround(weight * first.constScanLine(y)[x] + (1 - weight) * second.constScanLine(y)[x]));
    return out;
}

// A luma frame whose card's art window shows the art; the camera turned by `rotation` stores it turned.
ScanFrame frameShowing(const QImage &art, int rotation = 0)
{
    QImage upright(kWidth, kHeight, QImage::Format_Grayscale8);
    upright.fill(90);
    const FrameRect r = artRectOf(aim_geometry::kCardRect, kWindow);
    QPainter painter(&upright);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(r.left * kWidth, r.top * kHeight, r.width * kWidth, r.height * kHeight), art);
    painter.end();
    ScanFrame frame;
    frame.format = ScanFrameFormat::nv21;
    if (rotation == 90) {
        // Stored as the sensor sees it: the upright (x, y) lies at column y, row height - 1 - x.
        frame.width = kHeight;
        frame.height = kWidth;
        QByteArray raw(qsizetype(kWidth) * kHeight, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                raw[qsizetype(frame.height - 1 - x) * frame.width + y] = char(upright.constScanLine(y)[x]);
        frame.planes.push_back(ScanPlane {raw, frame.width, std::nullopt, std::nullopt});
    } else {
        frame.width = kWidth;
        frame.height = kHeight;
        QByteArray raw;
        for (int y = 0; y < kHeight; ++y)
            raw.append(reinterpret_cast<const char *>(upright.constScanLine(y)), kWidth);
        frame.planes.push_back(ScanPlane {raw, kWidth, std::nullopt, std::nullopt});
    }
    return frame;
}

CardResult row(const QString &id, const QString &code = kCode)
{
    return CardResult(u"Sazabi"_s, u"GD01"_s, u"Newtype Rising"_s, code.mid(5), id, QString(), u"gundam:"_s + code,
        std::nullopt, std::nullopt);
}

class ArtStateTest : public ::testing::Test {
protected:
    ArtStateTest()
    {
        _saved = ArtState::tableText;
        const QString text = fixtureTable().toJson();
        ArtState::tableText = [text](const QString &, QString *) -> std::optional<QString> { return text; };
        ScanCore::Options options;
        options.stare = std::make_shared<Stare>(0);
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        test::captureLog(lines);
        engine->rearmForScan();
        engine->enterGame(u"gundam"_s);
        a = cardgen::gundamArt(kCode, 0);
        b = cardgen::gundamArt(kCode, 1);
    }
    ~ArtStateTest() override
    {
        test::stopCapturingLog();
        ArtState::tableText = _saved;
    }

    ScanCore &core() { return engine->core(); }
    ArtState &art() { return core().art(); }

    // A question over these printings of the code, its rows kept where the vote keeps them.
    CardResult question(const QStringList &ids, const QString &id = kAsk)
    {
        std::vector<CardResult> rows;
        for (const QString &rowId : ids)
            rows.push_back(row(rowId, rowId.startsWith(u"gd:1"_s) ? u"GD01-001"_s : kCode));
        core().vote.setPickRows(id, rows);
        return CardResult(u"Sazabi"_s, u"GD01"_s, u"Newtype Rising"_s, u"003"_s, id, QString(), u"gundam:"_s + kCode,
            std::nullopt, std::nullopt);
    }

    std::optional<ArtFrameNote> see(const QImage &picture, const std::optional<CardResult> &result)
    {
        return art().artFrame(result, frameShowing(picture, core().camera.rotation), true);
    }

    // The score of one look of the picture for the code.
    ArtScore scoreOf(const QImage &picture)
    {
        ArtIndex index(fixtureTable());
        return scoreLook(VariantSig {artGridOf(frameShowing(picture), 0, artRectOf(aim_geometry::kCardRect, kWindow)),
                             std::nullopt, 32, 32},
            index.refsOf(kCode));
    }

    // A blend of `toward` and `away` whose look names the art of `toward` with a margin in [low, high).
    QImage blendWithMargin(const QImage &toward, const QImage &away, int art, double low, double high)
    {
        for (int step = 50; step <= 100; ++step) {
            const QImage mixed = blend(toward, away, step / 100.0);
            const ArtScore s = scoreOf(mixed);
            if (s.art == art && s.margin >= low && s.margin < high)
                return mixed;
        }
        ADD_FAILURE() << "no blend with a margin from " << low << " to " << high;
        return toward;
    }

    QStringList linesWith(const QString &part) const { return lines.filter(part); }
    void newScene() { ++core().pack().partialSerial; }

    std::unique_ptr<LocalScanEngine> engine;
    QStringList lines;
    QImage a;
    QImage b;

private:
    ArtState::TableText _saved;
};

TEST(ArtStateLoad, LogsTheTableOrItsRefusal)
{
    const ArtState::TableText saved = ArtState::tableText;
    const QString good = fixtureTable().toJson();
    ArtTable grid16 = fixtureTable();
    grid16.grid = 16;
    for (auto &entry : grid16.codes)
        for (Art &art : entry.second.arts)
            for (StoredSig &sig : art.sigs)
                sig.sig = sig.sig.left(256);
    const struct {
        std::optional<QString> text;
        QString line;
        bool loaded;
    } cases[] = {
        {good,
            u"art check: narrow (TANDREL_ART_CHECK) table v2 gundam codes=2 arts=4 printings=8 grid=32 sub=4 "
            "bar=0.100 one=0.220 near=0.250 same=0.150 other=0.350 looks=3 load="_s,
            true},
        {std::nullopt,
            u"art check: narrow (TANDREL_ART_CHECK) -- gundam table refused, off for this session: asset "
            "assets/art/art_prints_gundam.json not found"_s,
            false},
        {grid16.toJson(),
            u"art check: narrow (TANDREL_ART_CHECK) -- gundam table refused, off for this session: a gundam "
            "table of grid 16, needs gundam at 32"_s,
            false},
        {u"{\"schema\": 1}"_s,
            u"art check: narrow (TANDREL_ART_CHECK) -- gundam table refused, off for this session: art table "
            "schema 1, this build reads 2"_s,
            false},
    };
    ScanCore core;
    for (const auto &c : cases) {
        Diag::resetForTest();
        int asked = 0;
        ArtState::tableText = [&](const QString &asset, QString *) -> std::optional<QString> {
            ++asked;
            EXPECT_EQ(asset, u"assets/art/art_prints_gundam.json"_s);
            return c.text;
        };
        ArtState state(core, ArtMode::narrow);
        state.gameEntered(u"gundam"_s);
        state.gameEntered(u"gundam"_s);  // tried once while the state lives
        state.gameEntered(u"mtg"_s);  // no table asset
        EXPECT_EQ(asked, 1);
        const QString ring = Diag::ringText();
        EXPECT_TRUE(ring.contains(c.line)) << ring.toStdString();
        if (c.loaded) {
            EXPECT_TRUE(QRegularExpression(u"load=\\d+ms$"_s).match(ring).hasMatch()) << ring.toStdString();
        }
        EXPECT_EQ(state.tableOf(u"gundam"_s) != nullptr, c.loaded);
    }

    // Off loads nothing; the default loader refuses a table that does not ship.
    Diag::resetForTest();
    ArtState off(core, ArtMode::off);
    off.gameEntered(u"gundam"_s);
    EXPECT_TRUE(Diag::ringText().isEmpty());
    ArtState::tableText = saved;
    ArtState shipped(core, ArtMode::watch);
    shipped.gameEntered(u"gundam"_s);
    EXPECT_FALSE(shipped.tableOf(u"gundam"_s));
    EXPECT_TRUE(Diag::ringText().contains(u"art check: watch (TANDREL_ART_CHECK) -- gundam table refused"_s));
}

// The proof over the looks' scores, oldest first, at the edges of its thresholds.
TEST(ArtProofRules, ProvenArtAndNearness)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *what;
        std::vector<ArtScore> scores;
        std::optional<int> proven;
        bool near;
    } cases[] = {
        {"no looks", {}, std::nullopt, false},
        {"one look at 0.22 proves", {{1, 0.05, 0.22}}, 1, true},
        {"one look below 0.22 does not", {{1, 0.05, 0.219}}, std::nullopt, false},
        {"one art: an infinite margin", {{0, 0.05, inf}}, 0, true},
        {"two looks of one art at 0.10", {{1, 0.05, 0.10}, {1, 0.06, 0.10}}, 1, true},
        {"the earlier look below 0.10", {{1, 0.05, 0.099}, {1, 0.06, 0.15}}, std::nullopt, false},
        {"two looks of different arts", {{0, 0.05, 0.05}, {1, 0.06, 0.15}}, std::nullopt, false},
        {"another art at 0.10 blocks", {{0, 0.05, 0.10}, {1, 0.04, 0.30}}, std::nullopt, false},
        {"another art below 0.10 does not", {{0, 0.05, 0.099}, {1, 0.04, 0.30}}, 1, true},
        {"a blocking look two back", {{0, 0.05, 0.12}, {1, 0.05, 0.15}, {1, 0.05, 0.15}}, std::nullopt, false},
        {"far: the newest above 0.25", {{1, 0.20, 0.30}, {1, 0.251, 0.30}}, 1, false},
        {"near at 0.25", {{1, 0.26, 0.15}, {1, 0.25, 0.30}}, 1, true},
        {"a small margin needs the one before near", {{1, 0.26, 0.15}, {1, 0.20, 0.15}}, 1, false},
        {"and with it near", {{1, 0.25, 0.15}, {1, 0.20, 0.15}}, 1, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(provenArt(c.scores), c.proven) << c.what;
        if (c.proven) {
            EXPECT_EQ(proofIsNear(c.scores), c.near) << c.what;
        }
    }
    EXPECT_EQ(artLabel(u"GD01-003"_s, 1), u"GD01-003#2"_s);
}

TEST(ArtProofRules, LooksAndNewCards)
{
    ArtProof proof;
    const auto grid = [](float v) {
        std::vector<float> g(1024, 0.f);
        g[std::size_t(300 + 40 * v)] = 1.f;
        return g;
    };
    EXPECT_TRUE(proof.see(0, 0));
    EXPECT_FALSE(proof.see(0, 0));
    for (int i = 1; i <= 4; ++i)
        proof.take(grid(float(i)), i);
    ASSERT_EQ(proof.looks.size(), 3u);  // the fourth look drops the first
    EXPECT_EQ(proof.looks.front().no, 2);
    EXPECT_FALSE(proof.landedDist());
    EXPECT_TRUE(proof.see(1, 0));  // a commit: the held looks become the landed card's
    EXPECT_EQ(proof.landed.size(), 3u);
    EXPECT_TRUE(proof.looks.empty());
    proof.take(grid(4), 1);
    EXPECT_NEAR(*proof.landedDist(), 0.0, 1e-6);
    EXPECT_TRUE(proof.see(1, 1));  // a scene change alone keeps them
    EXPECT_EQ(proof.landed.size(), 3u);
    EXPECT_TRUE(proof.looks.empty());
    EXPECT_EQ(proof.taken, 0);
    EXPECT_TRUE(proof.see(2, 1));  // a commit without looks lands nothing
    EXPECT_TRUE(proof.landed.empty());
}

TEST(ArtProofRules, RefusedLooks)
{
    ScanFrame luma;
    luma.format = ScanFrameFormat::yuv420;
    luma.planes.resize(1);
    ScanFrame colour = luma;
    colour.format = ScanFrameFormat::bgra8888;
    const struct {
        ScanFrame frame;
        FrameRect rect;
        std::optional<QString> refusal;
    } cases[] = {
        {luma, {0.1, 0.1, 0.8, 0.5}, std::nullopt},
        {luma, {0.0, 0.0, 1.0, 1.0}, std::nullopt},
        {ScanFrame {}, {0.1, 0.1, 0.8, 0.5}, u"not-y-plane"_s},
        {colour, {0.1, 0.1, 0.8, 0.5}, u"not-y-plane"_s},
        {luma, {-0.01, 0.1, 0.8, 0.5}, u"off-frame"_s},
        {luma, {0.1, -0.01, 0.8, 0.5}, u"off-frame"_s},
        {luma, {0.3, 0.1, 0.8, 0.5}, u"off-frame"_s},
        {luma, {0.1, 0.6, 0.8, 0.5}, u"off-frame"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(artLookRefusal(c.frame, c.rect), c.refusal) << c.rect.left << "," << c.rect.top;
}

// One look of an art with a wide margin proves it; the narrowing keeps its printings.
TEST_F(ArtStateTest, OneClearLookProvesAndNarrowsTheQuestion)
{
    for (const int rotation : {0, 90}) {
        core().camera.rotation = rotation;
        newScene();
        lines.clear();
        const CardResult ask = question({u"gd:3001:a"_s, u"gd:3002:a"_s, u"gd:3003:a"_s});
        const std::optional<ArtFrameNote> note = see(a, ask);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->verdict, u"GD01-003#1"_s);
        EXPECT_EQ(note->near, true);
        EXPECT_EQ(note->keep, (QStringList {u"gd:3001:a"_s, u"gd:3003:a"_s}));
        ASSERT_EQ(note->looks.size(), 1u);
        EXPECT_GE(note->looks[0].score->margin, 0.22);
        ASSERT_TRUE(art().narrowField());
        EXPECT_EQ(art().narrowField()->ids, (QSet<QString> {u"gd:3001:a"_s, u"gd:3003:a"_s}));
        EXPECT_EQ(art().narrowField()->label, u"GD01-003#1"_s);
        EXPECT_FALSE(art().askCode(*core().vote.pickRows(kAsk)));
        const QStringList proofs = linesWith(u"art proof: "_s);
        ASSERT_EQ(proofs.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(proofs[0].startsWith(u"art proof: GD01-003 -> GD01-003#1 after 1 looks (32 m="_s));
        EXPECT_TRUE(proofs[0].endsWith(u") near keep=gd:3001:a,gd:3003:a of gd:3001:a,gd:3002:a,gd:3003:a [narrow]"_s))
            << proofs[0].toStdString();
        EXPECT_EQ(linesWith(u"art: GD01-003 look 1 32 best=GD01-003#1 d="_s).size(), 1);

        // A profile win keeps the two printings of the proven art under the question's id.
        const CardResult cut = core().pipeline().narrowAndRetro(ask, true);
        EXPECT_EQ(cut.id(), kAsk);
        EXPECT_EQ(core().vote.pickRows(kAsk)->size(), 2u);
        EXPECT_EQ(
            linesWith(u"narrow: profile read pick:gundam:GD01-003 keeps 2 of 3 printings (art GD01-003#1)"_s).size(),
            1);
    }

    // The alternate art leaves one printing: the question becomes that row.
    newScene();
    const CardResult ask = question({u"gd:3001:a"_s, u"gd:3002:a"_s});
    see(b, ask);
    EXPECT_EQ(core().pipeline().narrowAndRetro(ask, true).id(), u"gd:3002:a"_s);
}

// A smaller margin needs two looks naming one art, each by at least 0.10; a look for another art
// with such a margin blocks every proof while it is held.
TEST_F(ArtStateTest, SmallMarginsNeedTwoLooksAndAnotherArtBlocks)
{
    const QImage leanA = blendWithMargin(a, b, 0, 0.12, 0.20);
    const QImage leanB = blendWithMargin(b, a, 1, 0.12, 0.20);
    const struct {
        const char *what;
        std::vector<QImage> pictures;
        QString verdict;
    } cases[] = {
        {"one look", {leanA}, u"unsure"_s},
        {"two looks", {leanA, leanA}, u"GD01-003#1"_s},
        {"another art before", {leanB, leanA, leanA}, u"unsure"_s},
        {"the other art held out", {leanB, leanA, leanA, leanA}, u"GD01-003#1"_s},
        {"a clear look after another art", {leanB, a}, u"unsure"_s},
    };
    for (const auto &c : cases) {
        newScene();
        const CardResult ask = question({u"gd:3001:a"_s, u"gd:3002:a"_s});
        std::optional<ArtFrameNote> note;
        for (const QImage &picture : c.pictures)
            note = see(picture, ask);
        ASSERT_TRUE(note) << c.what;
        EXPECT_EQ(note->verdict, c.verdict) << c.what;
        EXPECT_EQ(art().narrowField().has_value(), c.verdict != u"unsure"_s) << c.what;
        // An open art is an art ask: the rows carry two arts.
        EXPECT_EQ(art().askCode(*core().vote.pickRows(kAsk)),
            c.verdict == u"unsure"_s ? std::optional<QString>(kCode) : std::nullopt)
            << c.what;
    }
}

// A proof whose newest look lies farther than 0.25 narrows nothing and asks, unless the look is
// the card that just landed.
TEST_F(ArtStateTest, AFarProofAsksUnlessTheLandedCardIsInView)
{
    const QImage other = cardgen::gundamArt(u"GX99-999"_s, 5);
    QImage far;
    for (int step = 90; step >= 1; --step) {
        const QImage mixed = blend(a, other, step / 100.0);
        const ArtScore s = scoreOf(mixed);
        if (s.art == 0 && s.dist > 0.27 && s.margin >= 0.10) {
            far = mixed;
            break;
        }
    }
    ASSERT_FALSE(far.isNull());
    const CardResult ask = question({u"gd:3001:a"_s, u"gd:3002:a"_s});
    see(a, ask);
    std::optional<ArtFrameNote> note = see(far, ask);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->verdict, u"GD01-003#1"_s);
    EXPECT_EQ(note->near, false);
    EXPECT_FALSE(note->keep);
    EXPECT_FALSE(art().narrowField());
    EXPECT_EQ(art().askCode(*core().vote.pickRows(kAsk)), kCode);
    EXPECT_EQ(linesWith(u" far keep=- of gd:3001:a,gd:3002:a [narrow]"_s).size(), 1) << lines.join(u'\n').toStdString();

    // The same picture stays under the camera after its commit: no field, no ask.
    core().door().stare().commit(std::nullopt);
    see(far, ask);
    note = see(far, ask);
    ASSERT_TRUE(note && note->landed);
    EXPECT_LE(*note->landed, 0.15);
    EXPECT_FALSE(art().narrowField());
    EXPECT_FALSE(art().askCode(*core().vote.pickRows(kAsk)));
    EXPECT_EQ(linesWith(u" far top=0.000 same keep=- of"_s).size(), 2) << lines.join(u'\n').toStdString();
}

// Right after a commit, with the committed card still in view, a proof for another art than the
// top card's is held; without a top card, or once the picture is another card, it narrows.
TEST_F(ArtStateTest, AProofRightAfterACommitIsHeldForAnotherArtThanTheTopCards)
{
    const struct {
        const char *what;
        std::optional<QString> top;
        bool otherCardAfter;
        bool field;
        bool asks;
    } cases[] = {
        {"top card of the base art", u"gd:3001:f"_s, false, false, false},
        {"top card of the same art", u"gd:3002:a"_s, false, true, false},
        {"no top card", std::nullopt, false, true, false},
        {"another card in view", u"gd:3001:f"_s, true, true, false},
    };
    for (const auto &c : cases) {
        newScene();
        lines.clear();
        core().top = c.top ? std::optional<TopCard>(TopCard {*c.top, u"en"_s, {}}) : std::nullopt;
        const CardResult ask = question({u"gd:3001:a"_s, u"gd:3002:a"_s});
        const QImage landedPicture = c.otherCardAfter ? a : b;
        see(landedPicture, ask);
        core().door().stare().commit(std::nullopt);
        const std::optional<ArtFrameNote> note = see(b, ask);
        ASSERT_TRUE(note && note->landed) << c.what;
        EXPECT_EQ(note->verdict, u"GD01-003#2"_s) << c.what;
        EXPECT_EQ(art().narrowField().has_value(), c.field) << c.what;
        EXPECT_EQ(art().askCode(*core().vote.pickRows(kAsk)).has_value(), c.asks) << c.what;
        if (c.top && !c.otherCardAfter && !c.field) {
            EXPECT_EQ(linesWith(u" same on=GD01-003#1 keep=- of"_s).size(), 1) << lines.join(u'\n').toStdString();
        }
    }
}

// Pools that cannot be scored skip once per card; a look clearly of another card than the one that
// landed still asks.
TEST_F(ArtStateTest, UnscoredPoolsSkipOncePerCard)
{
    // The foil of 3001 joins its row through the finish family; a family of an unlisted product does not.
    core().steps().finishFamily.adopt({row(u"gd:3001:a"_s), row(u"gd:3001:f"_s)});
    core().steps().finishFamily.adopt({row(u"gd:3003:a"_s), row(u"gd:7777:f"_s)});
    const struct {
        QStringList ids;
        QString reason;
    } cases[] = {
        {{u"gd:3001:a"_s, u"gd:3003:a"_s}, u"unmapped=1"_s},
        {{u"gd:3001:a"_s, u"gd:3009:a"_s, u"gd:3002:a"_s}, u"family-spans-arts"_s},
        {{u"gd:9001:a"_s, u"gd:9002:a"_s}, u"not-in-table"_s},
        {{u"gd:3001:a"_s, u"gd:3002:a"_s, u"gd:9002:a"_s}, u"unmapped=1"_s},
        {{u"gd:3001:a"_s, u"gd:1002:a"_s}, u"two-codes"_s},
        {{u"gd:3001:f"_s, u"gd:3001:a"_s}, u"one-art"_s},
    };
    for (const auto &c : cases) {
        newScene();
        lines.clear();
        const CardResult ask = question(c.ids);
        see(a, ask);
        const std::optional<ArtFrameNote> note = see(a, ask);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->pool, c.ids);
        EXPECT_FALSE(note->code);
        EXPECT_EQ(lines.filter(u"art: skip GD01-003 "_s), QStringList {u"art: skip GD01-003 "_s + c.reason})
            << lines.join(u'\n').toStdString();
        EXPECT_FALSE(art().narrowField());
        EXPECT_FALSE(art().askCode(*core().vote.pickRows(kAsk)));
    }

    // After a commit, a picture far from the landed card asks without an art map.
    newScene();
    const CardResult ask = question({u"gd:3001:a"_s, u"gd:1002:a"_s});
    see(a, ask);
    core().door().stare().commit(std::nullopt);
    const std::optional<ArtFrameNote> note = see(cardgen::gundamArt(u"GX77-777"_s, 3), ask);
    ASSERT_TRUE(note && note->landed);
    EXPECT_GT(*note->landed, 0.35);
    EXPECT_EQ(art().askCode(*core().vote.pickRows(kAsk)), kCode);

    // A card, not a question: a look, nothing more.
    newScene();
    lines.clear();
    const std::optional<ArtFrameNote> card = see(a, row(u"gd:3001:a"_s));
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->pool);
    EXPECT_EQ(art().proof.looks.size(), 1u);
    EXPECT_TRUE(lines.filter(u"art"_s).isEmpty());
}

// Frames that give no look, a table that was refused, a broken signature, a frame that does not count.
TEST_F(ArtStateTest, FramesWithoutLooksAndBrokenSignatures)
{
    const CardResult ask = question({u"gd:3001:a"_s, u"gd:3002:a"_s});

    // A colour frame has no luma plane.
    ScanFrame colour = frameShowing(a);
    colour.format = ScanFrameFormat::bgra8888;
    art().artFrame(ask, colour, true);
    art().artFrame(ask, colour, true);
    EXPECT_EQ(linesWith(u"art: skip"_s), QStringList {u"art: skip GD01-003 not-y-plane"_s});
    EXPECT_TRUE(art().proof.looks.empty());

    // A frame that does not count makes no note and takes no look.
    EXPECT_FALSE(art().artFrame(ask, frameShowing(a), false));
    EXPECT_TRUE(art().proof.looks.empty());

    // A stored signature of the wrong length: the error once per card, then again for the next card.
    ArtTable broken = fixtureTable();
    broken.codes[0].second.arts[1].sigs[0].sig = QByteArray(10, char(128));
    art().indexes.insert(u"gundam"_s, ArtIndex(broken));
    lines.clear();
    see(a, ask);
    see(a, ask);
    EXPECT_EQ(
        linesWith(u"art: error"_s), QStringList {u"art: error GD01-003 a 32 x 32 signature is 1024 bytes, got 10"_s});
    EXPECT_FALSE(art().narrowField());
    EXPECT_FALSE(art().askCode(*core().vote.pickRows(kAsk)));
    newScene();
    see(a, ask);
    EXPECT_EQ(linesWith(u"art: error"_s).size(), 2);

    // A refused table: every frame of the game skips, once per card.
    art().indexes.clear();
    lines.clear();
    see(a, ask);
    see(a, std::nullopt);
    EXPECT_EQ(linesWith(u"art: skip"_s), QStringList {u"art: skip GD01-003 not-loaded"_s});

    // Games without an art window make no note.
    core().context.game = u"onepiece"_s;
    EXPECT_FALSE(see(a, ask));
}

// Watch mode logs what narrow mode logs, and hands the narrowing nothing.
TEST_F(ArtStateTest, WatchModeLogsButHandsOutNothing)
{
    ArtState watch(core(), ArtMode::watch);
    watch.gameEntered(u"gundam"_s);
    EXPECT_EQ(
        linesWith(u"art check: watch (TANDREL_ART_CHECK) table v2 gundam codes=2 arts=4 printings=8"_s).size(), 1);
    const CardResult ask = question({u"gd:3001:a"_s, u"gd:3002:a"_s});
    const std::optional<ArtFrameNote> note = watch.artFrame(ask, frameShowing(a), true);
    ASSERT_TRUE(note && note->keep);
    EXPECT_TRUE(watch.field);
    EXPECT_FALSE(watch.narrowField());
    EXPECT_EQ(linesWith(u"keep=gd:3001:a of gd:3001:a,gd:3002:a [watch]"_s).size(), 1);
    watch.artFrame(ask, frameShowing(blendWithMargin(a, b, 0, 0.12, 0.20)), true);
    newScene();
    watch.artFrame(ask, frameShowing(blendWithMargin(a, b, 0, 0.12, 0.20)), true);
    EXPECT_TRUE(watch.ask);
    EXPECT_FALSE(watch.askCode(*core().vote.pickRows(kAsk)));
}

// The narrowing of a zone read takes the frame's art field as its art lane.
TEST_F(ArtStateTest, TheFramesNarrowingTakesTheArtField)
{
    const CardResult ask = question({u"gd:3001:a"_s, u"gd:3002:a"_s, u"gd:3003:a"_s});
    see(b, ask);
    core().read.hasZoneRead = true;
    const CardResult out = core().pipeline().narrowAndRetro(ask, false);
    EXPECT_EQ(out.id(), u"gd:3002:a"_s) << lines.join(u'\n').toStdString();
}

// Decoded references stay cached for the four codes used last.
TEST(ArtIndexCache, KeepsTheFourCodesUsedLast)
{
    ArtTable table = fixtureTable();
    for (int i = 0; i < 4; ++i)
        table.codes.append({u"GX01-00%1"_s.arg(i), table.codes[1].second});
    ArtIndex index(table);
    for (const QString &code :
        {u"GD01-003"_s, u"GD01-001"_s, u"GX01-000"_s, u"GX01-001"_s, u"GD01-003"_s, u"GX01-002"_s})
        index.refsOf(code);
    QStringList held;
    for (const auto &entry : index.refs)
        held << entry.first;
    EXPECT_EQ(held, (QStringList {u"GX01-000"_s, u"GX01-001"_s, u"GD01-003"_s, u"GX01-002"_s}));
    EXPECT_EQ(index.artOfCard(u"GD01-003"_s, u"gd:3002:f"_s), 1);
    EXPECT_FALSE(index.artOfCard(u"GD01-001"_s, u"gd:3002:a"_s));
}

}  // namespace
}  // namespace tandrel
