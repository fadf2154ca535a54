// Deciding among the printings a legacy-era read (number over card count, no set code) fits.
#pragma once

#include "app/index/magic_corner.h"
#include "app/index/magic_legacy_records.h"
#include "app/index/magic_solver_policy.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// A candidate pool narrowed by the title read: one key to commit, or the keys to ask about.
struct RetroOverlap {
    std::optional<QString> commitKey;
    QStringList askKeys;
    std::optional<TitleFamilySelection> selection;
    bool titleNamesNone = false;
    int poolSize = 0;
    int familyCount = 0;
};

enum class RetroTitleCheck { agrees, refuses, silent };

// None without title reads, with fewer than 2 keys, or when the pool is not of 2 or more named cards.
std::optional<RetroOverlap> retroOverlapDecide(const std::function<QString(const QString &key)> &creditOfKey,
    bool askOnly, const QStringList &pool, const Corner &corner, const NameOfKey &nameOfKey,
    const QStringList &titleReads, const std::function<bool(const QString &key)> &totalTest);
// Whether the title reads agree with a committed card's folded name.
RetroTitleCheck retroTitleAgainstCommit(const QStringList &titleReads, const QString &foldedName);

}  // namespace tandrel::magic_solver_policy
