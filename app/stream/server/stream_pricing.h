// The stream price markup with the scanner's stream switches, and its file stream_pricing.json.
#pragma once

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel {

// How stream prices are marked up; stored by its name.
enum class MarkupMode { none, flat, percent, curve };

// "none", "flat", "percent" or "curve".
QString markupModeName(MarkupMode mode);

// What is added to every price the stream shows (the collection keeps the market price), and the
// scanner's stream switches. One immutable value: a change makes a new one with copyWith.
struct StreamPricing {
    MarkupMode mode = MarkupMode::none;
    // Dollars added per card (flat) or percent added (percent); at least 0.
    double value = 0.0;
    bool showMarket = false;
    bool ripButton = false;
    bool breakButton = true;
    bool stageControls = true;
    bool keepCamera = true;
    bool globalHotkeys = false;
    // The curve: the low percent up to the low price, the high percent from the high price, moving with
    // the logarithm of the price between them.
    double curveLowUsd = 1.0;
    double curveLowPercent = 50.0;
    double curveHighUsd = 100.0;
    double curveHighPercent = 10.0;
    // Light scanning: at most one frame read per this many milliseconds; 0, or 50 to 100.
    int scanEveryMs = 0;
    // Kept in the file and carried over by every change; nothing reads it.
    bool paddleFirst = true;

    // The stream price of a raw price in dollars: never below 0, in whole cents (halves away from zero);
    // a result not above 0 is 0.
    double apply(double rawUsd) const;
    // "+$1.50", "+10%", "+50% to +10%"; none without a markup or with a markup of 0.
    std::optional<QString> label() const;

    // The named changes of copyWith; what is left empty is carried over. Values are not checked.
    struct Changes {
        std::optional<MarkupMode> mode {};
        std::optional<double> value {};
        std::optional<bool> showMarket {};
        std::optional<bool> ripButton {};
        std::optional<bool> breakButton {};
        std::optional<bool> stageControls {};
        std::optional<bool> keepCamera {};
        std::optional<bool> globalHotkeys {};
        std::optional<double> curveLowUsd {};
        std::optional<double> curveLowPercent {};
        std::optional<double> curveHighUsd {};
        std::optional<double> curveHighPercent {};
        std::optional<int> scanEveryMs {};
    };
    StreamPricing copyWith(const Changes &changes) const;

    // The file's object: "mode", "value", "showMarket", "ripButton", "breakButton", "stageControls",
    // "keepCamera", "globalHotkeys", "curve" {"lowUsd", "lowPercent", "highUsd", "highPercent"},
    // "scanEveryMs", "paddleFirst", in this order.
    nlohmann::ordered_json toJson() const;
    // Every key judged by itself, an invalid one taking its default; anything but an object gives the
    // defaults. Never fails.
    static StreamPricing fromJson(const nlohmann::ordered_json &value);

    bool operator==(const StreamPricing &other) const = default;

    // The price at which the marked-up curve is highest between its two prices; above it the stream
    // price never drops below the one there.
    double _curvePeakUsd() const;
    double _rawCurve(double x) const;
};

size_t qHash(const StreamPricing &pricing, size_t seed = 0) noexcept;

namespace stage {

// carddata/stream_pricing.json under the data folder.
QString streamPricingFile(const QString &dataDir);
// The saved value; the defaults when the file is missing, unreadable or not JSON (a damaged file is
// logged once and kept aside as ".corrupt").
StreamPricing readStreamPricing(const QString &dataDir);
// Hands the whole file to its writer (carddata made when missing); returns at once, a failure is logged.
void writeStreamPricing(const QString &dataDir, const StreamPricing &pricing);

}  // namespace stage

}  // namespace tandrel
