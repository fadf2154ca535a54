// The one walk of a binder's rows the card page makes for its card: the copies under the card's name
// and the rows stacked with the page's row, without building every row's stack key.
#pragma once

#include "app/binders/store/binders.h"

#include <QString>

#include <functional>

namespace tandrel::card_detail {

// Whether a row can share the page row's stack key. Every stack key starts with the row's game and
// ends with its lower-case name (then a graded copy's pile), so an ungraded row of another game or
// another lower-case name is passed over without its key; a graded row, or one whose name or game holds
// the keys' '|' (which would move those bounds), is always a candidate, and every row is when the page's
// row is such a row.
class StackProbe final {
public:
    explicit StackProbe(const BinderEntry &current);
    // False only when the row's stack key cannot equal the page row's.
    bool mayShare(const BinderEntry &row) const;

private:
    QString _game;
    QString _lowerName;
    bool _every = false;
};

// The copies of the card under the page row's name (same game, the name in any case) and the rows
// whose stack key is the page row's, in binder order.
struct CardWalk {
    BinderRows named;
    BinderRows stacked;
};

// Both lists in one pass over `rows`; `stackKey` is asked only of the probe's candidates. `walked` counts
// the rows passed.
CardWalk walkCard(const BinderRows &rows, const BinderEntry &current, const QString &currentKey,
    const std::function<QString(const BinderEntry &)> &stackKey, qint64 &walked);

}  // namespace tandrel::card_detail
