// The share benches' binder: Magic rows with names, sets, prices, finishes and picture addresses
// that vary row to row, as a large trade binder holds them.
#pragma once

#include "app/binders/store/binders.h"

#include <memory>

namespace tandrel::share_bench {

inline std::shared_ptr<Binder> bigBinder(int count)
{
    using namespace Qt::Literals::StringLiterals;
    BinderRows rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        BinderEntryInit init;
        init.qty = 1 + i % 4;
        init.finish = i % 3 ? u"nonfoil"_s : u"foil"_s;
        rows.push_back(std::make_shared<BinderEntry>(
            CardResult(u"Card name "_s + n, u"set"_s + QString::number(i % 300), u"A set"_s, n, u"id-"_s + n, QString(),
                u"mtg:id-"_s + n, u"https://cards.scryfall.io/large/front/"_s + n + u".jpg"_s, std::nullopt),
            u"mtg"_s, 0.25 + (i % 100), init));
    }
    return std::make_shared<Binder>(u"big"_s, u"Big binder"_s, std::move(rows));
}

}  // namespace tandrel::share_bench
