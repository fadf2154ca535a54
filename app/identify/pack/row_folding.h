// Row folding: the rows of one printed code that are one card (several finishes, or a key family's
// variants) become one candidate; the whole group is kept as a finish family the user can switch later.
#pragma once

#include "app/model/card/card_result.h"

#include <QList>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace tandrel {

class PackClues;

// The resolver's parallel working lists and the families its folds record. `badges` may be shorter than
// the other two (rows of sibling keys carry no badge).
struct ResolverWork {
    std::vector<CardResult> candidates;
    QList<std::optional<QString>> badges;
    std::vector<nlohmann::ordered_json> rows;
    QList<std::vector<CardResult>> finishFamilies;
};

namespace row_folding {

// Folds the slice from `start` to the end; returns the text the resolver appends to its trace (may be
// empty). `badge` is the read's printed rarity, `starred` whether the read showed a star mark.
QString foldFinishRows(const QString &game, ResolverWork &work, qsizetype start, const PackClues *clues,
    const std::optional<QString> &badge = std::nullopt, bool starred = false);
QString foldKeyFamily(const QString &game, ResolverWork &work, qsizetype start, const PackClues *clues,
    const std::optional<QString> &badge, bool starred);
// Removes the slice indexes in `hidden` from the three lists (from the badges only where they reach).
void hideRows(ResolverWork &work, qsizetype start, qsizetype count, const QSet<qsizetype> &hidden);

}  // namespace row_folding
}  // namespace tandrel
