// The printing confirm screen on a real display: the counter, the buttons' answers, the page texts,
// and screenshots.
#include "app/scan_screen/session/session_review_screen.h"
#include "app/scan_screen/sheets/variant_confirm_screen.h"

#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace tandrel;

namespace {

void screenshot(QWidget &w, const QString &name)
{
    EXPECT_TRUE(test::saveScreenshot(w, name));
}

// Like a plain priced option, with an optional note that adds a box to the page.
VariantOption option(
    const QString &id, const QString &cn, std::optional<double> price, std::optional<QString> note = std::nullopt)
{
    CardResult card(
        u"Serra Angel"_s, u"DMU"_s, u"Dominaria United"_s, cn, id, QString(), QString(), std::nullopt, std::nullopt);
    return VariantOption {card, u"Dominaria United  ·  2022"_s, std::move(note), price};
}

// Holds a shown screen and what it answered. The callback keeps a pointer to this object, so it
// must stay where it was built. `answer` is declared before `screen`, so the screen is destroyed
// first, while the target of its callback still exists.
struct Shown {
    // The outer optional tells whether the callback ran, the inner one what it passed: unset means
    // no answer yet, set but empty means the back control, -1 a refusal.
    std::optional<std::optional<int>> answer;
    std::unique_ptr<VariantConfirmScreen> screen;
    explicit Shown(VariantConfirmState state)
    {
        // The theme is applied before the screen is built, so its widgets are created under it.
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        screen = std::make_unique<VariantConfirmScreen>(std::move(state), [this](std::optional<int> a) { answer = a; });
        screen->setPalette(theme::tdPalette());
        screen->setAutoFillBackground(true);
        screen->resize(480, 900);
        screen->show();
        // Clicks and screenshots need a window that is really on display. EXPECT is used because
        // the fatal ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    // Searches the page in view, since the other pages hold labels of the same names. Gives null
    // when the page has no such label, which the tests use to check that one is absent.
    QLabel *label(const char *name) const
    {
        return screen->pager()->currentWidget()->findChild<QLabel *>(QString::fromLatin1(name));
    }
};

}  // namespace

TEST(VariantConfirmScreenUi, OpenedOnTheSecondOfThreeAddsThatOne)
{
    // Opens on index 1, so the price and number checked below must be those of "b", not of the
    // first option.
    Shown shown(VariantConfirmState(
        {option(u"a"_s, u"1"_s, 1.25), option(u"b"_s, u"2"_s, 2.0, u"Silver stamp"_s), option(u"c"_s, u"3"_s, 3.0)}, 1,
        false, false, u"Look at the corner of the frame."_s));
    EXPECT_EQ(shown.screen->counter()->text(), u"2 of 3"_s);
    EXPECT_EQ(shown.screen->page()->titleLabel()->text(), u"Is this the one?"_s);
    EXPECT_EQ(shown.screen->refuseButton()->text(), u"None of these"_s);
    EXPECT_EQ(shown.screen->confirmButton()->text(), u"Add this one"_s);
    EXPECT_EQ(shown.label("price")->text(), u"$2.00"_s);
    EXPECT_EQ(shown.label("caption")->text(), u"#2  ·  Dominaria United  ·  2022"_s);
    // This option has a price, so no reason label may exist.
    EXPECT_FALSE(shown.label("unpricedReason"));
    screenshot(*shown.screen, u"variant_confirm_second_of_three"_s);
    QTest::mouseClick(shown.screen->confirmButton(), Qt::LeftButton);
    // Stops here if the callback did not run, since the next line reads through the optional.
    ASSERT_TRUE(shown.answer);
    EXPECT_EQ(*shown.answer, std::optional<int>(1));
}

TEST(VariantConfirmScreenUi, TurningThePageChangesTheAnswer)
{
    Shown shown(VariantConfirmState(
        {option(u"a"_s, u"1"_s, 1.0), option(u"b"_s, u"2"_s, 2.0), option(u"c"_s, u"3"_s, 3.0)}, 1));
    // The key is sent straight to the screen, so the result does not depend on which child has
    // focus.
    QTest::keyClick(shown.screen.get(), Qt::Key_Right);
    EXPECT_EQ(shown.screen->counter()->text(), u"3 of 3"_s);
    EXPECT_EQ(shown.label("price")->text(), u"$3.00"_s);
    QTest::mouseClick(shown.screen->refuseButton(), Qt::LeftButton);
    // Refusing gives -1 whichever page is in view, here the third.
    EXPECT_EQ(*shown.answer, std::optional<int>(-1));
    // Answered once: a later press changes nothing.
    QTest::mouseClick(shown.screen->confirmButton(), Qt::LeftButton);
    // The third page is still in view, so a second delivery would have turned the answer into 2.
    EXPECT_EQ(*shown.answer, std::optional<int>(-1));
}

TEST(VariantConfirmScreenUi, OneUnpricedOptionWithoutPicture)
{
    // Both question flags are set, so the hint must be about the name. No price lookup is
    // installed by this test, yet a reason for the missing price must still appear.
    Shown shown(VariantConfirmState({option(u"x"_s, u"7"_s, std::nullopt)}, 0, true, true));
    EXPECT_EQ(shown.screen->counter()->text(), u"1 of 1"_s);
    EXPECT_EQ(shown.screen->refuseButton()->text(), u"Not this"_s);
    EXPECT_EQ(shown.label("price")->text(), u"—"_s);
    ASSERT_TRUE(shown.label("unpricedReason"));
    EXPECT_TRUE(shown.label("unpricedReason")->text().endsWith(u" for this printing"_s));
    EXPECT_EQ(shown.label("zoomHint")->text(), u"Pinch to zoom in on the name printed on the card"_s);
    screenshot(*shown.screen, u"variant_confirm_one_unpriced"_s);
    // The back control answers nothing.
    QTest::mouseClick(shown.screen->page()->backButton(), Qt::LeftButton);
    // The callback must have run, and with an empty value: leaving by the back control differs
    // both from no answer and from the -1 of a refusal.
    ASSERT_TRUE(shown.answer);
    EXPECT_FALSE(*shown.answer);
}

// Names, set names and game ids come from the card data: markup in one is shown as written, never rendered.
TEST(VariantConfirmScreenUi, MarkupInOutsideTextShowsAsWritten)
{
    const QString markup = u"<b>Serra</b> <img src=\"x.png\">"_s;
    // Guards the test itself: if Qt did not take this string for rich text, the checks below would
    // pass without proving much.
    ASSERT_TRUE(Qt::mightBeRichText(markup));

    // The caption is passed to the option separately from the set name, so the markup has to go in
    // both places.
    CardResult card(markup, u"DMU"_s, markup, u"1"_s, u"a"_s, QString(), QString(), std::nullopt, std::nullopt);
    Shown confirm(VariantConfirmState({VariantOption {card, markup, std::nullopt, 1.0}}, 0));

    // A row's game is the part of its matched id before the colon.
    const auto row = [](const QString &matched) {
        CardResult opt(u"Opt"_s, u"DOM"_s, u"Dominaria"_s, u"60"_s, u"opt"_s, QString(), matched, std::nullopt,
            std::nullopt, {u"nonfoil"_s});
        return ScanEntry(opt, ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = 1});
    };
    // One id has no colon and is expected under Magic; the other has the markup before its colon,
    // so the breakdown must list that as a game name.
    SessionReviewState review(
        {row(u"dom/60"_s), row(markup + u":60"_s)}, 60'000, [](const ScanEntry &) { return QSet<QString> {}; });
    // The review screen is not shown; its labels can be found and read without a window.
    SessionReviewScreen reviewScreen(review, [](std::optional<ExportDest>) {});
    QLabel *breakdown = nullptr;
    // Keeps the last label whose text contains the markup; if none does, `breakdown` stays null
    // and the loop below reports it.
    for (QLabel *label : reviewScreen.findChildren<QLabel *>())
        breakdown = label->text().contains(markup) ? label : breakdown;

    const struct {
        const char *where;
        QLabel *label;
        QString text;
    } cases[] = {
        {"printing's name", confirm.label("cardName"), markup},
        {"printing's caption", confirm.label("caption"), u"#1  ·  "_s + markup},
        {"session's game breakdown", breakdown, u"1 "_s + markup + u"  ·  1 Magic"_s},
    };
    for (const auto &c : cases) {
        // Stops on a missing label before it is dereferenced; `where` names the failing case.
        ASSERT_TRUE(c.label) << c.where;
        EXPECT_EQ(c.label->text(), c.text) << c.where;
        // text() returns the source string even for a label that renders markup, so the format is
        // what shows that the tags appear as written.
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText) << c.where;
    }
}
