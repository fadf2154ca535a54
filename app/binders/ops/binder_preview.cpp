// The preview rows of a binder.
#include "app/binders/ops/binder_preview.h"

#include <QSet>

#include <utility>
#include <vector>

namespace tandrel::binder_preview {

// Walks the binder once and keeps its dearest rows in an insertion-sorted list, then takes rows
// from the top and skips pictures already shown.
BinderRows topPricedEntries(const Binder &binder, int limit)
{
    if (limit <= 0)
        return {};
    // The threefold surplus replaces rows dropped for a repeated picture: limit 16 keeps 48
    // candidates. The cast comes first, so the product is not computed in int.
    const std::size_t keep = static_cast<std::size_t>(limit) * 3;
    std::vector<std::pair<double, std::shared_ptr<BinderEntry>>> kept;
    kept.reserve(keep + 1);
    for (const auto &row : binder.entries()) {
        if (!row || row->qty() < 1)
            continue;
        const double price = row->unitPriceUsd().value_or(0);
        // In a full list, a row that only equals the cheapest kept price is skipped, because the
        // earlier row wins a tie.
        if (kept.size() >= keep && !(price > kept.back().first))
            continue;
        // After every kept row of the same or a higher price.
        auto at = kept.begin();
        while (at != kept.end() && at->first >= price)
            ++at;
        kept.insert(at, {price, row});
        if (kept.size() > keep)
            kept.pop_back();
    }
    BinderRows taken;
    QSet<QString> pictures;
    for (const auto &[price, row] : kept) {
        const std::optional<QString> &img = row->card().img();
        // Rows without a picture are not compared with each other, so several of them can be
        // taken.
        if (img && !img->isEmpty()) {
            if (pictures.contains(*img))
                continue;
            pictures.insert(*img);
        }
        taken.push_back(row);
        if (static_cast<int>(taken.size()) >= limit)
            break;
    }
    return taken;
}

}  // namespace tandrel::binder_preview
