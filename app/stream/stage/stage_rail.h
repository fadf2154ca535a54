// The stage rail's choices without its widgets: which preset "next" applies, which preset a digit
// key applies, whether a rename clashes with another preset, and the key cap a row shows.
#pragma once

#include "app/stream/stage/stage_layout.h"

#include <QString>

#include <optional>

namespace tandrel::stage_rail {

// The preset after the one whose name equals the active name exactly, wrapping to the first; the first
// when no preset is active or none matches; none without presets. With one preset, that preset.
std::optional<QString> nextPresetName(const StagePresets &presets);

// The name of the preset at `position` (0 for the first), or none when the list is shorter.
std::optional<QString> presetAt(const StagePresets &presets, int position);

// Renaming `from` to `to` (cleaned): the stored name of another preset that already has the name `to`
// ignoring case, or none when the rename may go (its own name in another case is allowed).
std::optional<QString> renameClash(const StagePresets &presets, const QString &from, const QString &to);

// The digit a row's key cap shows (1 to 9 for the first nine rows), none from the tenth on.
std::optional<int> keyCapDigit(int row);

}  // namespace tandrel::stage_rail
