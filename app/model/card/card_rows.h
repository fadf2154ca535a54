// One field of each of a list of card results.
#pragma once

#include "app/model/card/card_result.h"

#include <QStringList>

namespace tandrel::card_rows {

// One field of each row, in the rows' order.
template <typename Rows> QStringList fieldOf(const Rows &rows, const QString &(CardResult::*field)() const)
{
    QStringList out;
    for (const CardResult &row : rows)
        out.append((row.*field)());
    return out;
}

template <typename Rows> QStringList idsOf(const Rows &rows)
{
    return fieldOf(rows, &CardResult::id);
}

template <typename Rows> QStringList namesOf(const Rows &rows)
{
    return fieldOf(rows, &CardResult::name);
}

// The matched keys.
template <typename Rows> QStringList keysOf(const Rows &rows)
{
    return fieldOf(rows, &CardResult::matched);
}

}  // namespace tandrel::card_rows
