// The copy-kind controls: ladders, labels and the column helpers; where the pickers open; the grade
// panel's company switches; the strip and the line in a window; both pickers opened, answered and
// dismissed, with screenshots.
#include "app/card_detail/copies/copy_kind_picker.h"

#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/sprite_loop.h"
#include "tests/support/qstring_print.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsEffect>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

namespace ckp = copy_kind_picker;

// Pins the wording and ladders that the pickers and buttons share. Each ladder runs from best to
// worst, and a grade's place in it is also its item number on the wheel, so a reordered ladder
// would move every wheel position tested further down.
TEST(CopyKindVocabulary, LaddersWheelWordsAndButtonLabels)
{
    struct Ladder {
        QString company;
        qsizetype length;
        // The second rung tells the ladders apart: two companies have a special ten there, the
        // other four go straight to 9.5.
        QString second;
    };
    for (const Ladder &c :
        {Ladder {u"bgs"_s, 14, u"10b"_s}, Ladder {u"cgc"_s, 14, u"10p"_s}, Ladder {u"psa"_s, 13, u"9.5"_s},
            Ladder {u"sgc"_s, 13, u"9.5"_s}, Ladder {u"tag"_s, 13, u"9.5"_s}, Ladder {u"ace"_s, 13, u"9.5"_s}}) {
        // value() gives an empty string for an index out of range, so an empty ladder fails the
        // checks below instead of crashing the run.
        const QStringList ladder = ckp::copyGradeLadder(c.company);
        EXPECT_EQ(ladder.size(), c.length) << c.company.toStdString();
        EXPECT_EQ(ladder.value(0), u"10"_s) << c.company.toStdString();
        EXPECT_EQ(ladder.value(1), c.second) << c.company.toStdString();
        EXPECT_EQ(ladder.value(ladder.size() - 1), u"1"_s) << c.company.toStdString();
    }
    // An unknown company has no ladder at all, rather than a default one.
    EXPECT_TRUE(ckp::copyGradeLadder(u"xyz"_s).isEmpty());
    // Only the special tens get words; a plain grade code is its own label.
    EXPECT_EQ(ckp::wheelLabel(u"10b"_s), u"Black Label"_s);
    EXPECT_EQ(ckp::wheelLabel(u"10p"_s), u"Pristine 10"_s);
    EXPECT_EQ(ckp::wheelLabel(u"9.5"_s), u"9.5"_s);

    // The button joins the upper-cased company and the wheel's wording, so "bgs" with "10b" reads
    // "BGS Black Label".
    EXPECT_EQ(ckp::copyGradeButtonLabel(u"bgs"_s, u"10b"_s), u"Graded  ·  BGS Black Label"_s);
    EXPECT_EQ(ckp::copyGradeButtonLabel(u"psa"_s, u"10"_s), u"Graded  ·  PSA 10"_s);
    // An invalid pair is raw, whatever it carries.
    EXPECT_EQ(ckp::copyGradeButtonLabel(u"psa"_s, u"10b"_s), u"Raw"_s);
    // A grade without a company counts as an invalid pair too, even though 9 is on the ladders.
    EXPECT_EQ(ckp::copyGradeButtonLabel(std::nullopt, u"9"_s), u"Raw"_s);

    EXPECT_EQ(ckp::conditionLabel(u"lp"_s), u"Lightly Played"_s);
    EXPECT_EQ(ckp::conditionLabel(u"dmg"_s), u"Damaged"_s);
    // Codes outside the list read as Near Mint, and the match is case-sensitive: "lp" is Lightly
    // Played but "LP" falls back.
    EXPECT_EQ(ckp::conditionLabel(u"poor"_s), u"Near Mint"_s);
    EXPECT_EQ(ckp::conditionLabel(u"LP"_s), u"Near Mint"_s);
    // Etched gets the mark and the word, plain foil gets the mark alone.
    EXPECT_EQ(ckp::foilMark(u"etched"_s), u"✦ Etched"_s);
    EXPECT_EQ(ckp::foilMark(u"foil"_s), u"✦"_s);
}

TEST(CopyLineHelpers, SharesTagWidthsAndPrintTags)
{
    // With no lines to measure, the label column takes four ninths of the width.
    EXPECT_DOUBLE_EQ(ckp::copyLineLabelShare({}), 4.0 / 9.0);
    // Text on one side only would push the share to 1 or 0; it stops at 0.8 and 0.2, so the other
    // column keeps at least a fifth.
    EXPECT_DOUBLE_EQ(ckp::copyLineLabelShare({{std::nullopt, u"NM"_s, QString()}}), 0.8);
    EXPECT_DOUBLE_EQ(ckp::copyLineLabelShare({{std::nullopt, QString(), u"$12.05"_s}}), 0.2);
    // The texts are measured in a font, so the exact share can differ between machines. Only the
    // strict bounds are checked, which shows that neither limit was hit.
    const double mixed
        = ckp::copyLineLabelShare({{std::nullopt, u"NM"_s, u"$1.00"_s}, {u"etched"_s, u"PSA 10"_s, u"$1,200.00"_s}});
    EXPECT_GT(mixed, 0.2);
    EXPECT_LT(mixed, 0.8);
    // The foil mark widens the label column.
    EXPECT_GT(ckp::copyLineLabelShare({{u"etched"_s, u"NM"_s, u"$1.00"_s}}),
        ckp::copyLineLabelShare({{std::nullopt, u"NM"_s, u"$1.00"_s}}));
    EXPECT_DOUBLE_EQ(ckp::labelShareOf(0, 0), 4.0 / 9.0);
    // The share is the label width over the sum of both: 30 / (30 + 10) = 0.75. The 0, 0 case
    // above must not divide by zero and takes the empty default.
    EXPECT_DOUBLE_EQ(ckp::labelShareOf(30, 10), 0.75);

    // No tags, or only null ones, must give a width of 0, so that lines without print tags reserve
    // no column.
    EXPECT_EQ(ckp::copyLineTagWidth({}), 0);
    EXPECT_EQ(ckp::copyLineTagWidth({QString()}), 0);
    EXPECT_EQ(ckp::tagColumnWidth(0), 0);
    // A wide tag is capped at 96, while 40 becomes 52. Zero stays zero and gets no padding.
    EXPECT_EQ(ckp::tagColumnWidth(120), 96);
    EXPECT_EQ(ckp::tagColumnWidth(40), 52);
    const int one = ckp::copyLineTagWidth({u"MH3 123"_s});
    // A real tag is wider than 12 and within the cap of 96; the exact width depends on the font.
    EXPECT_GT(one, 12);
    EXPECT_LE(one, 96);

    struct Tag {
        QString number, code, name;
        // Asks for the set's name in place of its code.
        bool named;
        QString want;
    };
    // The cases in order: the code is upper-cased; spaces around both parts are trimmed; the name
    // replaces the code when asked for; a blank name falls back to the code; without a code the
    // number stands alone; a number that already begins with the code does not get it twice.
    for (const Tag &c : {Tag {u"123"_s, u"mh3"_s, u"Modern Horizons 3"_s, false, u"MH3 123"_s},
             Tag {u" 123 "_s, u" mh3 "_s, QString(), false, u"MH3 123"_s},
             Tag {u"123"_s, u"mh3"_s, u"Modern Horizons 3"_s, true, u"Modern Horizons 3 123"_s},
             Tag {u"123"_s, u"mh3"_s, u"  "_s, true, u"MH3 123"_s},
             Tag {u"123"_s, QString(), QString(), false, u"123"_s},
             Tag {u"OP01-001"_s, u"op01"_s, QString(), false, u"OP01-001"_s}}) {
        EXPECT_EQ(ckp::copyLinePrintTag(c.number, c.code, c.name, c.named), c.want) << c.want.toStdString();
    }
}

TEST(CopyKindLayout, StripColumnsAndPickerBoxes)
{
    // The two columns and a 6 px gap fill the strip: 116 + 84 + 6 = 206.
    EXPECT_EQ(ckp::stripWidths(206, false).left, 116);
    EXPECT_EQ(ckp::stripWidths(206, false).right, 84);
    // A graded strip shrinks its left column to 56 and gives the rest to the grade button: 300 - 6
    // - 56 = 238. At 120 wide the left column drops below that, to 40.
    EXPECT_EQ(ckp::stripWidths(300, true).left, 56);
    EXPECT_EQ(ckp::stripWidths(300, true).right, 238);
    EXPECT_EQ(ckp::stripWidths(120, true).left, 40);
    // Too narrow for the gap: nothing below zero.
    for (const bool graded : {false, true}) {
        EXPECT_EQ(ckp::stripWidths(4, graded).left, 0);
        EXPECT_EQ(ckp::stripWidths(4, graded).right, 0);
    }

    const QSize window(800, 600);
    // Room below: under the button, 4 px down, at least 232 wide, clamped into the window.
    EXPECT_EQ(ckp::conditionPickerBox({100, 100, 120, 34}, window), QRect(100, 138, 232, 208));
    // A button 300 wide gives a box 300 wide. Starting at 700 it would leave the window, so it
    // moves left to 800 - 300 - 16 = 484.
    EXPECT_EQ(ckp::conditionPickerBox({700, 100, 300, 34}, window), QRect(484, 138, 300, 208));
    // Near the bottom with room above: above, its bottom 4 px over the button.
    EXPECT_EQ(ckp::conditionPickerBox({100, 500, 120, 34}, window), QRect(100, 288, 232, 208));
    // No room above either: below, past the bottom.
    EXPECT_EQ(ckp::conditionPickerBox({100, 150, 120, 34}, QSize(800, 300)), QRect(100, 188, 232, 208));
    // A narrow window beats the minimum width of 232: 200 less 16 on each side leaves 168.
    EXPECT_EQ(ckp::conditionPickerBox({0, 0, 10, 10}, QSize(200, 600)).width(), 168);

    // The grade panel lines up with the button's right edge.
    EXPECT_EQ(ckp::gradePickerBox({300, 100, 200, 34}, window), QRect(160, 138, 340, 312));
    // Below would end at 750, past 600, so the panel goes above: 400 - 4 - 312 = 84.
    EXPECT_EQ(ckp::gradePickerBox({300, 400, 200, 34}, window), QRect(160, 84, 340, 312));
    // Neither below nor above: centred, never over the top inset.
    EXPECT_EQ(ckp::gradePickerBox({300, 200, 200, 34}, QSize(800, 400)), QRect(160, 44, 340, 312));
    // Centring alone gives (320 - 312) / 2 = 4, which lies above the inset of 20 passed here, so
    // the inset wins.
    EXPECT_EQ(ckp::gradePickerBox({300, 150, 200, 34}, QSize(800, 320), 20), QRect(160, 20, 340, 312));
    // The window is too narrow for 340, so the panel shrinks to 300 - 32 = 268 and starts at the
    // 16 px side margin.
    EXPECT_EQ(ckp::gradePickerBox({0, 0, 10, 10}, QSize(300, 900)), QRect(16, 14, 268, 312));

    EXPECT_EQ(ckp::pickerFadeMs(false), 140);
    // Zero means no fade at all; the layer then gets no opacity effect.
    EXPECT_EQ(ckp::pickerFadeMs(true), 0);
}

// Checks the panel's state without a window. The company, the grade and the wheel's item must
// agree after every call, because the panel builds its wheel and its Set label from them.
TEST(GradePanelState, OpensOnTheCopyAndSwitchesCompanies)
{
    GradePanelState blackLabel(u"bgs"_s, u"10b"_s);
    EXPECT_EQ(blackLabel.co(), u"bgs"_s);
    EXPECT_EQ(blackLabel.grade(), u"10b"_s);
    EXPECT_FALSE(blackLabel.wasRaw());
    EXPECT_EQ(blackLabel.wheel().item(), 1);
    // PSA has no 10b, so the grade falls back to 10 and the new wheel starts on item 0. The return
    // value of true tells the panel to rebuild.
    EXPECT_TRUE(blackLabel._pickCompany(u"psa"_s));
    EXPECT_EQ(blackLabel.grade(), u"10"_s);
    EXPECT_EQ(blackLabel.wheel().item(), 0);

    // Raw, invalid and missing pairs open on PSA 10 with Raw marked.
    for (const auto &[co, grade] : std::vector<std::pair<std::optional<QString>, std::optional<QString>>> {
             {u"psa"_s, u"10b"_s}, {std::nullopt, std::nullopt}, {u"xyz"_s, u"9"_s}, {u"cgc"_s, std::nullopt}}) {
        // The four pairs cover a grade the company lacks, nothing at all, an unknown company, and
        // a known company without a grade.
        GradePanelState raw(co, grade);
        EXPECT_EQ(raw.co(), u"psa"_s);
        EXPECT_EQ(raw.grade(), u"10"_s);
        EXPECT_TRUE(raw.wasRaw());
        EXPECT_EQ(raw.wheel().item(), 0);
    }

    GradePanelState nineAndAHalf(u"psa"_s, u"9.5"_s);
    EXPECT_EQ(nineAndAHalf.wheel().item(), 1);
    // 9.5 is on both ladders and is kept, but its index moves from 1 to 2 because CGC has 10p
    // before it. The wheel therefore needs a new position even when the grade stays.
    EXPECT_TRUE(nineAndAHalf._pickCompany(u"cgc"_s));
    EXPECT_EQ(nineAndAHalf.grade(), u"9.5"_s);
    EXPECT_EQ(nineAndAHalf.wheel().item(), 2);
    // Whether the copy came in raw is settled when the state is built; switching companies does
    // not alter it.
    EXPECT_FALSE(nineAndAHalf.wasRaw());

    // The picked company again: nothing changes, the wheel stays on its controller and item.
    GradeWheelController *before = &nineAndAHalf.wheel();
    // The CGC ladder begins 10, 10p, 9.5, 9, 8.5, 8, so index 5 is grade 8.
    EXPECT_TRUE(nineAndAHalf.centreAt(5));
    EXPECT_EQ(nineAndAHalf.grade(), u"8"_s);
    EXPECT_FALSE(nineAndAHalf._pickCompany(u"cgc"_s));
    EXPECT_EQ(&nineAndAHalf.wheel(), before);
    EXPECT_EQ(nineAndAHalf.wheel().item(), 5);
    // An index outside the ladder is ignored.
    EXPECT_FALSE(nineAndAHalf.centreAt(14));
    EXPECT_FALSE(nineAndAHalf.centreAt(-1));
    EXPECT_EQ(nineAndAHalf.grade(), u"8"_s);
    EXPECT_EQ(nineAndAHalf.pick(), (CopyGradePick {u"cgc"_s, u"8"_s}));
}

class CopyKindWindowTest : public ::testing::Test {
protected:
    // Gives every test a themed window of known size with motion reduced, so that nothing is
    // caught halfway through an animation. A test that needs motion turns it back on itself.
    void SetUp() override
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        // These signals are global to the process, which is why TearDown puts them back to their
        // defaults.
        sprite_loop::setMotionSignals({.animationsDisabled = false, .reduceMotion = true});
        window = std::make_unique<QWidget>();
        window->resize(720, 560);
        QPalette page = window->palette();
        page.setColor(QPalette::Window, QColor(0x16, 0x18, 0x26));
        window->setPalette(page);
        // A plain widget does not reliably paint its palette colour by itself; this makes the page
        // colour show in the screenshots.
        window->setAutoFillBackground(true);
        // The window owns the layout, so the pointer is valid only until the window is reset.
        column = new QVBoxLayout(window.get());
        column->setContentsMargins(24, 24, 24, 24);
    }
    void TearDown() override
    {
        // Layers a test left open are closed without an answer first. The posted events then run
        // while the window still exists, and only after that is it destroyed.
        for (KitModal *open : KitModal::openOn(window.get()))
            open->finish(std::nullopt);
        test::landPosted();
        window.reset();
        sprite_loop::setMotionSignals({});
    }
    // An ASSERT that fails in a void helper leaves only the helper; the test body carries on after
    // it.
    void showWindow()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(test::settled(*window));
    }
    // Finds the widget by object name and sends the click straight to it, at its centre. Posted
    // events then run, so effects that were queued are visible to the next check.
    void click(QWidget *in, const QString &key)
    {
        auto *w = in->findChild<QWidget *>(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        test::landPosted();
    }
    KitModal *layer()
    {
        KitModal *top = nullptr;
        // The picker may open its layer a little later, so this polls for up to three seconds. It
        // returns null on a timeout, and callers assert on that before they use it.
        EXPECT_TRUE(test::waitUntilQt([&] { return (top = KitModal::topOn(window.get())) != nullptr; }, 3000));
        return top;
    }
    void shot(const QString &name)
    {
        // Waits for the window to settle, so that the picture does not catch a layout still in
        // progress.
        EXPECT_TRUE(test::settled(*window)) << name.toStdString();
        EXPECT_TRUE(test::saveScreenshot(*window, name)) << name.toStdString();
    }
    QString faceText(QWidget *in, const QString &key)
    {
        auto *face = in->findChild<QWidget *>(key);
        // The two placeholders keep a missing widget from crashing the test and show in the
        // failure message which part was absent.
        if (!face)
            return u"<none>"_s;
        auto *label = face->findChild<QWidget *>(u"copy-face-label"_s);
        // The drawn text is read through the accessible name of the label.
        return label ? label->accessibleName() : u"<no label>"_s;
    }

    std::unique_ptr<QWidget> window;
    QVBoxLayout *column = nullptr;
};

TEST_F(CopyKindWindowTest, StripFacesAndTheirTaps)
{
    // Each callback stores the widget it was handed, so the test can check what a picker would get
    // as its context.
    QWidget *conditionContext = nullptr, *gradeContext = nullptr;
    int raws = 0;
    auto *graded = new CopyKindStrip(
        u"nm"_s, u"bgs"_s, u"10b"_s, [&](QWidget *c) { conditionContext = c; }, [&](QWidget *c) { gradeContext = c; },
        [&] { ++raws; });
    // 10b is not a PSA grade, so this strip has to behave as raw although both fields are filled.
    auto *raw = new CopyKindStrip(
        u"lp"_s, u"psa"_s, u"10b"_s, [&](QWidget *c) { conditionContext = c; }, [&](QWidget *c) { gradeContext = c; },
        [&] { ++raws; });
    // An unknown condition with no callbacks: the strip must still build and show the fallback
    // label.
    auto *unknown = new CopyKindStrip(u"mint"_s, std::nullopt, std::nullopt, {}, {}, {});
    column->addWidget(graded);
    column->addWidget(raw);
    column->addWidget(unknown);
    column->addStretch(1);
    showWindow();

    EXPECT_TRUE(graded->graded());
    EXPECT_EQ(faceText(graded, u"copy-strip-grade"_s), u"Graded  ·  BGS Black Label"_s);
    auto *chip = graded->findChild<QWidget *>(u"copy-strip-raw"_s);
    ASSERT_NE(chip, nullptr);
    // The raw chip sits in the left column, which is at most 56 wide on a graded strip.
    EXPECT_LE(chip->width(), 56);
    EXPECT_GT(chip->width(), 0);
    // A graded strip has no condition controls at all; they are absent, not merely hidden.
    EXPECT_EQ(graded->findChild<QWidget *>(u"copy-strip-label"_s), nullptr);
    EXPECT_EQ(graded->findChild<QWidget *>(u"copy-strip-condition"_s), nullptr);
    // The button's spoken name adds what a tap does, while the face shows only the kind.
    EXPECT_EQ(graded->findChild<QWidget *>(u"copy-strip-grade"_s)->accessibleName(),
        u"BGS Black Label. Tap to change the grade."_s);

    EXPECT_FALSE(raw->graded());
    EXPECT_EQ(faceText(raw, u"copy-strip-grade"_s), u"Raw"_s);
    EXPECT_EQ(faceText(raw, u"copy-strip-condition"_s), u"Lightly Played"_s);
    EXPECT_NE(raw->findChild<QWidget *>(u"copy-strip-label"_s), nullptr);
    EXPECT_EQ(raw->findChild<QWidget *>(u"copy-strip-condition"_s)->accessibleName(),
        u"Condition Lightly Played. Tap to change."_s);
    EXPECT_EQ(raw->findChild<QWidget *>(u"copy-strip-grade"_s)->accessibleName(), u"Raw. Tap to grade this copy."_s);
    EXPECT_EQ(faceText(unknown, u"copy-strip-condition"_s), u"Near Mint"_s);
    shot(u"copy-kind-strips"_s);

    click(graded, u"copy-strip-raw"_s);
    EXPECT_EQ(raws, 1);
    click(graded, u"copy-strip-grade"_s);
    // The callback receives the tapped button itself, which a picker can then use as its anchor.
    EXPECT_EQ(gradeContext, graded->findChild<QWidget *>(u"copy-strip-grade"_s));
    click(raw, u"copy-strip-condition"_s);
    EXPECT_EQ(conditionContext, raw->findChild<QWidget *>(u"copy-strip-condition"_s));

    // Turning graded slides the columns to the graded widths.
    raw->setKind(u"nm"_s, u"psa"_s, u"10"_s);
    EXPECT_TRUE(raw->graded());
    // Polls because the widths may still be sliding; 56 is the widest the graded left column gets.
    ASSERT_TRUE(test::waitUntilQt([&] { return raw->widthsNow().left <= 56; }, 3000));
    EXPECT_NE(raw->findChild<QWidget *>(u"copy-strip-raw"_s), nullptr);
    EXPECT_EQ(faceText(raw, u"copy-strip-grade"_s), u"Graded  ·  PSA 10"_s);
}

TEST_F(CopyKindWindowTest, SingleLineIgnoresBodyTapsButItsControlsWork)
{
    // Every callback adds a word here, so one comparison at the end checks which ones ran, how
    // often and in what order.
    QStringList ran;
    CopyLine::Fields single;
    single.printTag = u"MH3 123"_s;
    single.printTagWidth = ckp::copyLineTagWidth({u"MH3 123"_s});
    single.onPrintTag = [&] { ran << u"tag"_s; };
    single.label = u"NM"_s;
    single.finish = u"etched"_s;
    single.qty = 2;
    single.price = u"$12.05"_s;
    // Set on purpose although `selected` is not: a line that cannot be selected must ignore it.
    single.onTap = [&] { ran << u"tap"_s; };
    single.onMinus = [&] { ran << u"minus"_s; };
    single.onPlus = [&] { ran << u"plus"_s; };
    single.onTrash = [&] { ran << u"trash"_s; };
    single.trashLabel = u"Remove these copies"_s;
    auto *line = new CopyLine(single);
    // A copy of the same fields, so the two lines differ only in the tag, the finish, the
    // selection and the tap callback.
    CopyLine::Fields pickable = single;
    pickable.printTag.reset();
    pickable.finish.reset();
    // With `selected` given, a tap on the line's body runs onTap.
    pickable.selected = true;
    pickable.onTap = [&] { ran << u"select"_s; };
    auto *selectable = new CopyLine(pickable);
    column->addWidget(line);
    column->addWidget(selectable);
    column->addStretch(1);
    showWindow();

    EXPECT_EQ(line->findChild<QWidget *>(u"copy-line-foil"_s)->accessibleName(), u"✦ Etched"_s);
    EXPECT_EQ(line->findChild<QWidget *>(u"copy-line-qty"_s)->accessibleName(), u"×2"_s);
    EXPECT_EQ(line->findChild<QWidget *>(u"copy-line-trash"_s)->accessibleName(), u"Remove these copies"_s);
    EXPECT_EQ(line->findChild<QWidget *>(u"copy-line-print"_s)->accessibleDescription(), u"Opens this print"_s);
    // The click goes to the line, not to the label. geometry() gives the label's place in the
    // line's own coordinates, so the point falls on the body, clear of the controls.
    QTest::mouseClick(line, Qt::LeftButton, {}, line->findChild<QWidget *>(u"copy-line-label"_s)->geometry().center());
    for (const QString &key : {u"copy-line-minus"_s, u"copy-line-plus"_s, u"copy-line-trash"_s, u"copy-line-print"_s})
        click(line, key);
    QTest::mouseClick(
        selectable, Qt::LeftButton, {}, selectable->findChild<QWidget *>(u"copy-line-label"_s)->geometry().center());
    test::landPosted();
    // The list starts with "minus", which shows that the earlier tap on the first line's body ran
    // nothing. The "select" at the end comes from the second line.
    EXPECT_EQ(ran, (QStringList {u"minus"_s, u"plus"_s, u"trash"_s, u"tag"_s, u"select"_s}));
    shot(u"copy-kind-lines"_s);
}

TEST_F(CopyKindWindowTest, ConditionPickerOpensAboveAndAnswers)
{
    // The stretch pushes the button to the bottom. In a window 560 high with margins of 24 its top
    // is at 502, so a box of 208 cannot fit below and opens at 502 - 4 - 208 = 290.
    column->addStretch(1);
    auto *button = new QWidget;
    button->setFixedSize(200, 34);
    column->addWidget(button);
    showWindow();

    QStringList asked;
    // Prices are in cents. Only two conditions have one, so the list shows both kinds of row.
    const auto priceOf = [&](const QString &code) -> std::optional<qint64> {
        asked << code;
        if (code == u"nm"_s)
            return 1205;
        if (code == u"lp"_s)
            return 900;
        return std::nullopt;
    };
    // The outer optional says whether the picker has answered yet, the inner one what it answered.
    // Without both, a dismissal would look the same as still waiting.
    std::optional<std::optional<QString>> answer;
    QCoro::connect(ckp::showCopyConditionPicker(button, priceOf, u"lp"_s, {u"nm"_s, u"mp"_s}), window.get(),
        [&](std::optional<QString> got) { answer = got; });
    KitModal *modal = layer();
    ASSERT_NE(modal, nullptr);
    // Each condition is priced exactly once, in list order.
    EXPECT_EQ(asked, (QStringList {u"nm"_s, u"lp"_s, u"mp"_s, u"hp"_s, u"dmg"_s}));
    EXPECT_EQ(modal->accessibleName(), u"Close the conditions"_s);
    EXPECT_EQ(modal->property("copy-picker-fade-ms").toInt(), 0);
    // Motion is reduced in this fixture, so no opacity effect may be attached.
    EXPECT_EQ(modal->graphicsEffect(), nullptr);
    auto *popup = modal->findChild<QWidget *>(u"copy-condition-popup"_s);
    ASSERT_NE(popup, nullptr);
    const QRect anchor(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    const auto boxNow = [&] { return QRect(popup->mapTo(window.get(), QPoint(0, 0)), popup->size()); };
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The wait is there
    // because the box reaches its place only once the layer has been laid out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxNow().bottom() + 1 == anchor.top() - 4; }, 5000));
    const QRect box = boxNow();
    EXPECT_EQ(box.bottom() + 1, anchor.top() - 4);
    EXPECT_EQ(box.height(), 208);
    // The source word only where the price is the marked source's and there is a price.
    EXPECT_NE(modal->findChild<QWidget *>(u"copy-condition-nm-source"_s), nullptr);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-condition-mp-source"_s), nullptr);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-condition-lp-source"_s), nullptr);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-condition-nm-price"_s)->accessibleName(), u"$12.05"_s);
    // A missing price shows as a dash but is spoken as "no price", since a dash says little when
    // read aloud.
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-condition-hp-price"_s)->accessibleName(), u"—"_s);
    EXPECT_EQ(
        modal->findChild<QWidget *>(u"copy-condition-nm"_s)->accessibleName(), u"Near Mint, $12.05, PriceCharting"_s);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-condition-hp"_s)->accessibleName(), u"Heavily Played, no price"_s);
    EXPECT_TRUE(modal->findChild<QAbstractButton *>(u"copy-condition-lp"_s)->isChecked());
    EXPECT_FALSE(modal->findChild<QAbstractButton *>(u"copy-condition-nm"_s)->isChecked());
    shot(u"copy-condition-picker-above"_s);
    // A condition without a price can still be chosen.
    click(modal, u"copy-condition-dmg"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 3000));
    EXPECT_EQ(*answer, std::optional<QString>(u"dmg"_s));

    // A tap on the backdrop answers none; so does Escape's pop.
    answer.reset();
    QCoro::connect(ckp::showCopyConditionPicker(button, priceOf, u"nm"_s, {}), window.get(),
        [&](std::optional<QString> got) { answer = got; });
    modal = layer();
    ASSERT_NE(modal, nullptr);
    // The corner lies outside the box, so the click lands on the backdrop.
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 3000));
    // The outer optional is set and the inner one is empty: answered, with nothing chosen.
    EXPECT_EQ(*answer, std::nullopt);
    answer.reset();
    QCoro::connect(ckp::showCopyConditionPicker(button, priceOf, u"nm"_s, {}), window.get(),
        [&](std::optional<QString> got) { answer = got; });
    modal = layer();
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->maybePop());
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 3000));
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(CopyKindWindowTest, GradePickerOnBlackLabelSwitchesAndSets)
{
    // Motion goes back on for this test, so both the fade and the wheel's scrolling run for real
    // and the checks have to wait for them.
    sprite_loop::setMotionSignals({});
    auto *button = new QWidget;
    button->setFixedSize(240, 34);
    // The button's right edge lands at 720 - 24 = 696, so a panel 340 wide lines up with it and
    // still fits the window.
    column->addWidget(button, 0, Qt::AlignRight);
    column->addStretch(1);
    showWindow();

    int priceCalls = 0;
    const auto priceOf = [&](const QString &co, const QString &grade) -> std::optional<qint64> {
        ++priceCalls;
        // Tested before the company, so a 10b has this price whichever company asks.
        if (grade == u"10b"_s)
            return 250000;
        if (co == u"psa"_s && grade == u"10"_s)
            return 120000;
        if (grade == u"9.5"_s)
            return 40000;
        return std::nullopt;
    };
    std::optional<std::optional<CopyGradePick>> answer;
    QCoro::connect(ckp::showCopyGradePicker(button, priceOf, u"bgs"_s, u"10b"_s), window.get(),
        [&](std::optional<CopyGradePick> got) { answer = got; });
    KitModal *modal = layer();
    ASSERT_NE(modal, nullptr);
    // With motion on it fades in over 140 ms.
    EXPECT_EQ(modal->property("copy-picker-fade-ms").toInt(), 140);
    EXPECT_NE(modal->graphicsEffect(), nullptr);
    // The effect must be gone once the fade is over, not just fully opaque.
    EXPECT_TRUE(test::waitUntilQt([&] { return modal->graphicsEffect() == nullptr; }, 3000));
    EXPECT_EQ(modal->accessibleName(), u"Close the grades"_s);
    // The BGS ladder has 14 grades and each is priced when the rows are filled. It may be more, as
    // every refresh asks again.
    EXPECT_GE(priceCalls, 14);
    auto *popup = modal->findChild<QWidget *>(u"copy-grade-popup"_s);
    ASSERT_NE(popup, nullptr);
    const QRect anchor(button->mapTo(window.get(), QPoint(0, 0)), button->size());
    const QRect box(popup->mapTo(window.get(), QPoint(0, 0)), popup->size());
    EXPECT_EQ(box.right(), anchor.right());
    EXPECT_EQ(box.top(), anchor.bottom() + 1 + 4);
    EXPECT_EQ(box.size(), QSize(340, 312));

    auto *wheel = modal->findChild<QWidget *>(u"copy-grade-wheel-bgs"_s);
    ASSERT_NE(wheel, nullptr);
    // The wheel publishes its centred grade and its offset as properties, so a test can follow it
    // without knowing its class.
    EXPECT_EQ(wheel->property("centre-grade").toString(), u"10b"_s);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-set-label"_s)->accessibleName(), u"Set BGS Black Label"_s);
    EXPECT_FALSE(modal->findChild<QAbstractButton *>(u"copy-grade-raw"_s)->isChecked());
    EXPECT_TRUE(modal->findChild<QAbstractButton *>(u"copy-grade-co-bgs"_s)->isChecked());
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-10b"_s)->accessibleName(), u"Black Label, $2500.00"_s);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-9.5"_s)->accessibleName(), u"9.5, any company, $400.00"_s);
    // The "any company" line belongs to 9.5 here, not to either of the tens.
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-9.5-any"_s) != nullptr, true);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-10-any"_s), nullptr);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-10b-any"_s), nullptr);
    shot(u"copy-grade-picker-black-label"_s);

    // Tapping the picked company keeps the wheel.
    click(modal, u"copy-grade-co-bgs"_s);
    // The same pointer as before: the wheel was not rebuilt, so its position cannot have jumped.
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-wheel-bgs"_s), wheel);
    // To PSA: Black Label falls back to 10 on a fresh wheel.
    click(modal, u"copy-grade-co-psa"_s);
    // The old wheel is deleted later by the event loop, so for a moment both may exist.
    ASSERT_TRUE(
        test::waitUntilQt([&] { return modal->findChild<QWidget *>(u"copy-grade-wheel-bgs"_s) == nullptr; }, 3000));
    auto *psa = modal->findChild<QWidget *>(u"copy-grade-wheel-psa"_s);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->property("centre-grade").toString(), u"10"_s);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-set-label"_s)->accessibleName(), u"Set PSA 10"_s);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-10b"_s), nullptr);

    // A tap on an item scrolls it to the centre, and the grade follows.
    click(modal, u"copy-grade-9"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return psa->property("centre-grade").toString() == u"9"_s; }, 3000));
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            auto *label = modal->findChild<QWidget *>(u"copy-grade-set-label"_s);
            return label && label->accessibleName() == u"Set PSA 9"_s;
        },
        3000));
    EXPECT_TRUE(modal->findChild<QWidget *>(u"copy-grade-9"_s)->accessibleDescription() == u"selected"_s);
    // A drag of 1.4 items comes to rest on a whole item, and the grade follows the centre.
    ASSERT_TRUE(test::waitUntilQt([&] { return psa->property("wheel-offset").toDouble() == 2 * 40.0; }, 3000));
    const QPoint from = psa->rect().center();
    QTest::mousePress(psa, Qt::LeftButton, {}, from);
    // Small steps upwards: the first 8 px already pass the 4 px drag threshold. At 56 px the
    // offset is 80 + 56 = 136, which is 3.4 items and snaps back to item 3, at 120.
    for (int dy = 8; dy <= 56; dy += 8)
        QTest::mouseMove(psa, from - QPoint(0, dy));
    QTest::mouseRelease(psa, Qt::LeftButton, {}, from - QPoint(0, 56));
    ASSERT_TRUE(test::waitUntilQt([&] { return psa->property("wheel-offset").toDouble() == 3 * 40.0; }, 3000));
    EXPECT_EQ(psa->property("centre-grade").toString(), u"8.5"_s);
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-set-label"_s)->accessibleName(), u"Set PSA 8.5"_s);
    // One notch of the mouse wheel back up: one whole item.
    QWheelEvent notch(QPointF(from), psa->mapToGlobal(QPointF(from)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(psa, &notch);
    ASSERT_TRUE(test::waitUntilQt([&] { return psa->property("wheel-offset").toDouble() == 2 * 40.0; }, 3000));
    EXPECT_EQ(psa->property("centre-grade").toString(), u"9"_s);
    shot(u"copy-grade-picker-psa-9"_s);
    click(modal, u"copy-grade-set"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 3000));
    EXPECT_EQ(*answer, std::optional<CopyGradePick>(CopyGradePick {u"psa"_s, u"9"_s}));

    // A raw copy opens on PSA 10 with Raw marked; Raw answers the empty pick.
    answer.reset();
    // An invalid pair, so the panel treats the copy as raw.
    QCoro::connect(ckp::showCopyGradePicker(button, priceOf, u"psa"_s, u"10b"_s), window.get(),
        [&](std::optional<CopyGradePick> got) { answer = got; });
    modal = layer();
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->findChild<QAbstractButton *>(u"copy-grade-raw"_s)->isChecked());
    EXPECT_EQ(modal->findChild<QWidget *>(u"copy-grade-wheel-psa"_s)->property("centre-grade").toString(), u"10"_s);
    click(modal, u"copy-grade-raw"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 3000));
    // Choosing Raw is an answer that holds an empty pick; closing the panel gives no pick at all.
    // Callers have to keep the two apart.
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE((*answer)->raw());

    // Closed otherwise: none.
    answer.reset();
    QCoro::connect(ckp::showCopyGradePicker(button, priceOf, std::nullopt, std::nullopt), window.get(),
        [&](std::optional<CopyGradePick> got) { answer = got; });
    modal = layer();
    ASSERT_NE(modal, nullptr);
    // The panel covers x 356 to 696 and ends at y 374, so this point is on the backdrop.
    QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 500));
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 3000));
    EXPECT_EQ(*answer, std::nullopt);
}

}  // namespace
}  // namespace tandrel
