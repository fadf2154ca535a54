// Beside the verification lanes: Yu-Gi-Oh printings of one card that differ only in rarity, with
// their picker order and help texts, and the vouch of the fields a card profile locked.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// One candidate for the locked-field vouch.
struct VouchCandidate {
    QString name;
    std::optional<int> setYear;
    QString setName;
};

enum class LockedVouch { agrees, disagrees, silent };

// "LockedVouch." and the value's name.
QString toString(LockedVouch vouch);

namespace locked_vouch {

// The picker order of Yu-Gi-Oh candidates that are one card in distinct rarities; none otherwise.
std::optional<QList<qsizetype>> rarityFamily(const QString &game, const QStringList &labels, const QStringList &rowIds,
    const QList<std::optional<qint64>> &cents);

// The rank of a rarity label in picker order; 900 for a label the table lacks.
int ygoRarityRank(const QString &label);
QString ygoRarityHelp(const QString &label);

LockedVouch lockedFieldsVouch(const QString &name, const QString &setName, std::optional<int> setYear,
    const std::optional<QString> &lockedTitle, const std::optional<QString> &lockedYear,
    std::optional<int> earliestYear, double slack);

LockedVouch lockedFieldsVouchAny(const QList<VouchCandidate> &candidates, const std::optional<QString> &lockedTitle,
    const std::optional<QString> &lockedYear, std::optional<int> earliestYear, double slack);

}  // namespace locked_vouch
}  // namespace tandrel
