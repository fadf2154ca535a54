// The finish proof memory; it proves nothing until its reads are built.
#include "app/readers/foil_proof.h"

#include <QStringList>

namespace tandrel {

void FoilProofMemory::observe(const QString &, qint64) {}

// Puts both fields back to their initial values in the class, so a reset object reads like a new
// one.
void FoilProofMemory::reset()
{
    _lastFrames = 0;
    _lastAscii = false;
}

// The empty result means the finish is undecided, not that it is nonfoil. The releaseYear callback
// is not called here, so an empty function does no harm.
std::optional<QString> FoilProofMemory::finishFor(const QStringList &, qint64, const QString &,
                                                  const std::function<std::optional<int>(const QString &)> &)
{
    return std::nullopt;
}

std::optional<int> FoilProofMemory::familyRowFor(const QStringList &, qint64, const QString &,
                                                 const std::function<std::optional<int>(const QString &)> &)
{
    return std::nullopt;
}

std::optional<bool> FoilProofMemory::printedFoil(qint64, const QString &,
                                                 const std::function<std::optional<int>(const QString &)> &)
{
    return std::nullopt;
}

}  // namespace tandrel
