/*
 * Builds the texts and paints the small widgets that show binders, their value and their covers.
 * Free functions format amounts, counts and messages, and the value line builds its labels through
 * them. The tag and the two covers draw their own shapes at fixed offsets. The last two labels
 * adapt to their width on resize: one shrinks its font, the other cuts its text, and both work
 * from the full line each time so that widening undoes the change.
 */
#include "app/collection/tab/collection_views.h"

#include "app/binders/rules/collection_lines.h"
#include "app/binders/store/binder_io.h"
#include "app/search/td_art.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/plural.h"
#include "app/shell/kit/theme_text.h"
#include "app/stream/rips/binder_roi.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace collection_views {

// The sign is dropped before formatting, so -1250 and 1250 give the same text. A caller that needs
// the direction must show it separately.
QString usd(qint64 cents)
{
    return binder_roi::money(cents < 0 ? -cents : cents);
}

QString binderCardsLabel(qint64 count)
{
    return plural::countNoun(count, u"card"_s);
}

QString binderValueHeadline(Binder &binder)
{
    return theme::tdMoneyHeadline(binder.anyPriced(), binder.anyUnpriced(), binder.value());
}

QString headCounts(qint64 cards, qint64 binders)
{
    return plural::countNoun(cards, u"card"_s) + u"  ·  "_s + plural::countNoun(binders, u"binder"_s);
}

QString noMatchLine(const QString &query)
{
    return u"No binder name matches \""_s + query.trimmed() + u"\"."_s;
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    return kit::label(text, {.colour = colour, .font = font}, parent);
}

}  // namespace collection_views

// --- GameTag ---

GameTag::GameTag(const QString &game, QWidget *parent)
    : QLabel(parent)
{
    // Set before the text, so a label that looks like markup is never read as rich text.
    setTextFormat(Qt::PlainText);
    setText(binder_io::gameLabel(game));
    setObjectName(u"game-tag"_s);
    setFont(kit::font(10.5, 500, 0.2));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, kit::kAccent);
    setPalette(p);
    // The margins keep the text clear of the rounded border that paintEvent draws around the whole
    // widget.
    setContentsMargins(8, 3, 8, 3);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// The chip is painted first and QLabel then draws the text over it. The inner block ends the
// painter before QLabel opens its own, because a widget can have only one active painter at a
// time.
void GameTag::paintEvent(QPaintEvent *event)
{
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kit::kAccent, 1));
        p.setBrush(kit::alpha(kit::kAccent, 18));
        // Half a pixel of inset puts the 1 pixel pen fully inside the widget; on the bare edge,
        // half of the line would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    QLabel::paintEvent(event);
}

// --- YourValueLine ---

YourValueLine::YourValueLine(
    qint64 valueCents, qint64 gainCents, qint64 unvaluedCount, double fontSize, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"your-value-line"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *value = collection_views::plainLabel(
        u"Your value "_s + collection_views::usd(valueCents), kit::font(fontSize), kit::kInk55, this);
    value->setObjectName(u"your-value-line-value"_s);
    row->addWidget(value, 0, Qt::AlignVCenter);
    row->addWidget(new GainChip(gainCents, fontSize, this), 0, Qt::AlignVCenter);
    // With a count of zero the label is not created at all, so the row leaves no gap for it. The
    // gain chip, in contrast, is added even for a gain of 0.
    if (unvaluedCount > 0) {
        auto *left = collection_views::plainLabel(
            QString::number(unvaluedCount) + u" not valued yet"_s, kit::font(fontSize - 1), kit::kInk55, this);
        left->setObjectName(u"your-value-line-unvalued"_s);
        row->addWidget(left, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the parts stay together at the left.
    row->addStretch(1);
}

// --- TileCover ---

TileCover::TileCover(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"tile-cover"_s);
    setFixedSize(54, 54);
}

void TileCover::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::transparent);
    // Each card is 27.2 by 38.4. The last one starts at (20, 6) and ends at (47.2, 44.4), inside
    // the 54 pixel square.
    const QSizeF card(34 * 0.8, 48 * 0.8);
    for (int i = 0; i < 3; ++i) {
        const QRectF box(4 + 8.0 * i, 2 + 2.0 * i, card.width(), card.height());
        // The loop draws from back to front, so the third card is the front one and its surface
        // fill covers the lines of those behind it.
        const bool front = i == 2;
        p.setBrush(kit::kSurface);
        p.setPen(QPen(front ? kit::kOk : kit::kThumbOutline, front ? 1.4 : 1.0));
        p.drawRoundedRect(box, 4, 4);
        if (front) {
            QPen pen(kit::kOk, 2);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            const QPointF c = box.center();
            // The check mark is placed around the card's centre (33.6, 25.2): it runs from (28.6,
            // 25.2) down to (32.1, 29.2) and up to (39.6, 20.2).
            p.drawPolyline(
                QPolygonF {QPointF(c.x() - 5, c.y()), QPointF(c.x() - 1.5, c.y() + 4), QPointF(c.x() + 6, c.y() - 5)});
        }
    }
}

// --- CoverFan ---

CoverFan::CoverFan(const QStringList &images, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"cover-fan"_s);
    setFixedSize(54, 54);
    // The list is not shortened here, so the caller should pass at most three pictures. The third
    // spans x 16 to 50 and y 4 to 52, which fits; a fourth would reach x 58 and be clipped.
    _thumbs = static_cast<int>(images.size());
    // Each later thumbnail lies over the ones before it, so the newest card sits at the back.
    for (int i = 0; i < _thumbs; ++i) {
        auto *art = new TdArt(images[i], 34, 48, 104, TdArt::Fit::cover, true, nullptr, nullptr, this);
        art->setObjectName(u"cover-thumb-"_s + QString::number(i));
        art->setGeometry(8 * i, 2 * i, 34, 48);
        art->raise();
    }
}

void CoverFan::paintEvent(QPaintEvent *)
{
    // With pictures, the child widgets do all the drawing; the square and icon below are only for
    // an empty list.
    if (_thumbs > 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::kRaised);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    p.setFont(kit::icons(24));
    p.setPen(kit::kInk42);
    p.drawText(rect(), Qt::AlignCenter, u"collections_bookmark"_s);
}

// --- FitOneLine ---

FitOneLine::FitOneLine(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(kit::font(32, 500, -0.64));
    setText(text);
    // Ignored lets the layout give less width than the text asks for. Otherwise the full-size line
    // would hold its width and never need to shrink.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void FitOneLine::setLine(const QString &text)
{
    setText(text);
    // A new text does not by itself cause a resize, so the fit is redone here for the present
    // width.
    fitTo(width());
}

void FitOneLine::fitTo(double width)
{
    const QString line = text();
    // fitScale gets a function that measures the line at a given scale. Letter spacing shrinks
    // with the size, so at 0.5 the line is measured at 16 px with -0.32 spacing, just as it is
    // then shown.
    _scale = collection_lines::fitScale(width, [&line](double scale) {
        return QFontMetricsF(kit::font(32 * scale, 500, -0.64 * scale)).horizontalAdvance(line);
    });
    const QFont f = kit::font(32 * _scale, 500, -0.64 * _scale);
    // The same size again would only ask the layout to run once more.
    if (f != font())
        setFont(f);
    // The height is reserved for the full 32 px font, so the row does not get lower when the text
    // shrinks.
    setMinimumHeight(QFontMetrics(kit::font(32, 500)).height());
}

void FitOneLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fitTo(event->size().width());
}

OneLineLabel::OneLineLabel(QString text, const QFont &font, const QColor &colour, QWidget *parent)
    : QLabel(parent)
    , _full(std::move(text))
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The whole text stands until the first resize, which cuts it to the real width.
    setText(_full);
}

void OneLineLabel::setFull(const QString &text)
{
    if (text == _full)
        return;
    _full = text;
    // With no width yet, the full text is kept and the next resize cuts it.
    setText(width() > 0 ? QFontMetrics(font()).elidedText(_full, Qt::ElideRight, width()) : _full);
}

void OneLineLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // Cuts from _full and not from the text on show, so letters lost in a narrow layout return
    // when the label widens.
    setText(QFontMetrics(font()).elidedText(_full, Qt::ElideRight, std::max(0, width())));
}

}  // namespace tandrel
