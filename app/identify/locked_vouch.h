// Whether the fields the card profile locked over several frames (its title and year) agree with a
// candidate about to be committed, say nothing about it, or disagree.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tandrel {

enum class LockedVouch { agrees, disagrees, silent };

// A candidate as the vouch sees it.
struct VouchCandidate {
    QString name;
    std::optional<int> setYear;
    QString setName;
};

namespace locked_vouch {

// Agrees as soon as one candidate agrees; silent without candidates or when one is silent;
// disagrees when all disagree. The per-candidate check is not in this build, so every answer is
// silent and nothing commits on the locked fields alone.
inline LockedVouch lockedFieldsVouchAny(const std::vector<VouchCandidate> &, const std::optional<QString> &,
                                        const std::optional<QString> &, std::optional<int>, double)
{
    return LockedVouch::silent;
}

}  // namespace locked_vouch

}  // namespace tandrel
