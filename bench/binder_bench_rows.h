// The binder page benches' rows: Magic copies over 40 sets, quantities 1 to 3, added in order, a quarter
// of them unpriced and the rest at prices that repeat every 40 rows, each offered in two finishes.
#pragma once

#include "app/binders/store/binders.h"

#include <memory>
#include <optional>

namespace tandrel::binder_bench {

inline std::shared_ptr<BinderEntry> pageRow(int r, const QString &finish = {})
{
    using namespace Qt::Literals::StringLiterals;
    BinderEntryInit row;
    row.qty = 1 + r % 3;
    row.addedAt = 1000 + r;
    if (!finish.isEmpty())
        row.finish = finish;
    const QString id = u"c"_s + QString::number(r);
    return std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + id, u"s"_s + QString::number(r % 40), u"Set "_s + QString::number(r % 40),
            QString::number(r), id, {}, u"binder"_s, std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}),
        u"mtg"_s, r % 4 == 0 ? std::optional<double>() : std::optional<double>(0.25 * (r % 40)), row);
}

}  // namespace tandrel::binder_bench
