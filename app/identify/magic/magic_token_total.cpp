// The token-sheet check of a printed total.
#include "app/identify/magic/magic_token_total.h"

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {

TokenTotalVerdict tokenTotalVerdict(const QString &number, int mainTop, std::optional<int> total, bool rarityRead,
    const QString &set, int tokenTop, bool tokenRow)
{
    if (!total || *total <= 0 || rarityRead)
        return {};
    bool ok = false;
    // A number with letters in it fails the conversion and leads to the empty verdict below.
    const qint64 n = number.toLongLong(&ok);
    const qint64 t = *total;
    // The total must lie within 10 of the token sheet's top and more than 10 away from the main
    // sheet's. With tops of 12 and 280, /22 passes (22 - 12 = 10) and /23 does not. A tokenTop of
    // 0 means there is no token sheet to fit.
    if (!ok || n > t || tokenTop <= 0 || std::llabs(t - tokenTop) > 10 || std::llabs(t - qint64(mainTop)) <= 10)
        return {};
    const QString note
        = u"%1/%2 — printed total /%3 fits the token sheet (t%1 tops at #%4), not %1 (tops at #%5)"_s.arg(
            set, number, QString::number(t), QString::number(tokenTop), QString::number(mainTop));
    if (tokenRow)
        return {true, false, note};
    return {false, true, note + u"; no t%1/%2 row to offer"_s.arg(set, number)};
}

}  // namespace tandrel::magic_solver_policy
