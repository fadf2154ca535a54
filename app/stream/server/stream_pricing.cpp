// The stream price markup: the curve, the label and the file.
#include "app/stream/server/stream_pricing.h"

#include "app/stream/server/stream_files.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// fromJson looks names up in this list, so a mode missing here would be written to the file but
// read back as none.
constexpr MarkupMode kModes[] = {MarkupMode::none, MarkupMode::flat, MarkupMode::percent, MarkupMode::curve};

// A percent with no decimals when it is whole, else two.
QString percentText(double percent)
{
    // 15.0 gives "15", 12.5 gives "12.50".
    const bool whole = std::floor(percent) == percent;
    return QString::number(percent, 'f', whole ? 0 : 2);
}

}  // namespace

// These names are what the settings file holds; changing one makes files already written read back
// as none.
QString markupModeName(MarkupMode mode)
{
    switch (mode) {
    case MarkupMode::flat:
        return u"flat"_s;
    case MarkupMode::percent:
        return u"percent"_s;
    case MarkupMode::curve:
        return u"curve"_s;
    case MarkupMode::none:
        break;
    }
    return u"none"_s;
}

// The price with the curve's percent added, before any correction for dips. Between the two ends
// the percent moves evenly with the logarithm of the price: with 10% at $1 and 30% at $100, $10
// lies halfway, gets 20% and becomes $12.
double StreamPricing::_rawCurve(double x) const
{
    const double low = curveLowUsd;
    const double high = curveHighUsd;
    double c = 0.0;
    // Tested first, so that neither a price of zero or less nor ends that coincide or are swapped
    // reach the logarithms; such ends give the low percent throughout.
    if (x <= low || high <= low)
        c = curveLowPercent;
    else if (x >= high)
        c = curveHighPercent;
    else
        c = curveLowPercent + (curveHighPercent - curveLowPercent) * std::log(x / low) / std::log(high / low);
    return x * (1.0 + c / 100.0);
}

// Finds the price between the two ends where _rawCurve is highest. When the percent falls quickly,
// a dearer card could otherwise come out cheaper; apply uses this point to prevent that.
double StreamPricing::_curvePeakUsd() const
{
    const double low = curveLowUsd;
    const double high = curveHighUsd;
    if (!(high > low))
        return low;
    const double a = curveLowPercent / 100.0;
    const double b = curveHighPercent / 100.0;
    // A percent that does not fall cannot make the price dip. This also keeps equal percents away
    // from the division by b - a below.
    if (b >= a)
        return high;
    const double span = std::log(high / low);
    const double d = (b - a) / span;
    // The slope at the low end is already zero or negative, so the highest point is the low end
    // itself.
    if (!(1.0 + a + d > 0.0))
        return low;
    // The slope has not turned negative even at the high end, so the price rises all the way.
    if (1.0 + b + d >= 0.0)
        return high;
    // Where the slope of the marked-up price over the logarithm of the price is zero.
    return low * std::exp(((-1.0 - d - a) / (b - a)) * span);
}

// The result is in whole cents and never negative: 9.99 with 15 percent is 11.4885 and gives
// 11.49.
double StreamPricing::apply(double rawUsd) const
{
    double out = rawUsd;
    switch (mode) {
    case MarkupMode::none:
        break;
    case MarkupMode::flat:
        out = rawUsd + value;
        break;
    case MarkupMode::percent:
        out = rawUsd * (1.0 + value / 100.0);
        break;
    case MarkupMode::curve:
        // Past the peak the price is held at the peak's until the curve overtakes it. With 100% at
        // $1 and 0% at $2 the peak is near $1.47, worth about $2.12; a $2 card, $2.00 by the curve
        // alone, gets $2.12, and a $3 card gets $3.00.
        out = std::max(_rawCurve(rawUsd), _rawCurve(std::min(rawUsd, _curvePeakUsd())));
        break;
    }
    // Written as a negation so that a result that is not a number gives 0 as well.
    if (!(out > 0.0))
        return 0.0;
    return std::round(out * 100.0) / 100.0;
}

// None when the markup changes nothing, be it by mode or by a zero amount.
std::optional<QString> StreamPricing::label() const
{
    switch (mode) {
    case MarkupMode::none:
        return std::nullopt;
    case MarkupMode::flat:
        if (value == 0.0)
            return std::nullopt;
        return u"+$"_s + QString::number(value, 'f', 2);
    case MarkupMode::percent:
        if (value == 0.0)
            return std::nullopt;
        return u"+"_s + percentText(value) + u"%"_s;
    case MarkupMode::curve:
        // Both ends must be zero for there to be no label; 0 and 10 still give "+0% to +10%".
        if (curveLowPercent == 0.0 && curveHighPercent == 0.0)
            return std::nullopt;
        return u"+"_s + percentText(curveLowPercent) + u"% to +"_s + percentText(curveHighPercent) + u"%"_s;
    }
    return std::nullopt;
}

// Starts from a full copy, so a field not assigned below carries over. An empty optional keeps the
// present value, while a set one wins even when it holds 0 or false.
StreamPricing StreamPricing::copyWith(const Changes &c) const
{
    StreamPricing out = *this;
    out.mode = c.mode.value_or(mode);
    out.value = c.value.value_or(value);
    out.showMarket = c.showMarket.value_or(showMarket);
    out.ripButton = c.ripButton.value_or(ripButton);
    out.breakButton = c.breakButton.value_or(breakButton);
    out.stageControls = c.stageControls.value_or(stageControls);
    out.keepCamera = c.keepCamera.value_or(keepCamera);
    out.globalHotkeys = c.globalHotkeys.value_or(globalHotkeys);
    out.curveLowUsd = c.curveLowUsd.value_or(curveLowUsd);
    out.curveLowPercent = c.curveLowPercent.value_or(curveLowPercent);
    out.curveHighUsd = c.curveHighUsd.value_or(curveHighUsd);
    out.curveHighPercent = c.curveHighPercent.value_or(curveHighPercent);
    out.scanEveryMs = c.scanEveryMs.value_or(scanEveryMs);
    return out;
}

// The keys must match those fromJson looks up, with the four curve numbers in an object of their
// own. The keys are written in the order they are added.
nlohmann::ordered_json StreamPricing::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["mode"] = markupModeName(mode).toStdString();
    out["value"] = value;
    out["showMarket"] = showMarket;
    out["ripButton"] = ripButton;
    out["breakButton"] = breakButton;
    out["stageControls"] = stageControls;
    out["keepCamera"] = keepCamera;
    out["globalHotkeys"] = globalHotkeys;
    nlohmann::ordered_json curve = nlohmann::ordered_json::object();
    curve["lowUsd"] = curveLowUsd;
    curve["lowPercent"] = curveLowPercent;
    curve["highUsd"] = curveHighUsd;
    curve["highPercent"] = curveHighPercent;
    out["curve"] = std::move(curve);
    out["scanEveryMs"] = scanEveryMs;
    out["paddleFirst"] = paddleFirst;
    return out;
}

// Judges each setting by itself, so one bad value costs only that setting. Something other than an
// object gives the plain defaults, without the switch rules below.
StreamPricing StreamPricing::fromJson(const nlohmann::ordered_json &j)
{
    StreamPricing out;
    if (!j.is_object())
        return out;
    const auto member = [&j](const char *key) -> const nlohmann::ordered_json * {
        const auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    };
    // On only for the boolean true; off only for the boolean false.
    const auto onlyTrue = [&member](const char *key) {
        const auto *v = member(key);
        return v && v->is_boolean() && v->get<bool>();
    };
    const auto unlessFalse = [&member](const char *key) {
        const auto *v = member(key);
        return !(v && v->is_boolean() && !v->get<bool>());
    };

    // Set before the lookup, so a missing, unknown or non-text mode means none whatever the member
    // starts with.
    out.mode = MarkupMode::none;
    if (const auto *v = member("mode"); v && v->is_string()) {
        const QString name = QString::fromStdString(v->get<std::string>());
        for (const MarkupMode mode : kModes) {
            if (markupModeName(mode) == name)
                out.mode = mode;
        }
    }
    // A negative or unusable amount leaves the default in place; zero is allowed.
    if (const auto *v = member("value"); v && stream_json::finite(*v) && v->get<double>() >= 0.0)
        out.value = v->get<double>();
    // The switches are assigned in every case, so an absent key gives false for these three and
    // true for the four after them; the members' own defaults play no part.
    out.showMarket = onlyTrue("showMarket");
    out.ripButton = onlyTrue("ripButton");
    out.globalHotkeys = onlyTrue("globalHotkeys");
    out.breakButton = unlessFalse("breakButton");
    out.stageControls = unlessFalse("stageControls");
    out.keepCamera = unlessFalse("keepCamera");
    out.paddleFirst = unlessFalse("paddleFirst");

    // The four curve numbers only together.
    if (const auto *curve = member("curve"); curve && curve->is_object()) {
        const auto number = [curve](const char *key) -> std::optional<double> {
            const auto it = curve->find(key);
            if (it == curve->end() || !stream_json::finite(*it))
                return std::nullopt;
            return it->get<double>();
        };
        const auto lowUsd = number("lowUsd");
        const auto lowPercent = number("lowPercent");
        const auto highUsd = number("highUsd");
        const auto highPercent = number("highPercent");
        // One missing or refused number leaves all four defaults, so a low end from the file never
        // meets a default high end. The low price must be above zero and below the high one, as
        // _rawCurve divides by it and by the logarithm of their ratio.
        if (lowUsd && highUsd && lowPercent && highPercent && *lowUsd > 0.0 && *highUsd > 0.0 && *lowPercent >= 0.0
            && *highPercent >= 0.0 && *lowUsd < *highUsd) {
            out.curveLowUsd = *lowUsd;
            out.curveLowPercent = *lowPercent;
            out.curveHighUsd = *highUsd;
            out.curveHighPercent = *highPercent;
        }
    }
    // Only a JSON integer: 60.5, and any number written with a fraction, is not one.
    if (const std::optional<int> n = stream_json::integer(member("scanEveryMs")); n && *n >= 50 && *n <= 100)
        out.scanEveryMs = *n;
    return out;
}

// Covers the same fields as toJson. Objects that compare equal must hash alike, so a field the
// comparison ignores must not be added here.
size_t qHash(const StreamPricing &p, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<int>(p.mode), p.value, p.showMarket, p.ripButton, p.breakButton,
        p.stageControls, p.keepCamera, p.globalHotkeys, p.curveLowUsd, p.curveLowPercent, p.curveHighUsd,
        p.curveHighPercent, p.scanEveryMs, p.paddleFirst);
}

namespace stage {

QString streamPricingFile(const QString &dataDir)
{
    return stream_files::carddataFile(dataDir, u"stream_pricing.json"_s);
}

// The check asks only for an object: a list or a bare number is kept aside as unreadable, while an
// object with odd members is accepted and sorted out by fromJson.
StreamPricing readStreamPricing(const QString &dataDir)
{
    const auto value = stream_files::readJson(streamPricingFile(dataDir), u"the defaults are used"_s,
        [](const nlohmann::ordered_json &j) { return j.is_object(); });
    return value ? StreamPricing::fromJson(*value) : StreamPricing {};
}

void writeStreamPricing(const QString &dataDir, const StreamPricing &pricing)
{
    // The encoder holds its own copy of the settings, because it runs later on the file worker,
    // when the caller's may have changed.
    StreamFileWriter::of(streamPricingFile(dataDir)).save([pricing] {
        return QByteArray::fromStdString(pricing.toJson().dump());
    });
}

}  // namespace stage

}  // namespace tandrel
