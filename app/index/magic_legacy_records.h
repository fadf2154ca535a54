// What an old Magic card's bottom line gave, and what the legacy solver decided over its printings.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// An old card's bottom line as read: the first collector-number candidate, the credit as read, the
// copyright year (1998 to 2049) and the further number candidates in order.
struct RetroRead {
    QString cn;
    QString artist;
    int year = 0;
    QStringList altCns;
};

// The legacy solver's decision over the candidate keys ("set/cn") of one read.
struct LegacyVerdict {
    std::optional<QString> key;  // the one key to commit
    QStringList askKeys;  // keys of a question, the headline key first
    QString reason;  // why nothing was decided; empty when decided
    QString via;  // "unique" or "artist~" when a single key was reached
    bool artistAgrees = false;  // the credit agrees with the index for the keys given
    bool truncated = false;  // refused: too many longer numbers truncate to the read
    bool askOnly = false;  // askKeys ask between printings of one read, not about truncation
    QStringList ambiguousKeys;  // the keys left when there were too many to ask
};

}  // namespace tandrel
