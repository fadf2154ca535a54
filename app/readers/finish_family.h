// Finish families of pack printings.
#pragma once

#include "app/index/magic_index.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel {

// Finish-family rows of the printings seen lately, by card id.
class FinishFamilyCache final {
public:
    void clear()
    {
        _rows.clear();
        _order.clear();
    }
    void put(const std::vector<CardResult> &rows) { adopt(rows); }
    // Stores the rows under each of their card ids; above 64 ids only the newest 32 are kept.
    void adopt(const std::vector<CardResult> &rows);
    std::optional<std::vector<CardResult>> operator[](const QString &id) const;
    int size() const { return int(_order.size()); }

private:
    QHash<QString, std::vector<CardResult>> _rows;
    std::vector<QString> _order;
};

}  // namespace tandrel

namespace tandrel::finish_family {

// The pack id of a card from its provenance: the text before the first ":" when that ":" is not
// the first character, else "mtg". Never fails.
QString rowGameOf(const QString &matched);

// Whether the variant label carries a finish word of the pack that is not one of its base (plain)
// words. Packs without a finish vocabulary never have a foil label.
bool isFoilLabel(const QString &pack, const QString &label);

// The label's finish words in label order: for "pokemon" every part after the first; for a pack with a
// finish vocabulary the parts among its words; else none.
QStringList finishTokensOf(const QString &pack, const QString &label);
// "yugioh": the label itself; else its non-plain finish words ("Non-foil" when there are none).
QString finishNameOf(const QString &pack, const QString &label);
bool isBaseLabel(const QString &pack, const QString &label);
// The parts of a label that are not finish words ("pokemon": the first part alone).
QStringList residualOf(const QString &pack, const QString &label);
// The product part of a row id: the second field for the product packs, the first two for "pokemon".
QString familyProductOf(const QString &pack, const QString &rowId);
// The order of a finish family over these rows (the base row first), or none.
std::optional<QList<qsizetype>> finishOnlyFamily(const QString &pack, const QStringList &labels,
                                                 const QStringList &rowIds);
// The finish families among a candidate list, as lists of positions (base first).
QList<QList<qsizetype>> finishResidualGroups(const QString &pack, const QStringList &labels,
                                             const QStringList &rowIds,
                                             const std::optional<QStringList> &keys = std::nullopt);
// One finish label per candidate of a pick list.
QStringList familyFinishLabels(const QString &pack, const std::vector<CardResult> &candidates);

}  // namespace tandrel::finish_family
