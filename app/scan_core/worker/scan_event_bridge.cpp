// The stream event of a committed card.
#include "app/scan_core/worker/scan_event_bridge.h"

#include "app/platform/core/clock.h"
#include "app/readers/stamp/finish_family.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scan_event_bridge {

namespace {

std::optional<QString> unlessEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The price text as a number of dollars; "nan" and "inf" read as numbers to the parser but are no price.
std::optional<double> priceValueOf(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "$" and two decimals, halves away from zero, as the screens write money.
QString dollars(double value)
{
    return u"$"_s + QString::number(std::round(value * 100.0) / 100.0, 'f', 2);
}

}  // namespace

ScanEvent scanEventFor(const CardResult &result, const std::optional<QString> &finish)
{
    ScanEvent event;
    event.kind = ScanEventKind::commit;
    event.at = ScanEvent::Time(std::chrono::milliseconds(Clock::current().nowMs()));
    if (!result.id().startsWith(u"pick:"_s))
        event.key = result.id();
    event.name = result.name();
    event.set = unlessEmpty(result.setName());
    event.number = unlessEmpty(result.cn());
    event.priceValue = priceValueOf(result.price());
    if (event.priceValue)
        event.price = dollars(*event.priceValue);
    event.priceIsEstimate = false;
    event.game = finish_family::rowGameOf(result.matched());
    if (finish)
        event.finish = finish;
    else if (!result.finishes().isEmpty())
        event.finish = result.finishes().first();
    event.lang = result.lang();
    event.imageUrl = result.img();
    return event;
}

}  // namespace tandrel::scan_event_bridge
