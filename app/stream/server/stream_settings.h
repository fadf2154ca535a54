// The streaming settings panel's logic without its widgets: the working copy of the stream pricing,
// the texts of its fields, the curve's check and preview, and the lines the panel shows.
#pragma once

#include "app/stream/server/stream_pricing.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

namespace stream_settings {

// The prices the curve preview shows, in dollars.
inline const QList<int> kPreviewPrices {1, 5, 10, 25, 50, 100, 500};

// Empty for 0; no decimals when whole; otherwise the shortest decimal form (never an exponent).
QString fmt(double x);
// `fmt` without the empty text for 0.
QString fmt0(double x);
// The text of a number field as a number; none when it is empty or no number.
std::optional<double> fieldNumber(const QString &text);
// "$50.00  →  $58.01  (+16%)" for each preview price, in order, over `pricing`'s curve.
QStringList previewLines(const StreamPricing &pricing);
// The line under the markup of every mode but the curve.
QString exampleLine(const StreamPricing &pricing);
// The subtitle of "Lighter scanning for older PCs".
QString lighterSubtitle(int scanEveryMs);
// The slider's value rounded to its nearest stop (50 to 100 by tens).
int sliderStop(double value);
// The subtitle of the OBS address row.
QString obsSubtitle(const QString &stageAddress, std::optional<QSize> outputSize);

inline const QString kCurveError = QStringLiteral("The high price must be above the low price.");
inline const QString kCurveNote
    = QStringLiteral("Cheaper cards get the higher percent; between the two prices it eases from one to the other.");

}  // namespace stream_settings

// The panel's working copy and its field texts. The texts are made once from the record the panel was
// given and follow the user's typing; the working copy changes only through a valid edit.
class StreamingSettingsState final {
public:
    explicit StreamingSettingsState(StreamPricing given);

    const StreamPricing &pricing() const { return _p; }
    // Makes `pricing` the working copy (what the panel then hands to the page).
    void _set(const StreamPricing &pricing) { _p = pricing; }

    // One of the curve fields ("lowUsd", "lowPct", "highUsd", "highPct") was edited. Answers the new
    // working copy to apply, none when nothing is applied: a text that is no number or negative changes
    // nothing at all; ends that are not a low price above 0 and a high one above it show the curve error
    // and keep the working copy.
    std::optional<StreamPricing> _curveField(const QString &which, const QString &text);
    // The amount field was edited: its number, or 0 when empty, no number or negative.
    StreamPricing _amountField(const QString &text);

    // The curve error, none while the curve is valid.
    const std::optional<QString> &curveError() const { return _curveError; }
    // The note over the preview: the error while there is one, else the curve's explanation.
    QString curveNote() const;

    QString _amount;
    QString _lowUsd;
    QString _lowPct;
    QString _highUsd;
    QString _highPct;

private:
    StreamPricing _p;
    std::optional<QString> _curveError;
};

}  // namespace tandrel
