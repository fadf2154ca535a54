// Finish families of pack printings.
#pragma once

#include "app/index/magic_index.h"

#include <QHash>
#include <QString>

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

}  // namespace tandrel::finish_family
