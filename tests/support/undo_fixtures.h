// Small rows for the filing undo log's tests: a binder row of a made-up card and its undo row.
#pragma once

#include "app/binders/store/binders.h"
#include "app/session/binder_undo.h"

#include <QString>

#include <memory>

namespace tandrel::test {

// A Magic row of card "Card <id>" (set S, number 1) holding `qty` copies.
inline std::shared_ptr<BinderEntry> binderRow(const QString &id, qint64 qty)
{
    using namespace Qt::Literals::StringLiterals;
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1;
    return std::make_shared<BinderEntry>(
        CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"binder"_s, std::nullopt, std::nullopt),
        u"mtg"_s, std::nullopt, init);
}

// The undo row of that card: `add` copies filed onto `before`.
inline UndoRow undoRow(const QString &id, qint64 add, qint64 before)
{
    using namespace Qt::Literals::StringLiterals;
    UndoRow row;
    row.id = id;
    row.set = u"S"_s;
    row.cn = u"1"_s;
    row.fin = u"nonfoil"_s;
    row.lang = u"en"_s;
    row.n = u"Card "_s + id;
    row.add = add;
    row.b = before;
    row.a = before + add;
    return row;
}

}  // namespace tandrel::test
