// The printing pickers against a fake engine and scripted screens: the lone candidate's confirm
// screen and its cooldowns, the folded picker sheet and its reading order, the language note, the art
// pick's clear rule and question, and the version switch.
#include "app/scan_screen/sheets/pickers.h"

#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Runs the picker against hooks that answer at once in place of the real screens. A test stores
// candidate rows under a pick id, scripts `confirmAnswer` or `onSheet`, and calls `open`. It then
// reads the shared page state (session rows, answers, cooldowns, the open flag) and what the hooks
// noted: confirm texts, sheets, log lines and telemetry records. The art pick and version switch
// tests build a `ScanEntry` themselves and call the picker directly. The text tests call free
// functions and need no page.
class FakeEngine final : public test::NullScanEngine {
public:
    std::map<QString, std::vector<CardResult>> questions;
    std::optional<int> printedTotal;
    int evidenceResets = 0;
    // Writes to the same map the tests fill, so a question stored by the code under test can be
    // read back through `pickRows` under its id.
    void setPickRows(const QString &id, std::vector<CardResult> rows) override { questions[id] = std::move(rows); }
    // An id that was never stored gives none, which is not the same answer as a stored empty list.
    std::optional<std::vector<CardResult>> pickRows(const QString &id) override
    {
        const auto it = questions.find(id);
        return it == questions.end() ? std::nullopt : std::optional(it->second);
    }
    // The same total for whatever question is asked; none until a test sets it.
    std::optional<int> pickPrintedTotalOf(const QString &) override { return printedTotal; }
    void resetEvidence() override { ++evidenceResets; }
};

// The set name is derived from the code ("LEA" gives "LEA set"). The row has no tells, price or
// finishes, so a test that needs those builds its own `CardResult`. `matched` carries the game
// before its colon.
CardResult card(const QString &id, const QString &name, const QString &set, const QString &cn,
    const QString &matched = {}, const QString &lang = u"en"_s)
{
    return CardResult(name, set, set + u" set"_s, cn, id, {}, matched, std::nullopt, std::nullopt, {}, lang);
}

// One telemetry call without its pick id. Both positions count in the sheet's reading order, not
// in the engine's row order.
struct Recorded {
    std::optional<int> position;
    int offered = 0;
    PickOutcome outcome = PickOutcome::dismissed;
    std::optional<int> suggested;
};

class PickersTest : public test::ScannerPageFixture {
protected:
    PickersTest()
        : test::ScannerPageFixture({.captureLog = false, .cameraOff = false})
    {
        // Members are built before the constructor body runs, so the page can already be given the
        // engine here.
        buildPage(engine);
        picker = std::make_unique<VariantPicker>(*state, engine);
        picker->hooks.shown = [] { return true; };
        picker->hooks.log = [this](const QString &line) { log.append(line); };
        // Notes the screen's three texts before answering, so a test can check both how often the
        // screen came up and what it said.
        picker->hooks.confirm = [this](VariantConfirmState s) -> QCoro::Task<std::optional<int>> {
            confirms.push_back(s.title() + u" / "_s + s.refuseLabel() + u" / "_s + s.confirmLabel());
            co_return confirmAnswer;
        };
        picker->hooks.sheet
            = [this](std::shared_ptr<PickerSheetModel> sheet) -> QCoro::Task<std::optional<CardResult>> {
            sheets.push_back(sheet);
            // Without a script the sheet is still kept for inspection, and the answer is none,
            // which is what a skipped sheet gives.
            if (onSheet)
                co_return onSheet(*sheet);
            co_return std::nullopt;
        };
        picker->telemetry.record = [this](std::optional<int> pos, int offered, PickOutcome outcome, const QString &,
                                       std::optional<int> suggested) {
            records.push_back({pos, offered, outcome, suggested});
        };
    }
    void TearDown() override
    {
        // The picker holds references to the page state and the engine, so it goes before the base
        // fixture's own teardown runs.
        picker.reset();
        test::ScannerPageFixture::TearDown();
    }
    // Sets only the id and the suggestion of the request. The hooks answer without waiting for a
    // user, so callers check the results straight after this returns.
    void open(const QString &id, std::optional<QString> suggested = std::nullopt)
    {
        PickerRequest request;
        request.pickId = id;
        request.suggestedId = suggested;
        test::run(picker->openVariantPicker(request));
    }
    // Compares whole lines; a text that is only part of a logged line does not count.
    bool logged(const QString &text) const { return log.contains(text); }

    FakeEngine engine;
    std::unique_ptr<VariantPicker> picker;
    QStringList confirms;
    // An index into the options adds that card, -1 is the refusal button, and none is a screen
    // that was left. Refusal is the default, so a test has to ask for a commit.
    std::optional<int> confirmAnswer = -1;
    std::vector<std::shared_ptr<PickerSheetModel>> sheets;
    std::function<std::optional<CardResult>(PickerSheetModel &)> onSheet;
    std::vector<Recorded> records;
};

TEST_F(PickersTest, ALoneCandidateIsAlwaysAskedAndItsDismissalHoldsTheQuestionFiveSeconds)
{
    const QString id = u"pick:mtg:setamb:bolt"_s;
    engine.questions[id] = {card(u"c1"_s, u"Bolt"_s, u"LEA"_s, u"161"_s)};
    open(id);
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0], u"Is this the one? / Not this / Add this one"_s);
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_TRUE(logged(u"pick shown: pick:mtg:setamb:bolt n=1 [LEA/161]"_s));
    EXPECT_TRUE(logged(u"pick dismissed: pick:mtg:setamb:bolt offered=1"_s));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, PickOutcome::dismissed);
    // Nothing was chosen, so there is no position to report, although one row was offered.
    EXPECT_FALSE(records[0].position);
    EXPECT_FALSE(state->pickState.open);

    // Asked again within 5 s: nothing shows; another card landing lifts the wait.
    clock.advance(4s);
    // Four seconds is still inside the hold, so the confirm hook is not reached and the count
    // stays at 1.
    open(id);
    EXPECT_EQ(confirms.size(), 1);
    state->pickState.cooldowns.cardLanded(u"other"_s);
    // Index 0 is the only option, so this answer commits c1.
    confirmAnswer = 0;
    open(id, u"c1"_s);
    ASSERT_EQ(confirms.size(), 2);
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->sessionRows.front().result.id(), u"c1"_s);
    // The chosen id is also remembered under the question's id, apart from the session row it
    // created.
    EXPECT_EQ(state->pickState.answers.value(id), u"c1"_s);
    EXPECT_TRUE(logged(u"pick: pick:mtg:setamb:bolt chose=c1 visionAgree=true row=0"_s));
    EXPECT_EQ(records.back().position, 0);
    EXPECT_EQ(records.back().suggested, 0);
    EXPECT_EQ(pickOutcomeText(records.back().outcome), u"PickOutcome.chose"_s);
    // A choice holds the question 12 s.
    clock.advance(11s);
    // Eleven seconds is past the five-second hold of a dismissal, so a hold that is still active
    // must be the longer one of a choice.
    EXPECT_TRUE(state->pickState.cooldowns.active(id));
}

TEST_F(PickersTest, AFoldedSheetShowsFourRowsAndRecordsAChoiceAtItsPlaceInTheSix)
{
    const QString id = u"pick:mtg:trunc:bear"_s;
    std::vector<CardResult> rows;
    // Sets "AAA" print the total the engine read; the "ZZZ" rows do not, and fold.
    const QStringList sets {u"AAA"_s, u"ZZZ"_s, u"AAA"_s, u"AAA"_s, u"ZZZ"_s, u"AAA"_s};
    // Gives b0 to b5 with the numbers 10 to 15. Rows 1 and 4 belong to ZZZ.
    for (int i = 0; i < 6; ++i)
        rows.push_back(card(u"b"_s + QString::number(i), u"Bear"_s, sets[i], QString::number(10 + i)));
    engine.questions[id] = rows;
    engine.printedTotal = 280;
    // The set code arrives here in lower case although the rows were built with "AAA". Its 280
    // equals the printed total, so those rows stay, while ZZZ gets 0 and folds.
    picker->hooks.maxPlainCn = [](const QString &set) { return set == u"aaa"_s ? 280 : 0; };
    onSheet = [](PickerSheetModel &sheet) -> std::optional<CardResult> {
        EXPECT_EQ(sheet.visibleRows(), (std::vector<int> {0, 2, 3, 5}));
        EXPECT_TRUE(sheet.expanderLabel().has_value());
        EXPECT_EQ(PickerSheetModel::skipLabel(), u"Neither — skip this card"_s);
        EXPECT_EQ(sheet.title(), u"Bear — which one?"_s);
        // Expanding changes the model in place: the folded rows 1 and 4 are appended and the first
        // four keep their places.
        sheet.expand();
        EXPECT_FALSE(sheet.expanderLabel().has_value());
        EXPECT_EQ(sheet.visibleRows(), (std::vector<int> {0, 2, 3, 5, 1, 4}));
        // Index 4 counts in the engine's rows. In the reading order 0, 2, 3, 5, 1, 4 that row
        // comes last, at position 5.
        return sheet.rows()[4];
    };
    open(id, u"b1"_s);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].position, 5);
    EXPECT_EQ(records[0].offered, 6);
    // The suggested b1 is row 1, which stands at position 4 of the expanded order.
    EXPECT_EQ(records[0].suggested, 4);
    // The logged row is the reading position as well, and `visionAgree` is false because b1 was
    // suggested and b4 chosen.
    EXPECT_TRUE(logged(u"pick: pick:mtg:trunc:bear chose=b4 visionAgree=false row=5"_s));
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->sessionRows.front().result.id(), u"b4"_s);
}

TEST_F(PickersTest, ASkippedSheetCommitsNothingAndLogsTheOfferedRows)
{
    const QString id = u"pick:mtg:setamb:elf"_s;
    engine.questions[id] = {card(u"e1"_s, u"Elf"_s, u"M10"_s, u"1"_s), card(u"e2"_s, u"Elf"_s, u"M11"_s, u"1"_s)};
    // `onSheet` is unset, so the sheet answers none.
    open(id);
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_TRUE(logged(u"pick dismissed: pick:mtg:setamb:elf offered=2 [e1,e2]"_s));
    // A lower bound: one skipped showing resets the evidence at least twice, and further resets
    // would not fail the test.
    EXPECT_GE(engine.evidenceResets, 2);
    EXPECT_TRUE(state->pickState.cooldowns.active(id));
    // One millisecond past the hold, so the test does not depend on how the exact five-second mark
    // is treated.
    clock.advance(5001ms);
    EXPECT_FALSE(state->pickState.cooldowns.active(id));
}

TEST_F(PickersTest, AScreenThatFailsIsADismissalAndFreesThePicker)
{
    const QString id = u"pick:mtg:setamb:elf"_s;
    engine.questions[id] = {card(u"e1"_s, u"Elf"_s, u"M10"_s, u"1"_s), card(u"e2"_s, u"Elf"_s, u"M11"_s, u"1"_s)};
    picker->hooks.sheet = [](std::shared_ptr<PickerSheetModel>) -> QCoro::Task<std::optional<CardResult>> {
        throw std::runtime_error("gone");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of coming out of the awaited task.
        co_return std::nullopt;
    };
    open(id);
    // The exception ends inside the picker, and the open flag has to be cleared on this path just
    // as after an ordinary answer.
    EXPECT_FALSE(state->pickState.open);
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_TRUE(logged(u"pick dismissed: pick:mtg:setamb:elf offered=2 [e1,e2]"_s));
}

TEST(PickerTexts, TheLanguageNoteIsForGamesThatShareTheEnglishRow)
{
    // Both rows are Japanese, so the language alone does not bring the note. The game differs:
    // gundam gets it, pokemon does not.
    EXPECT_EQ(pickerLangNote({card(u"g1"_s, u"Zaku"_s, u"GD01"_s, u"1"_s, u"gundam:GD01-001"_s, u"ja"_s)}),
        u"Japanese printing: the pictures show the English card"_s);
    EXPECT_FALSE(pickerLangNote({card(u"p1"_s, u"Pikachu"_s, u"SV1"_s, u"1"_s, u"pokemon:SV1-1"_s, u"ja"_s)}));
    EXPECT_EQ(pickerPriceText(1.5), u"$1.50"_s);
    EXPECT_EQ(pickerPriceText(std::nullopt), u"—"_s);
}

TEST(PickerTexts, AVariantRowSaysHowItsNumberWasReadAndWhoChoseIt)
{
    const CardResult bear(
        u"Bear"_s, u"ABC"_s, u"Alpha Bears"_s, u"12"_s, u"b12"_s, u"Foil"_s, {}, std::nullopt, std::nullopt);
    const CardResult bare(
        u"Bear"_s, u"ABC"_s, u"Alpha Bears"_s, QString(), u"b"_s, QString(), {}, std::nullopt, std::nullopt);
    // The inner pair becomes an array of name and year. The key is lower case although the rows
    // are built with "ABC".
    const nlohmann::ordered_json sets = {{"meta", {{"abc", {"Alpha Bears", 2003}}}}};
    const auto facts = [&sets](bool withSets, bool numberVariants, bool asRead, std::optional<QString> remembered,
                           std::optional<QString> suggested) {
        VariantRowFacts f;
        // A null table is allowed and leaves the year out of the caption.
        f.sets = withSets ? &sets : nullptr;
        f.numberVariants = numberVariants;
        f.asRead = asRead;
        f.rememberedId = std::move(remembered);
        f.suggestedId = std::move(suggested);
        return f;
    };
    const QString plain = u"#12  ·  Foil  ·  Alpha Bears"_s;
    struct Case {
        const char *name;
        CardResult row;
        VariantRowFacts facts;
        QString caption;
        std::optional<QString> numberLine;
        std::optional<QString> pickLine;
    };
    // `numberVariants` turns the number line on and `asRead` chooses its wording. For the pick
    // line the remembered id comes first: b12 remembered and suggested gives the joined text,
    // while "other" remembered leaves b12 with the camera's line.
    const Case cases[] = {
        {"plain", bear, facts(false, false, false, {}, {}), plain, {}, {}},
        {"with the set's year", bear, facts(true, false, false, {}, {}), plain + u"  ·  2003"_s, {}, {}},
        {"no number and no tells", bare, facts(false, false, false, {}, {}), u"Alpha Bears"_s, {}, {}},
        {"read as printed", bear, facts(false, true, true, {}, {}), plain, u"the number as the camera read it"_s, {}},
        {"one digit more", bear, facts(false, true, false, {}, {}), plain, u"the same number with one more digit"_s,
            {}},
        {"chosen before", bear, facts(false, false, false, u"b12"_s, {}), plain, {}, u"your pick last time"_s},
        {"chosen before, the camera agrees", bear, facts(false, false, false, u"b12"_s, u"b12"_s), plain, {},
            u"your pick last time · camera agrees"_s},
        {"the camera's", bear, facts(false, false, false, u"other"_s, u"b12"_s), plain, {},
            u"camera thinks it's this one"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VariantRowText text = variantRowText(c.row, c.facts);
        EXPECT_EQ(text.caption, c.caption);
        EXPECT_EQ(text.numberLine, c.numberLine);
        EXPECT_EQ(text.pickLine, c.pickLine);
    }
    // The old set's look first, then the finishes behind the card.
    const CardResult alpha(u"Bear"_s, u"LEA"_s, u"Alpha"_s, u"1"_s, u"a1"_s, {}, {}, std::nullopt, std::nullopt);
    VariantRowFacts hidden;
    hidden.hiddenFinishNote = u"+ Foil · switch with the finish button"_s;
    // Compares the whole list, so order counts and a third note would fail.
    EXPECT_EQ(variantRowText(alpha, hidden).notes,
        (QStringList {u"Black border · corners noticeably rounder than any other Magic card"_s,
            u"+ Foil · switch with the finish button"_s}));
}

TEST(PickerTexts, TheArtMatchIsClearUpToHalfADistanceWithAMarginOfFifteenHundredths)
{
    struct Case {
        std::optional<double> d, m;
        bool clear;
    };
    // Both limits are inclusive, and each is crossed alone: 0.51 fails on distance, 0.149 on
    // margin. A match lacking either number is not clear, however good the other one is.
    const Case cases[] = {{0.5, 0.15, true}, {0.51, 0.15, false}, {0.5, 0.149, false}, {0.2, 0.4, true},
        {std::nullopt, 0.4, false}, {0.2, std::nullopt, false}};
    for (const Case &c : cases)
        EXPECT_EQ(artMatchIsClear(c.d, c.m), c.clear) << c.d.value_or(-1) << " " << c.m.value_or(-1);
}

// The picture only has to exist, because the tests that use it script the match as well.
QCoro::Task<std::optional<QImage>> livePicture()
{
    QImage image(48, 66, QImage::Format_RGB32);
    image.fill(Qt::gray);
    co_return image;
}

// Paints the leftmost `shade` columns white on black, so 8 and 30 give different pictures. The
// value must not exceed the width of 48, or `setPixel` would be called outside the image.
VariantSig sigOf(int shade)
{
    QImage image(48, 66, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < shade; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    return variant_vision::signatureOf(image);
}

TEST_F(PickersTest, AnArtMatchThatIsClearSwitchesTheRowAndOneThatIsNotAsks)
{
    const QList<CardResult> family {card(u"f0"_s, u"Goku"_s, u"FB01"_s, u"1"_s, u"fusionworld:FB01-001"_s),
        card(u"f1"_s, u"Goku"_s, u"FB01"_s, u"1"_s, u"fusionworld:FB01-001"_s)};
    picker->hooks.grabFrame = [] { return livePicture(); };
    picker->hooks.references = [](std::vector<CardResult>) -> QCoro::Task<QList<std::optional<VariantSig>>> {
        // One signature for each family row, in family order, so the match's index can be read as
        // an index into the family.
        co_return QList<std::optional<VariantSig>> {sigOf(8), sigOf(30)};
    };
    VisionMatch next {1, 0.3, 0.2};
    // Holds `next` by reference, so the second half of the test can script another result without
    // replacing the hook.
    picker->hooks.match = [&next](GuideJob) -> QCoro::Task<std::optional<VisionMatch>> { co_return next; };

    ScanEntry entry(family[0], ScanEntry::Named {family, u"fusionworld"_s, 1});
    // The session gets a copy. The picker is handed the entry separately and has to find the row
    // again by its number.
    state->sessionRows.prepend(entry);
    test::run(picker->artPickInFamily(entry));
    EXPECT_EQ(state->sessionRows.front().finishIndex, 1);
    EXPECT_TRUE(logged(u"art pick: fusionworld:FB01-001 family=2 best=f1 d=0.300 margin=0.200 clear"_s));
    EXPECT_EQ(state->coachText, u"Goku — printing matched by its picture. Foil switches it."_s);

    // Not clear: the question opens over the family, best first, and its answer moves the row.
    const ScanEntry now = state->sessionRows.front();
    // The margin of 0.3 is ample, but 0.51 is just over the distance limit of 0.5, so this must
    // ask. The best index is 0 while the row stands at 1, so the answer has a visible effect.
    next = VisionMatch {0, 0.51, 0.3};
    onSheet = [](PickerSheetModel &sheet) -> std::optional<CardResult> { return sheet.rows()[0]; };
    test::run(picker->artPickInFamily(now));
    // The row's number is part of the pick id, which ties the answer to that one row.
    const QString pickId = u"pick:fwart:"_s + QString::number(now.seq);
    EXPECT_TRUE(logged(u"art pick: not sure -- asking "_s + pickId + u" (2 printings)"_s));
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->rows()[0].id(), u"f0"_s);
    // Answering an art question changes the existing row; an ordinary pick would have added a
    // second one.
    EXPECT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->sessionRows.front().finishIndex, 0);
    EXPECT_EQ(state->coachText, u"Goku — printing set. Foil switches it."_s);
    // The question's entry is dropped once it is answered.
    EXPECT_FALSE(picker->artPicks.contains(pickId));
}

TEST_F(PickersTest, AnArtMatchOnARowThatChangedMeanwhileIsLeftAlone)
{
    const QList<CardResult> family {
        card(u"f0"_s, u"Goku"_s, u"FB01"_s, u"1"_s), card(u"f1"_s, u"Goku"_s, u"FB01"_s, u"1"_s)};
    // Built but deliberately not put into the session.
    ScanEntry entry(family[0], ScanEntry::Named {family, u"fusionworld"_s, 1});
    picker->hooks.grabFrame = [] { return livePicture(); };
    picker->hooks.references = [](std::vector<CardResult>) -> QCoro::Task<QList<std::optional<VariantSig>>> {
        co_return QList<std::optional<VariantSig>> {sigOf(8), sigOf(30)};
    };
    picker->hooks.match = [](GuideJob) -> QCoro::Task<std::optional<VisionMatch>> {
        // Clear by both limits, so only the absent row can keep the picker from acting.
        co_return VisionMatch {1, 0.1, 0.3};
    };
    // The row is not in the session (removed while the match ran).
    test::run(picker->artPickInFamily(entry));
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_TRUE(sheets.empty());
}

TEST_F(PickersTest, AVersionTheFinishRowsHoldCyclesToItAndAnotherMakesAPlainNonfoilRow)
{
    const QList<CardResult> family {card(u"v0"_s, u"Luffy"_s, u"OP01"_s, u"1"_s, u"onepiece:OP01-001"_s),
        card(u"v1"_s, u"Luffy"_s, u"OP01"_s, u"1"_s, u"onepiece:OP01-001"_s)};
    ScanEntry entry(family[0], ScanEntry::Named {family, u"onepiece"_s, 1});
    state->sessionRows.prepend(entry);
    const qint64 seq = entry.seq;
    // A version row is a positional array: the label is at 0 and the card id at 5.
    const auto versionRow = [](const QString &id, const QString &label) {
        return nlohmann::ordered_json::array(
            {label.toStdString(), "Luffy", "Romance Dawn", "", 0, id.toStdString(), "", ""});
    };
    // v1 is already among the finish rows, so only the index moves and both rows stay.
    picker->switchVersion(seq, versionRow(u"v1"_s, u"Parallel"_s));
    EXPECT_EQ(state->sessionRows.front().finishIndex, 1);
    EXPECT_EQ(state->sessionRows.front().finishRows.size(), 2);

    picker->switchVersion(seq, versionRow(u"v9"_s, u"Manga"_s));
    // Taken after the second switch, so it reads the rewritten row. The old family does not hold
    // v9, so its finish rows and index are not carried over.
    const ScanEntry &row = state->sessionRows.front();
    EXPECT_EQ(row.result.id(), u"v9"_s);
    EXPECT_TRUE(row.finishRows.isEmpty());
    EXPECT_EQ(row.finishIndex, 0);
    EXPECT_EQ(row.finish, u"nonfoil"_s);
    // A price fetched for the earlier card must not count as fetched for v9.
    EXPECT_FALSE(row.priceFetched);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.startsWith(u"version: "_s); }));
}

}  // namespace
}  // namespace tandrel
