// The listing spread's views.
#include "app/market/prices/spread_stack.h"

#include "app/binders/ops/binder_prices.h"
#include "app/platform/core/clock.h"

#include <QPainter>
#include <QPointer>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Paints a price spread as High, Listing and Low lines and keeps it in step with the comps cache.
// TdSpreadStackLoader looks up a row, language and finish, then builds a fresh TdSpreadStack or
// shrinks to nothing. TdSpreadAsOf queries the same cache and paints a sentence about the spread's
// age. A lookup may still be running, so both number their asks and drop an answer that a later
// ask has overtaken. Cache resets reach both through listeners, which their destructors remove.
const QColor kListingInk = QColor::fromRgba(0xFFE9E9ED);
const QColor kHighInk = [] {
    QColor c = QColor::fromRgba(0xFF5BD08A);
    c.setAlphaF(0.85f);
    return c;
}();
const QColor kLowInk = [] {
    QColor c = QColor::fromRgba(0xFFEE8378);
    c.setAlphaF(0.85f);
    return c;
}();
// fromRgba takes the opacity from the top byte: 0x8C is 140 of 255, about 55 percent.
const QColor kLabelInk = QColor::fromRgba(0x8CE9E9ED);
const QColor kHotInk = QColor::fromRgba(0xFF5BD08A);
constexpr double kGap = 4;
constexpr double kLineGap = 2;

QFont pixelFont(double px, int weight = QFont::Normal)
{
    QFont font;
    // Qt accepts only pixel sizes above zero, so rounding must not end below 1.
    font.setPixelSize(std::max(1, int(std::lround(px))));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// The hot-listing line: one green line that never wraps, read as its own sentence.
class HotLine final : public QWidget {
public:
    HotLine(const SourceComps &comps, QWidget *parent)
        : QWidget(parent)
        , _text(comps::listingHotLine(comps))
    {
        setObjectName(u"listing-running-hot"_s);
        setAccessibleName(comps::listingHotSemantics(comps));
        _font = pixelFont(11, QFont::DemiBold);
        // The fixed size is measured with the font that paintEvent draws with, rounded up plus one
        // spare pixel, so the single line is not cut off.
        const QFontMetricsF m(_font);
        setFixedSize(int(std::ceil(m.horizontalAdvance(_text))) + 1, int(std::ceil(m.height())));
    }
    const QString &text() const { return _text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(_font);
        p.setPen(kHotInk);
        p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
    }

private:
    QString _text;
    QFont _font;
};

}  // namespace

// --- TdSpreadStack ---

TdSpreadStack::TdSpreadStack(std::optional<SourceComps> comps, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , _alignment(alignment)
{
    setObjectName(u"td-spread-stack"_s);
    _labelFont = pixelFont(10, QFont::DemiBold);
    // This check must come before the three cents are dereferenced. When it fails, the widget
    // stays at zero size and sizeHint and paintEvent return early.
    _drawn = comps::spreadRenderable(comps);
    if (!_drawn) {
        setFixedSize(0, 0);
        return;
    }
    // The order here is the painting order from top to bottom.
    _lines = {
        {u"High"_s, comps::_money(*comps->highCents), pixelFont(12, QFont::DemiBold), kHighInk},
        {u"Listing"_s, comps::_money(*comps->midCents), pixelFont(15, QFont::Light), kListingInk},
        {u"Low"_s, comps::_money(*comps->lowCents), pixelFont(12, QFont::DemiBold), kLowInk},
    };
    setAccessibleName(comps::spreadSemantics(*comps));
    if (comps::listingRunsHot(*comps))
        _hot = new HotLine(*comps, this);
    // sizeHint reads both _lines and _hot, so it can be called only after both are set.
    const QSize size = sizeHint();
    setFixedSize(size);
    if (_hot) {
        const int x = (_alignment & Qt::AlignHCenter) ? (size.width() - _hot->width()) / 2 : 0;
        // sizeHint adds the hot line's height last, so the bottom strip is free for it.
        _hot->move(x, size.height() - _hot->height());
    }
}

QStringList TdSpreadStack::shownLines() const
{
    QStringList lines;
    for (const Line &line : _lines)
        lines << line.label + u' ' + line.amount;
    if (_hot)
        lines << static_cast<HotLine *>(_hot)->text();
    return lines;
}

double TdSpreadStack::_lineWidth(const Line &line) const
{
    return QFontMetricsF(_labelFont).horizontalAdvance(line.label) + kGap
        + QFontMetricsF(line.font).horizontalAdvance(line.amount);
}

QSize TdSpreadStack::sizeHint() const
{
    if (!_drawn)
        return {0, 0};
    double width = 0;
    double height = 0;
    for (const Line &line : _lines) {
        width = std::max(width, _lineWidth(line));
        // paintEvent moves down by this same sum per line; if the two differ, lines run into the
        // hot line or out of the widget.
        height += std::max(QFontMetricsF(line.font).height(), QFontMetricsF(_labelFont).height()) + kLineGap;
    }
    if (_hot) {
        width = std::max(width, double(_hot->width()));
        height += _hot->height();
    }
    return {int(std::ceil(width)) + 1, int(std::ceil(height))};
}

void TdSpreadStack::paintEvent(QPaintEvent *)
{
    if (!_drawn)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF labelMetrics(_labelFont);
    double top = 0;
    for (const Line &line : _lines) {
        const QFontMetricsF amountMetrics(line.font);
        // The taller ascent of the two fonts sets the baseline, so neither text rises above the
        // top of its line.
        const double ascent = std::max(amountMetrics.ascent(), labelMetrics.ascent());
        const double baseline = top + ascent;
        const double lineWidth = _lineWidth(line);
        double x = (_alignment & Qt::AlignHCenter) ? (width() - lineWidth) / 2 : 0;
        // Label and amount share the baseline, whatever their sizes.
        p.setFont(_labelFont);
        p.setPen(kLabelInk);
        p.drawText(QPointF(x, baseline), line.label);
        x += labelMetrics.horizontalAdvance(line.label) + kGap;
        p.setFont(line.font);
        p.setPen(line.colour);
        p.drawText(QPointF(x, baseline), line.amount);
        top += std::max(amountMetrics.height(), labelMetrics.height()) + kLineGap;
    }
}

// --- TdSpreadStackLoader ---

TdSpreadStackLoader::TdSpreadStackLoader(
    QString rowId, QString language, QString finish, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , _rowId(std::move(rowId))
    , _language(std::move(language))
    , _finish(std::move(finish))
    , _alignment(alignment)
{
    setObjectName(u"td-spread-loader"_s);
    setFixedSize(0, 0);
    // The callbacks hold a QPointer, which turns null once the widget is gone, instead of a bare
    // this.
    QPointer<TdSpreadStackLoader> self(this);
    _pricesListener = BinderPrices::addListener([self] {
        if (self)
            self->rebuild();
    });
    // The cache also empties when the scanner page fills or empties the comps slots.
    _resetListener = comps::addResetListener([self] {
        if (self)
            self->rebuild();
    });
    _ask();
}

TdSpreadStackLoader::~TdSpreadStackLoader()
{
    BinderPrices::removeListener(_pricesListener);
    comps::removeResetListener(_resetListener);
}

void TdSpreadStackLoader::setKey(const QString &rowId, const QString &language, const QString &finish)
{
    // An unchanged key keeps the stack on show and leaves a running lookup alone.
    if (rowId == _rowId && language == _language && finish == _finish)
        return;
    _rowId = rowId;
    _language = language;
    _finish = finish;
    _ask();
}

void TdSpreadStackLoader::rebuild()
{
    // Two listeners lead here, so one change may be reported twice. The second report finds the
    // stamp and generation already noted by _ask and does nothing.
    if (BinderPrices::stamp() != _stamp || comps::cacheGeneration() != _generation)
        _ask();
}

void TdSpreadStackLoader::_ask()
{
    // The stamp is noted before the lookup: if prices move meanwhile, the kept stamp is the older
    // one and the next rebuild asks again.
    _stamp = BinderPrices::stamp();
    const comps::CompsLookup lookup = comps::_cachedComps(_rowId, _language, _finish);
    // The lookup's first call may have wired the cache (and so moved nothing); what it holds now is
    // what this ask saw.
    _generation = comps::cacheGeneration();
    // If ask 4 is waiting when setKey starts ask 5, answer 4 finds _ticket at 5 and is dropped.
    const int ticket = ++_ticket;
    ++_asks;
    if (lookup.isDone()) {
        _show(lookup.value());
        return;
    }
    _show(std::nullopt);
    // This must follow _show, which clears _pending.
    _pending = true;
    // Everything the coroutine needs is passed as a parameter, because parameters are copied into
    // its frame, while captures would die with the temporary lambda at the first suspension.
    [](QPointer<TdSpreadStackLoader> self, std::weak_ptr<int> alive, comps::CompsLookup waiting,
        int ticket) -> Detached {
        co_await waiting.settled();
        // The widget may be gone after the wait, so both life checks come before _ticket is read.
        // The weak pointer expires with the members, which are destroyed before the base class
        // clears the QPointer.
        if (!self || alive.expired() || self->_ticket != ticket)
            co_return;
        self->_pending = false;
        // A failed lookup is shown like a missing spread: nothing at zero size.
        self->_show(waiting.ok() ? waiting.value() : std::nullopt);
    }(this, _alive, lookup, ticket);
}

void TdSpreadStackLoader::_show(const std::optional<SourceComps> &comps)
{
    _pending = false;
    // The old stack goes before the new one is made, so there is never more than one; deleting
    // null does nothing.
    delete _stack;
    _stack = nullptr;
    if (!comps::spreadRenderable(comps)) {
        setFixedSize(0, 0);
        updateGeometry();
        return;
    }
    _stack = new TdSpreadStack(comps, _alignment, this);
    _stack->move(8, 0);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    _stack->show();
    // The width includes the 8 pixels left free on the left: a stack 60 wide makes the loader 68.
    setFixedSize(_stack->width() + 8, _stack->height());
    updateGeometry();
}

// --- TdSpreadAsOf ---

TdSpreadAsOf::TdSpreadAsOf(QString rowId, QString language, QString finish, QWidget *parent)
    : QWidget(parent)
    , _rowId(std::move(rowId))
    , _language(std::move(language))
    , _finish(std::move(finish))
{
    setObjectName(u"td-spread-as-of"_s);
    QPointer<TdSpreadAsOf> self(this);
    _resetListener = comps::addResetListener([self] {
        if (self)
            self->rebuild();
    });
    rebuild();
}

TdSpreadAsOf::~TdSpreadAsOf()
{
    comps::removeResetListener(_resetListener);
}

void TdSpreadAsOf::rebuild()
{
    // Unlike the loader, this compares no generation, so each reset leads to a new lookup.
    const comps::CompsLookup lookup = comps::_cachedComps(_rowId, _language, _finish);
    const int ticket = ++_ticket;
    const auto textOf = [](const std::optional<SourceComps> &comps) {
        // The null check comes first because the other two conditions read the value. A spread
        // that isn't drawn gets no sentence about its age either.
        if (!comps || !comps->asOf || !comps::spreadRenderable(comps))
            return QString();
        // The clock is read when the text is made, so after a wait the age counts from the answer,
        // not from the ask.
        const QDateTime now = Clock::current().localNow();
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(*comps->asOf).toLocalTime();
        return u"That spread is "_s + comps::asOfLabel(at, now) + u"."_s;
    };
    if (lookup.isDone()) {
        _setText(textOf(lookup.value()));
        return;
    }
    // The old sentence is cleared while the lookup runs, so it can't stand beside a newer spread.
    _setText({});
    [](QPointer<TdSpreadAsOf> self, std::weak_ptr<int> alive, comps::CompsLookup waiting, int ticket,
        std::function<QString(const std::optional<SourceComps> &)> text) -> Detached {
        co_await waiting.settled();
        // These are the loader's checks: life first, then whether a later rebuild has taken over.
        if (!self || alive.expired() || self->_ticket != ticket)
            co_return;
        self->_setText(waiting.ok() ? text(waiting.value()) : QString());
    }(this, _alive, lookup, ticket, textOf);
}

void TdSpreadAsOf::_setText(QString text)
{
    _text = std::move(text);
    // The size hint depends on the text, so the layout must be told as well as the painter.
    updateGeometry();
    update();
}

QSize TdSpreadAsOf::sizeHint() const
{
    if (_text.isEmpty())
        return {0, 0};
    QFont font;
    // paintEvent sets the same 11 pixels; the two must change together or the measured width no
    // longer fits the text.
    font.setPixelSize(11);
    const QFontMetricsF m(font);
    return {int(std::ceil(m.horizontalAdvance(_text))) + 1, int(std::ceil(m.height()))};
}

void TdSpreadAsOf::paintEvent(QPaintEvent *)
{
    if (_text.isEmpty())
        return;
    QPainter p(this);
    QFont font;
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(kLabelInk);
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
}

}  // namespace tandrel
