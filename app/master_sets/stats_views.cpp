// The Stats tab's drawn pieces: the lazy tally list and its rows, the watermark, the best card's
// thumbnail and the scan strip.
#include "app/master_sets/stats_views.h"

#include "app/search/td_art.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Named, not anonymous: the area's files are compiled together.
namespace stats_views_impl {

constexpr int kRadius = 12;
constexpr int kPad = 16;
// Pictures are 46 px wide but start only 36 px apart, so each overlaps its neighbour by 10 px.
constexpr int kThumbWidth = 46;
constexpr int kThumbStep = 36;

// Outline of a card whose top and bottom pairs of corners can be rounded separately. A radius of 0
// shrinks the curve to a point and leaves a square corner, so one path serves the first, middle
// and last rows.
QPainterPath cardPath(const QRectF &r, bool roundTop, bool roundBottom)
{
    QPainterPath path;
    const double t = roundTop ? kRadius : 0;
    const double b = roundBottom ? kRadius : 0;
    path.moveTo(r.left() + t, r.top());
    path.lineTo(r.right() - t, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + t);
    path.lineTo(r.right(), r.bottom() - b);
    path.quadTo(r.right(), r.bottom(), r.right() - b, r.bottom());
    path.lineTo(r.left() + b, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - b);
    path.lineTo(r.left(), r.top() + t);
    path.quadTo(r.left(), r.top(), r.left() + t, r.top());
    path.closeSubpath();
    return path;
}

// An empty view: what stands in a watermark picture's place while it loads or when it cannot be had.
QWidget *nothing()
{
    return new QWidget;
}

// The wash over a watermark's pictures and the fade at its left edge.
class Wash final : public QWidget {
public:
    explicit Wash(QWidget *parent)
        : QWidget(parent)
    {
        // Clicks pass through to what lies below, as the wash covers its whole parent.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), kit::alpha(kit::kSurface, 86));
        QLinearGradient fade(0, 0, 40, 0);
        fade.setColorAt(0, kit::kSurface);
        fade.setColorAt(1, Qt::transparent);
        // The fade goes from the solid surface colour at x = 0 to nothing at x = 40, so the strip
        // of pictures has no hard left edge against the row. A narrower strip gets only the part
        // that fits.
        p.fillRect(QRect(0, 0, std::min(40, width()), height()), fade);
    }
};

// A tally row's texts over its watermark: the title (one line, cut with an ellipsis), the subtitle under
// it and the money at the right.
class RowText final : public QWidget {
public:
    RowText(const StatsRow &row, bool bright, QWidget *parent)
        : QWidget(parent)
        , _row(row)
        , _bright(bright)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont titleFont = kit::rowTitle();
        const QFont subFont = kit::caption();
        const QFont moneyFont = kit::font(14, 500);
        const QFontMetrics tm(titleFont);
        const QFontMetrics sm(subFont);
        const QFontMetrics mm(moneyFont);
        const int moneyWidth = _row.money.isEmpty() ? 0 : mm.horizontalAdvance(_row.money);
        // What is left for the texts after both margins and, if there is money, its width and a 12
        // px gap. In a 900 px row with 60 px of money that is 900 - 32 - 72 = 796. In a very
        // narrow row it stops at 0 instead of going negative.
        const int textWidth = std::max(0, width() - 2 * kPad - (moneyWidth ? moneyWidth + 12 : 0));
        // Title, 2 px and subtitle are centred as one block, so the texts stay in the middle
        // whatever the row height or font size.
        const int block = tm.height() + 2 + sm.height();
        const int top = (height() - block) / 2;
        p.setFont(titleFont);
        p.setPen(kit::kInk);
        p.drawText(QRect(kPad, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            tm.elidedText(_row.title, Qt::ElideRight, textWidth));
        p.setFont(subFont);
        p.setPen(_bright ? kit::alpha(kit::kInk, 80) : kit::kInk55);
        p.drawText(QRect(kPad, top + tm.height() + 2, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            sm.elidedText(_row.subtitle, Qt::ElideRight, textWidth));
        if (moneyWidth) {
            p.setFont(moneyFont);
            p.setPen(kit::kInk);
            // The money is not shortened: its full width was set aside above, and the title and
            // subtitle give way to it.
            p.drawText(QRect(width() - kPad - moneyWidth, 0, moneyWidth, height()), Qt::AlignRight | Qt::AlignVCenter,
                _row.money);
        }
    }

private:
    // A reference into the list's own rows, not a copy. The rows must therefore stay where they
    // are for as long as a view may be painted.
    const StatsRow &_row;
    bool _bright;
};

// One made tally row: its watermark, its texts and the rule under it.
class RowView final : public QWidget {
public:
    RowView(const StatsRow &row, int artPx, QWidget *parent)
        : QWidget(parent)
        , _row(row)
    {
        // A watermark is made only if there is a picture, since place() counts on at least one.
        // The order of making is the order of stacking: pictures at the bottom, texts over them,
        // the rule on top.
        if (!StatsWatermark::pictures(row.tops).empty())
            _mark = new StatsWatermark(row.tops, artPx, this);
        _text = new RowText(row, _mark != nullptr, this);
        if (!row.last)
            _rule = new TdRule(kit::kHairline, this);
    }
    StatsWatermark *mark() const { return _mark; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (_mark)
            _mark->place(width(), height());
        _text->setGeometry(rect());
        if (_rule)
            _rule->setGeometry(0, height() - 1, width(), 1);
        // The rounded background is painted by the list, which does not clip its children, so the
        // first and last rows cut their own corners. Rows in between need no mask; a list of one
        // row is both first and last and is cut at all four.
        if (_row.first || _row.last)
            setMask(QRegion(cardPath(QRectF(rect()), _row.first, _row.last).toFillPolygon().toPolygon()));
    }

private:
    const StatsRow &_row;
    StatsWatermark *_mark = nullptr;
    RowText *_text = nullptr;
    TdRule *_rule = nullptr;
};

}  // namespace stats_views_impl

// ---------------------------------------------------------------- tally list

StatsTallyList::StatsTallyList(std::vector<StatsRow> rows, int extent, int artPx, QWidget *parent)
    : QWidget(parent)
    , _rows(std::move(rows))
    , _views(_rows.size())
    , _extent(extent)
    , _artPx(artPx)
{
    // The full height is set before any row is made, so the scroll range is right from the start
    // and does not grow while scrolling.
    setFixedHeight(int(_rows.size()) * _extent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize StatsTallyList::sizeHint() const
{
    return {320, int(_rows.size()) * _extent};
}

// Makes the rows that touch the given rectangle, which is in the list's own coordinates. With rows
// of 60 px, a view from y = 130 to 310 gives rows 130 / 60 = 2 to 310 / 60 = 5. Rows made once are
// kept and skipped the next time, so it can be called at each scroll. The extent must be above
// zero.
void StatsTallyList::fill(const QRect &shown)
{
    if (_rows.empty() || !shown.intersects(rect()))
        return;
    // The view may begin above the list or end below it; clamping keeps both ends on real rows.
    const int from = std::clamp(shown.top() / _extent, 0, int(_rows.size()) - 1);
    const int to = std::clamp(shown.bottom() / _extent, 0, int(_rows.size()) - 1);
    for (int i = from; i <= to; ++i) {
        if (_views[size_t(i)])
            continue;
        auto *view = new stats_views_impl::RowView(_rows[size_t(i)], _artPx, this);
        view->setObjectName(u"stats-row"_s);
        view->setGeometry(0, i * _extent, width(), _extent);
        // A child added to a parent that is already on screen stays hidden until it is shown.
        view->show();
        _views[size_t(i)] = view;
    }
}

int StatsTallyList::builtRows() const
{
    return int(std::count_if(_views.begin(), _views.end(), [](const QPointer<QWidget> &v) { return !v.isNull(); }));
}

QWidget *StatsTallyList::rowView(int index) const
{
    // Null has two meanings here: the index is out of range, or the row has not come into view
    // yet.
    return index >= 0 && size_t(index) < _views.size() ? _views[size_t(index)].data() : nullptr;
}

void StatsTallyList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted for the whole list and not per row, so places whose rows are not made yet already
    // look like part of the card.
    p.fillPath(stats_views_impl::cardPath(QRectF(rect()), true, true), kit::kSurface);
}

void StatsTallyList::resizeEvent(QResizeEvent *)
{
    // Only the rows already made need the new width; the others take it when fill() makes them.
    for (size_t i = 0; i < _views.size(); ++i) {
        if (_views[i])
            _views[i]->setGeometry(0, int(i) * _extent, width(), _extent);
    }
}

// ---------------------------------------------------------------- watermark

StatsWatermark::StatsWatermark(const collection_stats::TopList &tops, int artPx, QWidget *parent)
    : QWidget(parent)
    , _urls(pictures(tops))
    , _artPx(artPx)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::vector<QString> StatsWatermark::pictures(const collection_stats::TopList &tops)
{
    std::vector<QString> urls;
    for (const collection_stats::TopCard &top : tops) {
        // The reference keeps the temporary optional alive to the end of the loop body. A place
        // without an entry and a card without a picture are both left out, and the order of the
        // rest is kept.
        const std::optional<QString> &img = top.entry ? top.entry->card().img() : std::nullopt;
        if (img && !img->isEmpty())
            urls.push_back(*img);
    }
    return urls;
}

int StatsWatermark::shownCount(qsizetype pictures, int rowWidth)
{
    // Four pictures from 320 px of row width and three below it, but no more than there are.
    return int(std::min<qsizetype>(pictures, rowWidth >= 320 ? 4 : 3));
}

void StatsWatermark::place(int rowWidth, int rowHeight)
{
    const int k = shownCount(qsizetype(_urls.size()), rowWidth);
    // The first picture takes its full width and each further one adds a step: four give 3 x 36 +
    // 46 = 154 px, one gives 46. The strip is then set against the right edge of the row.
    const int strip = (k - 1) * stats_views_impl::kThumbStep + stats_views_impl::kThumbWidth;
    setGeometry(rowWidth - strip, 0, strip, rowHeight);
    // Each picture gets its size when it is made, so a new count or row height means making them
    // again. If only the row width changes, the strip just moves and the loaded pictures stay.
    if (k != _shown || (!_arts.empty() && _arts.front() && _arts.front()->height() != rowHeight)) {
        for (const QPointer<TdArt> &art : _arts)
            delete art.data();
        _arts.clear();
        // The wash is made again too: a new one, added after the pictures, lies over them, while
        // the old one would end up underneath.
        delete _wash.data();
        // From the last to the first: the dearest is made last and lies on top.
        for (int i = k - 1; i >= 0; --i) {
            auto *art = new TdArt(_urls[size_t(i)], stats_views_impl::kThumbWidth, rowHeight, _artPx, TdArt::Fit::cover,
                true, stats_views_impl::nothing(), stats_views_impl::nothing(), this);
            art->setObjectName(u"stats-watermark-art"_s);
            // Picture 0 stands furthest right: with four in a 154 px strip it starts at 154 - 46 =
            // 108, and picture 3 at 154 - 108 - 46 = 0.
            art->setGeometry(strip - i * stats_views_impl::kThumbStep - stats_views_impl::kThumbWidth, 0,
                stats_views_impl::kThumbWidth, rowHeight);
            art->show();
            _arts.push_back(art);
        }
        _wash = new stats_views_impl::Wash(this);
        _wash->show();
        _shown = k;
    }
    _wash->setGeometry(rect());
}

// ---------------------------------------------------------------- best card's thumbnail

StatsBestThumb::StatsBestThumb(
    std::optional<QString> imageUrl, const QString &setCode, const QString &number, int decodePx, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"stats-best-thumb"_s);
    setFixedSize(52, 73);
    // One pixel is left free on each side for the outline drawn in paintEvent, which leaves 50 x
    // 71 for the picture.
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    if (imageUrl && !imageUrl->isEmpty()) {
        // The fallback is made twice because a widget can stand in only one place, and the picture
        // takes two of them.
        _art = new TdArt(*imageUrl, inside.width(), inside.height(), decodePx, TdArt::Fit::cover, true,
            _fallback(setCode, number), _fallback(setCode, number), this);
        _art->setGeometry(inside);
    } else {
        QWidget *fallback = _fallback(setCode, number);
        fallback->setParent(this);
        fallback->setGeometry(inside);
    }
}

// Builds the text shown in place of a picture, such as "NEO" over "#12"; an empty number leaves
// the code alone. The equal stretches above and below keep the lines centred. The box has no
// parent yet, so the caller has to give it one.
QWidget *StatsBestThumb::_fallback(const QString &setCode, const QString &number)
{
    auto *box = new QWidget;
    box->setObjectName(u"stats-best-thumb-code"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(1);
    column->addStretch(1);
    QStringList lines {setCode.toUpper()};
    if (!number.isEmpty())
        lines << u"#"_s + number;
    for (const QString &line : lines) {
        QLabel *label = kit::textLabel(line, kit::mono(8), kit::kThumbInk);
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addStretch(1);
    return box;
}

void StatsBestThumb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel, so that the 1 px pen falls on whole pixels and stays sharp with
    // antialiasing on.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(kit::kThumbOutline, 1));
    p.setBrush(kit::kRaised);
    p.drawRoundedRect(r, 4, 4);
}

// ---------------------------------------------------------------- scan strip

StatsScanStrip::StatsScanStrip(std::vector<stats_screen::ScanBar> bars, QWidget *parent)
    : QWidget(parent)
    , _bars(std::move(bars))
{
    setObjectName(u"stats-scan-strip"_s);
    // The bars' heights are in pixels and come ready made, so the strip's height has to match that
    // of the tallest one.
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatsScanStrip::paintEvent(QPaintEvent *)
{
    // Without bars the division below would be by zero.
    if (_bars.empty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double n = double(_bars.size());
    // The width left after the 2 px gaps is shared out: 30 bars in 358 px get (358 - 58) / 30 = 10
    // each. A bar does not go below 1 px, so 30 bars in less than 88 px run past the right edge
    // and are cut there.
    const double barWidth = std::max(1.0, (width() - 2.0 * (n - 1)) / n);
    for (size_t i = 0; i < _bars.size(); ++i) {
        const stats_screen::ScanBar &bar = _bars[i];
        // Bars stand on the bottom edge, so the top is found from the height.
        const QRectF r(double(i) * (barWidth + 2), height() - bar.height, barWidth, bar.height);
        QColor colour = bar.scanned ? kit::kAccent : kit::kHairline;
        if (bar.scanned)
            colour.setAlphaF(float(bar.opacity));
        p.fillRect(r, colour);
    }
}

}  // namespace tandrel
