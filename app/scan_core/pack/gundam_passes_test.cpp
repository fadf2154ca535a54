// The Gundam name and effect passes on the scan core, with the real verifier over the fixture pack
// and a scripted reader of the effect box.
#include "app/readers/gundam/gundam_passes.h"

#include "app/model/layouts/ocr_mask.h"
#include "app/packs/build/pack_clues.h"
#include "app/platform/core/clock.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/scan_core/frame/frame_resolve.h"
#include "app/scan_core/pack/gundam_host.h"
#include "app/scan_core/worker/scan_core.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <qcoro/qcorotimer.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Drives the Gundam passes through a whole ScanCore whose card reader, clock and pack hooks are
// replaced. A typical test sets the reader's text, runs one pass coroutine to its end, and then
// checks the answer along with the trace, the log lines, the choice rows registered with the vote
// and the zoom requests. The strings below stand for what the reader sees in the effect box, and
// each expected code follows from which cards of the fixture print that text. The later tests go
// one step further out, to the entry that counts codeless frames and to the engine's own frame
// read.
const QString kSazabi = u"Deploy: Choose 1 enemy Unit with 5 or less AP. Destroy it. Your opponent draws 1."_s;
// Fits GD01-001 alone, which has one printing in the fixture, so the effect pass can name the card
// without a question.
const QString kRx78 = u"<b>Repair 1</b>. While this Unit is Paired, it gets AP+2 and HP+1."_s;
const QString kDeal = u"When this Unit attacks, choose 1 enemy Unit. Deal 2 damage to it."_s;
// Two codes print this text, GD01-004 and ST01-010, so by itself it can lead no further than a
// question.
const QString kDraw = u"When Paired with a Pilot, draw 1. Then, discard 1."_s;
// Fits 11 cards of the fixture, which is past the size the effect pass is willing to ask about.
const QString kShield = u"Blocker. When this Unit is destroyed, add 1 of your Shields to your hand."_s;
const QString kBoost = u"All your Units get AP+1 during this battle. Repair 2."_s;

// A card reader that answers the scripted text after a zero-delay timer.
class ScriptedCardEyes final : public CardEyes {
public:
    // Copied into the answer after `during` has run, so a callback that sets it changes the read
    // already under way.
    QString text;
    // While set, it wins over `text` and processImage fails with this message; it stays in force
    // until a test resets it.
    std::optional<QString> error;
    // Counts processImage calls alone. It goes up before the wait, so inside `during` it already
    // holds the number of the current read: 1 for the first.
    int reads = 0;
    // Runs while a read is under way, before it answers.
    std::function<void()> during;

    // Plays one read in a fixed order: count it, give up control, run the callback, then look at
    // `error` and `text`. The image itself is ignored, so the pixels of the kept frame do not
    // affect the result.
    QCoro::Task<OcrOutcome<RecognizedText>> processImage(InputImage) override
    {
        ++reads;
        // The wait suspends the coroutine even at zero delay, which gives the tests a point
        // between the start of a read and its answer.
        co_await QCoro::sleepFor(0ms);
        if (during)
            during();
        // Checked after the callback, so `during` could also turn the current read into a failure.
        if (error)
            co_return OcrOutcome<RecognizedText>::failure(*error);
        RecognizedText read;
        read.text = text;
        // Empty text still gives a success, just one without blocks. That keeps "read nothing"
        // apart from "the reader failed".
        if (!text.isEmpty())
            read.blocks.push_back(TextBlock {text, {TextLine {text, {}, {}, {}, {}, 0.9, 0, {}, {}}}, {}, {}, {}});
        co_return OcrOutcome<RecognizedText>::success(read);
    }
    // The two calls below fail on purpose: a pass that took either of them would get an error
    // instead of the scripted text.
    QCoro::Task<OcrOutcome<CardScan>> readCard(InputImage, CardPlan) override
    {
        co_return OcrOutcome<CardScan>::failure(u"not scripted"_s);
    }
    QCoro::Task<OcrOutcome<std::vector<CardBox>>> readBoxes(InputImage, std::vector<CardBox>, QString) override
    {
        co_return OcrOutcome<std::vector<CardBox>>::failure(u"not scripted"_s);
    }
    using CardEyes::readBoxes;
    QCoro::Task<void> close() override { co_return; }
};

ordered_json fixturePack()
{
    QFile file(QStringLiteral(TANDREL_FIXTURES "/packs/gundam.json"));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one. If the file did not open, the parse below would then throw on the empty input.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return ordered_json::parse(file.readAll().toStdString());
}

// A small pack: each code holds `rows` printings of its text.
ordered_json packOf(const std::vector<std::pair<QString, QString>> &codeTexts, int rows = 1)
{
    // Builds rows in the column order of the fixture's cards, with the clue columns at the end:
    // "Unit" for the type and the hex mask for the text. A text too short for a mask gets an empty
    // string there, which is how the pack without effect text is made.
    ordered_json cards = ordered_json::object();
    for (const auto &[code, text] : codeTexts) {
        const std::optional<ClueMask> mask = ocr_mask::ocrMask(text);
        ordered_json list = ordered_json::array();
        // The first row has an empty treatment and the later ones are "SP". Ids end in the row
        // number, so GD09-001 with one row holds just gd:gd09-001:0.
        for (int i = 0; i < rows; ++i)
            list.push_back(ordered_json::array({i == 0 ? "" : "SP", "Card " + code.toStdString(), "Set", "", 150,
                "gd:" + code.toLower().toStdString() + ":" + std::to_string(i), "", "Unit",
                mask ? ocr_mask::maskHex(*mask).toStdString() : std::string()}));
        // Assigns by code, so a code listed twice would keep the rows of its last entry.
        cards[code.toStdString()] = list;
    }
    // The inner pair of strings becomes a JSON array, as its elements are not pairs themselves,
    // while the outer braces become an object. The two clue names stand in the same order as the
    // last two columns of a row.
    return ordered_json {{"game", "gundam"}, {"clues", {"type", "txt"}}, {"cards", cards}};
}

// A plate read at full score. `line` equals the name, which lets the tests recognise the plate's
// line as the text a name pass hands back.
GundamNameRead plate(const QString &name, const QStringList &codes)
{
    GundamNameRead read;
    read.name = name;
    read.codes = codes;
    read.score = 1.0;
    read.exact = true;
    read.line = name;
    return read;
}

// Holds one engine per test, with logs and zoom requests recorded. Tests reach into the engine's
// context, camera and kept frame directly to set up the state a pass would find.
class GundamPassTest : public ::testing::Test {
protected:
    // The members have their initialisers, so the reader and the fake clock exist before this body
    // runs and before the engine is made.
    GundamPassTest()
    {
        ScanCore::Options options;
        options.eyes = eyes;
        core = std::make_shared<ScanCore>(options);
        core->context.game = u"gundam"_s;
        // The passes need a kept frame to read the effect box from. This one is a flat grey plane
        // of 360 * 640 = 230400 bytes.
        core->kept.frame = ScanFrame {
            360, 640, ScanFrameFormat::nv21, {ScanPlane {QByteArray(360 * 640, char(100)), 360, 1, std::nullopt}}};
        core->log = [this](const QString &line) { lines.append(line); };
        // The engine sends several kinds of update on one channel; the tests keep the zoom
        // requests and let the rest go.
        core->updates.listen([this](const ScanUpdate &u) {
            if (const auto *zoom = std::get_if<ZoomRequest>(&u))
                zooms.push_back(*zoom);
        });
        // The passes hand out their host by its base type. The cast reaches the hooks that usePack
        // replaces, so it has to come first.
        host = std::dynamic_pointer_cast<ScanGundamHost>(core->gundam().host());
        usePack(fixturePack());
    }

    // Replaces the host's pack hooks. The map is built once and captured by value, so repeated
    // calls return the same pointer, while another usePack gives a new one and with it a new
    // effect index. `pack` must have a "cards" entry, since reading a missing key of a const JSON
    // object is undefined.
    void usePack(const ordered_json &pack)
    {
        auto map
            = std::shared_ptr<const JsonMap>(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(pack["cards"])));
        const PackClues clues = PackClues::parse(pack);
        host->pack = [map] { return map; };
        host->clues = [clues] { return clues; };
        // No lane is switched off, so a refusal in these tests comes from the pass and its inputs.
        host->disabledLanes = [] { return QSet<QString>(); };
    }

    GundamPasses &passes() { return core->gundam(); }
    // Sets what the reader will say and runs the pass until it finishes; the kept frame and the
    // pack must be in place already.
    std::optional<GundamPassResult> effectPass(const QString &text)
    {
        eyes->text = text;
        return test::run(passes().gundamEffectPass());
    }
    // The plate is handed in, so the reader is used for the effect text alone. `strict` is the
    // mode used for a plate kept from an earlier frame.
    std::optional<GundamPassResult> namePass(const GundamNameRead &read, const QString &text, bool strict = false)
    {
        eyes->text = text;
        return test::run(passes().gundamNamePass(read, strict));
    }
    // An id with no registered rows gives an empty list, so a missing question shows up as a plain
    // mismatch.
    QStringList choiceIds(const QString &askId) const
    {
        QStringList ids;
        for (const CardResult &c : core->vote.pickRows(askId).value_or(std::vector<CardResult>()))
            ids.append(c.id());
        return ids;
    }
    QString trace() const { return core->context.trace; }

    FakeClock clock;
    // Declared after the clock it installs, so it is destroyed first and the fake clock outlives
    // its use.
    ScopedClock scoped {clock};
    std::shared_ptr<ScriptedCardEyes> eyes = std::make_shared<ScriptedCardEyes>();
    std::shared_ptr<ScanCore> core;
    std::shared_ptr<ScanGundamHost> host;
    QStringList lines;
    std::vector<ZoomRequest> zooms;
};

TEST_F(GundamPassTest, PackRowsBecomeCardAnswers)
{
    // Row columns here are treatment, name, set name, image, price, id and one more field. The
    // code comes in lower case to show which getters change it.
    const CardResult sp = passes().spCardResult(
        SpRow {u"gd01-003"_s, ordered_json::array({"", "Sazabi", "Newtype Rising", "", 1250, "gd:gd01-003:a", ""})});
    EXPECT_EQ(sp.name(), u"Sazabi"_s);
    // The set is the code in upper case, while the number on the next line keeps the case it was
    // given.
    EXPECT_EQ(sp.set(), u"GD01-003"_s);
    EXPECT_EQ(sp.cn(), u"gd01-003"_s);
    EXPECT_EQ(sp.id(), u"gd:gd01-003:a"_s);
    // An empty treatment column reads as "Standard"; a filled one is shown as it is, like the "SP"
    // further down.
    EXPECT_EQ(sp.tells(), u"Standard"_s);
    EXPECT_EQ(sp.matched(), u"gundam:gd01-003"_s);
    EXPECT_FALSE(sp.img().has_value());
    // Prices are stored in hundredths, so 1250 becomes "12.50". A price of 0 means no price and
    // not "0.00".
    EXPECT_EQ(sp.price(), u"12.50"_s);
    const CardResult free
        = passes().spCardResult(SpRow {u"X"_s, ordered_json::array({"SP", "N", "S", "img.png", 0, "id", ""})});
    EXPECT_EQ(free.tells(), u"SP"_s);
    EXPECT_EQ(free.img(), u"img.png"_s);
    EXPECT_FALSE(free.price().has_value());
}

// Covers the outcomes by group size. One code with one printing is an answer, one code with 4
// printings becomes a question about the art, two codes become a question about the card, and 11
// are refused.
TEST_F(GundamPassTest, EffectPassOverTheFixturePack)
{
    struct Case {
        QString text;
        std::optional<QString> id;  // the answer's id
        // Counted through pickRows under the answer's id. A plain card registers nothing there,
        // which gives 0.
        int choices;  // registered choices; 0 when no question
        QString trace;
        QString log;  // a line the log must hold, or empty
    };
    const Case cases[] = {
        {kSazabi, u"pick:spv:gdtxt:GD01-003"_s, 4,
            u"silver-ink: effect text → 1 card → GD01-003 (4 printings — checking the art)"_s, {}},
        {kRx78, u"gd:gd01-001:a"_s, 0, u"silver-ink: effect text → 1 card → GD01-001"_s, {}},
        {kDraw, u"pick:gdtxt:GD01-004|ST01-010"_s, 2,
            u"silver-ink: effect text → 2 cards, tap to choose (GD01-004, ST01-010)"_s, {}},
        {kShield, std::nullopt, 0, u"silver-ink: effect text fits 11 cards — too generic to say"_s,
            u"gundam effect pass: refused a group of 11 — too generic to state completely"_s},
        {u"展開時 敵ユニット1体を選ぶ"_s, std::nullopt, 0, u"silver-ink: Japanese effect text — not this lane"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Emptied per case, so the expected line must come from this case's own run.
        lines.clear();
        const std::optional<GundamPassResult> result = effectPass(c.text);
        EXPECT_EQ(trace(), c.trace);
        // ASSERT, since the lines below dereference both sides once one of them is known to be
        // set.
        ASSERT_EQ(result.has_value(), c.id.has_value());
        if (result) {
            EXPECT_EQ(result->first->id(), *c.id);
            // The effect pass returns the text it read as the second half of its result, unlike
            // the name pass, which returns the plate's line.
            EXPECT_EQ(result->second, c.text);
            EXPECT_EQ(int(core->vote.pickRows(*c.id).value_or(std::vector<CardResult>()).size()), c.choices);
        }
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(lines.contains(c.log)) << lines.join(u'\n').toStdString();
        }
    }
    // The index is built once for the map and logged.
    EXPECT_EQ(passes().effectCodes().size(), 28);
    // Run again after the loop, which ended on another text, so that `two` holds the question over
    // both codes.
    const std::optional<GundamPassResult> two = effectPass(kDraw);
    ASSERT_TRUE(two && two->first);
    EXPECT_EQ(two->first->tells(), u"2 cards print that text — tap to choose"_s);
    // The question stands for two different cards, so it shows no price of its own.
    EXPECT_FALSE(two->first->price().has_value());
}

// Brackets the size limit: a group of three is still asked about and a group of five is refused.
// The last part shows that a pack without masks gives its own trace.
TEST_F(GundamPassTest, EffectPassGroupsOfThreeAndFiveAndAPackWithoutText)
{
    const QString three = u"Each Blocker you control gets HP+2 while it is rested this turn."_s;
    const QString five = u"Search your deck for one Command card, reveal it and shuffle afterwards."_s;
    // One pack holds both groups and a ninth card with another text, so each group has to be found
    // among rows that do not fit.
    usePack(packOf({{u"GD09-001"_s, three}, {u"GD09-002"_s, three}, {u"GD09-003"_s, three}, {u"GD09-004"_s, five},
        {u"GD09-005"_s, five}, {u"GD09-006"_s, five}, {u"GD09-007"_s, five}, {u"GD09-008"_s, five},
        {u"GD09-009"_s, kSazabi}}));
    const std::optional<GundamPassResult> asked = effectPass(three);
    ASSERT_TRUE(asked && asked->first);
    // The question's id joins the codes with a bar in pack order, and its name comes from the
    // first of them.
    EXPECT_EQ(asked->first->id(), u"pick:gdtxt:GD09-001|GD09-002|GD09-003"_s);
    EXPECT_EQ(asked->first->tells(), u"3 cards print that text — tap to choose"_s);
    EXPECT_EQ(asked->first->name(), u"Card GD09-001"_s);
    EXPECT_EQ(
        choiceIds(asked->first->id()), (QStringList {u"gd:gd09-001:0"_s, u"gd:gd09-002:0"_s, u"gd:gd09-003:0"_s}));

    EXPECT_FALSE(effectPass(five).has_value());
    EXPECT_TRUE(lines.contains(u"gundam effect pass: refused a group of 5 — too generic to state completely"_s));

    // "Chips" is too short for a mask, so the new index covers 0 of 1 code. That the log counts
    // this pack also shows the index was built anew for the new map.
    usePack(packOf({{u"GD09-001"_s, u"Chips"_s}}));
    EXPECT_FALSE(effectPass(kSazabi).has_value());
    EXPECT_EQ(trace(), u"silver-ink: this Gundam pack carries no effect text"_s);
    EXPECT_TRUE(lines.contains(u"gundam effect index: 0 codes carry a txt mask of 1"_s));
}

TEST_F(GundamPassTest, CutOffTextAsksForOneZoomOutEveryTwoSeconds)
{
    const QString cut = u"silver code: the effect text is cut off, zoom out so the whole card is in frame"_s;
    // A zoom-out is asked for only with the camera running and a zoom step below the current one;
    // 3.0 leaves room to go down to 2.0.
    core->camera.cameraUp = true;
    core->camera.zoom = 3.0;
    // One word is under the three tokens a mask needs, so the pass takes the text as cut off.
    EXPECT_FALSE(effectPass(u"Deploy"_s).has_value());
    EXPECT_EQ(trace(), cut + u" (zooming out to 2.0x)"_s);
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0].zoom, 2.0);
    EXPECT_EQ(zooms[0].reason, u"silver effect text cut off"_s);
    // Matched by pattern because the read time in the line is not fixed. The 6 characters are
    // those of "Deploy".
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return QRegularExpression(u"^gundam effect pass: ocr=\\d+ms chars=6 mask=under 3 tokens$"_s)
            .match(l)
            .hasMatch();
    })) << lines.join(u'\n').toStdString();

    // One millisecond short of the two seconds: the hint stays on the trace, but without the zoom
    // note, and no second request goes out.
    clock.advance(1999ms);
    effectPass(u"Deploy"_s);
    EXPECT_EQ(trace(), cut);
    EXPECT_EQ(zooms.size(), 1u);

    // Now exactly 2000 ms have passed, which is enough. The empty text gets the other wording, as
    // there was nothing to call cut off.
    clock.advance(1ms);
    effectPass(QString());
    EXPECT_EQ(
        trace(), u"silver code: zoom out so the whole card, effect text included, is in frame (zooming out to 2.0x)"_s);
    EXPECT_EQ(zooms.size(), 2u);

    // At 2.0 there is no stop below; with the camera down nothing is asked; the user's zoom holds.
    clock.advance(5000ms);
    core->camera.zoom = 2.0;
    effectPass(u"Deploy"_s);
    // Zoom is back at 3.0, so the camera being down is what holds the request back here.
    core->camera.zoom = 3.0;
    core->camera.cameraUp = false;
    effectPass(u"Deploy"_s);
    core->camera.cameraUp = true;
    // A last-zoom time in the future blocks requests until it is two seconds past. The mark is set
    // 30 s ahead and the clock moves 10 s, so it still lies 20 s ahead when the pass runs.
    passes().setLastZoomAt(clock.nowMs() + 30'000);
    clock.advance(10s);
    effectPass(u"Deploy"_s);
    EXPECT_EQ(trace(), cut);
    // Still the two requests from before, which covers the three calls above together.
    EXPECT_EQ(zooms.size(), 2u);
}

// The text is weighed twice: first against the codes of the plate, then against the whole pack. A
// card is named when both agree on one code; if the pack points elsewhere or to several codes, the
// pass asks over the plate's codes.
TEST_F(GundamPassTest, NamePassDecidesByTheEffectText)
{
    struct Case {
        const char *what;
        GundamNameRead read;
        QString text;
        bool strict;
        std::optional<QString> id;
        // The trace is compared in two halves, because the read time between them is not fixed.
        QString traceStart;  // the trace up to the read time
        QString traceEnd;  // after the read time
    };
    // With the plate on EXRP-001 alone, kDeal lets that code win the pack and the card is
    // answered, while kSazabi points to GD01-003 and leaves a question. Text that is Japanese, too
    // short or unread can neither confirm nor cut, so the plate's codes are asked as they are.
    const Case cases[] = {
        {"one code, one row, wins the pack", plate(u"Gundam"_s, {u"EXRP-001"_s}), kDeal, false, u"gd:exrp-001:a"_s,
            u"name: \"Gundam\" · effect text → 1 card (ocr="_s,
            u"ms) · pack-wide: EXRP-001 wins the pack → EXRP-001"_s},
        {"one code, many rows", plate(u"Sazabi"_s, {u"GD01-003"_s}), kSazabi, false, u"pick:spv:gdname:GD01-003"_s,
            u"name: \"Sazabi\" · effect text → 1 card (ocr="_s,
            u"ms) · pack-wide: GD01-003 wins the pack → GD01-003 (4 printings — checking the art)"_s},
        {"one code, the pack names another", plate(u"Amuro Ray"_s, {u"GD01-004"_s}), kDraw, false,
            u"pick:spv:gdname:GD01-004"_s,
            u"name: \"Amuro Ray\" → 1 printing, tap to choose · effect text → 1 card (ocr="_s,
            u"ms) · pack-wide: effect text → 2 cards, tap to choose → ask"_s},
        {"one code, the pack picks another code", plate(u"Gundam"_s, {u"EXRP-001"_s}), kSazabi, false,
            u"pick:spv:gdname:EXRP-001"_s,
            u"name: \"Gundam\" → 1 printing, tap to choose · effect text → 1 card (ocr="_s,
            u"ms) · pack-wide: the text is GD01-003, not EXRP-001 → ask"_s},
        {"three codes, the text fits two", plate(u"Amuro Ray"_s, {u"GD01-004"_s, u"ST01-010"_s, u"GD01-001"_s}), kDraw,
            false, u"pick:spv:gdname:GD01-004|ST01-010"_s,
            u"name: \"Amuro Ray\" → 2 printings, tap to choose · effect text → 2 cards, tap to choose (ocr="_s,
            u"ms)"_s},
        {"strict, several codes, one pick wins", plate(u"Sazabi"_s, {u"GD01-003"_s, u"GD01-001"_s}), kSazabi, true,
            u"pick:spv:gdname:GD01-003"_s, u"name: \"Sazabi\" · effect text → 1 card (ocr="_s,
            u"ms) · pack-wide: GD01-003 wins the pack → GD01-003 (4 printings — checking the art)"_s},
        {"Japanese text", plate(u"Gundam"_s, {u"EXRP-001"_s}), u"展開時 敵ユニット"_s, false,
            u"pick:spv:gdname:EXRP-001"_s,
            u"name: \"Gundam\" → 1 printing, tap to choose · effect text under 3 tokens"_s, {}},
        {"unread text", plate(u"Gundam"_s, {u"EXRP-001"_s}), QString(), false, u"pick:spv:gdname:EXRP-001"_s,
            u"name: \"Gundam\" → 1 printing, tap to choose · effect text unread"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that the prefix check below sees text written by this case.
        core->context.trace.clear();
        const std::optional<GundamPassResult> result = namePass(c.read, c.text, c.strict);
        ASSERT_EQ(result.has_value(), c.id.has_value());
        if (!result)
            continue;
        ASSERT_TRUE(result->first);
        EXPECT_EQ(result->first->id(), *c.id);
        // The second half is the plate's line, not the effect text that decided the case.
        EXPECT_EQ(result->second, c.read.line);
        EXPECT_TRUE(trace().startsWith(c.traceStart)) << trace().toStdString();
        EXPECT_TRUE(trace().endsWith(c.traceEnd)) << trace().toStdString();
    }
    // A question over two codes tells the art-group wording and holds the rows of both.
    const std::optional<GundamPassResult> two = namePass(plate(u"Amuro Ray"_s, {u"GD01-004"_s, u"ST01-010"_s}), kDraw);
    ASSERT_TRUE(two && two->first);
    EXPECT_EQ(two->first->id(), u"pick:spv:gdname:GD01-004|ST01-010"_s);
    // The wording counts printings, and both codes have one row each, which gives 2.
    EXPECT_EQ(two->first->tells(), u"2 printings share that card — checking the art"_s);
    EXPECT_EQ(choiceIds(two->first->id()), (QStringList {u"gd:gd01-004:a"_s, u"gd:st01-010:a"_s}));
}

TEST_F(GundamPassTest, NamePassRefusesWideNamesMissingInputsAndAMovedEngine)
{
    // Pads the number to three digits, so the list runs from GD03-001 to GD03-009.
    QStringList acguy;
    for (int i = 1; i <= 9; ++i)
        acguy.append(u"GD03-%1"_s.arg(i, 3, 10, QChar(u'0')));
    EXPECT_FALSE(namePass(plate(u"Acguy"_s, acguy), kShield).has_value());
    EXPECT_TRUE(lines.contains(u"gundam name pass: \"Acguy\" names 9 printings -- too wide for a name, the number "
                               "decides (no picker, no effect read)"_s));
    // The width check comes before the effect read, so a name that is too wide costs no reader
    // call.
    EXPECT_EQ(eyes->reads, 0);
    // Eight codes are not too wide.
    EXPECT_TRUE(namePass(plate(u"Acguy"_s, acguy.mid(0, 8)), kShield).has_value());

    // No plate of its own: the band reader answers none.
    EXPECT_FALSE(test::run(passes().gundamNamePass()).has_value());
    // Codes missing from the pack.
    EXPECT_FALSE(namePass(plate(u"Nobody"_s, {u"GD99-001"_s}), kDeal).has_value());
    // The card changes or the engine closes during the read.
    eyes->during = [this] { ++core->context.epoch; };
    EXPECT_FALSE(namePass(plate(u"Gundam"_s, {u"EXRP-001"_s}), kDeal).has_value());
    // The callback raises the epoch during every read, so this pass also finds a different epoch
    // from the one it started in and drops its result.
    EXPECT_FALSE(effectPass(kRx78).has_value());
    // Closing the engine in the middle of a read must end the pass without an answer, as the card
    // change did.
    eyes->during = [this] { core->dispose(); };
    EXPECT_FALSE(namePass(plate(u"Gundam"_s, {u"EXRP-001"_s}), kDeal).has_value());
    // With the callback gone nothing changes during the next read; the effect pass gives nothing
    // because the engine is already closed.
    eyes->during = nullptr;
    EXPECT_FALSE(effectPass(kRx78).has_value());
}

// Separates two losses. After a failed read the name pass can still ask over the plate's codes,
// whereas without a kept frame neither pass answers.
TEST_F(GundamPassTest, AReaderFailureOrNoKeptFrameGivesNoText)
{
    eyes->error = u"model failed"_s;
    const std::optional<GundamPassResult> asked = namePass(plate(u"Gundam"_s, {u"EXRP-001"_s}), kDeal);
    ASSERT_TRUE(asked && asked->first);
    // A reader failure leaves the same trace as empty text.
    EXPECT_EQ(trace(), u"name: \"Gundam\" → 1 printing, tap to choose · effect text unread"_s);
    // The effect pass has no plate to fall back on, so without text it has nothing to ask about.
    EXPECT_FALSE(effectPass(kDeal).has_value());
    eyes->error.reset();
    core->kept.frame.reset();
    EXPECT_FALSE(effectPass(kDeal).has_value());
    EXPECT_FALSE(namePass(plate(u"Gundam"_s, {u"EXRP-001"_s}), kDeal).has_value());
}

// The code goes into `matched` behind "gundam:", in the same form the engine's own rows carry it.
CardResult choice(const QString &code, const QString &id)
{
    return CardResult(u"Card"_s, code, u"Set"_s, code, id, u"C"_s, u"gundam:"_s + code, std::nullopt, u"1.00"_s);
}

// Follows one question through the three ways a plate can bear on it: it names some of the codes,
// all of them, or none.
TEST_F(GundamPassTest, ThePlateCutsACodeQuestionOrHandsItToTheNameLane)
{
    const QString askId = u"pick:gundam:GD01-004"_s;
    const CardResult question(u"Card"_s, u"GD01-004"_s, u"Set"_s, u"GD01-004"_s, askId, u"2 versions — tap to choose"_s,
        u"gundam:GD01-004"_s, std::nullopt, std::nullopt);
    // Three rows over two codes: a and c belong to GD01-004, b to GD01-005.
    core->vote.setPickRows(
        askId, {choice(u"GD01-004"_s, u"a"_s), choice(u"GD01-005"_s, u"b"_s), choice(u"GD01-004"_s, u"c"_s)});
    // One of the marked rows, b, is about to be cut, which shows that the marks are cut together
    // with the rows.
    core->vote.setPickAsRead(askId, {u"a"_s, u"b"_s});
    core->context.trace = u"code: GD01-004"_s;

    // The plate shares just GD01-004 with the question; its ST01-010 is not on offer and adds
    // nothing.
    const GundamPassResult cut = test::run(
        passes().filterGundamAsk({question, u"GD01-004"_s}, plate(u"Amuro Ray"_s, {u"GD01-004"_s, u"ST01-010"_s})));
    ASSERT_TRUE(cut.first);
    EXPECT_EQ(cut.first->id(), askId);
    // Rows a and c are left, hence 2 versions. The "2 to 1" in the log counts codes and not rows.
    EXPECT_EQ(cut.first->tells(), u"2 versions — tap to choose"_s);
    EXPECT_EQ(cut.second, u"GD01-004"_s);
    EXPECT_EQ(choiceIds(askId), (QStringList {u"a"_s, u"c"_s}));
    EXPECT_EQ(core->vote.pickAsReadOf(askId), (QSet<QString> {u"a"_s}));
    EXPECT_TRUE(
        lines.contains(u"gundam name plate \"Amuro Ray\" cuts the ask pick:gundam:GD01-004 from 2 to 1 code(s)"_s));
    EXPECT_EQ(trace(), u"code: GD01-004 · name plate \"Amuro Ray\" cut the ask 2 → 1 code(s)"_s);

    // Every choice carries the name: unchanged.
    const GundamPassResult same
        = test::run(passes().filterGundamAsk({question, u"GD01-004"_s}, plate(u"Amuro Ray"_s, {u"GD01-004"_s})));
    EXPECT_EQ(same.first->tells(), u"2 versions — tap to choose"_s);
    EXPECT_EQ(choiceIds(askId), (QStringList {u"a"_s, u"c"_s}));

    // A name on none of the codes: the strict name pass answers.
    core->context.trace = u"code: GD01-004"_s;
    // The name lane reads the effect box itself, so the text has to fit the plate's code GD01-003
    // for it to answer.
    eyes->text = kSazabi;
    const GundamPassResult lane
        = test::run(passes().filterGundamAsk({question, u"GD01-004"_s}, plate(u"Sazabi"_s, {u"GD01-003"_s})));
    ASSERT_TRUE(lane.first);
    EXPECT_EQ(lane.first->id(), u"pick:spv:gdname:GD01-003"_s);
    EXPECT_TRUE(lines.contains(u"gundam name plate \"Sazabi\" names none of the codes the ask pick:gundam:GD01-004 "
                               "offers (GD01-004) — the name lane answers"_s));
    // The question's old trace is kept in brackets in front of the lane's own, so the trace still
    // tells what was replaced.
    EXPECT_TRUE(
        trace().startsWith(u"name plate \"Sazabi\" named none of the ask [code: GD01-004] · name: \"Sazabi\""_s))
        << trace().toStdString();

    // The name lane finds nothing: no card, the given text.
    const GundamPassResult none
        = test::run(passes().filterGundamAsk({question, u"GD01-004"_s}, plate(u"Nobody"_s, {u"GD99-001"_s})));
    // The old question is not restored: a plate that contradicts it removes it even when the name
    // lane has no answer.
    EXPECT_FALSE(none.first.has_value());
    EXPECT_EQ(none.second, u"GD01-004"_s);
}

// Walks the entry through counting, arming and resetting, and then through the order of its
// sources: this frame's plate, a kept plate and, without either, the effect text.
TEST_F(GundamPassTest, TheEntryArmsOnEdgesAndTriesThePlateFirst)
{
    core->kept.edges = EdgeGrid {};
    core->kept.edges->strongShare = 0.05;
    core->context.ocrText = u"GD"_s;
    eyes->text = kRx78;
    // The first short codeless frame counts, the second arms: no plate, so the effect pass answers.
    EXPECT_FALSE(test::run(passes().maybeGundamEffectPass(std::nullopt)).has_value());
    EXPECT_EQ(passes().codelessFrames, 1);
    // The second codeless frame in a row brings the effect read, and arming sets the count back to
    // 0.
    std::optional<GundamPassResult> armed = test::run(passes().maybeGundamEffectPass(std::nullopt));
    ASSERT_TRUE(armed && armed->first);
    EXPECT_EQ(armed->first->id(), u"gd:gd01-001:a"_s);
    EXPECT_EQ(passes().codelessFrames, 0);

    // Too few edges, or a code read, never arm and start the count again.
    core->kept.edges->strongShare = 0.019;
    // Starting from 1, this frame would arm if it counted. The edge share of 0.019 is too low, so
    // the count falls to 0 instead.
    passes().codelessFrames = 1;
    EXPECT_FALSE(test::run(passes().maybeGundamEffectPass(std::nullopt)).has_value());
    EXPECT_EQ(passes().codelessFrames, 0);
    core->kept.edges->strongShare = 0.05;
    passes().codelessFrames = 1;
    // Edges are sufficient again, so the code passed in is what resets the count here.
    EXPECT_FALSE(test::run(passes().maybeGundamEffectPass(u"GD01-001"_s)).has_value());
    EXPECT_EQ(passes().codelessFrames, 0);

    // A plate read of this frame answers through the name pass; the effect pass does not run.
    host->framePlateRead = [] { return std::optional<GundamNameRead>(plate(u"Sazabi"_s, {u"GD01-003"_s})); };
    core->context.ocrText = u"SP"_s;
    eyes->text = kSazabi;
    core->context.trace.clear();
    // The count stands at 0 and a single call still answers, so a plate of this frame does not
    // wait for a second codeless frame.
    armed = test::run(passes().maybeGundamEffectPass(std::nullopt));
    ASSERT_TRUE(armed && armed->first);
    EXPECT_EQ(armed->first->id(), u"pick:spv:gdname:GD01-003"_s);
    EXPECT_TRUE(trace().startsWith(u"name: \"Sazabi\""_s)) << trace().toStdString();
    // One read by the effect pass that armed earlier and one by this name pass. The calls that did
    // not arm read nothing.
    EXPECT_EQ(eyes->reads, 2);

    // A plate kept from an earlier frame runs the strict pass and says so on the trace.
    host->framePlateRead = [] { return std::optional<GundamNameRead>(); };
    // Two codes on the plate, so the strict pass must let the effect text choose between them
    // before it can answer.
    host->keptPlateRead = [] {
        return std::optional<GundamNameRead>(plate(u"Sazabi"_s, {u"GD01-003"_s, u"GD01-001"_s}));
    };
    core->context.trace.clear();
    armed = test::run(passes().maybeGundamEffectPass(std::nullopt));
    ASSERT_TRUE(armed && armed->first);
    EXPECT_EQ(armed->first->id(), u"pick:spv:gdname:GD01-003"_s);
    EXPECT_TRUE(trace().endsWith(u"pack-wide: GD01-003 wins the pack → GD01-003 (4 printings — checking the art)"
                                 " · plate \"Sazabi\" kept from an earlier frame"_s))
        << trace().toStdString();
}

// The engine's read of a Gundam frame: a frame that answers nothing goes to the effect pass entry,
// which arms on the second codeless frame and reads the kept frame's effect box.
TEST_F(GundamPassTest, TheEngineReadHandsCodelessFramesToTheEffectPass)
{
    struct Case {
        const char *name;
        QString frameText;  // what the frame itself reads
        bool moveOnDuringEffectRead;
        std::optional<QString> secondAnswer;
        // Each frame costs one read of its own, so 2 means the effect box was not read and 3 means
        // it was.
        int reads;  // reader calls over both frames
        int codelessAfter;
    };
    const std::vector<Case> cases {
        {"two codeless frames arm the effect pass", QString(), false, u"gd:gd01-001:a"_s, 3, 0},
        {"a frame with text keeps the pass off", u"GD01-001"_s, false, std::nullopt, 2, 0},
        {"a game change during the effect read lands nothing", QString(), true, std::nullopt, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core->kept.edges = EdgeGrid {};
        core->kept.edges->strongShare = 0.05;
        // The count would otherwise carry over from the case before and arm a frame too early.
        passes().codelessFrames = 0;
        eyes->reads = 0;
        lines.clear();
        // Each frame's own read gives the frame text; the effect box read gives the effect text.
        const int epoch = core->context.epoch;
        const Case *current = &c;
        // Runs before the reader copies its text, so it can choose the text by read number: reads
        // 1 and 2 are the frames, read 3 is the effect box.
        eyes->during = [this, current, epoch] {
            const bool effectRead = eyes->reads == 3;
            eyes->text = effectRead ? kRx78 : current->frameText;
            // Set from the saved value and not counted up, so the change is exactly one step
            // however often this runs.
            if (effectRead && current->moveOnDuringEffectRead)
                core->context.epoch = epoch + 1;
        };
        // startFrame opens a new frame read before the image is resolved, as these are two
        // separate frames to the engine.
        auto frame = [this] {
            core->read.startFrame();
            InputImage image
                = InputImage::fromBytes(QByteArray(64 * 64, char(120)), InputImageMetadata {64, 64, {}, {}, 64});
            return test::run(core->resolve().ocrResolve(std::move(image)));
        };
        const ResolveAnswer first = frame();
        EXPECT_FALSE(first.card.has_value());
        EXPECT_EQ(passes().codelessFrames, c.frameText.isEmpty() ? 1 : 0);
        const ResolveAnswer second = frame();
        EXPECT_EQ(second.card ? std::optional<QString>(second.card->id()) : std::nullopt, c.secondAnswer);
        // A read overtaken by another card must not leave its text behind either, so the raw text
        // is empty too.
        if (c.moveOnDuringEffectRead) {
            EXPECT_FALSE(second.raw.has_value());
        }
        EXPECT_EQ(eyes->reads, c.reads);
        EXPECT_EQ(passes().codelessFrames, c.codelessAfter);
        eyes->during = nullptr;
        // Puts the epoch back so the next case starts from the same state.
        core->context.epoch = epoch;
    }
}

// The plate hooks answer the frame read's plate and, without a pack installed, read no plate.
TEST_F(GundamPassTest, ThePlateHooksAnswerTheFrameRead)
{
    // A core of its own, because the fixture's host already has its pack hooks replaced.
    ScanCore::Options options;
    options.eyes = eyes;
    auto fresh = std::make_shared<ScanCore>(options);
    fresh->context.game = u"gundam"_s;
    auto hooks = std::dynamic_pointer_cast<ScanGundamHost>(fresh->gundam().host());
    ASSERT_TRUE(hooks);
    EXPECT_FALSE(hooks->framePlate().has_value());
    fresh->read.gundamName = plate(u"Sazabi"_s, {u"GD01-003"_s});
    // framePlate hands on what the frame read holds at the time of the call, so the plate set one
    // line above is seen at once.
    EXPECT_EQ(hooks->framePlate(), fresh->read.gundamName);
    EXPECT_FALSE(test::run(hooks->readPlate()).has_value());
    // The reader is shared with the fixture's core, so 0 means that neither of them started a
    // read.
    EXPECT_EQ(eyes->reads, 0);
}

}  // namespace
}  // namespace tandrel
