// The card on top of the session pile, which refuses a rescan of itself.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/card/model.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel {

// The top entry's card: its id, its language and the ids of the entry's finish rows, in order.
struct TopCard {
    QString id;
    QString lang;
    QStringList finishIds;

    // None for an empty session; otherwise the card of the first (newest) entry.
    static std::optional<TopCard> of(const QList<ScanEntry> &newestFirst);

    // Whether the result is this card again: the same language, and its id is the card's or one of
    // its finish rows' (a foil row of the same card is the same card).
    bool rescans(const CardResult &result) const;
    // Whether any result of a non-empty list is this card again.
    bool rescansAny(const std::vector<CardResult> &results) const;

    bool operator==(const TopCard &) const = default;
};

inline size_t qHash(const TopCard &top, size_t seed = 0) noexcept
{
    return qHashMulti(seed, top.id, top.lang, top.finishIds);
}

// Whether the question `pickId`, over the vote's `rows` for it, only asks about the card already on
// top of the pile, so that asking it would add that card again. `answer` is the row id the screen
// recorded for this question, if any. A title-near question whose rows show different cards and an
// art question are never refused; a name question is judged on its recorded answer alone.
bool pickRescanRefusesTop(const QString &pickId, const std::optional<TopCard> &top, const std::vector<CardResult> &rows,
    const std::optional<QString> &answer);

}  // namespace tandrel
