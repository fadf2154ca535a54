// Settling a half-read Pokémon number: the printings of a title as candidates, and the decision over
// the partial board's frames (pin one, confirm one, ask among a few, or wait).
#pragma once

#include "app/identify/solver/partial_key.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel {

class JsonMap;

// The printings of a title in one set, known by their row root.
struct PartialCandidate {
    QString root;
    QString key;
    QString setName;
    std::optional<int> year;
    QStringList printed;

    // "SV045 (Set Name 2023)"; without a year "SV045 (Set Name)".
    QString text() const;
    friend bool operator==(const PartialCandidate &, const PartialCandidate &) = default;
};

enum class PartialOutcome { none, pinned, confirm, ask };
// "PartialOutcome.pinned" and so on.
QString partialOutcomeText(PartialOutcome outcome);

struct PartialVerdict {
    PartialOutcome outcome = PartialOutcome::none;
    std::optional<PartialCandidate> candidate;
    QList<PartialCandidate> candidates;
    QString log;
};

namespace partial_key {

using YearOfRow = std::function<std::optional<int>(const nlohmann::ordered_json &row)>;

// The first two ":"-separated parts of a row id; an id with fewer parts is its own root.
QString rowRoot(const QString &id);

// The candidates of the rows under `keys` whose printed name is `printedName`, one per row root.
QList<PartialCandidate> buildPartialFamily(
    const JsonMap &cards, const QStringList &keys, const QString &printedName, const YearOfRow &yearOfRow);

// `lockedFor` is the title lock's duration in microseconds.
PartialVerdict partialDecide(const QList<PartialFrame> &frames, const QList<PartialCandidate> &candidates,
    const QSet<int> &dex, qint64 lockedFor, const std::optional<QString> &yearText, std::optional<int> earliestYear,
    double slack);
PartialVerdict partialDecideWide(const QList<PartialFrame> &frames, const QList<PartialCandidate> &narrow,
    const QList<PartialCandidate> &wide, const QSet<int> &dex, qint64 lockedFor, const std::optional<QString> &yearText,
    std::optional<int> earliestYear, double slack);

// The items whose row id's root is in `roots`, in order.
template <typename T, typename IdOf>
QList<T> keepFamilyRoots(const QList<T> &items, IdOf idOf, const QSet<QString> &roots)
{
    QList<T> out;
    for (const T &item : items) {
        if (roots.contains(rowRoot(idOf(item))))
            out.append(item);
    }
    return out;
}

// The other names with more words that hold the name's words as a contiguous run, in order.
QStringList namesContaining(const QString &name, const QStringList &names);

}  // namespace partial_key
}  // namespace tandrel
