// How the misread sending and picker-stats opt-ins read.
#include "app/scan_screen/flags/flag_labels.h"

#include "app/diag/flag_upload.h"
#include "app/diag/telemetry_upload.h"

namespace tandrel::flag_labels {
using namespace Qt::Literals::StringLiterals;

// Turns the two upload settings into the text shown for them. _flagUploadLabel builds on
// _uploadsAs, so the name inside its quotes is the one returned here, with "anon" standing in for
// an empty tester while sending is enabled.
std::optional<QString> _uploadsAs(const FlagUpload &upload)
{
    if (!upload.enabled) {
        return std::nullopt;
    }
    return upload.tester.isEmpty() ? u"anon"_s : upload.tester;
}

QString _flagUploadLabel(const FlagUpload &upload)
{
    const std::optional<QString> as = _uploadsAs(upload);
    return as ? u"On as \""_s + *as + u'"' : u"Off"_s;
}

QString _telemetryLabel(const TelemetryUpload &telemetry)
{
    return telemetry.enabled ? u"On"_s : u"Off"_s;
}

}  // namespace tandrel::flag_labels
