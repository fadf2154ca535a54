// The picker sheet and the version picker on a real display: the folded rows, the expander and the
// skip row, a tapped row answered on the confirm screen, and the version segments; with screenshots.
#include "app/scan_screen/sheets/pickers_widgets.h"

#include "app/index/card_lookup.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/sheets/variant_confirm_screen.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tandrel {
namespace {

// Shows the picker sheet, the confirm screen and the version segments as real widgets, finds their
// parts by object name, and drives them with clicks or direct calls. Some tests hand a
// `PickerSheetModel` straight to `showPickerSheet`; others build a whole `ScannerPage` over an
// engine with stored questions and start at `openVariantPicker`. Answers come back through
// `QCoro::connect`, so a test keeps the event loop turning with `qWaitFor` until a screen appears
// or an answer arrives. Windows, data folder and scan request are declared before the page that
// uses them, so they outlive it.
CardResult bear(int i, const QString &set)
{
    return CardResult(u"Bear"_s, set, set + u" set"_s, QString::number(10 + i), u"b"_s + QString::number(i), {}, {},
        std::nullopt, std::nullopt);
}

// Counts by object name, which leaves out the expander and the skip row. `isVisibleTo` asks
// whether a row would show along with the sheet, so a row scrolled out of view still counts.
int shownRows(QWidget *sheet)
{
    int n = 0;
    for (QWidget *row : sheet->findChildren<QWidget *>())
        if (row->objectName().startsWith(u"picker-row-"_s) && row->isVisibleTo(sheet))
            ++n;
    return n;
}

// A picture that cannot be saved fails the test but lets it run on to the later checks.
void screenshot(QWidget &w, const QString &name)
{
    EXPECT_TRUE(test::saveScreenshot(w, name));
}

TEST(PickerSheetUi, FoldedRowsShowAfterTheExpanderAndATappedRowIsAddedOnTheConfirmScreen)
{
    QWidget root;
    root.resize(700, 900);
    root.show();
    PickerSheetModel::Inputs in;
    in.pickId = u"pick:mtg:trunc:bear"_s;
    const QStringList sets {u"AAA"_s, u"ZZZ"_s, u"AAA"_s, u"AAA"_s, u"ZZZ"_s, u"AAA"_s};
    for (int i = 0; i < 6; ++i)
        in.rows.push_back(bear(i, sets[i]));
    in.printedTotal = 280;
    // AAA arrives as "aaa" and gives 280, the printed total; ZZZ gives 0. Rows 1 and 4 therefore
    // start folded.
    in.maxPlainCn = [](const QString &set) { return set == u"aaa"_s ? 280 : 0; };
    auto sheet = std::make_shared<PickerSheetModel>(std::move(in));
    // Stays at -1 if the confirm screen is never asked for.
    int confirmStart = -1;
    // Accepts whichever option the screen would open on, which stands for a user who confirms the
    // row just tapped.
    auto confirm = [&confirmStart](VariantConfirmState state) -> QCoro::Task<std::optional<int>> {
        confirmStart = state.initialIndex();
        co_return state.initialIndex();
    };
    // The outer optional says that the sheet has finished, the inner one whether a card was
    // chosen. A single optional could not tell a skipped sheet from one that is still open.
    std::optional<std::optional<CardResult>> chosen;
    // Starts the sheet and returns at once; the answer reaches the lambda later, while the event
    // loop runs in the waits below.
    QCoro::connect(showPickerSheet(&root, sheet, confirm, {}), &root, [&](std::optional<CardResult> c) { chosen = c; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(&root) != nullptr; }, 5000));
    // The widgets need their final geometry before the screenshot and the clicks.
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    KitModal *modal = KitModal::topOn(&root);
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(shownRows(modal), 4);
    auto *expander = modal->findChild<TdRow *>(u"picker-expander"_s);
    ASSERT_NE(expander, nullptr);
    ASSERT_NE(modal->findChild<TdRow *>(u"picker-skip"_s), nullptr);
    EXPECT_EQ(modal->findChild<TdRow *>(u"picker-skip"_s)->titleLabel()->text(), u"Neither — skip this card"_s);
    screenshot(root, u"picker-sheet-folded"_s);

    // The sheet rebuilds its rows after this click, so `expander` must not be used again.
    QTest::mouseClick(expander, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownRows(modal) == 6; }, 10000));
    EXPECT_EQ(shownRows(modal), 6);
    // The expander is gone from the widget tree, not merely hidden; a hidden one would still be
    // found by name.
    EXPECT_EQ(modal->findChild<TdRow *>(u"picker-expander"_s), nullptr);
    // The added rows have to be laid out before the next screenshot and click.
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    screenshot(root, u"picker-sheet-expanded"_s);

    // Row 4 is the sixth in the reading order (0, 2, 3, 5, 1, 4).
    QTest::mouseClick(modal->findChild<QWidget *>(u"picker-row-4"_s), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, 10000));
    // The confirm screen counts in reading order, so tapping row 4 opens it at position 5.
    EXPECT_EQ(confirmStart, 5);
    ASSERT_TRUE(chosen && *chosen);
    // Position 5 is translated back to row 4. Using it directly as a row index would have given
    // b5.
    EXPECT_EQ((*chosen)->id(), u"b4"_s);
}

TEST(PickerSheetUi, TheSkipRowClosesWithoutAnAnswer)
{
    QWidget root;
    root.resize(700, 900);
    root.show();
    PickerSheetModel::Inputs in;
    in.pickId = u"pick:mtg:setamb:bear"_s;
    in.rows = {bear(0, u"AAA"_s), bear(1, u"BBB"_s)};
    auto sheet = std::make_shared<PickerSheetModel>(std::move(in));
    std::optional<std::optional<CardResult>> chosen;
    // No confirm or options hook is passed; skipping has to work without either.
    QCoro::connect(showPickerSheet(&root, sheet, {}, {}), &root, [&](std::optional<CardResult> c) { chosen = c; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(&root) != nullptr; }, 5000));
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    KitModal *modal = KitModal::topOn(&root);
    ASSERT_NE(modal, nullptr);
    // Two rows and no printed total: nothing folds, so no expander is made.
    EXPECT_EQ(modal->findChild<TdRow *>(u"picker-expander"_s), nullptr);
    QTest::mouseClick(modal->findChild<TdRow *>(u"picker-skip"_s), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, 10000));
    // First that the sheet finished at all, then that it brought no card. Testing the inner value
    // alone could not show that the sheet had closed.
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(*chosen);
}

class SetListEngine final : public test::NullScanEngine {
public:
    nlohmann::ordered_json sets() override
    {
        // The years are strings here and a number in the other engine below; the captions have to
        // show both forms alike.
        return {{"meta", {{"aaa", {"Alpha Arcana", "1993"}}, {"bbb", {"Beta Bazaar", "1994"}}}}};
    }
};

// The picker sheet as the page opens it: its options are the page state's.
class PickerPricesUi : public test::ScannerPageFixture {
protected:
    PickerPricesUi()
        : test::ScannerPageFixture({.captureLog = false, .cameraOff = false})
    {
        buildPage(engine);
        root.resize(700, 900);
        root.show();
    }
    // The price function is installed on `CardLookup` itself, not on the page, so it would go on
    // answering for later tests if it were not reset.
    ~PickerPricesUi() override { CardLookup::resetForTest(); }

    // Captures the bare state pointer, so the returned function must not be used after the fixture
    // has let go of the page state.
    std::function<QList<VariantOption>(const std::vector<CardResult> &, const std::optional<QString> &)> options()
    {
        return [s = state.get()](const std::vector<CardResult> &rows, const std::optional<QString> &hint) {
            return s->_optionsFor(rows, hint);
        };
    }

    SetListEngine engine;
    QWidget root;
};

TEST_F(PickerPricesUi, EachRowShowsItsPriceOrWhyNotAndItsLanguageTag)
{
    // The day's sheet: "p1" has only a foil price, "p2" only a plain one, "p3" nothing usable.
    CardLookup::setPriceFor([](const QString &id) -> std::optional<nlohmann::ordered_json> {
        // p1 lists nonfoil first, and that price is null. The foil price of 2.5 is not used in its
        // place, which is why the reason names the non-foil finish.
        if (id == u"p1"_s)
            return nlohmann::ordered_json {{"usd", nullptr}, {"usd_foil", 2.5}, {"usd_etched", nullptr}};
        // p2 comes only in foil, and a price of 0 counts as none, so the plain 0.4 beside it only
        // decides the wording of the reason.
        if (id == u"p2"_s)
            return nlohmann::ordered_json {{"usd", 0.4}, {"usd_foil", 0}, {"usd_etched", nullptr}};
        if (id == u"p3"_s)
            return nlohmann::ordered_json {{"usd", 0}, {"usd_foil", nullptr}};
        // p0 and p4 end here. p0 still shows a price because its row carries one; p4 has nothing
        // to fall back on.
        return std::nullopt;
    });
    // The price travels as text, as on a real row, so "1.5" has to be parsed and "n/a" has to be
    // turned down.
    const auto row = [](const QString &id, const QString &set, std::optional<QString> price, QStringList finishes,
                         const QString &lang) {
        return CardResult(u"Bear"_s, set, set.toUpper() + u" set"_s, u"1"_s, id, {}, {}, std::nullopt, std::move(price),
            std::move(finishes), lang);
    };
    PickerSheetModel::Inputs in;
    in.pickId = u"pick:mtg:setamb:bear"_s;
    in.rows = {
        row(u"p0"_s, u"aaa"_s, u"1.5"_s, {u"nonfoil"_s}, u"en"_s),
        row(u"p1"_s, u"bbb"_s, std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"ja"_s),
        row(u"p2"_s, u"aaa"_s, std::nullopt, {u"foil"_s}, u"fr"_s),
        row(u"p3"_s, u"bbb"_s, u"n/a"_s, {u"nonfoil"_s}, u"ko"_s),
        row(u"p4"_s, u"aaa"_s, std::nullopt, {u"etched"_s}, u"en"_s),
    };
    auto sheet = std::make_shared<PickerSheetModel>(std::move(in));
    std::optional<VariantConfirmState> confirmed;
    auto confirm = [&confirmed](VariantConfirmState s) -> QCoro::Task<std::optional<int>> {
        // Leaves the confirm screen without an answer; the test only wants the state the screen
        // was given.
        confirmed = s;
        co_return std::nullopt;
    };
    // The sheet's own answer is ignored, since this test checks what the rows and the confirm
    // screen show.
    QCoro::connect(showPickerSheet(&root, sheet, confirm, options()), &root, [](std::optional<CardResult>) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(&root) != nullptr; }, 5000));
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    KitModal *modal = KitModal::topOn(&root);
    ASSERT_NE(modal, nullptr);

    // The tag is not just the language code in capitals: ja becomes JP, and ko has no tag, like
    // en. A reason goes with each dash, and the priced row has none.
    const struct {
        int index;
        QString price;
        std::optional<QString> reason;
        QString tag;
    } cases[] = {
        {0, u"$1.50"_s, std::nullopt, u""_s}, {1, u"—"_s, u"no Non-foil price on file"_s, u"JP"_s},
        {2, u"—"_s, u"no Foil price on file"_s, u"FR"_s},
        {3, u"—"_s, u"no price on file"_s, u""_s},  // a zero and a null are no price at all
        {4, u"—"_s, u"no price on file"_s, u""_s},  // not on the sheet
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        auto *cell = modal->findChild<PickerPriceCell *>(u"picker-price-"_s + QString::number(c.index));
        auto *tag = modal->findChild<PickerLangTag *>(u"picker-lang-"_s + QString::number(c.index));
        ASSERT_NE(cell, nullptr);
        // The tag widget exists on each row, even with an empty text; only its visibility follows
        // the text, as checked below.
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(cell->priceText(), c.price);
        EXPECT_EQ(cell->reasonText(), c.reason);
        EXPECT_EQ(tag->text(), c.tag);
        EXPECT_EQ(tag->isVisibleTo(modal), !c.tag.isEmpty());
    }
    screenshot(root, u"picker-sheet-prices"_s);

    // The confirm screen gets the page's options: the year in the caption, the price as a number.
    QTest::mouseClick(modal->findChild<QWidget *>(u"picker-row-1"_s), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return confirmed.has_value(); }, 10000));
    ASSERT_TRUE(confirmed);
    const QList<VariantOption> &shown = confirmed->options();
    ASSERT_EQ(shown.size(), 5);
    // The tapped card is looked up through the initial index, so the check holds whatever order
    // the options are in.
    EXPECT_EQ(shown[confirmed->initialIndex()].card.id(), u"p1"_s);
    // The options are found by card id, so the checks below do not rely on their order either.
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < shown.size(); ++i)
        at.insert(shown[i].card.id(), i);
    // Five different ids, so none is doubled. It also guards the lookups below: `operator[]` on
    // this hash would insert 0 for an unknown id and quietly point at the first option.
    ASSERT_EQ(at.size(), 5);
    // The name comes from the row ("AAA set", not the table's "Alpha Arcana"); only the year is
    // taken from the set table.
    EXPECT_EQ(shown[at[u"p0"_s]].caption, u"AAA set  ·  1993"_s);
    EXPECT_EQ(shown[at[u"p1"_s]].caption, u"BBB set  ·  1994"_s);
    EXPECT_EQ(shown[at[u"p0"_s]].priceUsd, 1.5);
    // Text that is not a number gives no price at all, not a price of zero.
    EXPECT_EQ(shown[at[u"p3"_s]].priceUsd, std::nullopt);
}

TEST_F(PickerPricesUi, RowsNoteAnEarlySetAndTheFinishesHiddenBehindTheCandidate)
{
    const auto row = [](const QString &id, const QString &set, const QString &matched, std::optional<QString> price) {
        return CardResult(
            u"Drake"_s, set, set.toUpper() + u" set"_s, u"5"_s, id, {}, matched, std::nullopt, std::move(price));
    };
    const CardResult alpha = row(u"a"_s, u"lea"_s, {}, std::nullopt);
    const CardResult base = row(u"fw0"_s, u"fs02"_s, u"fusionworld:FS02-005"_s, u"0.30"_s);
    const CardResult foil = row(u"fw1"_s, u"fs02"_s, u"fusionworld:FS02-005"_s, u"4.00"_s);
    // Makes the two rows one family with the plain card first. Both are also offered as
    // candidates, so the sheet has to decide which of them carries the note on hidden finishes.
    engine.family.adopt({base, foil});
    PickerSheetModel::Inputs in;
    in.pickId = u"pick:mtg:setamb:drake"_s;
    in.rows = {alpha, base, foil};
    auto sheet = std::make_shared<PickerSheetModel>(std::move(in));
    // The last argument supplies the finish note for each row. It comes from the page state, which
    // looks at the family adopted above.
    QCoro::connect(showPickerSheet(&root, sheet, {}, options(),
                       [s = state.get()](const CardResult &c) { return s->_hiddenFinishNote(c); }),
        &root, [](std::optional<CardResult>) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(&root) != nullptr; }, 5000));
    EXPECT_TRUE(test::waitUntilLaidOut(root));
    KitModal *modal = KitModal::topOn(&root);
    ASSERT_NE(modal, nullptr);
    // Gives none when there is no such label, so the checks below can tell a note that was never
    // made from an empty one.
    const auto text = [modal](const QString &name) -> std::optional<QString> {
        auto *label = modal->findChild<QLabel *>(name);
        return label ? std::optional(label->text()) : std::nullopt;
    };
    EXPECT_EQ(text(u"picker-set-note-0"_s), u"Black border · corners noticeably rounder than any other Magic card"_s);
    EXPECT_EQ(text(u"picker-finish-note-0"_s), std::nullopt);
    const std::optional<QString> hidden = text(u"picker-finish-note-1"_s);
    ASSERT_TRUE(hidden);
    // Only the foil's price is checked, with the space before it; the rest of the wording is left
    // open. The base row's own 0.30 would not satisfy this.
    EXPECT_TRUE(hidden->contains(u" $4.00"_s)) << hidden->toStdString();
    // fs02 is not one of the sets with an old look, so the row has a finish note and no set note.
    EXPECT_EQ(text(u"picker-set-note-1"_s), std::nullopt);
    // The foil row is cached under its own id but does not lead its family.
    EXPECT_EQ(text(u"picker-finish-note-2"_s), std::nullopt);
    screenshot(root, u"picker-sheet-notes"_s);
}

// Answers questions from a map that the tests fill through a raw pointer after the page has taken
// the engine over. An id without an entry gives none.
class QuestionEngine final : public test::NullScanEngine {
public:
    std::map<QString, std::vector<CardResult>> questions;
    void setPickRows(const QString &id, std::vector<CardResult> rows) override { questions[id] = std::move(rows); }
    std::optional<std::vector<CardResult>> pickRows(const QString &id) override
    {
        const auto it = questions.find(id);
        return it == questions.end() ? std::nullopt : std::optional(it->second);
    }
    // Only "lea" is listed, so candidates from other sets get a caption without a year.
    nlohmann::ordered_json sets() override { return {{"meta", {{"lea", {"Limited Edition Alpha", 1993}}}}}; }
};

// A page over a question-asking engine (`engine` is set to it) and the data folder `dir`.
ScannerPageParts questionPageParts(const QString &dir, QuestionEngine *&engine)
{
    auto owned = std::make_unique<QuestionEngine>();
    engine = owned.get();
    ScannerPageParts parts = test::scannerPageParts(dir, std::move(owned), {.calendar = false});
    parts.configure = [](ScannerPageState &s) {
        s.keepCamera = false;
        // Answers the update check on the spot with an empty object, so the page's start does not
        // depend on a real check.
        s.gameData.checkUpdates = []() -> QCoro::Task<std::pair<int, nlohmann::ordered_json>> {
            co_return std::pair<int, nlohmann::ordered_json>(1, nlohmann::ordered_json::object());
        };
    };
    return parts;
}
TEST(PickerOnThePage, ALoneCandidatesConfirmScreenCarriesThePagesOptions)
{
    // The cast gives null when the running application is not a `QApplication`, and the theme is
    // then skipped.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        theme::tdTheme(*app);
    QWidget window;
    window.setPalette(theme::tdPalette());
    window.setAutoFillBackground(true);
    window.resize(720, 900);
    window.show();
    QTemporaryDir data;
    const QString dir = data.path();
    Notifier<bool> scanRequest {false};
    QuestionEngine *engine = nullptr;
    // `engine` is filled while this call's arguments are built, so it is null before this line and
    // can be used after it.
    ScannerPage page(false, scanRequest, &window, questionPageParts(dir, engine));
    page.resize(window.size());
    page.show();
    ASSERT_NE(page.picker(), nullptr);

    const QString pickId = u"pick:mtg:setamb:lotus"_s;
    engine->questions[pickId] = {CardResult(u"Black Lotus"_s, u"lea"_s, u"Limited Edition Alpha"_s, u"232"_s,
        u"lotus"_s, u"Black border"_s, {}, std::nullopt, u"9000.00"_s)};
    PickerRequest request;
    request.pickId = pickId;
    // Starts the question without waiting for it. Waiting here would never end, because the
    // confirm screen stays open until this test acts on it.
    QCoro::connect(page.picker()->openVariantPicker(request), &window, [] {});
    QWidget *screen = nullptr;
    // With a single candidate the picker goes to the confirm screen and not to the sheet, so the
    // test waits for that widget by name.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (screen = window.findChild<QWidget *>(u"variant-confirm"_s)) != nullptr; }, 10000));
    ASSERT_NE(screen, nullptr);
    auto *caption = screen->findChild<QLabel *>(u"caption"_s);
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->text().contains(u"Limited Edition Alpha  ·  1993"_s)) << caption->text().toStdString();
    bool noted = false;
    // The old set's look and the card's own tells share one label, one line each and in this
    // order, so the whole text is compared.
    for (QLabel *label : screen->findChildren<QLabel *>())
        noted = noted
            || label->text() == u"Black border · corners noticeably rounder than any other Magic card\nBlack border"_s;
    EXPECT_TRUE(noted);
    auto *price = screen->findChild<QLabel *>(u"price"_s);
    ASSERT_NE(price, nullptr);
    // Two decimals and no thousands separator.
    EXPECT_EQ(price->text(), u"$9000.00"_s);
    screenshot(window, u"picker-confirm-options"_s);
    // Leaving the screen dismisses the question while the page still stands.
    delete screen;
    // The waiting question has to end by itself when its screen is destroyed, and clear the open
    // flag on the way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.state()->pickState.open; }, 5000));
    EXPECT_FALSE(page.state()->pickState.open);
}

// The sheet's rows on the page: each candidate's thumbnail, its caption with the set's year, and which
// one the user chose last time and which one the camera suggests.
TEST(PickerOnThePage, TheSheetsRowsSayWhatTheUserChoseLastTimeAndWhatTheCameraThinks)
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        theme::tdTheme(*app);
    QWidget window;
    window.setPalette(theme::tdPalette());
    window.setAutoFillBackground(true);
    window.resize(720, 900);
    window.show();
    QTemporaryDir data;
    Notifier<bool> scanRequest {false};
    QuestionEngine *engine = nullptr;
    ScannerPage page(false, scanRequest, &window, questionPageParts(data.path(), engine));
    page.resize(window.size());
    page.show();
    ASSERT_NE(page.picker(), nullptr);

    const QString pickId = u"pick:mtg:setamb:lotus"_s;
    // The three candidates differ only in id, set and tells, so differences between their captions
    // come from those.
    const auto lotus = [](const QString &id, const QString &set, const QString &setName, const QString &tells) {
        return CardResult(u"Black Lotus"_s, set, setName, u"232"_s, id, tells, {}, std::nullopt, u"9000.00"_s);
    };
    // Three caption cases: tells and a known year, no tells, and tells that already contain the
    // set name. "leb" and "ced" are not in the set table.
    engine->questions[pickId] = {lotus(u"alpha"_s, u"lea"_s, u"Limited Edition Alpha"_s, u"Black border"_s),
        lotus(u"beta"_s, u"leb"_s, u"Limited Edition Beta"_s, {}),
        lotus(u"ce"_s, u"ced"_s, u"Collectors' Edition"_s, u"Collectors' Edition · square corners"_s)};
    // In the first case the two hints fall on different rows; in the second they meet on row 0,
    // which then carries one joined line while the others have none.
    const struct {
        QString suggested;
        QString remembered;
        QStringList choiceLines;  // per row; empty: none
    } cases[] = {
        {u"beta"_s, u"alpha"_s, {u"your pick last time"_s, u"camera thinks it's this one"_s, {}}},
        {u"alpha"_s, u"alpha"_s, {u"your pick last time · camera agrees"_s, {}, {}}},
    };
    int shot = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suggested.toStdString());
        PickerRequest request;
        request.pickId = pickId;
        request.suggestedId = c.suggested;
        request.rememberedId = c.remembered;
        QCoro::connect(page.picker()->openVariantPicker(request), &window, [] {});
        // Declared inside the loop because each showing makes a new modal.
        KitModal *modal = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (modal = KitModal::topOn(&window)) != nullptr; }, 10000));
        ASSERT_NE(modal, nullptr);
        // An absent label reads as empty text here, so a row without a choice line matches the
        // empty entry in the table.
        const auto text = [modal](const QString &name) -> QString {
            auto *label = modal->findChild<QLabel *>(name);
            return label ? label->text() : QString();
        };
        EXPECT_EQ(text(u"picker-caption-0"_s), u"#232  ·  Black border  ·  Limited Edition Alpha  ·  1993"_s);
        EXPECT_EQ(text(u"picker-caption-1"_s), u"#232  ·  Limited Edition Beta"_s);
        // Tells that name the set already are not followed by its name again.
        EXPECT_EQ(text(u"picker-caption-2"_s), u"#232  ·  Collectors' Edition · square corners"_s);
        for (int row = 0; row < 3; ++row) {
            // `value` gives an empty string for an index past the end, so a shorter list would
            // simply mean no line.
            EXPECT_EQ(text(u"picker-choice-"_s + QString::number(row)), c.choiceLines.value(row)) << row;
            auto *thumb = modal->findChild<TdCardThumb *>(u"picker-thumb-"_s + QString::number(row));
            ASSERT_NE(thumb, nullptr);
            EXPECT_EQ(thumb->size(), QSize(54, 75));
            EXPECT_TRUE(modal->findChild<QWidget *>(u"picker-price-"_s + QString::number(row)));
        }
        EXPECT_EQ(
            text(u"picker-set-note-0"_s), u"Black border · corners noticeably rounder than any other Magic card"_s);
        // The running number keeps the second picture from overwriting the first.
        screenshot(window, u"picker-sheet-rows-"_s + QString::number(++shot));
        auto *skip = modal->findChild<TdRow *>(u"picker-skip"_s);
        ASSERT_NE(skip, nullptr);
        QTest::mouseClick(skip, Qt::LeftButton);
        // The first showing has to be over before the loop asks again, since both cases use the
        // same pick id.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.state()->pickState.open; }, 10000));
        // The dismissal holds the question five seconds; the next showing is another question.
        page.state()->pickState.cooldowns.until.clear();
    }
}

// The page counts every question its picker asks in the data folder's pick_telemetry.json: one
// answered on the confirm screen, one left without an answer.
TEST(PickerOnThePage, AnsweredAndLeftQuestionsLandInThePickerFile)
{
    QWidget window;
    window.resize(720, 900);
    window.show();
    QTemporaryDir data;
    const QString dir = data.path();
    Notifier<bool> scanRequest {false};
    QuestionEngine *engine = nullptr;
    ScannerPage page(false, scanRequest, &window, questionPageParts(dir, engine));
    page.resize(window.size());
    page.show();
    ASSERT_NE(page.picker(), nullptr);
    // The page creates the telemetry itself; the test installs no record hook.
    ASSERT_NE(page.state()->pickTelemetry, nullptr);

    // Stores one candidate and suggests that same card, so the question opens as a confirm screen
    // and counts as one on which the camera had a guess. The screen is returned still open, for
    // the caller to answer or destroy.
    const auto ask = [&](const QString &pickId) -> VariantConfirmScreen * {
        engine->questions[pickId] = {CardResult(u"Black Lotus"_s, u"lea"_s, u"Limited Edition Alpha"_s, u"232"_s,
            u"lotus"_s, {}, {}, std::nullopt, std::nullopt)};
        PickerRequest request;
        request.pickId = pickId;
        request.suggestedId = u"lotus"_s;
        QCoro::connect(page.picker()->openVariantPicker(request), &window, [] {});
        VariantConfirmScreen *screen = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (screen = window.findChild<VariantConfirmScreen *>(u"variant-confirm"_s)) != nullptr; },
            10000));
        return screen;
    };
    VariantConfirmScreen *first = ask(u"pick:mtg:setamb:lotus"_s);
    ASSERT_NE(first, nullptr);
    // The confirm button adds the only candidate, which is also the suggested one: one choice, one
    // agreement.
    QTest::mouseClick(first->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.state()->pickState.open; }, 10000));
    // Another pick id, because the choice just made holds the first question for 12 seconds. It
    // also gives the file a second key.
    VariantConfirmScreen *second = ask(u"pick:lang:lotus"_s);
    ASSERT_NE(second, nullptr);
    // Destroying the screen counts as leaving it without an answer.
    delete second;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.state()->pickState.open; }, 10000));
    // The counts reach the disk some time after the answer; reading the file before this has
    // settled could find it incomplete or absent.
    test::run(page.state()->pickTelemetry->settled());

    // Parsing runs with exceptions off, so a broken file gives a discarded value, which the next
    // check reports with its text.
    const auto saved = nlohmann::ordered_json::parse(
        test::readAll(dir + u"/carddata/pick_telemetry.json"_s).toStdString(), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << saved.dump();
    // The ordered type keeps the file's key order, so order counts as well as values. The first id
    // is filed as "pick:mtg:setamb" and game "mtg"; "pick:lang:lotus" names no game and gets "?".
    // The choice at position 0 raises the first slot of `byIndex`. The question that was left
    // counts as shown, dismissed and suggested, but neither agreed nor overruled.
    EXPECT_EQ(saved.dump(),
        R"({"pick:mtg:setamb|mtg":{"shown":1,"chose":1,"dismissed":0,"suggested":1,"agreed":1,"overruled":0,)"
        R"("offeredSum":1,"byIndex":[1,0,0,0,0,0,0,0,0,0]},)"
        R"("pick:lang|?":{"shown":1,"chose":0,"dismissed":1,"suggested":1,"agreed":0,"overruled":0,)"
        R"("offeredSum":1,"byIndex":[0,0,0,0,0,0,0,0,0,0]}})");
    // Two questions were shown and one skipped, both with a suggestion. The skipped one is not
    // taken as disagreeing with the camera.
    EXPECT_EQ(page.state()->pickTelemetry->summary(),
        u"Pickers answered: 2 (1 skipped); camera guessed on 2, you picked differently 0 times."_s);
}

TEST(EntryVersionPickerUi, ShowsSegmentsOnlyWhenTheVersionsAreAChoice)
{
    const auto version = [](const char *label, const char *id) {
        return nlohmann::ordered_json::array({label, "Luffy", "Romance Dawn", "", 0, id, "", ""});
    };
    CardResult luffy(u"Luffy"_s, u"OP01"_s, u"Romance Dawn"_s, u"1"_s, u"v1"_s, {}, u"onepiece:OP01-001"_s,
        std::nullopt, std::nullopt);
    // The entry has no finish rows, so the segments can come only from the version list passed
    // below.
    ScanEntry entry(luffy, ScanEntry::Named {{}, u"onepiece"_s, 1});
    std::optional<QString> picked;
    EntryVersionPicker picker(entry, {version("Standard", "v0"), version("Parallel", "v1"), version("Manga", "v2")},
        [&](const nlohmann::ordered_json &row) { picked = QString::fromStdString(row[5].get<std::string>()); });
    EXPECT_TRUE(picker.isAChoice());
    // The entry's card id is v1, which is the second version in the list.
    EXPECT_EQ(picker.selected(), 1);
    // Picking the version that is already selected must not reach the callback, or the row would
    // be switched to itself.
    picker.pick(1);
    EXPECT_FALSE(picked);
    picker.pick(2);
    EXPECT_EQ(picked, u"v2"_s);
    picker.resize(420, 140);
    picker.show();
    screenshot(picker, u"entry-version-picker"_s);

    // A single version leaves nothing to choose, so the picker hides itself. The empty callback is
    // fine because no pick follows.
    EntryVersionPicker lone(entry, {version("Standard", "v1")}, {});
    EXPECT_FALSE(lone.isAChoice());
    EXPECT_TRUE(lone.isHidden());
}

TEST(LastCardChoicesUi, TheVersionPickerSwitchesOnTheNextTurnAndAnotherRowGetsAnEmptyBox)
{
    // Knows one card only. The matched key "onepiece:OP01-001" reaches it split at the colon, as
    // game and number.
    const auto pack = [](const QString &game, const QString &key) -> std::optional<nlohmann::ordered_json> {
        if (game != u"onepiece"_s || key != u"OP01-001"_s)
            return std::nullopt;
        return nlohmann::ordered_json::array(
            {nlohmann::ordered_json::array({"Standard", "Luffy", "Romance Dawn", "", 0, "v0", "", ""}),
                nlohmann::ordered_json::array({"Parallel", "Luffy", "Romance Dawn", "", 0, "v1", "", ""})});
    };
    CardResult luffy(u"Luffy"_s, u"OP01"_s, u"Romance Dawn"_s, u"1"_s, u"v0"_s, {}, u"onepiece:OP01-001"_s,
        std::nullopt, std::nullopt);
    ScanEntry entry(luffy, ScanEntry::Named {{}, u"onepiece"_s, 1});
    std::optional<std::pair<qint64, QString>> switched;
    // The box is made without a parent, so the test owns it and deletes it.
    std::unique_ptr<QWidget> box(lastCardChoices(entry, pack, [&](qint64 seq, const nlohmann::ordered_json &row) {
        switched = std::pair(seq, QString::fromStdString(row[5].get<std::string>()));
    }));
    auto *picker = box->findChild<EntryVersionPicker *>();
    ASSERT_NE(picker, nullptr);
    picker->pick(1);
    // The callback must not run inside the pick itself. It comes on a later turn of the event
    // loop, after the picker's own handler has returned.
    EXPECT_FALSE(switched);
    ASSERT_TRUE(QTest::qWaitFor([&] { return switched.has_value(); }, 10000));
    // The row's number is handed on with the version, so the receiver can find the right session
    // row even though the call comes late.
    EXPECT_EQ(switched->first, entry.seq);
    EXPECT_EQ(switched->second, u"v1"_s);

    CardResult other(u"Zoro"_s, u"OP01"_s, u"Romance Dawn"_s, u"2"_s, u"z0"_s, {}, u"onepiece:OP01-002"_s, std::nullopt,
        std::nullopt);
    // The lookup has no versions for OP01-002. The result is still a widget, without a picker
    // inside, so the caller always gets something to place; the empty callback is never needed.
    std::unique_ptr<QWidget> empty(
        lastCardChoices(ScanEntry(other, ScanEntry::Named {{}, u"onepiece"_s, 1}), pack, {}));
    EXPECT_EQ(empty->findChild<EntryVersionPicker *>(), nullptr);
}

}  // namespace
}  // namespace tandrel
