// The slab frame, the acrylic case and the gain chip: plate texts and colours by company and grade, the
// layout at its limits, texts that shrink to fit, clicks that pass the glare, what the case draws and
// where, and the chip's colour, direction and reading. Screenshots of three slabs and the chips.
#include "app/market/collector/slab_frame_widgets.h"

#include "app/binders/order/acrylic_case.h"
#include "app/market/prices/gain_chip.h"
#include "tests/support/ui_test_support.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A card picture that counts the presses it gets.
class PressCard final : public QWidget {
public:
    explicit PressCard(QColor colour)
        : _colour(colour)
    {
    }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), _colour);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, u"card"_s);
    }
    // The base handler is not called, so the press stays accepted here and does not travel on to
    // the parent widgets.
    void mousePressEvent(QMouseEvent *) override { ++presses; }

private:
    QColor _colour;
};

TEST(SlabFrameTest, PlateTextsAndColoursFollowCompanyAndGrade)
{
    // Two grades with a special line and one without, so the plate is built both ways.
    const struct Case {
        QString company, grade, label, shownGrade;
        std::optional<QString> special;
    } cases[] = {
        {u"bgs"_s, u"10b"_s, u"BGS"_s, u"10"_s, u"BLACK LABEL"_s},
        {u"cgc"_s, u"10p"_s, u"CGC"_s, u"10"_s, u"PRISTINE"_s},
        {u"psa"_s, u"9.5"_s, u"PSA"_s, u"9.5"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        const SlabLabels labels = slab_frame::slabLabels(c.company, c.grade);
        EXPECT_EQ(labels.company, c.label);
        EXPECT_EQ(labels.grade, c.shownGrade);
        EXPECT_EQ(labels.special, c.special);
        SlabPlate plate(labels);
        plate.resize(200, 50);
        // The plate makes the special text only when the labels have one, so callers have to
        // expect null here.
        EXPECT_EQ(plate.special() != nullptr, c.special.has_value());
        EXPECT_EQ(plate.company()->objectName(), u"slab-company"_s);
        EXPECT_EQ(plate.grade()->text(), c.shownGrade);
    }
    EXPECT_EQ(slab_frame::slabCompanyColor(u"psa"_s).rgba(), 0xFFC8102Eu);
    EXPECT_EQ(slab_frame::slabCompanyColor(u"PSA"_s).rgba(), 0xFFC8102Eu);
    EXPECT_EQ(slab_frame::slabCompanyColor(u"Cgc"_s).rgba(), 0xFF1F4E9Au);
    // A label outside the table gets the neutral colour, not an invalid one.
    EXPECT_EQ(slab_frame::slabCompanyColor(u"WOTC"_s).rgba(), 0xFF2B2933u);
}

TEST(SlabFrameTest, TheLayoutMeetsBothLimitsAtTheDetailRatio)
{
    const double w = 300;
    // At this ratio height and width limit the card together: 300 by about 506.44 has margin 18
    // and gap 10.8, the height gives a card about 367.7 high, and its width is then 264, just what
    // the side margins leave.
    const double h = w / 0.5923669290005924;
    const SlabLayout at = slab_frame::slabLayout(w, h);
    const double m = 0.06 * w;
    EXPECT_NEAR(at.card.width(), w - 2 * m, 0.5);
    EXPECT_NEAR(at.plate.height() + at.gap + at.card.height(), h - 2 * m, 0.5);
    EXPECT_NEAR(at.plate.top(), m, 0.5);
    EXPECT_NEAR(at.card.width() / at.card.height(), 28.0 / 39.0, 1e-9);
    EXPECT_NEAR(at.caseRadius, 0.05 * w, 1e-9);
    EXPECT_NEAR(at.caseInset, 0.35 * m, 1e-9);

    // Tall and narrow: the width wins. Wide and low: the height sets the size, centred.
    const SlabLayout tall = slab_frame::slabLayout(200, 900);
    EXPECT_NEAR(tall.card.width(), 200 - 24, 1e-9);
    EXPECT_NEAR(tall.plate.top() - (900 - tall.card.bottom()), 0, 1e-6);
    // The margin is 54 and the gap 32.4, so the card is (300 - 108 - 32.4) / 1.25 = 127.68 high
    // and about 92 wide, far below the 792 the width would allow.
    const SlabLayout wide = slab_frame::slabLayout(900, 300);
    EXPECT_LT(wide.card.width(), 900 - 2 * 54);
    EXPECT_NEAR(wide.plate.height() + wide.gap + wide.card.height(), 300 - 2 * 54, 1e-6);
    EXPECT_NEAR(wide.card.center().x(), 450, 1e-6);
}

TEST(SlabFrameTest, TextsShrinkToFitAndClicksPassTheGlare)
{
    auto *card = new PressCard(QColor(40, 70, 120));
    SlabFrame *slab = slab_frame::slabOfCopy(card, u"bgs"_s, u"10b"_s);
    // The slab has no parent, so the test owns it. The card became its descendant and is deleted
    // with it, which is why the card's count is read before the end of the test.
    std::unique_ptr<SlabFrame> owned(slab);
    slab->resize(180, int(180 / 0.5923669290005924));
    slab->show();
    // Polled until the sizes have arrived. A missing text or one without width counts as not
    // ready, and half a pixel of slack covers fractional text widths.
    const auto laidOut = [slab] {
        for (SlabText *text : {slab->plate()->company(), slab->plate()->special(), slab->plate()->grade()}) {
            if (!text || text->width() <= 0 || text->drawnWidth() > text->width() + 0.5)
                return false;
        }
        return slab->acrylic() && slab->acrylic()->size() == slab->size();
    };
    EXPECT_TRUE(QTest::qWaitFor(laidOut, 10000));
    // Repeats the polled conditions one by one, so a timeout also shows which text did not fit.
    for (SlabText *text : {slab->plate()->company(), slab->plate()->special(), slab->plate()->grade()}) {
        ASSERT_NE(text, nullptr);
        EXPECT_LE(text->drawnWidth(), text->width() + 0.5) << text->text().toStdString();
        EXPECT_LE(text->drawnSize(), slab->plate()->height());
    }
    // The special line has a third of the plate's inner height, about 11 of 55 pixels here, so it
    // cannot be drawn at the plate's full height.
    EXPECT_LT(slab->plate()->special()->drawnSize(), slab->plate()->height()) << "BLACK LABEL shrinks";
    ASSERT_NE(slab->acrylic(), nullptr);
    EXPECT_EQ(slab->acrylic()->objectName(), u"slab-frame"_s);
    EXPECT_EQ(slab->acrylic()->size(), slab->size());
    // A click in the middle of the card, where the glare lies over it, reaches the card.
    const QPoint middle = card->mapTo(slab, card->rect().center());
    // childAt passes over widgets that are transparent for mouse events, so the glare on top does
    // not hide the card.
    QWidget *hit = slab->childAt(middle);
    EXPECT_EQ(hit, card);
    // The click goes to the window and not to the card, so Qt has to find the target itself; sent
    // straight to the card, it would count even under a glare that took clicks.
    QTest::mouseClick(slab->window()->windowHandle(), Qt::LeftButton, {}, slab->mapTo(slab->window(), middle));
    EXPECT_EQ(card->presses, 1);
}

TEST(SlabFrameTest, TheCaseTakesItsChildsSizeWithTheRimBehindAndTheGlareOver)
{
    // Made without a parent, because the case takes it over and the host then owns the case
    // through its layout.
    auto *child = new QWidget;
    child->setFixedSize(120, 168);
    QWidget host;
    auto *row = new QHBoxLayout(&host);
    auto *acrylic = new AcrylicCase(8, 2.5, child);
    row->addWidget(acrylic);
    // The stretch takes the spare width, so the case is free to stay at its child's 120 pixels.
    row->addStretch(1);
    host.resize(300, 200);
    host.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return acrylic->size() == child->size(); }, 10000));
    EXPECT_EQ(acrylic->size(), child->size());
    EXPECT_EQ(child->geometry(), acrylic->rect());
    EXPECT_EQ(acrylic->glare()->geometry(), acrylic->rect());
    EXPECT_TRUE(acrylic->glare()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Qt paints siblings in the order of the child list, so a later index means on top.
    const QObjectList order = acrylic->children();
    EXPECT_GT(order.indexOf(acrylic->glare()), order.indexOf(child)) << "the glare lies over the child";

    const QPen border = AcrylicCase::casePen();
    EXPECT_DOUBLE_EQ(border.widthF(), 1.2);
    EXPECT_NEAR(border.color().alphaF(), 0.45, 0.01);
    const QGradientStops glass = AcrylicCase::caseStops();
    ASSERT_EQ(glass.size(), 3);
    EXPECT_NEAR(glass[0].second.alphaF(), 0.16, 0.01);
    EXPECT_NEAR(glass[1].second.alphaF(), 0.05, 0.01);
    EXPECT_NEAR(glass[2].second.alphaF(), 0.12, 0.01);
    // The inset comes off each side: 120 - 5 = 115 and 168 - 5 = 163.
    EXPECT_EQ(AcrylicCase::rimRect(QRectF(0, 0, 120, 168), 2.5), QRectF(2.5, 2.5, 115, 163));
    // The rim has its own rounding: 5.6 for a case radius of 8, not the 5.5 that taking off the
    // inset would give.
    EXPECT_DOUBLE_EQ(AcrylicCase::rimRadius(8), 5.6);
    EXPECT_DOUBLE_EQ(AcrylicCase::rimPen().widthF(), 0.8);
    EXPECT_NEAR(AcrylicCase::rimPen().color().alphaF(), 0.16, 0.01);
    const QGradientStops shine = AcrylicCase::glareStops();
    ASSERT_EQ(shine.size(), 5);
    // The shine peaks at the middle stop, and both ends are fully transparent, so it fades out
    // without an edge.
    EXPECT_EQ(shine[2].first, 0.40);
    EXPECT_NEAR(shine[2].second.alphaF(), 0.16, 0.01);
    EXPECT_EQ(shine[0].second.alpha(), 0);
    EXPECT_EQ(shine[4].second.alpha(), 0);
}

TEST(GainChipTest, ColourDirectionAndReading)
{
    // The amount is in cents and the shown text has no sign, so direction is carried by the
    // chevron, the colour and the spoken words.
    GainChip down(-250, 15);
    EXPECT_EQ(down.shownText(), u"$2.50"_s);
    EXPECT_EQ(down.colour().rgba(), 0xFFE0616Bu);
    EXPECT_EQ(down.up(), false);
    EXPECT_EQ(down.spoken(), u"down $2.50"_s);
    EXPECT_EQ(down.objectName(), u"gain-chip"_s);
    GainChip up(250, 15);
    EXPECT_EQ(up.colour().rgba(), 0xFF5BD39Au);
    EXPECT_EQ(up.up(), true);
    EXPECT_EQ(up.spoken(), u"up $2.50"_s);
    // Zero is a case of its own: words instead of "$0.00", and a half-transparent neutral colour.
    GainChip same(0, 15);
    EXPECT_EQ(same.shownText(), u"no change"_s);
    EXPECT_EQ(same.spoken(), u"no change"_s);
    EXPECT_FALSE(same.up());
    EXPECT_EQ(same.colour().rgba(), 0x8CE9E9EDu);

    // The chevron's path and the repaint rule.
    const QList<QPointF> upward = ChevronPainter::points(QSizeF(10, 10), true);
    // Y grows downwards, so the upward chevron has its tip at the smaller y, 2.8. The downward one
    // swaps 2.8 and 7.2 and keeps the x values.
    EXPECT_EQ(upward, QList<QPointF>({QPointF(1, 7.2), QPointF(5, 2.8), QPointF(9, 7.2)}));
    const QList<QPointF> downward = ChevronPainter::points(QSizeF(10, 10), false);
    EXPECT_EQ(downward, QList<QPointF>({QPointF(1, 2.8), QPointF(5, 7.2), QPointF(9, 2.8)}));
    const ChevronPainter red(GainChip::kDown, false);
    // Colour and direction both count: a change in either one alone has to ask for a repaint.
    EXPECT_FALSE(red.shouldRepaint(ChevronPainter(GainChip::kDown, false)));
    EXPECT_TRUE(red.shouldRepaint(ChevronPainter(GainChip::kDown, true)));
    EXPECT_TRUE(red.shouldRepaint(ChevronPainter(GainChip::kUp, false)));
}

TEST(SlabFrameTest, ScreenshotOfThreeSlabsAndTheChips)
{
    QWidget sheet;
    // A palette, not a style sheet: a sheet's background would cascade into every painted child.
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, QColor(u"#1b1c24"_s));
    sheet.setPalette(palette);
    auto *row = new QHBoxLayout(&sheet);
    const struct {
        QString company, grade;
        QColor colour;
    } slabs[] = {{u"bgs"_s, u"10b"_s, QColor(60, 40, 90)}, {u"cgc"_s, u"10p"_s, QColor(30, 80, 60)},
        {u"psa"_s, u"9.5"_s, QColor(90, 50, 40)}};
    for (const auto &s : slabs) {
        // Slab and card start without a parent; adding the slab to the row hands both to the
        // sheet.
        SlabFrame *slab = slab_frame::slabOfCopy(new PressCard(s.colour), s.company, s.grade);
        slab->setFixedSize(180, int(180 / 0.5923669290005924));
        row->addWidget(slab);
    }
    auto *chips = new QVBoxLayout;
    // A gain, a loss and no change, so the picture shows each look of the chip.
    for (qint64 cents : {250, -250, 0})
        chips->addWidget(new GainChip(cents, 15));
    row->addLayout(chips);
    sheet.show();
    // The picture is taken only after the sheet has settled, since the texts get their sizes from
    // the layout.
    EXPECT_TRUE(test::settled(sheet));
    EXPECT_TRUE(test::saveScreenshot(sheet, u"slab_frames_and_gain_chips"_s));
}

}  // namespace
}  // namespace tandrel
