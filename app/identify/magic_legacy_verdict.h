// Deciding among the printings a legacy-era read (number over card count, no set code) fits.
#pragma once

#include "app/index/magic_legacy_records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace tandrel::magic_solver_policy {

// The index credit of a set and collector number; empty when unknown.
using CreditOf = std::function<QString(const QString &set, const QString &cn)>;

struct LegacyVerdictOptions {
    bool askOnly = false;
    // Whether the printed total points to this set; unset vouches for none.
    std::function<bool(const QString &set)> totalCorroborates = {};
};

// credit: as read; sets: the candidate sets; printedCn: the number as printed; gluedPair: the number
// came out of a glued number-total pair; keys: the candidate keys ("set/cn").
LegacyVerdict legacyVerdict(const QString &credit, const CreditOf &creditOf, const QStringList &sets,
    const QString &printedCn, bool gluedPair, const QStringList &keys, const LegacyVerdictOptions &options = {});
// Up to 4 keys of longer numbers by the same credit that a lost digit would cut down to the number.
QStringList legacyTruncationSiblings(const QString &number, const QStringList &sets, const QString &credit,
    const QString &chosenKey, const CreditOf &creditOf);
// Exactly one of the two credits names two artists.
bool artistArityMixed(const QString &a, const QString &b);
// The index credit, or one artist of it, has the read credit's letters.
bool artistIsExactly(const QString &read, const QString &indexCredit);
// The printed total is the set's card count and no other set of that count came out within 5 years.
// releaseYear gives a negative value when unknown.
bool printedTotalVouches(int total, int year, const QString &set, const QHash<QString, int> &cardCounts,
    const std::function<int(const QString &set)> &releaseYear);

}  // namespace tandrel::magic_solver_policy
