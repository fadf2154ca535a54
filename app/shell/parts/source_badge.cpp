/*
 * Draws a one-line label in two colours: an optional lead word in a muted ink, then the source in
 * the badge's own colour. The size hints, the accessible name and the painting all start from
 * shownText(), and measuring and drawing share one font, so the hinted width matches what is
 * painted. When the widget is narrower than its hint, the joined line is shortened first and then
 * split into its two colours.
 */
#include "app/shell/parts/source_badge.h"

#include "app/shell/kit/kit_colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QFont badgeFont()
{
    return kit::font(9, 600, 0.6);
}

}  // namespace

TdSourceBadge::TdSourceBadge(QString source, std::optional<QString> lead, QColor colour, QWidget *parent)
    : QWidget(parent)
    , _source(std::move(source))
    , _lead(std::move(lead))
    , _colour(colour)
{
    setAccessibleName(shownText());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TdSourceBadge::shownText() const
{
    return _lead ? *_lead + u" "_s + _source : _source;
}

QSize TdSourceBadge::sizeHint() const
{
    const QFontMetricsF metrics(badgeFont());
    // Rounding up and adding a spare pixel keeps the text from being elided at its own preferred
    // width: an advance of 52.3 gives 54.
    return {int(std::ceil(metrics.horizontalAdvance(shownText()))) + 1, int(std::ceil(metrics.height()))};
}

QSize TdSourceBadge::minimumSizeHint() const
{
    const QFontMetricsF metrics(badgeFont());
    // The minimum is one ellipsis wide, so a layout may squeeze the badge instead of widening the
    // window.
    return {int(std::ceil(metrics.horizontalAdvance(u"…"_s))) + 1, int(std::ceil(metrics.height()))};
}

void TdSourceBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = badgeFont();
    p.setFont(f);
    const QFontMetricsF metrics(f);
    // One line: what does not fit is cut with an ellipsis, the lead word first in line.
    const QString whole = metrics.elidedText(shownText(), Qt::ElideRight, width());
    const QString leadPart = _lead ? *_lead + u" "_s : QString();
    const QRectF area = rect();
    if (!leadPart.isEmpty()) {
        // The cut may fall inside the lead. With the lead "From" the part is 5 characters long,
        // and a line cut to "Fr…" is shorter, so all of it is drawn in the lead's ink.
        const QString leadShown = whole.left(std::min(whole.size(), leadPart.size()));
        p.setPen(kit::kInk42);
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, leadShown);
        // The source is drawn only if the whole lead and its blank survived. A cut line of exactly
        // the lead's length, such as "Fro…" plus nothing more, fails both tests or ends in the
        // ellipsis already drawn.
        if (whole.size() > leadPart.size() || whole.startsWith(leadPart)) {
            QRectF rest = area;
            rest.setLeft(metrics.horizontalAdvance(leadPart));
            p.setPen(_colour);
            p.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, whole.mid(leadPart.size()));
        }
        return;
    }
    p.setPen(_colour);
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, whole);
}

}  // namespace tandrel
