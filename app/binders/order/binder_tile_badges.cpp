/*
 * Draws the small boxes laid over card pictures. The binderTile functions turn text into runs with
 * their own font and colour and hand them to a TileBadge, which measures them for its size hint
 * and lays them out by the same widths when painting. Given too little width, a TileBadge shrinks
 * as a whole, while a GroupMarkPill keeps its letter size and cuts the name. TileBadge paints
 * through paintFromDrawing, which keeps the last picture and redraws it when size or pixel ratio
 * changes.
 */
#include "app/binders/order/binder_tile_badges.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Logical pixels at full size. A squeezed badge scales its padding and corners with the text; the
// mark pads belong to the group pill and stay as they are.
constexpr double kBadgeCorner = 5;
constexpr double kPillPadX = 6;
constexpr double kPillPadY = 2;
constexpr double kMarkPadX = 5;
constexpr double kMarkPadY = 2;

QColor badgeBorder()
{
    return QColor(255, 255, 255, 89);
}

}  // namespace

TileBadge::TileBadge(std::vector<Run> runs, double sidePad, double topPad, QWidget *parent)
    : QWidget(parent)
    , _runs(std::move(runs))
    , _sidePad(sidePad)
    , _topPad(topPad)
{
    // Presses go through to the tile below. The height is fixed at the hint but the width may fall
    // under it, which is when the scaling sets in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text());
}

// Pixel sizes are whole numbers, so 10.5 becomes 11. The floor of 1 is there because Qt refuses a
// pixel size of 0.
QFont TileBadge::badgeFont(double px, int weight)
{
    QFont f;
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QString TileBadge::text() const
{
    QString out;
    for (const Run &run : _runs)
        out += run.text;
    return out;
}

double TileBadge::_naturalWidth() const
{
    double w = 2 * _sidePad;
    for (const Run &run : _runs)
        w += QFontMetricsF(run.font).horizontalAdvance(run.text);
    return w;
}

// Rounded up so that a badge given its hint is never narrower than its text: 41.3 asks for 42 and
// is drawn at full scale.
QSize TileBadge::sizeHint() const
{
    double h = 0;
    for (const Run &run : _runs)
        h = std::max(h, QFontMetricsF(run.font).height());
    return {static_cast<int>(std::ceil(_naturalWidth())), static_cast<int>(std::ceil(h + 2 * _topPad))};
}

// Half the natural width gives 0.5. The floor of 0.05 keeps the scale above zero at tiny widths,
// where the text then overruns the widget.
double TileBadge::drawnScale() const
{
    const double natural = _naturalWidth();
    return natural > 0 && width() < natural ? std::max(0.05, width() / natural) : 1.0;
}

// The stored picture is in physical pixels: 40 by 16 at ratio 1.5 is 60 by 24. Only size and ratio
// are compared, so a caller whose content changes must clear `drawn` itself.
void paintFromDrawing(QWidget &widget, QPixmap &drawn, const std::function<void(QPainter &)> &draw)
{
    const double ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    if (drawn.isNull() || drawn.size() != pixels || !qFuzzyCompare(drawn.devicePixelRatio(), ratio)) {
        drawn = QPixmap(pixels);
        drawn.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, so it is cleared before the first stroke.
        drawn.fill(Qt::transparent);
        // This painter ends with the block, before the pixmap is copied to the widget.
        QPainter q(&drawn);
        draw(q);
    }
    QPainter p(&widget);
    p.drawPixmap(0, 0, drawn);
}

void TileBadge::paintEvent(QPaintEvent *)
{
    paintFromDrawing(*this, _drawn, [this](QPainter &p) { _draw(p); });
}

void TileBadge::_draw(QPainter &p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = drawnScale();
    const QSizeF natural(_naturalWidth(), sizeHint().height());
    // Centred vertically when squeezed.
    p.translate(0, (height() - natural.height() * scale) / 2);
    // Scaling follows the move, so the offset above stays in widget pixels; everything below uses
    // natural sizes.
    p.scale(scale, scale);
    QPainterPath box;
    // The 0.4 inset is half the 0.8 pen, which keeps the whole border stroke inside the box.
    box.addRoundedRect(QRectF(QPointF(0.4, 0.4), natural - QSizeF(0.8, 0.8)), kBadgeCorner, kBadgeCorner);
    p.fillPath(box, kFill);
    p.setPen(QPen(badgeBorder(), 0.8));
    p.drawPath(box);
    // Runs share one baseline.
    double ascent = 0;
    for (const Run &run : _runs)
        ascent = std::max(ascent, QFontMetricsF(run.font).ascent());
    double descent = 0;
    for (const Run &run : _runs)
        descent = std::max(descent, QFontMetricsF(run.font).descent());
    // At height 20 with ascent 12 and descent 4, the 2 left above puts the baseline at 14.
    const double baseline = (natural.height() - ascent - descent) / 2 + ascent;
    double x = _sidePad;
    for (const Run &run : _runs) {
        p.setFont(run.font);
        p.setPen(run.colour);
        p.drawText(QPointF(x, baseline), run.text);
        x += QFontMetricsF(run.font).horizontalAdvance(run.text);
    }
}

TileBadge *binderTilePillBadge(const QString &text, QWidget *parent)
{
    return new TileBadge({{text, TileBadge::badgeFont(10.5), TileBadge::kInk}}, kPillPadX, kPillPadY, parent);
}

TileBadge *binderTileCountBadge(qint64 count, QWidget *parent)
{
    return binderTilePillBadge(u"×"_s + QString::number(count), parent);
}

// The blanks are runs in a smaller font, which makes the gaps narrower than the words' own spaces.
// `price` comes without "avg" or "EA", as both are added here.
TileBadge *binderTileEachBadge(const QString &price, bool average, QWidget *parent)
{
    std::vector<TileBadge::Run> runs;
    const QFont words = TileBadge::badgeFont(8, 500);
    const QFont blank = TileBadge::badgeFont(6, 500);
    if (average) {
        runs.push_back({u"avg"_s, words, TileBadge::kInk});
        runs.push_back({u" "_s, blank, TileBadge::kInk});
    }
    runs.push_back({price, TileBadge::badgeFont(10.5), TileBadge::kInk});
    runs.push_back({u" "_s, blank, TileBadge::kInk});
    runs.push_back({u"EA"_s, words, TileBadge::kInk});
    return new TileBadge(std::move(runs), 4, kPillPadY, parent);
}

TileBadge *binderTilePriceChip(const QString &text, std::optional<QColor> color, QWidget *parent)
{
    return new TileBadge(
        {{text, TileBadge::badgeFont(10.5), color.value_or(TileBadge::kInk)}}, kPillPadX, kPillPadY, parent);
}

// --- group mark ---

GroupMarkPill::GroupMarkPill(QString name, QString suffix, QWidget *parent)
    : QWidget(parent)
    , _name(std::move(name))
    , _suffix(std::move(suffix))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Maximum makes the hint the widest the pill gets, so a short name doesn't stretch.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(_name + _suffix);
}

QFont GroupMarkPill::_font()
{
    return TileBadge::badgeFont(9, 500);
}

// The height comes from the 9 px size, not from font metrics: 10.8 + 4 rounds up to 15.
QSize GroupMarkPill::sizeHint() const
{
    const QFontMetricsF fm(_font());
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(_name + _suffix) + 2 * kMarkPadX)),
        static_cast<int>(std::ceil(9 * 1.2 + 2 * kMarkPadY))};
}

// At width 60 with a 20 px suffix, 60 - 10 - 20 leaves 30 for the name.
QString GroupMarkPill::shownName() const
{
    const QFontMetricsF fm(_font());
    const double room = width() - 2 * kMarkPadX - fm.horizontalAdvance(_suffix);
    // The suffix never gives way; with no room at all the name is gone.
    if (room <= 0)
        return {};
    return fm.elidedText(_name, Qt::ElideRight, room);
}

void GroupMarkPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(box, QColor(8, 8, 12, 184));
    p.setFont(_font());
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(
        QRectF(rect()).adjusted(kMarkPadX, 0, -kMarkPadX, 0), Qt::AlignLeft | Qt::AlignVCenter, shownName() + _suffix);
}

}  // namespace tandrel
