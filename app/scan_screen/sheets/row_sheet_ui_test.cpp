// The row sheet on screen over a page state with a fake engine: a row tap opens it at the window's
// bottom with the row's lines and prices; its bar edits the live row (journalled) and closes itself
// for the last copy and for a stack's foil question; screenshots of a priced and an unpriced sheet.
#include "app/scan_screen/sheets/row_sheet_widgets.h"

#include "app/market/lanes/graded_prices.h"
#include "app/scan_screen/session/graded_prices_block.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/row_sheet/row_sheet.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Renders the widget into a picture with `grab`. The folder is made first because `save` creates
// no missing folders.
void shot(QWidget &w, const QString &name)
{
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    w.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u'/' + name + u".png"_s);
}

// A Dominaria row with a nonfoil and a foil finish. The lowercased name goes in beside the shown
// one, so "Opt" also carries "opt", the text the graded table of the last test has in its key.
ScanEntry row(const QString &name, std::optional<double> price, int qty)
{
    ScanEntry e(CardResult(name, u"DOM"_s, u"Dominaria"_s, u"60"_s, name.toLower(), u"showcase"_s, u"dom/60"_s,
                    std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s),
        ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    if (price)
        e.prices.insert(u"usd"_s, *price);
    // Kept in step with the price: a row built without one also counts as not fetched yet, which
    // the first test expects to read "Pricing…".
    e.priceFetched = price.has_value();
    return e;
}

QString textOf(QWidget *in, const QString &key)
{
    auto *label = in ? in->findChild<QLabel *>(key) : nullptr;
    return label ? label->text() : u"<none>"_s;
}

// Puts a bare 420 by 760 widget in the place of the page and opens sheets through the same
// `openRowSheet` hook a row tap uses. Toasts and foil questions are recorded in lists rather than
// shown, so a test can compare exactly what was asked.
class RowSheetUiTest : public test::ScannerPageFixture {
protected:
    RowSheetUiTest()
        : test::ScannerPageFixture(
            {.journalOnClock = false, .captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        state->rowHooks.toastWith = [this](const ToastSpec &t) { toasts.append(t.text); };
        // Nobody answers the recorded question, so a row that triggers it keeps the finish it had.
        state->rowSheet.hooks.askFoilFlag
            = [this](const ScanEntry &e, const QString &f) { asked.append(e.result.name() + u" "_s + f); };
        page = std::make_unique<QWidget>();
        page->resize(420, 760);
        page->setStyleSheet(u"background:#161826;"_s);
        page->show();
        // Comes after the page is created because the opener keeps a guarded pointer to that
        // widget and does nothing while it is null.
        state->rowHooks.openRowSheet = rowSheetOpener(*state, page.get());
    }
    void TearDown() override
    {
        // The page goes before the fixture is torn down, since an open sheet holds a reference to
        // the page state. Running the deferred deletes here lets widgets released with
        // `deleteLater` go while that state still exists.
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::ScannerPageFixture::TearDown();
    }

    // Stores the rows and notes each one in the journal as added, so that the edits made later
    // concern rows the journal already knows. These adds are not counted by `updates`.
    void setRows(QList<ScanEntry> rows)
    {
        state->sessionRows = std::move(rows);
        for (const ScanEntry &r : state->sessionRows)
            state->journal().noteAdd(r);
    }
    // Taps the listed row of this number, as the session list does.
    ScanRowSheet *tap(qint64 seq)
    {
        // Works from the list's row specs, so the tap runs the row's real `onTap` without a list
        // widget on screen.
        for (const SessionRow::Spec &spec : sessionRowSpecs(*state)) {
            if (spec.entry.seq == seq)
                spec.onTap();
        }
        // The sheet opens a moment after the tap; a tap that opens none waits out the limit.
        (void)QTest::qWaitFor([this] { return sheet() != nullptr; }, 5000);
        EXPECT_TRUE(test::waitUntilLaidOut(*page));
        return sheet();
    }
    // Looks in the topmost modal alone, so it gives null once the layer has left, and also when
    // another modal without a row sheet lies on top.
    ScanRowSheet *sheet() const
    {
        KitModal *top = KitModal::topOn(page.get());
        return top ? top->findChild<ScanRowSheet *>(u"scan-row-sheet"_s) : nullptr;
    }
    // Clicks a bar button and lets the edit settle. A rebuild leaves the old content alive until
    // its deferred delete, with the same object names as the new one. Without the last step a
    // following `findChild` could return the outdated count or total.
    void press(const QString &key)
    {
        auto *button = sheet()->findChild<QAbstractButton *>(key);
        // A failed assertion returns from this helper, not from the test that called it.
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(test::waitForNextTurn());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Waits until the journal's writes are drained, then counts the update records in the file's
    // raw text. A file that can't be opened counts as none.
    int updates()
    {
        test::run(state->journal().drained());
        QFile file(dir.path() + u"/carddata/session_journal.jsonl"_s);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("\"op\":\"up\"")) : 0;
    }

    test::NullScanEngine engine;
    std::unique_ptr<QWidget> page;
    QStringList toasts;
    QStringList asked;
};

// Two copies at $1.50 must give a $3.00 line total, and the minus button speaks of one fewer. The
// second row has no price and one copy, so it covers the opposite case of each.
TEST_F(RowSheetUiTest, ATapOpensTheSheetAtTheBottomWithTheRowsPrices)
{
    const ScanEntry opt = row(u"Opt"_s, 1.5, 2);
    setRows({opt, row(u"Shock"_s, std::nullopt, 1)});
    ScanRowSheet *s = tap(opt.seq);
    ASSERT_NE(s, nullptr);
    KitModal *layer = KitModal::topOn(page.get());
    EXPECT_TRUE(test::waitUntilLaidOut(*page));
    // On the bottom edge, no taller than 90% of the window.
    EXPECT_EQ(layer->panel()->geometry().bottom(), page->height() - 1);
    // At the fixture's height of 760 the limit is 684 pixels.
    EXPECT_LE(layer->panel()->height(), int(page->height() * 0.9));
    EXPECT_EQ(textOf(s, u"scan-row-title"_s), u"Opt"_s);
    EXPECT_EQ(textOf(s, u"scan-row-price"_s), u"$1.50"_s);
    EXPECT_EQ(textOf(s, u"scan-row-each"_s), u"each"_s);
    EXPECT_EQ(textOf(s, u"scan-row-line-total"_s), u"$3.00 for 2"_s);
    EXPECT_EQ(textOf(s, u"scan-row-count"_s), u"2"_s);
    EXPECT_EQ(textOf(s, u"finish-helper"_s), u"Pick the finish in your hand so the price matches."_s);
    EXPECT_EQ(s->findChild<QWidget *>(u"scan-row-minus"_s)->accessibleName(), u"One fewer Opt"_s);
    EXPECT_NE(s->findChild<QWidget *>(u"entry-add-to-binder"_s), nullptr);
    EXPECT_EQ(s->findChild<QWidget *>(u"entry-graded"_s), nullptr) << "no graded prices are loaded";
    shot(*page, u"row_sheet_priced"_s);
    layer->finish(std::nullopt);
    // The first layer must be gone before the next tap. Otherwise `tap` would find the old sheet
    // at once and return it for the wrong row.
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(page.get()) == nullptr; }, 5000));

    // No price yet: "Pricing…" and no line total; the minus button is the removal.
    s = tap(state->sessionRows.at(1).seq);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(textOf(s, u"scan-row-price"_s), u"Pricing…"_s);
    EXPECT_EQ(s->findChild<QLabel *>(u"scan-row-line-total"_s), nullptr);
    EXPECT_EQ(s->findChild<QWidget *>(u"scan-row-minus"_s)->accessibleName(), u"Remove Shock from this session"_s);
    EXPECT_TRUE(test::waitUntilLaidOut(*page));
    shot(*page, u"row_sheet_pricing"_s);
}

// The count goes from 1 to 2 and back, which makes the two journal updates checked before the
// final press. That last minus meets a single copy and takes the removal path instead.
TEST_F(RowSheetUiTest, TheBarEditsTheLiveRowAndTheLastCopyClosesAndRemoves)
{
    const ScanEntry opt = row(u"Opt"_s, 1.5, 1);
    setRows({opt});
    ASSERT_NE(tap(opt.seq), nullptr);
    press(u"scan-row-plus"_s);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(state->sessionRows.at(0).qty, 2);
    EXPECT_EQ(textOf(sheet(), u"scan-row-count"_s), u"2"_s);
    EXPECT_EQ(textOf(sheet(), u"scan-row-line-total"_s), u"$3.00 for 2"_s);
    press(u"scan-row-minus"_s);
    EXPECT_EQ(state->sessionRows.at(0).qty, 1);
    EXPECT_EQ(updates(), 2);
    // One copy: minus closes the sheet and removes the row with its Undo toast.
    press(u"scan-row-minus"_s);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_EQ(toasts, (QStringList {u"Removed Opt"_s}));
}

// Three nonfoil copies can't simply all become foil, so the tap must end in a question with the
// row and the journal untouched.
TEST_F(RowSheetUiTest, FoilOnANonfoilStackClosesTheSheetAndAsks)
{
    const ScanEntry opt = row(u"Opt"_s, 1.5, 3);
    setRows({opt});
    ScanRowSheet *s = tap(opt.seq);
    ASSERT_NE(s, nullptr);
    auto *finishes = s->findChild<TdSegmented *>(u"scan-row-finishes"_s);
    ASSERT_NE(finishes, nullptr);
    EXPECT_TRUE(test::waitUntilLaidOut(*page));
    const std::vector<QRect> segments = finishes->segmentRects();
    ASSERT_EQ(segments.size(), 3u);
    // The row: the segments sit in the control's scrolled row.
    QWidget *strip = finishes->scroller()->widget();
    // The segment rectangles are in the strip's coordinates. The click goes to the child found at
    // that point, or to the strip itself when there is none, and the point is mapped into
    // whichever receives it.
    const QPoint at = segments[1].center();
    QWidget *target = strip->childAt(at) ? strip->childAt(at) : strip;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(strip, at));
    // The click only starts the closing, so the test waits until no sheet is on top.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet() == nullptr; }, 5000));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(asked, (QStringList {u"Opt foil"_s}));
    EXPECT_EQ(state->sessionRows.at(0).finish, u"nonfoil"_s);
    EXPECT_EQ(updates(), 0);
}

// Etched is the last of the three finishes, and the window is narrowed to 300 before the tap, so
// the chosen segment is likely to start outside the visible part.
TEST_F(RowSheetUiTest, TheChosenFinishIsScrolledIntoView)
{
    ScanEntry etched(CardResult(u"Sol Ring"_s, u"CMR"_s, u"Commander Legends"_s, u"472"_s, u"sol"_s, {}, u"cmr/472"_s,
                         std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s, u"etched"_s}, u"en"_s),
        ScanEntry::Named {});
    etched.finish = u"etched"_s;
    setRows({etched});
    page->resize(300, 700);
    ScanRowSheet *s = tap(etched.seq);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(test::waitUntilLaidOut(*page));
    auto *finishes = s->findChild<TdSegmented *>(u"scan-row-finishes"_s);
    ASSERT_NE(finishes, nullptr);
    QScrollBar *bar = finishes->scroller()->horizontalScrollBar();
    // Text widths depend on the fonts of the machine. With no scroll range there is nothing to
    // bring into view, so the test is skipped rather than failed.
    if (bar->maximum() == 0)
        GTEST_SKIP() << "the segments fit";
    EXPECT_GT(bar->value(), 0) << "the selected \"Etched\" is brought into view";
    shot(*page, u"row_sheet_etched"_s);
}

// The table holds cents in the order of its grade list: 12345 for the first grade must be shown as
// $123.45. The second card has no row in it and must get the "no graded prices" line instead.
TEST_F(RowSheetUiTest, TheGradedBlockShowsTheShippedTablesRowsOnlyWhileItIsLoaded)
{
    const auto table = GradedPrices::parse(R"({"t":["psa10","bgs10","cgc10","g9_5","g9"],
        "r":{"opt:normal":[0,0,0,[12345,9000,7000,4000,2500]]}})");
    ASSERT_TRUE(table.has_value());
    // Has to happen before the tap, because the sheet asks whether a table is loaded while it
    // builds its detail.
    GradedPrices::setLoadedForTest(std::make_shared<const GradedPrices>(*table));
    const ScanEntry opt = row(u"Opt"_s, 1.5, 1);
    const ScanEntry shock = row(u"Shock"_s, 0.25, 1);
    setRows({opt, shock});
    ScanRowSheet *s = tap(opt.seq);
    ASSERT_NE(s, nullptr);
    auto *block = dynamic_cast<GradedPricesBlock *>(s->findChild<QWidget *>(u"entry-graded"_s));
    ASSERT_NE(block, nullptr);
    QStringList shown;
    for (QWidget *pair : block->findChildren<QWidget *>(u"graded-price"_s))
        shown << pair->accessibleName();
    EXPECT_EQ(shown,
        (QStringList {
            u"PSA 10  $123.45"_s, u"BGS 10  $90.00"_s, u"CGC 10  $70.00"_s, u"Any 9.5  $40.00"_s, u"Any 9  $25.00"_s}));
    EXPECT_EQ(textOf(block, u"entry-graded-credit"_s), u"Graded prices: PriceCharting"_s);
    EXPECT_TRUE(test::waitUntilLaidOut(*page));
    shot(*page, u"row_sheet_graded"_s);
    // The narrow sheet wraps the rows onto more than one run.
    QList<int> tops;
    for (QWidget *pair : block->findChildren<QWidget *>(u"graded-price"_s))
        tops << pair->y();
    // A greater y for the last pair than for the first proves that at least one pair moved to a
    // lower run.
    EXPECT_GT(tops.back(), tops.front());

    // A card the table has no row for.
    KitModal::topOn(page.get())->finish(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return KitModal::topOn(page.get()) == nullptr; }, 5000));
    s = tap(shock.seq);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(textOf(s, u"entry-graded-none"_s), u"No graded prices for this card"_s);
    // The loaded table is shared by the whole process. Left in place, it would give later tests a
    // graded block, which the first test expects to be absent.
    GradedPrices::resetForTest();
}

}  // namespace
}  // namespace tandrel
