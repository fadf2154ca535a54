// The stage rail's choices.
#include "app/stream/stage/stage_rail.h"

namespace tandrel::stage_rail {

// Answers the rail's questions from the preset list alone and changes nothing in it; none stands
// for no answer. Positions and rows count from 0, while key caps count from 1. Names must match
// exactly when stepping to the next preset, but a rename ignores case.
std::optional<QString> nextPresetName(const StagePresets &presets)
{
    const qsizetype count = presets.presets.size();
    if (count == 0)
        return std::nullopt;
    qsizetype at = -1;
    if (presets.active) {
        for (qsizetype i = 0; i < count; ++i) {
            if (presets.presets[i].name == *presets.active) {
                at = i;
                break;
            }
        }
    }
    // Without a match `at` is still -1, so the sum gives index 0; with three presets the last one
    // gives (2 + 1) % 3 = 0.
    return presets.presets[(at + 1) % count].name;
}

std::optional<QString> presetAt(const StagePresets &presets, int position)
{
    if (position < 0 || position >= presets.presets.size())
        return std::nullopt;
    return presets.presets[position].name;
}

std::optional<QString> renameClash(const StagePresets &presets, const QString &from, const QString &to)
{
    for (const StagePreset &preset : presets.presets) {
        if (preset.name.compare(to, Qt::CaseInsensitive) == 0 && preset.name.compare(from, Qt::CaseInsensitive) != 0)
            return preset.name;
    }
    return std::nullopt;
}

std::optional<int> keyCapDigit(int row)
{
    if (row < 0 || row >= 9)
        return std::nullopt;
    return row + 1;
}

}  // namespace tandrel::stage_rail
