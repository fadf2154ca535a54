// How the misread sending and picker-stats opt-ins read on the settings rows and where a flag goes.
#pragma once

#include <QString>

#include <optional>

namespace tandrel {

class FlagUpload;
class TelemetryUpload;

namespace flag_labels {

// None when misread sending is off; else the install id, or "anon" while there is none.
std::optional<QString> _uploadsAs(const FlagUpload &upload);
// "Off", or On as "<id>" (the id, or anon).
QString _flagUploadLabel(const FlagUpload &upload);
// "On" or "Off".
QString _telemetryLabel(const TelemetryUpload &telemetry);

}  // namespace flag_labels
}  // namespace tandrel
