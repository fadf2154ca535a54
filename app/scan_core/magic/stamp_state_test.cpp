// The stamp state: the looks per stamp kind over the frames of one card, the calls they settle and
// their log lines, the zone line written after the stamp step, the stamp cues ordering a question;
// and frames of a stamped and a plain card played through the engine in the scanner screen's order.
#include "app/scan_core/magic/stamp_state.h"

#include "app/index/magic_fixture_test.h"
#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"
#include "app/readers/stamp/stamp_fixture.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/worker/scan_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using stamp_fixture::Grey;

const QString kFixtureFile = u"" TANDREL_FIXTURES "/stamps/stamp_templates.json"_s;

StampData fixtureTemplates()
{
    const stamp_match::StampLoad load = stamp_match::loadStampTemplates(kFixtureFile, StampMode::yes);
    EXPECT_TRUE(load.data) << qPrintable(load.line);
    return load.data.value_or(StampData {});
}

Grey lumaOf(const QImage &image)
{
    Grey g(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            g.at(x, y) = uint8_t(qGray(image.pixel(x, y)));
    return g;
}

// The card face rendered by the card generator, with or without its stamps.
const Grey &face(bool stamped)
{
    static const Grey withStamps = lumaOf(QImage(u"" TANDREL_FIXTURES "/stamps/stamped.jpg"_s));
    static const Grey plain = lumaOf(QImage(u"" TANDREL_FIXTURES "/stamps/plain.jpg"_s));
    return stamped ? withStamps : plain;
}

CardResult row(const QString &id, const QString &name, const QString &set, const QString &cn)
{
    return CardResult(name, set, u"Set"_s, cn, id, QString(), QString(), std::nullopt, std::nullopt);
}

QStringList linesStarting(const QStringList &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

// What a frame's stamp windows show.
enum class Look { stamped, plain, blind, commit };

class StampStateTest : public ::testing::Test {
protected:
    StampStateTest()
    {
        test::captureLog(lines);
        m.vote().setPickRows(kAsk.id(),
            {row(u"id-m11-146"_s, u"Lightning Bolt"_s, u"m11"_s, u"146"_s),
                row(u"id-plst-m11-146"_s, u"Lightning Bolt"_s, u"plst"_s, u"M11-146"_s)});
        stamp().stampData = fixtureTemplates();
    }
    ~StampStateTest() override { test::stopCapturingLog(); }

    StampState &stamp() { return m.core->stamp(); }

    // One read frame's stamp step: its zone read held with the frame's stamp windows, then the step.
    void frame(Look look, bool live = true, const CardResult &winner = kAsk)
    {
        ZoneRead zones;
        zones.game = u"mtg"_s;
        std::shared_ptr<stamp_fixture::PictureStampSource> source;
        const int h = 1080, w = 1920;
        const FrameRect card {0.3, 0.05, 0.9 * h * 672.0 / 936.0 / w, 0.9};
        source = std::make_shared<stamp_fixture::PictureStampSource>(
            stamp_fixture::renderFrame(face(look == Look::stamped), w, h, card), card);
        source->refuse = look == Look::blind;
        stamp().holdZones(zones, source);
        stamp().stampFrame(winner, live);
    }

    inline static const CardResult kAsk = row(u"pick:mtg:m11/146"_s, u"Lightning Bolt"_s, u"m11"_s, u"146"_s);
    QStringList lines;
    test::MagicCore m;
};

TEST_F(StampStateTest, LooksSettleACallThatIsLoggedOnlyWhenItChanges)
{
    const struct Case {
        const char *name;
        std::vector<Look> looks;
        std::vector<StampCall> calls;  // the list call after each look; pending while none is told
        QStringList told;  // the proof lines, in order
        std::optional<bool> field;  // what the last frame hands the narrowing for "list"
    } cases[] = {
        {"yes, yes", {Look::stamped, Look::stamped}, {StampCall::pending, StampCall::yes},
            {u"stamp proof: list -> yes after 2 frames (pick:mtg:m11/146)"_s}, true},
        {"yes, no is unsure at once", {Look::stamped, Look::plain}, {StampCall::pending, StampCall::unsure},
            {u"stamp proof: list -> unsure after 2 frames (pick:mtg:m11/146)"_s}, std::nullopt},
        {"unsure twice waits, three times is unsure", {Look::blind, Look::blind, Look::blind},
            {StampCall::pending, StampCall::pending, StampCall::unsure},
            {u"stamp proof: list -> unsure after 3 frames (pick:mtg:m11/146)"_s}, std::nullopt},
        {"the same call again is silent; no narrows nothing in mode yes", {Look::plain, Look::plain, Look::plain},
            {StampCall::pending, StampCall::no, StampCall::no},
            {u"stamp proof: list -> no after 2 frames (pick:mtg:m11/146)"_s}, std::nullopt},
        {"a settled yes turns unsure on a no", {Look::stamped, Look::stamped, Look::stamped, Look::plain},
            {StampCall::pending, StampCall::yes, StampCall::yes, StampCall::unsure},
            {u"stamp proof: list -> yes after 2 frames (pick:mtg:m11/146)"_s,
                u"stamp proof: list -> unsure after 4 frames (pick:mtg:m11/146)"_s},
            std::nullopt},
        {"a commit starts the looks over on the same card", {Look::stamped, Look::commit, Look::stamped},
            {StampCall::pending, StampCall::pending, StampCall::pending}, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stamp().reset();
        lines.clear();
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            if (c.looks[i] == Look::commit)
                m.core->door().stare().commit(std::nullopt);
            else
                frame(c.looks[i]);
            EXPECT_EQ(stamp().proof.calls.value(u"list"_s, StampCall::pending), c.calls[i]) << "after look " << i;
        }
        EXPECT_EQ(linesStarting(lines, u"stamp proof: "_s), c.told);
        EXPECT_EQ(stamp().field ? std::optional<bool>(stamp().field->seen.value(u"list"_s)) : std::nullopt, c.field);
        // Only the kinds that twin rows call for are matched: one look per frame, the list's.
        EXPECT_EQ(stamp().proof.looks.keys(), QStringList {u"list"_s});
    }
}

TEST_F(StampStateTest, TheZoneLineWaitsForTheStampStepAndCarriesItsTime)
{
    // A read frame: the zone line comes after the stamp lines' cuts, with the matching time.
    frame(Look::stamped);
    const QStringList zoneLines = linesStarting(lines, u"zones: mtg"_s);
    ASSERT_EQ(zoneLines.size(), 1) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(zoneLines[0].contains(u" stamp="_s));
    EXPECT_EQ(linesStarting(lines, u"stamp: list look=mb "_s).size(), 1) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(stamp().proof.looks.value(u"list"_s).size(), 1);

    // A frame not current: its zone line still, with no stamp time, and no look.
    lines.clear();
    frame(Look::stamped, false);
    EXPECT_EQ(linesStarting(lines, u"zones: mtg"_s).size(), 1);
    EXPECT_TRUE(linesStarting(lines, u"zones: mtg"_s).value(0).endsWith(u" stamp=0"_s));
    EXPECT_TRUE(linesStarting(lines, u"stamp"_s).isEmpty()) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(stamp().proof.looks.value(u"list"_s).size(), 1);
    EXPECT_FALSE(stamp().field);

    // A question without rows is its own record alone: no twins, nothing matched.
    lines.clear();
    frame(Look::stamped, true, row(u"pick:mtg:none"_s, u"Lightning Bolt"_s, u"m11"_s, u"146"_s));
    EXPECT_TRUE(linesStarting(lines, u"zones: mtg"_s).value(0).endsWith(u" stamp=0"_s));
    EXPECT_TRUE(linesStarting(lines, u"stamp: "_s).isEmpty());

    // A zone read whose frame ended before its stamp step is written at the frame's end, once.
    lines.clear();
    ZoneRead zones;
    zones.game = u"mtg"_s;
    stamp().holdZones(zones, nullptr);
    stamp().flushLayout();
    stamp().flushLayout();
    EXPECT_EQ(linesStarting(lines, u"zones: mtg"_s).size(), 1);

    // A profile win matches no stamps.
    lines.clear();
    m.core->read.profileWin = true;
    frame(Look::stamped);
    EXPECT_TRUE(linesStarting(lines, u"stamp: "_s).isEmpty());
}

TEST_F(StampStateTest, CollectorCuesPutTheCuedPrintingsFirstAndAreToldOnce)
{
    const CardResult ask = row(u"pick:mtg:m20/100"_s, u"Scorch"_s, u"m20"_s, u"100"_s);
    const std::vector<CardResult> rows = {*m.index().fromIndexKey(u"m20/100"_s),
        *m.index().fromIndexKey(u"pm20/100p"_s), *m.index().fromIndexKey(u"pm20/100s"_s)};
    const struct Case {
        const char *name;
        QString line;  // a clean line of the collector zone
        QStringList order;
        QStringList told;
    } cases[] = {
        {"no cue", u"100/280 R M20 EN"_s, {u"id-m20-100"_s, u"id-pm20-100p"_s, u"id-pm20-100s"_s}, {}},
        {"the word Prerelease", u"Prerelease 100/280"_s, {u"id-pm20-100s"_s, u"id-m20-100"_s, u"id-pm20-100p"_s},
            {u"stamp: Prerelease read -> prerelease rows first (pick:mtg:m20/100)"_s}},
        {"rarity P on the number line", u"P 100/280 M20 EN"_s, {u"id-pm20-100p"_s, u"id-pm20-100s"_s, u"id-m20-100"_s},
            {u"stamp: rarity P read -> promo rows first (pick:mtg:m20/100)"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m.core->door().stare().commit(std::nullopt);  // a card of its own: no cue kept from the last
        m.vote().setPickRows(ask.id(), rows);
        m.core->read.lineConfs = {LineConf {c.line, 0.99, 0.97, std::nullopt}};
        lines.clear();
        m.core->pipeline().narrowFrame(ask);
        EXPECT_EQ(test::ids(*m.vote().pickRows(ask.id())), c.order);
        EXPECT_EQ(linesStarting(lines, u"stamp: "_s), c.told);
        // The same cue on the next frame of the card is not told again.
        lines.clear();
        m.core->pipeline().narrowFrame(ask);
        EXPECT_TRUE(linesStarting(lines, u"stamp: "_s).isEmpty());
    }
}

// A reader that answers one text line per read; a hook runs while the text is read.
class ScriptedEyes final : public OcrEyes {
public:
    QString text;
    std::function<void()> during;
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        co_await QCoro::sleepFor(1ms);
        if (during)
            during();
        RecognizedText read;
        read.text = text;
        read.blocks.push_back(TextBlock {text, {TextLine {text, {}, {}, {}, {}, 0.8, 0, 0.8, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    QCoro::Task<void> close() override { co_return; }
};

// A luma camera frame holding the card face where the aim expects the card.
ScanFrame cardFrame(bool stamped)
{
    const int w = 720, h = 1280;
    const Grey frame = stamp_fixture::renderFrame(face(stamped), w, h, aim_geometry::kCardRect, 90);
    return ScanFrame {w, h, ScanFrameFormat::nv21, {ScanPlane {frame.bytes(), w, 1, std::nullopt}}};
}

class StampEngineTest : public ::testing::Test {
protected:
    StampEngineTest()
    {
        ScanCore::Options options;
        options.eyes = eyes;
        options.stare = std::make_shared<Stare>(0);
        engine = std::make_unique<LocalScanEngine>(std::make_shared<ScanCore>(options));
        test::captureLog(lines);
        const ordered_json fixture = test::magicFixture();
        engine->adoptRows(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(fixture["rows"])), nullptr, 7);
        engine->adoptSets(fixture["sets"]);
        engine->enterGame(u"mtg"_s);
        engine->rearmForScan();
        eyes->text = u"146/249 R M11 EN"_s;
    }
    ~StampEngineTest() override { test::stopCapturingLog(); }

    // One camera frame in the screen's order; a question is asked, not filed.
    std::optional<FrameReadOutcome> frame(bool stamped)
    {
        const ScanFrame f = cardFrame(stamped);
        FrontDoor &door = engine->frontDoor();
        door.frameIn(f, clock.nowMs(), false);
        door.stareFrame(f);
        std::optional<FrameReadOutcome> outcome;
        if (door.admit().admitted) {
            const QString sig = engine->evidenceSig(clock.nowMs());
            const FrameReadAnswer answer = test::run(engine->readFrame(f, clock.nowMs(), sig));
            outcome = answer.outcome;
            if (outcome) {
                engine->completeFrame(outcome->winner, outcome->lastRaw,
                    {.committed = false, .dup = outcome->dup, .evSig0 = sig, .profileWin = outcome->profileWin});
                engine->frameCoaches(outcome->winner, outcome->lastRaw, outcome->readWorks);
            }
        }
        engine->endFrame(true);
        clock.advance(500ms);
        return outcome;
    }

    QString log() const { return lines.join(u'\n'); }

    FakeClock clock;
    ScopedClock scoped {clock};
    std::shared_ptr<ScriptedEyes> eyes = std::make_shared<ScriptedEyes>();
    std::unique_ptr<LocalScanEngine> engine;
    QStringList lines;
};

TEST_F(StampEngineTest, TwoStampedFramesProveTheListPrintingAndNarrowToIt)
{
    engine->setStampData(fixtureTemplates());

    const auto first = frame(true);
    ASSERT_TRUE(first && first->winner) << qPrintable(log());
    const QString ask = first->winner->id();
    EXPECT_TRUE(ask.startsWith(u"pick:"_s)) << qPrintable(ask);
    const QStringList zoneLines = linesStarting(lines, u"zones: mtg "_s);
    ASSERT_EQ(zoneLines.size(), 1) << qPrintable(log());
    EXPECT_TRUE(zoneLines[0].contains(u" stamp="_s));
    ASSERT_EQ(linesStarting(lines, u"stamp: list look=mb "_s).size(), 1) << qPrintable(log());
    EXPECT_TRUE(linesStarting(lines, u"stamp: list look=mb "_s)[0].contains(u" verdict=yes "_s));
    EXPECT_TRUE(linesStarting(lines, u"stamp proof: "_s).isEmpty());

    // The second look settles the call, and the same frame's narrowing keeps the List printing.
    lines.clear();
    const auto second = frame(true);
    ASSERT_TRUE(second && second->winner) << qPrintable(log());
    EXPECT_EQ(linesStarting(lines, u"stamp proof: "_s),
        QStringList {u"stamp proof: list -> yes after 2 frames ("_s + ask + u')'});
    EXPECT_EQ(second->winner->id(), u"id-plst-m11-146"_s) << qPrintable(log());
}

TEST_F(StampEngineTest, PlainFramesSayNoWithoutNarrowingAndAStaleReadFeedsNoLook)
{
    engine->setStampData(fixtureTemplates());
    ASSERT_TRUE(frame(false));
    const auto second = frame(false);
    ASSERT_TRUE(second && second->winner) << qPrintable(log());
    EXPECT_EQ(linesStarting(lines, u"stamp proof: "_s).size(), 1) << qPrintable(log());
    EXPECT_TRUE(linesStarting(lines, u"stamp proof: list -> no after 2 frames (pick:"_s).size() == 1);
    EXPECT_TRUE(second->winner->id().startsWith(u"pick:"_s));

    // The solver is reset while the text is read, so the frame is dropped as stale: its zone line
    // is written without stamps.
    lines.clear();
    eyes->during = [this] { engine->resetSolver(); };
    frame(false);
    const QStringList zoneLines = linesStarting(lines, u"zones: mtg "_s);
    ASSERT_EQ(zoneLines.size(), 1) << qPrintable(log());
    EXPECT_TRUE(zoneLines[0].endsWith(u" stamp=0"_s)) << qPrintable(zoneLines[0]);
    EXPECT_TRUE(linesStarting(lines, u"stamp: "_s).isEmpty()) << qPrintable(log());
    EXPECT_EQ(engine->core().stamp().proof.looks.value(u"list"_s).size(), 2);
}

TEST_F(StampEngineTest, ARefusedTemplateFileLeavesStampMatchingOff)
{
    QTemporaryDir dir;
    QFile source(kFixtureFile);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ordered_json file = ordered_json::parse(source.readAll().toStdString());
    file["templates"][0]["w"] = 0;
    const QString path = dir.filePath(u"stamp_templates.json"_s);
    QFile bad(path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray::fromStdString(file.dump()));
    bad.close();

    const stamp_match::StampLoad load = stamp_match::loadStampTemplates(path, StampMode::yes);
    EXPECT_FALSE(load.data);
    EXPECT_EQ(load.line,
        u"stamp match: yes (TANDREL_STAMP_MATCH) templates not loaded patches=off -- templates refused: "
        u"stamp template list-2015-mb: size 0 x 28 is empty"_s);
    engine->setStampData(load.data);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(frame(true));
    const QStringList zoneLines = linesStarting(lines, u"zones: mtg "_s);
    ASSERT_EQ(zoneLines.size(), 2) << qPrintable(log());
    EXPECT_TRUE(zoneLines[0].endsWith(u" stamp=0"_s) && zoneLines[1].endsWith(u" stamp=0"_s));
    EXPECT_TRUE(linesStarting(lines, u"stamp"_s).filter(u"stamp cut"_s).isEmpty()
        && linesStarting(lines, u"stamp: "_s).isEmpty() && linesStarting(lines, u"stamp proof"_s).isEmpty())
        << qPrintable(log());
}

}  // namespace
}  // namespace tandrel
