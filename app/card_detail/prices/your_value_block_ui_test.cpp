// The Your Value block in a window: not valued, valued with its chip, average, "i" and date line, and
// down; the own-price date lines; the average's dialog with its text and "Got it". Screenshots of each.
#include "app/card_detail/prices/your_value_block.h"

#include "app/market/prices/gain_chip.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the value block through its child widgets, found by object name, and through its state
// object for the date texts. The fixture fixes the time zone and theme so that dates and
// screenshots don't depend on the machine's settings. One test covers the unvalued, gaining and
// falling blocks and the order of the own-price lines; the other clicks the info button and
// follows the dialog until it closes. A label that isn't found reads as a marker text, so the
// comparison fails with a readable message.
QString blockLabel(QWidget *in, const QString &key)
{
    auto *label = in->findChild<QLabel *>(key);
    return label ? label->text() : u"<none>"_s;
}

class YourValueBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TZ", "America/New_York");
        // The C library takes up the changed variable only after tzset(), so this has to follow
        // the line above and come before any date is made.
        tzset();
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
    }
    void TearDown() override
    {
        qunsetenv("TZ");
        tzset();
    }
    // Noon in local time keeps the calendar date well away from midnight, where a shift of an hour
    // could move it to another day.
    static qint64 day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch(); }
    // A valued input with fixed dates from March 5 to April 9, 2025. The own-price flags and the
    // unvalued count stay at their defaults, so each case sets just what it tests.
    static YourValueInputs valued(qint64 value, qint64 gain, qint64 copies)
    {
        YourValueInputs in;
        in.value = value;
        in.gain = gain;
        in.copies = copies;
        in.firstAt = day(2025, 3, 5);
        in.lastAt = day(2025, 4, 9);
        return in;
    }
};

TEST_F(YourValueBlockTest, NotValuedValuedAndDown)
{
    // Goes through of() rather than setting inputs by hand, so the rule that no counted copies
    // means no value is tested too.
    YourValueTally nothing;
    nothing.unvalued = 3;
    YourValueBlock none(YourValueInputs::of(nothing));
    EXPECT_EQ(blockLabel(&none, u"your-value-heading"_s), u"YOUR VALUE"_s);
    EXPECT_EQ(blockLabel(&none, u"your-value-none"_s), u"Not valued yet"_s);
    // The search is recursive and layouts aren't widgets, so two means just the two labels. It
    // also shows that the 3 unvalued copies add no line of their own here.
    EXPECT_EQ(none.findChildren<QWidget *>().size(), 2) << "the heading and the line, nothing more";

    YourValueInputs upIn = valued(301, 250, 2);
    upIn.unvalued = 1;
    YourValueBlock up(upIn);
    EXPECT_EQ(up.state().amount(), u"$3.01"_s);
    auto *chip = up.findChild<GainChip *>(u"gain-chip"_s);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->spoken(), u"up $2.50"_s);
    // 301 cents over 2 copies is 150.5, so this also pins the rounding up to $1.51.
    EXPECT_EQ(blockLabel(&up, u"your-value-avg"_s), u"$1.51 avg each"_s);
    EXPECT_NE(up.findChild<AverageInfo *>(u"your-value-info"_s), nullptr);
    EXPECT_EQ(blockLabel(&up, u"your-value-date"_s), u"Mar 5 – Apr 9, 2025"_s);
    EXPECT_EQ(blockLabel(&up, u"your-value-unvalued"_s), u"1 not valued yet"_s);

    // A negative gain with a single copy: the chip must say down without a minus sign, and the
    // average and its button must both be absent.
    YourValueBlock down(valued(1200, -250, 1));
    EXPECT_EQ(down.findChild<GainChip *>(u"gain-chip"_s)->spoken(), u"down $2.50"_s);
    EXPECT_EQ(down.findChild<QLabel *>(u"your-value-avg"_s), nullptr) << "one copy has no average";
    EXPECT_EQ(down.findChild<QWidget *>(u"your-value-info"_s), nullptr);

    // The own-price lines take the date line's place.
    YourValueInputs mixed = valued(500, 0, 2);
    mixed.anyOwn = true;
    EXPECT_EQ(YourValueBlockState(mixed).dateLine(), u"Includes a price you set"_s);
    // anyOwn stays set, so this checks that allOwn takes precedence and not just that it works
    // alone.
    mixed.allOwn = true;
    EXPECT_EQ(YourValueBlockState(mixed).dateLine(), u"Price set by you"_s);
    // Starting again from fresh inputs clears both flags. The last date is still set, which shows
    // that it alone gives no date line.
    mixed = valued(500, 0, 2);
    mixed.firstAt.reset();
    EXPECT_FALSE(YourValueBlockState(mixed).dateLine());

    QWidget sheet;
    // A palette, not a style sheet: a sheet's background would cascade into every painted child.
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, QColor(u"#232532"_s));
    sheet.setPalette(palette);
    auto *column = new QVBoxLayout(&sheet);
    // The blocks are created without a parent. The layout hands them to the sheet, which deletes
    // them when it goes out of scope.
    column->addWidget(new YourValueBlock(YourValueInputs::of(nothing)));
    column->addWidget(new YourValueBlock(upIn));
    column->addWidget(new YourValueBlock(valued(1200, -250, 1)));
    sheet.resize(320, 300);
    sheet.show();
    EXPECT_TRUE(test::settled(sheet));
    EXPECT_TRUE(test::saveScreenshot(sheet, u"your_value_blocks"_s));
}

TEST_F(YourValueBlockTest, TheAverageExplainedInADialog)
{
    EXPECT_EQ(AverageInfo::body(3, false),
        u"Each copy is valued at its Market price on the day it went into your binder, so 3 copies added on "
        u"different days went in at different prices. The value shown per copy is their average. The total, "
        u"and how much it has grown or dropped since, are exact."_s);
    // Only the ending is compared, since the call above has already checked the common text word
    // for word.
    EXPECT_TRUE(AverageInfo::body(3, true).endsWith(u" A price you set is used as typed."_s));

    QWidget window;
    window.resize(640, 480);
    auto *column = new QVBoxLayout(&window);
    YourValueInputs in = valued(301, 250, 2);
    // Set so that the check on the dialog's text below proves the flag travels from the inputs
    // through the block and button into the sheet.
    in.anyOwn = true;
    column->addWidget(new YourValueBlock(in));
    window.show();
    // The click and the dialog need a window that is really on screen, so the test stops here if
    // it never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *info = window.findChild<AverageInfo *>(u"your-value-info"_s);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->accessibleName(), u"What this average means"_s);
    QTest::mouseClick(info, Qt::LeftButton);
    // Polls for up to two seconds instead of assuming that the sheet is up as soon as the click
    // returns. The assertion guards the pointer used next.
    ASSERT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(&window) != nullptr; }, 2000));
    KitModal *dialog = KitModal::topOn(&window);
    EXPECT_EQ(blockLabel(dialog, u"your-value-info-title"_s), u"Your value is an average"_s);
    EXPECT_TRUE(blockLabel(dialog, u"your-value-info-body"_s).endsWith(u" A price you set is used as typed."_s));
    auto *ok = dialog->findChild<TdButton *>(u"your-value-info-ok"_s);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), u"Got it"_s);
    // 44 is the height that the info button's sheet passes when it creates this button.
    EXPECT_EQ(ok->sizeHint().height(), 44);
    EXPECT_TRUE(test::settled(window));
    EXPECT_TRUE(test::saveScreenshot(window, u"your_value_average_dialog"_s));
    QTest::mouseClick(ok, Qt::LeftButton);
    // Closing is awaited as well, so the test covers the button's callback finishing the sheet and
    // not only the click.
    EXPECT_TRUE(test::waitUntilQt([&] { return KitModal::topOn(&window) == nullptr; }, 2000));
}

}  // namespace
}  // namespace tandrel
