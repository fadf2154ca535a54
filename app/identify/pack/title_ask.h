// The title ask: when the title plate of a Pokémon frame names a card that none of the code's
// candidates prints, the printings of that title are offered instead, ranked by how well the code as
// read fits each printing's printed number.
#pragma once

#include "app/identify/pack/pack_read_prep.h"
#include "app/model/card/card_result.h"

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class PackCandidateResolver;
class PackNameIndex;

namespace title_ask {

// Plate base of a printed name -> the positions of the index's entries with that base, in entry order.
using PlateEntries = QHash<QString, QList<qsizetype>>;

// The plate-base map of a name index, built once per index object ("plate-base entries"); an empty
// map for no index.
std::shared_ptr<const PlateEntries> plateNameEntries(const std::shared_ptr<const PackNameIndex> &index);
// Entries of name indexes still alive (tests of the cache).
size_t plateEntriesCacheSize();

// The candidate of one row found under a key.
using RowResult = std::function<CardResult(const nlohmann::ordered_json &row, const QString &key)>;

// The ask over the title's printings, or none when the resolver has no name index or the title names
// no printing with readable rows. On an ask it writes the resolver's asks and trace, and appends the
// finish families its folds found.
std::optional<CardResult> titleAsk(PackCandidateResolver &resolver, const QString &titleName, const PackReadPlan &plan,
    std::optional<int> readYear, const RowResult &rowResult, const std::vector<CardResult> &candidates,
    const QString &tracePrefix);

}  // namespace title_ask
}  // namespace tandrel
