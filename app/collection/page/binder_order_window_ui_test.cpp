// The binder page's order controls in the real shell window: a binder opened from the Collection
// tab, three sort keys chosen with one flipped, the sets sheet with a set hidden, the hidden-sets
// strip and the page with every set hidden; a screenshot of each.
#include "app/collection/page/binder_order_views.h"
#include "app/collection/tab/shell_window_fixture.h"

#include "app/binders/order/binder_order_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Rows are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using order_fixture::orderRow;

// Runs inside the shell window fixture, which gives the test the app window, the store, and the
// helpers that open a binder, tap a named widget and take a screenshot.
class BinderOrderWindowTest : public shell_window_test::ShellWindowFixture { };

TEST_F(BinderOrderWindowTest, ChipsSheetStripAndAllHiddenInTheWindow)
{
    auto binder = store->create(u"Trades"_s, u"mtg"_s);
    // Four rows in three sets, as the two dmu rows share one. The strip's "1 of 3 sets hidden"
    // further down counts these.
    for (const auto &row : {orderRow({.name = u"Opt"_s, .set = u"dmu"_s, .cn = u"60"_s, .price = 0.25}),
             orderRow({.name = u"Sheoldred, the Apocalypse"_s, .set = u"dmu"_s, .cn = u"107"_s, .price = 82}),
             orderRow({.name = u"Bramblecrush"_s, .set = u"eld"_s, .setName = u"Throne of Eldraine"_s, .qty = 3}),
             orderRow({.name = u"Black Lotus"_s,
             .set = u"lea"_s,
             .setName = u"Limited Edition Alpha"_s,
             .price = 21000,
             .gradeCo = u"psa"_s,
             .grade = u"9"_s})})
        ASSERT_TRUE(binder->add(row));
    ASSERT_TRUE(test::run(store->save()));

    BinderScreen *page = openBinderInWindow(binder, 1360, 760);
    ASSERT_NE(page, nullptr);
    // A failure recorded inside the helper does not stop this test by itself, so it is checked
    // here before anything is tapped.
    ASSERT_FALSE(HasFailure()) << "the binder did not open in the window";

    // The order of the taps is the order expected in the queue. Each tap remakes the chips, so
    // they are found by name every time and no pointer to one is kept.
    for (const QString &word : {u"name"_s, u"price"_s, u"set_"_s})
        click(page, u"binder-sort-body-"_s + word);
    // A chip has an arrow only while its field is in the queue, so price has to be tapped first.
    click(page, u"binder-sort-arrow-price"_s);
    EXPECT_EQ(page->state().queue(),
        (BinderSortQueue {{BinderSort::name, false}, {BinderSort::price, true}, {BinderSort::set_, false}}));
    // The binder's list leaves out the first key, name, and marks the reversed price with a minus
    // sign.
    EXPECT_EQ(binder->sortThen(), (QStringList {u"-price"_s, u"set_"_s}));
    ASSERT_TRUE(page->findChild<QWidget *>(u"binder-sort-arrow-price"_s)->isVisible());
    shot(u"binder-order-chips"_s);

    click(page, u"binder-sets-button"_s);
    KitModal *sheet = sheetOpen();
    ASSERT_NE(sheet, nullptr);
    // The row is named after the set's key, which here is the set name in lower case and not its
    // code eld.
    click(sheet, u"binder-set-row-throne of eldraine"_s);
    EXPECT_EQ(page->state()._hiddenSets(), QSet<QString> {u"throne of eldraine"_s});
    shot(u"binder-order-sheet-one-hidden"_s);
    QTest::keyClick(app.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return !KitModal::topOn(app.get()); }, 3000));

    // The label is looked up again at each poll, because a change of the hidden sets replaces the
    // strip and its label.
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            auto *shown = page->findChild<QLabel *>(u"binder-sets-strip-text"_s);
            return shown && shown->isVisible();
        },
        3000));
    auto *strip = page->findChild<QLabel *>(u"binder-sets-strip-text"_s);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    // The text ends in its separator because "Show all" is a second label beside it.
    EXPECT_EQ(strip->text(), u"1 of 3 sets hidden  ·  "_s);
    shot(u"binder-order-strip"_s);

    click(page, u"binder-sets-button"_s);
    sheet = sheetOpen();
    ASSERT_NE(sheet, nullptr);
    click(sheet, u"binder-sets-hide-all"_s);
    QTest::keyClick(app.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return !KitModal::topOn(app.get()); }, 3000));
    // With all three sets hidden and no search text, the page shows this message with its own
    // button in place of the grid.
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            auto *shown = page->findChild<QLabel *>(u"binder-page-empty"_s);
            return shown && shown->text() == u"All sets are hidden."_s;
        },
        3000));
    auto *empty = page->findChild<QLabel *>(u"binder-page-empty"_s);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), u"All sets are hidden."_s);
    EXPECT_TRUE(page->findChild<QWidget *>(u"binder-sets-empty-show-all"_s)->isVisible());
    shot(u"binder-order-all-hidden"_s);
    click(page, u"binder-sets-empty-show-all"_s);
    EXPECT_TRUE(page->state()._hiddenSets().isEmpty());
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
