// A token misread as a card of its main set: its printed total fits the token sheet, not the set.
#pragma once

#include <QString>

#include <optional>

namespace tandrel::magic_solver_policy {

struct TokenTotalVerdict {
    bool reroute = false;  // offer the token printing beside the read
    bool refuse = false;  // drop the read
    QString note;  // for the trace
};

// number: as read; mainTop/tokenTop: the highest plain numbers of the set and of its token set (0 when
// the index has none); tokenRow: the index holds the token printing with that number.
TokenTotalVerdict tokenTotalVerdict(const QString &number, int mainTop, std::optional<int> total, bool rarityRead,
    const QString &set, int tokenTop, bool tokenRow);

}  // namespace tandrel::magic_solver_policy
