// The streaming settings panel's logic.
#include "app/stream/server/stream_settings.h"

#include <QLocale>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace stream_settings {

// Infinity and NaN give an empty text, and a negative zero comes out as "0" because whole numbers
// pass through an integer.
QString fmt0(double x)
{
    if (!std::isfinite(x))
        return QString();
    // The bound keeps the cast within the range of qint64; larger whole numbers take the decimal
    // path below.
    if (x == std::trunc(x) && std::fabs(x) < 1e15)
        return QString::number(static_cast<qint64>(x));
    // 'f' with the shortest precision gives the fewest digits that read back as the same number.
    return QString::number(x, 'f', QLocale::FloatingPointShortest);
}

QString fmt(double x)
{
    return x == 0.0 ? QString() : fmt0(x);
}

// The C locale is used so that "1.5" reads the same whatever the system's language is, matching
// what fmt writes.
std::optional<double> fieldNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    // Words such as "inf" and "nan" can parse as doubles, so a successful parse is not enough.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

QString dollars(double x)
{
    return u"$"_s + QString::number(x, 'f', 2);
}

QString percentOf(double stream, double price)
{
    const double pct = std::round((stream / price - 1.0) * 100.0 * 10.0) / 10.0;
    if (pct == std::trunc(pct))
        return QString::number(static_cast<qint64>(pct));
    return QString::number(pct, 'f', 1);
}

}  // namespace

QStringList previewLines(const StreamPricing &pricing)
{
    QStringList lines;
    for (const int price : kPreviewPrices) {
        const double stream = pricing.apply(price);
        // The percent is worked out from the stream price already rounded to cents, so it can
        // differ slightly from the curve's own percent.
        lines << dollars(price) + u"  →  "_s + dollars(stream) + u"  (+"_s + percentOf(stream, price) + u"%)"_s;
    }
    return lines;
}

QString exampleLine(const StreamPricing &pricing)
{
    const std::optional<QString> label = pricing.label();
    // The label is tested too because it is dereferenced below.
    if (pricing.mode == MarkupMode::none || pricing.value == 0.0 || !label)
        return u"Prices show at market."_s;
    return u"A $10.00 card shows as "_s + dollars(pricing.apply(10)) + u" ("_s + *label + u")."_s;
}

QString lighterSubtitle(int scanEveryMs)
{
    if (scanEveryMs <= 0)
        return u"Off: the scanner reads every camera frame"_s;
    return u"Reads a frame at most every "_s + QString::number(scanEveryMs)
        + u" ms -- less CPU, a little slower to lock in. The stream picture stays smooth."_s;
}

int sliderStop(double value)
{
    // Clamping first sends 30 to 50 and 130 to 100. Halves then round up, so 75 becomes 7.5 tens
    // and ends at 80.
    const double clamped = std::clamp(value, 50.0, 100.0);
    return static_cast<int>(std::round(clamped / 10.0)) * 10;
}

QString obsSubtitle(const QString &stageAddress, std::optional<QSize> outputSize)
{
    if (!outputSize)
        return stageAddress;
    return stageAddress + u"  ·  set the source to "_s + QString::number(outputSize->width()) + u" × "_s
        + QString::number(outputSize->height());
}

}  // namespace stream_settings

// The field texts are declared before _p and so are initialized first, which is why moving from
// given at the end is fine. A zero amount starts as an empty field, a zero in a curve field as
// "0".
StreamingSettingsState::StreamingSettingsState(StreamPricing given)
    : _amount(stream_settings::fmt(given.value))
    , _lowUsd(stream_settings::fmt0(given.curveLowUsd))
    , _lowPct(stream_settings::fmt0(given.curveLowPercent))
    , _highUsd(stream_settings::fmt0(given.curveHighUsd))
    , _highPct(stream_settings::fmt0(given.curveHighPercent))
    , _p(std::move(given))
{
}

std::optional<StreamPricing> StreamingSettingsState::_curveField(const QString &which, const QString &text)
{
    // The text is stored before any check, so the field keeps what was typed even when the edit is
    // refused.
    if (which == u"lowUsd"_s)
        _lowUsd = text;
    else if (which == u"lowPct"_s)
        _lowPct = text;
    else if (which == u"highUsd"_s)
        _highUsd = text;
    else if (which == u"highPct"_s)
        _highPct = text;
    else
        return std::nullopt;
    const std::optional<double> value = stream_settings::fieldNumber(text);
    // This return leaves an error from an earlier edit standing.
    if (!value || *value < 0)
        return std::nullopt;
    StreamPricing::Changes change;
    if (which == u"lowUsd"_s)
        change.curveLowUsd = *value;
    else if (which == u"lowPct"_s)
        change.curveLowPercent = *value;
    else if (which == u"highUsd"_s)
        change.curveHighUsd = *value;
    else
        change.curveHighPercent = *value;
    // The other end comes from the last valid copy and not from its field text. After a refused
    // low price of 0, a high price of 200 is checked against the former low price.
    const StreamPricing next = _p.copyWith(change);
    if (next.curveLowUsd > 0 && next.curveHighUsd > next.curveLowUsd) {
        _curveError.reset();
        _p = next;
        return next;
    }
    _curveError = stream_settings::kCurveError;
    return std::nullopt;
}

StreamPricing StreamingSettingsState::_amountField(const QString &text)
{
    _amount = text;
    const std::optional<double> value = stream_settings::fieldNumber(text);
    // Unlike a curve edit this one applies in every case, with 0 standing in for an unusable
    // number.
    _p = _p.copyWith({.value = value && *value >= 0 ? *value : 0.0});
    return _p;
}

QString StreamingSettingsState::curveNote() const
{
    return _curveError.value_or(stream_settings::kCurveNote);
}

}  // namespace tandrel
