// The slab frame's widgets.
#include "app/market/collector/slab_frame_widgets.h"

#include "app/binders/order/acrylic_case.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

const QColor kPlateFill = QColor::fromRgba(0xFFF3F1F8);
const QColor kDividerInk = QColor::fromRgba(0xFFB9B4CC);
const QColor kGradeInk = QColor::fromRgba(0xFF1B1A22);

class Divider final : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"slab-divider"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), kDividerInk);
    }
};

// The card's place: the picture filling it, clipped to rounded corners.
class CardHolder final : public QWidget {
public:
    CardHolder(QWidget *picture, QWidget *parent)
        : QWidget(parent)
        , _picture(picture)
    {
        setObjectName(u"slab-card"_s);
        // Becoming the parent also means owning the picture. A null picture is allowed and leaves
        // the place empty.
        if (_picture)
            _picture->setParent(this);
    }
    // Read only when the holder is resized, so it has to be set before the geometry; a later
    // change shows at the next resize.
    double radius = 0;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (!_picture)
            return;
        _picture->setGeometry(rect());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        // The mask cuts painting and mouse hits alike, so a click on a cut-off corner does not
        // reach the picture.
        _picture->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    QWidget *_picture;
};

}  // namespace

// --- SlabText ---

SlabText::SlabText(QString text, QColor colour, double plateHeight, QWidget *parent)
    : QWidget(parent)
    , _text(std::move(text))
    , _colour(colour)
    , _plateHeight(plateHeight)
{
    // Clicks go to the widget underneath. The text is painted by hand, so the accessible name is
    // what a screen reader gets.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(_text);
}

void SlabText::setPlateHeight(double h)
{
    _plateHeight = h;
    update();
}

QFont SlabText::style(double size)
{
    QFont font;
    // QFont takes whole pixel sizes above zero, so 12.9 becomes 12 and anything below 1 becomes 1.
    font.setPixelSize(std::max(1, int(std::floor(size))));
    font.setWeight(QFont::ExtraBold);
    return font;
}

double SlabText::drawnSize() const
{
    // Measures the text at the full plate height and scales it to the tighter of width and height.
    // At 50 pixels, a text 200 wide in a box 100 by 30 gets min(0.5, 0.6), so 25. A box that has
    // no size yet does not limit the scale.
    const double full = std::max(1.0, _plateHeight);
    const double natural = QFontMetricsF(style(full)).horizontalAdvance(_text);
    double scale = 1;
    if (natural > 0 && width() > 0)
        scale = std::min(scale, width() / natural);
    // Line height 1: the size is the line's height.
    if (height() > 0)
        scale = std::min(scale, height() / full);
    // Only a first guess, since text widths do not shrink exactly in step with the pixel size. The
    // stepping ends at 1 even if the text is still too wide.
    double size = full * scale;
    // Whole pixel sizes only: step down until the text fits.
    while (size > 1 && QFontMetricsF(style(size)).horizontalAdvance(_text) > width())
        size -= 1;
    return std::max(1.0, std::floor(size));
}

double SlabText::drawnWidth() const
{
    return QFontMetricsF(style(drawnSize())).horizontalAdvance(_text);
}

void SlabText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = style(drawnSize());
    p.setFont(font);
    p.setPen(_colour);
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
}

// --- SlabPlate ---

SlabPlate::SlabPlate(SlabLabels labels, QWidget *parent)
    : QWidget(parent)
    , _labels(std::move(labels))
    , _colour(slab_frame::slabCompanyColor(_labels.company))
{
    setObjectName(u"slab-plate"_s);
    // The plate height of 1 is a placeholder until the first resize sets the real one.
    _company = new SlabText(_labels.company, _colour, 1, this);
    _company->setObjectName(u"slab-company"_s);
    if (_labels.special) {
        _special = new SlabText(*_labels.special, _colour, 1, this);
        _special->setObjectName(u"slab-special"_s);
    }
    _divider = new Divider(this);
    _grade = new SlabText(_labels.grade, kGradeInk, 1, this);
    _grade->setObjectName(u"slab-grade"_s);
}

void SlabPlate::resizeEvent(QResizeEvent *)
{
    const double h = height();
    const double pad = 0.2 * h;
    const QRectF inner = QRectF(rect()).adjusted(pad, pad, -pad, -pad);
    // Takes off the space on both sides of the divider and its one pixel, then splits the rest 2
    // to 1. A plate of 200 by 50 has pad 10, an inner width of 180 and room 159: 106 for the
    // company, the divider at 126 and the grade from 137 to 190, the inner right edge.
    const double room = std::max(0.0, inner.width() - 2 * pad - 1);
    const double left = room * 2 / 3;
    const double right = room / 3;
    const auto place = [](QWidget *w, const QRectF &r) { w->setGeometry(r.toRect()); };
    if (_special) {
        // Company and special share the left column 2 to 1: 20 and 10 pixels of an inner height of
        // 30.
        place(_company, QRectF(inner.left(), inner.top(), left, inner.height() * 2 / 3));
        place(_special, QRectF(inner.left(), inner.top() + inner.height() * 2 / 3, left, inner.height() / 3));
    } else {
        place(_company, QRectF(inner.left(), inner.top(), left, inner.height()));
    }
    _divider->setGeometry(QRectF(inner.left() + left + pad, inner.top(), 1, inner.height()).toRect());
    place(_grade, QRectF(inner.left() + left + pad + 1 + pad, inner.top(), right, inner.height()));
    // Each text gets the whole plate's height as its starting size; its own box then limits what
    // is drawn. The special text may be null.
    for (SlabText *t : {_company, _special, _grade}) {
        if (t)
            t->setPlateHeight(h);
    }
}

void SlabPlate::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = 0.12 * height();
    p.setBrush(kPlateFill);
    p.setPen(QPen(_colour, 1));
    // The half pixel inset keeps the one-pixel border wholly inside the widget, as a pen draws
    // centred on its line.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

// --- SlabFrame ---

SlabFrame::SlabFrame(SlabLabels labels, QWidget *picture, QWidget *parent)
    : QWidget(parent)
    , _labels(std::move(labels))
{
    setObjectName(u"slab"_s);
    // Made without a parent because the case takes it over below; plate and card are its children,
    // so they lie under the glare.
    _content = new QWidget;
    _content->setObjectName(u"slab-content"_s);
    _plate = new SlabPlate(_labels, _content);
    _card = new CardHolder(picture, _content);
    _case = new AcrylicCase(0, 0, _content, this);
    _case->setObjectName(u"slab-frame"_s);
}

void SlabFrame::resizeEvent(QResizeEvent *)
{
    _layout = slab_frame::slabLayout(width(), height());
    _case->setShape(_layout.caseRadius, _layout.caseInset);
    // The content fills the case and the case fills the slab, so rectangles worked out for the
    // slab also fit plate and card inside the content.
    _case->setGeometry(rect());
    _plate->setGeometry(_layout.plate.toRect());
    // Set before the geometry on purpose: resizing the holder builds the rounded mask from this
    // radius, and the other order would clip with the old one.
    static_cast<CardHolder *>(_card)->radius = _layout.cardRadius;
    _card->setGeometry(_layout.card.toRect());
}

namespace slab_frame {

// The slab takes over the picture. Without a parent the caller owns the returned slab and, through
// it, the picture.
SlabFrame *slabOfCopy(QWidget *picture, const QString &company, const QString &grade, QWidget *parent)
{
    return new SlabFrame(slabLabels(company, grade), picture, parent);
}

}  // namespace slab_frame
}  // namespace tandrel
