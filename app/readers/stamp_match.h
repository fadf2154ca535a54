// Printing stamps: the parsed stamp templates and the verdicts of a stamp match.
#pragma once

#include <QString>

#include <optional>

namespace tandrel {

enum class StampVerdict { yes, no, unsure };
enum class StampCall { yes, no, unsure, pending };

struct StampData {
    QString source;
    // None until the template reader is built: no templates are known.
    static std::optional<StampData> parse(const QString &) { return std::nullopt; }
};

namespace stamp_match {
inline bool stampMatchOn() { return true; }
}  // namespace stamp_match

}  // namespace tandrel
