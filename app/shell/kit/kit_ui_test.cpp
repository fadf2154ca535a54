// The kit's controls on a real X server: plate and tool buttons, rows, segmented choices, tags and
// kickers, the page with its back bar, card thumbnails, the guide frame's look and the brand marks.
#include "app/search/td_art.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/guide_style.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/parts/brand_mark.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// Applies the theme before each test and keeps one window for the control under test. The window
// owns the hosted control, so tests pass a bare `new` and never delete it.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
            theme::tdTheme(*app);
        }
    }
    // Shows a control alone in a page-coloured window.
    template <typename W> W &host(W *control)
    {
        // Replacing the window deletes the previous one along with its control, so a reference
        // from an earlier host() call in the same test would dangle.
        window = std::make_unique<QWidget>();
        window->setPalette(theme::tdPalette());
        window->setAutoFillBackground(true);
        auto *box = new QVBoxLayout(window.get());
        box->setContentsMargins(20, 20, 20, 20);
        // The alignment keeps the layout from stretching the control over the window. It gets the
        // size it asks for, which the exact size checks in the tests depend on.
        box->addWidget(control, 0, Qt::AlignLeft | Qt::AlignTop);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *control;
    }
    std::unique_ptr<QWidget> window;
};

// Allows one step of difference per channel, since blending and percentage alphas can round either
// way. The red, green and blue of a fully transparent colour are compared as well, so callers that
// don't care about them must check alpha alone.
bool sameColour(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
        && std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
}

TEST(PlateLook, FillOutlineAndContentFollowToneActiveAndPressed)
{
    const QColor red = kit::argb(0xFFE0616B);
    // Surface 0x232532 with accent 0x9184D9 at 16% over it, then ink 0xE9E9ED at 12% over that.
    const QColor active = kit::argb(0xFF35344D);
    // Here the ink lies straight on the surface: red is 35 + 0.12 × (233 - 35) = 58.8, so 0x3B.
    const QColor pressed = kit::argb(0xFF3B3D48);
    // Red goes from 35 to 52.6 under the accent, then to 74.2 under the ink, so 0x4A. Rounding
    // between the two layers would give 0x4B, which sameColour still accepts.
    const QColor activePressed = kit::argb(0xFF4A4A60);
    // The plain row with red takes it as its content colour, while the indigo row with red still
    // expects the accent: the tone beats a given colour. Active turns the outline to full accent
    // in both tones; pressed changes the fill and leaves the outline alone.
    const struct {
        TdPlateTone tone;
        std::optional<QColor> colour;
        bool active, pressed;
        QColor fill, outline, content;
        bool glow;
    } cases[] = {
        {TdPlateTone::plain, std::nullopt, false, false, kit::kSurface, kit::kHairline, kit::kInk, false},
        {TdPlateTone::plain, red, false, false, kit::kSurface, kit::kHairline, red, false},
        {TdPlateTone::plain, std::nullopt, true, false, active, kit::kAccent, kit::kInk, false},
        {TdPlateTone::plain, std::nullopt, false, true, pressed, kit::kHairline, kit::kInk, false},
        {TdPlateTone::plain, std::nullopt, true, true, activePressed, kit::kAccent, kit::kInk, false},
        {TdPlateTone::indigo, red, false, false, kit::kSurface, kit::alpha(kit::kAccent, 60), kit::kAccent, true},
        {TdPlateTone::indigo, std::nullopt, true, false, active, kit::kAccent, kit::kAccent, true},
    };
    for (const auto &c : cases) {
        const auto look = TdPlateButton::look(c.tone, c.colour, c.active, c.pressed);
        const std::string name
            = toString(c.tone).toStdString() + (c.active ? " active" : "") + (c.pressed ? " pressed" : "");
        EXPECT_TRUE(sameColour(look.fill, c.fill)) << name << " fill " << look.fill.name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(sameColour(look.outline, c.outline)) << name;
        EXPECT_TRUE(sameColour(look.content, c.content)) << name;
        EXPECT_EQ(look.glow, c.glow) << name;
    }
}

TEST_F(KitTest, PlateButtonTakesPressesOverItsWholeTargetAndNamesItselfForScreenReaders)
{
    int taps = 0;
    auto &plate = host(new TdPlateButton(
        u"tune"_s, {}, TdPlateTone::plain, 40, 20, std::nullopt, true, true, [&] { ++taps; }, u"Camera settings"_s));
    // The 40 px plate is centred in the 48 px target, which leaves (48 - 40) / 2 = 4 px on each
    // side.
    EXPECT_EQ(plate.size(), QSize(48, 48));
    EXPECT_EQ(plate.plateRect(), QRect(4, 4, 40, 40));
    const QRectF badge = plate.badgeRect();
    EXPECT_EQ(badge.size(), QSizeF(11, 11));
    // QRect::right() is the last pixel inside, 4 + 40 - 1 = 43, so 1 is added to reach the real
    // edge. The corner tested is (44, 4).
    EXPECT_TRUE(badge.contains(QPointF(plate.plateRect().right() + 1, plate.plateRect().top())))
        << "the badge lies over the plate's top-right corner";

    // A press in the target's margin, outside the plate, counts; the pressed flag lives from press to release.
    QTest::mousePress(&plate, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(plate.pressed());
    QTest::mouseRelease(&plate, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_FALSE(plate.pressed());
    EXPECT_EQ(taps, 1);
    // Cancelled: pressed, then released outside: no tap, flag cleared.
    QTest::mousePress(&plate, Qt::LeftButton, {}, QPoint(24, 24));
    // QAbstractButton counts a click when the release falls on the button, and (200, 200) is far
    // outside the 48 px target.
    QTest::mouseRelease(&plate, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_FALSE(plate.pressed());
    EXPECT_EQ(taps, 1);
    // The plate was made active, so it starts out checked. The empty nextCheckState() override
    // keeps the tap above from toggling it, as a checkable button otherwise would.
    EXPECT_TRUE(plate.isChecked()) << "screen readers hear it as selected while active; taps do not change that";

    // The three rows drop one source at a time to show the order of choice: the semantic label
    // first, then the tooltip, then the visible label.
    const struct {
        QString label, tooltip, semantic, heard;
    } names[] = {{u"Flip"_s, u"Flip the view"_s, u"Flip camera"_s, u"Flip camera"_s},
        {u"Flip"_s, u"Flip the view"_s, {}, u"Flip the view"_s}, {u"Flip"_s, {}, {}, u"Flip"_s}};
    for (const auto &n : names) {
        // These plates are never shown, so their name and height must already be set by the
        // constructor. The empty action is fine because nothing presses them.
        TdPlateButton b(
            u"flip"_s, n.label, TdPlateTone::indigo, 40, 20, std::nullopt, false, false, {}, n.tooltip, n.semantic);
        EXPECT_EQ(b.accessibleName(), n.heard);
        EXPECT_EQ(b.height(), 48) << "a labelled plate's target is 48 high too";
        EXPECT_EQ(b.plateRect().height(), 40);
    }
}

TEST_F(KitTest, ToolButtonIsSixtyWideWithTwoLinesAtMostAndHeardByItsTooltip)
{
    int taps = 0;
    auto &tool = host(new TdToolButton(
        u"ios_share"_s, u"Export the whole binder to a spreadsheet file"_s, u"Export binder"_s, [&] { ++taps; }));
    EXPECT_EQ(tool.width(), 60);
    EXPECT_GE(tool.height(), 58);
    const QStringList lines = tool.labelLines();
    // Asserted rather than expected, because the next check reads lines[1]. The label is long
    // enough to need more than two lines at 60 px, which forces the cut.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_EQ(tool.accessibleName(), u"Export binder"_s);
    EXPECT_EQ(tool.toolTip(), u"Export binder"_s);
    QTest::mouseClick(&tool, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    TdToolButton shortOne(u"add"_s, u"Add"_s, u"Add a card"_s, {});
    EXPECT_EQ(shortOne.labelLines(), QStringList {u"Add"_s});
    // One short line needs less than the minimum, so the hint falls back to kMinHeight.
    EXPECT_EQ(shortOne.sizeHint(), QSize(60, 58));
}

TEST_F(KitTest, RowsCallTheirActionAndRowsWithoutOneAreInert)
{
    int taps = 0;
    auto &row = host(new TdRow(
        u"Sounds"_s, u"A chime for every card"_s, new QLabel(u"On"_s), [&] { ++taps; }, u"volume_up"_s, 56));
    EXPECT_GE(row.height(), 56);
    // Stops the test here when there is no subtitle, since the next line dereferences the pointer.
    ASSERT_NE(row.subtitleLabel(), nullptr);
    EXPECT_EQ(row.subtitleLabel()->text(), u"A chime for every card"_s);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(row.width() / 2, row.height() / 2));
    EXPECT_EQ(taps, 1);
    // A press that leaves the row before release does not tap; the ripple shows while held and fades after.
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(10, 10));
    // Read straight after the press, so the ink's opacity must be above zero by the time the press
    // handler returns.
    EXPECT_TRUE(row.rippling());
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_EQ(taps, 1);
    // The fade is animated, so the opacity reaches zero some time after the release and has to be
    // waited for.
    EXPECT_TRUE(test::waitUntil([&] { return !row.rippling(); }, 2000));

    TdRow inert(u"Version"_s);
    inert.show();
    EXPECT_FALSE(inert.tappable());
    EXPECT_EQ(inert.subtitleLabel(), nullptr);
    QTest::mousePress(&inert, Qt::LeftButton, {}, QPoint(5, 5));
    // With no action there is nothing to confirm, so a press must not start the ripple either.
    EXPECT_FALSE(inert.rippling());
    QTest::mouseRelease(&inert, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST_F(KitTest, ToggleColoursFollowTheTableAndTheKnobSlidesToTheNewValue)
{
    // The value t is the knob's place, 0 for off and 1 for on. When off, both kinds share outline
    // and knob and differ just in the fill: a faint ink when solid, nothing otherwise. When on,
    // the fill and the knob both depend on solid.
    const struct {
        bool solid;
        double t;
        QColor fill, outline, knob;
    } cases[] = {
        {true, 1, kit::kAccent, kit::kAccent, QColor(Qt::white)},
        {false, 1, kit::alpha(kit::kAccent, 40), kit::kAccent, kit::kPaleViolet},
        {true, 0, kit::alpha(kit::kInk, 14), kit::alpha(kit::kInk, 22), kit::alpha(kit::kInk, 45)},
        {false, 0, QColor(Qt::transparent), kit::alpha(kit::kInk, 22), kit::alpha(kit::kInk, 45)},
    };
    for (const auto &c : cases) {
        const auto look = TdToggle::look(c.solid, c.t);
        EXPECT_TRUE(sameColour(look.outline, c.outline)) << c.solid << c.t;
        EXPECT_TRUE(sameColour(look.knob, c.knob)) << c.solid << c.t;
        // An invisible fill has no meaningful red, green or blue, and sameColour would compare
        // them, so just the alpha is checked.
        if (c.fill.alpha() == 0) {
            EXPECT_EQ(look.fill.alpha(), 0);
        } else {
            EXPECT_TRUE(sameColour(look.fill, c.fill)) << c.solid << c.t;
        }
    }

    // Starts empty so that a callback that never came can be told from one that asked for false.
    std::optional<bool> asked;
    auto &toggle = host(new TdToggle(false, [&](bool v) { asked = v; }));
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(asked, std::optional<bool>(true));
    EXPECT_FALSE(toggle.value()) << "it keeps no value of its own";
    // The owner answers the request by setting the value. This starts the slide, so knob() still
    // reads 0 on the next line and reaches 1 later.
    toggle.setValue(true);
    EXPECT_EQ(toggle.knob(), 0.0) << "the knob starts where it was";
    ASSERT_TRUE(test::waitUntil([&] { return toggle.knob() == 1.0; }, 2000));
    EXPECT_TRUE(toggle.value());
}

TEST(SegmentLook, SelectedDisabledAndPlain)
{
    // The last row sets both flags to show which one decides what: the outline and the weight
    // follow selected, while the text colour follows disabled.
    const struct {
        bool selected, disabled, outlined;
        QColor text;
        int weight;
    } cases[] = {{true, false, true, kit::kAccent, 500}, {false, false, false, kit::kInk55, 400},
        {false, true, false, kit::alpha(kit::kInk, 24), 400}, {true, true, true, kit::alpha(kit::kInk, 24), 500}};
    for (const auto &c : cases) {
        const auto look = TdSegmented::segmentLook(c.selected, c.disabled);
        EXPECT_EQ(look.outlined, c.outlined) << c.selected << c.disabled;
        EXPECT_TRUE(sameColour(look.text, c.text)) << c.selected << c.disabled;
        EXPECT_EQ(look.weight, c.weight);
    }
}

TEST_F(KitTest, SegmentedReportsEnabledTapsTheSelectedOneIncludedAndScrollsWhenNarrow)
{
    QList<int> picked;
    auto &seg = host(new TdSegmented(
        {u"All"_s, u"Foil"_s, u"Non-foil"_s, u"Etched"_s}, 1, [&](int i) { picked << i; }, {3}, 40));
    EXPECT_EQ(seg.height(), 40);
    const auto rects = seg.segmentRects();
    // The loop below indexes four rectangles, so a wrong count must end the test first.
    ASSERT_EQ(rects.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // segmentRects() uses the scrolled row's coordinates and segmentAt() the control's, hence
        // the mapping. The click below goes to the row itself and needs none.
        const QPoint centre = seg.scroller()->widget()->mapTo(&seg, rects[i].center());
        EXPECT_EQ(seg.segmentAt(centre), i);
        QTest::mouseClick(seg.scroller()->widget(), Qt::LeftButton, {}, rects[i].center());
    }
    // Segment 1 was selected from the start and is still reported when clicked. Segment 3 is found
    // by segmentAt() like the others, but its click calls nothing.
    EXPECT_EQ(picked, (QList<int> {0, 1, 2})) << "the disabled one does not react";
    screenshot(*window, u"kit-segmented"_s);

    // Too narrow for its labels: the row scrolls sideways.
    seg.setFixedWidth(120);
    QScrollBar *bar = seg.scroller()->horizontalScrollBar();
    // The scroll range follows from the new layout, so it is waited for. The assert after it ends
    // the test if the row never became too wide, as the wheel check would then mean nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 5000));
    ASSERT_GT(bar->maximum(), 0);
    // One ordinary wheel notch downwards, with no sideways part. A scroll area normally hands such
    // a turn to its vertical bar, so the check below proves that it moves the row sideways.
    QWheelEvent wheel(QPointF(60, 20), seg.mapToGlobal(QPointF(60, 20)), {}, QPoint(0, -120), Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(seg.scroller()->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);
}

TEST_F(KitTest, TagsAndKickersShowCapitals)
{
    TdTag outlined(u"foil"_s), filled(u"new"_s, true);
    EXPECT_EQ(outlined.shownText(), u"FOIL"_s);
    EXPECT_EQ(filled.shownText(), u"NEW"_s);
    TdKicker plain(u"Camera"_s), emphasised(u"Stream"_s, kit::kAccent);
    EXPECT_EQ(plain.shownText(), u"CAMERA"_s);
    // No colour was given, so this is the fallback.
    EXPECT_TRUE(sameColour(plain.colour(), kit::kInk42));
    EXPECT_TRUE(sameColour(emphasised.colour(), kit::kAccent));
    EXPECT_EQ(kit::kicker().family(), u"monospace"_s);
    // QFont rounds the spacing to a multiple of 1/64: 1.33 becomes 85/64 = 1.328, about 0.002 off
    // and well within the tolerance.
    EXPECT_NEAR(kit::kicker().letterSpacing(), 1.33, 1.0 / 64) << "kept in 64ths of a pixel";
    // Read from a temporary that is never shown or laid out, so the constructor must fix the size.
    EXPECT_EQ(TdMark().size(), QSize(14, 2));
}

TEST_F(KitTest, PageBackClosesTheLayerItLiesInAndNothingAtTheRoot)
{
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *modal = new KitModal(window.get(), {.maxWidth = 800, .sideMargin = 0, .topMargin = 0});
    auto *body = new QLabel(u"Body"_s);
    auto *bottom = new QLabel(u"Bottom"_s);
    auto *page = new TdScreen(u"A very long page title that cannot fit in the room the bar leaves for it"_s, body,
        bottom, {new QLabel(u"action"_s)});
    // At 360 px the title cannot fit beside the back button and the action, which forces the
    // ellipsis.
    page->setFixedSize(360, 400);
    modal->body()->addWidget(page);
    // The title is cut once the layout has given the label its width, so the test waits before it
    // reads any positions.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->titleLabel()->text().endsWith(QChar(0x2026)); }, 5000));
    EXPECT_EQ(page->backButton()->toolTip(), u"Back"_s);
    EXPECT_TRUE(page->titleLabel()->text().endsWith(QChar(0x2026))) << page->titleLabel()->text().toStdString();
    EXPECT_EQ(
        page->titleLabel()->mapTo(page, QPoint(0, 0)).y() + page->titleLabel()->height() <= TdScreen::kBarHeight, true);
    // The body starts right where the 52 px bar ends, and the bottom view's lower edge meets the
    // page's own at 400.
    EXPECT_EQ(body->mapTo(page, QPoint(0, 0)).y(), TdScreen::kBarHeight);
    EXPECT_EQ(bottom->mapTo(page, QPoint(0, 0)).y() + bottom->height(), page->height());
    screenshot(*window, u"kit-page"_s);
    // The button does what back() does: it closes the modal the page lies in, so no layer is left
    // on the window.
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    EXPECT_EQ(KitModal::topOn(window.get()), nullptr);

    TdScreen root(u"Settings"_s, new QLabel(u"Body"_s));
    // This page lies in no layer, so there is nothing to pop and back() reports that it stayed
    // open.
    EXPECT_FALSE(root.back());
}

TEST_F(KitTest, CardThumbsShowTheirSetAndNumberWithoutAPictureAndWhenItFails)
{
    // 89 and 90 sit on the two sides of the cutoff. Both sizes are exact in binary, so plain
    // equality is enough.
    const struct {
        int width;
        double setSize;
    } sizes[] = {{89, 8.0}, {90, 8.5}, {60, 8.0}, {140, 8.5}};
    for (const auto &s : sizes) {
        EXPECT_EQ(TdCardThumb::setCodeSize(s.width), s.setSize) << s.width;
    }
    TdCardThumb bare(std::nullopt, u"mh3"_s, u"112"_s, 60, 84);
    EXPECT_EQ(bare.art(), nullptr);
    EXPECT_EQ(bare.placeholderLines(), (QStringList {u"MH3"_s, u"#112"_s}));
    TdCardThumb noNumber(std::nullopt, u"lci"_s, std::nullopt, 90, 126);
    EXPECT_EQ(noNumber.placeholderLines(), (QStringList {u"LCI"_s, QString()}));

    // Nothing listens on port 1: the fetch fails and the placeholder stands in as the error view.
    auto &thumb = host(new TdCardThumb(u"http://127.0.0.1:1/card.png"_s, u"mh3"_s, u"112"_s, 90, 126));
    // art() returns a plain QWidget, so the cast is needed to read the phase. The assert below
    // guards the calls that follow.
    auto *art = dynamic_cast<TdArt *>(thumb.art());
    ASSERT_NE(art, nullptr);
    EXPECT_TRUE(art->cacheAsked());
    ASSERT_TRUE(test::waitUntil([&] { return art->phase() == TdArt::Phase::failed; }, 5000));
    // The art may hold more than one placeholder, so the visible ones are counted: none would
    // leave a blank box and two would overlap.
    int shownPlaceholders = 0;
    for (QWidget *w : art->findChildren<QWidget *>(u"thumb-placeholder"_s)) {
        shownPlaceholders += w->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(shownPlaceholders, 1);
    EXPECT_EQ(thumb.size(), QSize(90, 126));
    // With corners of 4, the arc's centre is (4, 4), and the pixel at (0, 0) lies about 5 px from
    // it, so it is cut. The point (45, 63) is the middle of the 90 × 126 box.
    EXPECT_FALSE(art->mask().contains(QPoint(0, 0))) << "the art is clipped to the rounded corners";
    EXPECT_TRUE(art->mask().contains(QPoint(45, 63)));
}

TEST(GuideLook, ColourHaloAndSpreadByState)
{
    // The two flags act separately. Warning picks the danger colour even when armed, armed alone
    // widens the spread from 6 to 11, and either one raises the halo from 13% to 38%.
    const struct {
        bool armed, warning;
        QColor colour;
        int haloPercent;
        double spread;
    } cases[] = {{false, false, kit::kAccent, 13, 6}, {true, false, kit::kOk, 38, 11},
        {false, true, kit::kDanger, 38, 6}, {true, true, kit::kDanger, 38, 11}};
    for (const auto &c : cases) {
        const GuideDecoration d = guideDecoration(c.armed, c.warning);
        EXPECT_TRUE(sameColour(d.colour, c.colour)) << c.armed << c.warning;
        EXPECT_TRUE(sameColour(d.halo, kit::alpha(c.colour, c.haloPercent))) << c.armed << c.warning;
        EXPECT_EQ(d.haloSpread, c.spread) << c.armed << c.warning;
        EXPECT_EQ(d.outlineWidth, 1.5);
        EXPECT_EQ(d.radius, 8);
    }
}

TEST_F(KitTest, BrandMarksKeepTheirProportionsAndPaintOnce)
{
    // Left unasked, sparkles appear from 27 px up: 26 has none and 27 has them. An explicit answer
    // wins over the size, so 44 can go without and 20 can have them.
    const struct {
        int size;
        std::optional<bool> asked;
        bool sparkles;
        int width;
    } marks[]
        = {{26, std::nullopt, false, 24}, {27, std::nullopt, true, 25}, {44, false, false, 41}, {20, true, true, 18}};
    for (const auto &m : marks) {
        TandrelMark mark(m.size, m.asked);
        EXPECT_EQ(mark.sparkles(), m.sparkles) << m.size;
        EXPECT_EQ(mark.size(), QSize(m.width, m.size));
    }
    auto *mark = new TandrelMark(52);
    host(mark);
    // The first paint comes through the event loop after the window is shown, so it must be waited
    // for before the repaints below can be counted against it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mark->paintsMade() > 0; }, 5000));
    mark->repaint();
    mark->repaint();
    // repaint() paints at once, so the widget has been drawn at least three times by now. The
    // count stays at 1 because it follows the paintings made, not the paint events.
    EXPECT_EQ(mark->paintsMade(), 1) << "the same scale and sparkles reuse the painting";

    TandrelWordmark word;
    EXPECT_EQ(word.height(), 44);
    // 41 is the width of the bare mark at this height in the table above, so the wordmark must be
    // wider to have room for its letters.
    EXPECT_GT(word.width(), 41);
    EXPECT_EQ(TandrelWordmark::rest(), u"ANDREL"_s);
}

// All controls on one page, for the eye.
TEST_F(KitTest, Gallery)
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setSpacing(14);
    grid->addWidget(new TandrelWordmark, 0, 0, 1, 2);
    grid->addWidget(new TandrelIcon(30), 0, 2);
    grid->addWidget(new TdKicker(u"Camera"_s), 1, 0);
    grid->addWidget(new TdKicker(u"Stream"_s, kit::kAccent), 1, 1);
    grid->addWidget(new TdMark, 1, 2);
    grid->addWidget(
        new TdPlateButton(u"tune"_s, {}, TdPlateTone::plain, 40, 20, std::nullopt, false, true, [] {}), 2, 0);
    grid->addWidget(
        new TdPlateButton(u"flip"_s, u"Flip"_s, TdPlateTone::indigo, 40, 20, std::nullopt, false, false, [] {}), 2, 1);
    grid->addWidget(
        new TdPlateButton(u"bolt"_s, u"Active"_s, TdPlateTone::plain, 40, 20, std::nullopt, true, false, [] {}), 2, 2);
    grid->addWidget(new TdToolButton(u"ios_share"_s, u"Export binder"_s, u"Export"_s, [] {}), 3, 0);
    grid->addWidget(new TdTag(u"foil"_s), 3, 1);
    grid->addWidget(new TdTag(u"new"_s, true), 3, 2);
    grid->addWidget(new TdRow(
                        u"Sounds"_s, u"A chime for every card"_s, new TdToggle(true, {}), [] {}, u"volume_up"_s, 56),
        4, 0, 1, 3);
    grid->addWidget(new TdSegmented({u"All"_s, u"Foil"_s, u"Etched"_s}, 1, {}, {2}), 5, 0, 1, 3);
    // Neither thumbnail has a URL, so both show their placeholder and fetch nothing. They differ
    // in having a number and in the set code's size, 8 at 60 px wide and 8.5 at 90.
    grid->addWidget(new TdCardThumb(std::nullopt, u"mh3"_s, u"112"_s, 60, 84), 6, 0);
    grid->addWidget(new TdCardThumb(std::nullopt, u"lci"_s, std::nullopt, 90, 126), 6, 1);
    auto &shown = host(page);
    // Waited for before the picture is taken, so that it isn't caught halfway through a layout or
    // an animation.
    EXPECT_TRUE(test::settled(*window));
    screenshot(*window, u"kit-gallery"_s);
    EXPECT_TRUE(shown.isVisible());
}

}  // namespace
}  // namespace tandrel
