// The card on top of the session pile and the rescan questions it refuses.
#include "app/scan_core/worker/top_card.h"

#include "app/identify/narrow/narrow_art.h"
#include "app/index/numberless_sets.h"
#include "app/readers/vision/variant_vision.h"

#include <algorithm>

namespace tandrel {

std::optional<TopCard> TopCard::of(const QList<ScanEntry> &newestFirst)
{
    if (newestFirst.isEmpty())
        return std::nullopt;
    const ScanEntry &entry = newestFirst.first();
    TopCard top {entry.result.id(), entry.result.lang(), {}};
    top.finishIds.reserve(entry.finishRows.size());
    for (const CardResult &row : entry.finishRows)
        top.finishIds.append(row.id());
    return top;
}

bool TopCard::rescans(const CardResult &result) const
{
    return result.lang() == lang && (result.id() == id || finishIds.contains(result.id()));
}

bool TopCard::rescansAny(const std::vector<CardResult> &results) const
{
    return std::any_of(results.begin(), results.end(), [this](const CardResult &r) { return rescans(r); });
}

bool pickRescanRefusesTop(const QString &pickId, const std::optional<TopCard> &top, const std::vector<CardResult> &rows,
    const std::optional<QString> &answer)
{
    if (rows.empty())
        return false;
    QStringList names;
    names.reserve(qsizetype(rows.size()));
    for (const CardResult &row : rows)
        names.append(row.name());
    // A list of different cards may hold a new card that only looks like the top one.
    if (variant_vision::pickRescanMayMask(pickId, names))
        return false;
    // The art is the question: the same card in another art is a new card.
    if (narrow::pickArtIsTheQuestion(pickId))
        return false;
    if (!top)
        return false;
    if (numberless_sets::pickNameIsTheQuestion(pickId)) {
        // Only the row the user chose for this question says which card it was.
        if (!answer)
            return false;
        return std::any_of(
            rows.begin(), rows.end(), [&](const CardResult &r) { return r.id() == *answer && top->rescans(r); });
    }
    return top->rescansAny(rows);
}

}  // namespace tandrel
