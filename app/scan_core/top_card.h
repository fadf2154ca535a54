// The card on top of the session pile, which refuses a rescan of itself.
#pragma once

#include "app/index/magic_index.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel {

struct TopCard {
    QString id;
    QString lang;
    QStringList finishIds;
    bool operator==(const TopCard &) const = default;
};

// Whether the top card answers the question as a rescan of itself; no question refuses yet.
inline bool pickRescanRefusesTop(const QString &, const std::vector<CardResult> &, const std::optional<QString> &,
                                 const std::optional<TopCard> &)
{
    return false;
}

}  // namespace tandrel
