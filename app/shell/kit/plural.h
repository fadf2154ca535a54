// A count followed by its noun, singular only for exactly one.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tandrel::plural {

// count + " " + noun; for any count but 1 the noun becomes `many` when given, else noun + "s".
// `format` writes the count (the only one in use is scan_total::groupThousands).
QString countNoun(qint64 count, const QString &noun, const std::optional<QString> &many = std::nullopt,
    const std::function<QString(qint64)> &format = {});

}  // namespace tandrel::plural
