// Finish families of pack printings.
#pragma once

#include "app/index/magic_index.h"
#include "app/model/card/finish_labels.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace tandrel {

// One change of a finish-family cache, for a mirror that does not hold the family's rows yet or holds
// another version of them.
struct FinishFamilyRows {
    std::vector<CardResult> rows;
};
// One change for a mirror that already holds these very rows: only their ids, newest last.
struct FinishFamilyTouch {
    QStringList ids;
};
using FinishFamilyStep = std::variant<FinishFamilyRows, FinishFamilyTouch>;
// The changes since the last drain: a reset (a clear happened first), then the steps in order.
struct FinishFamilyDelta {
    bool reset = false;
    std::vector<FinishFamilyStep> steps;
};

// Finish-family rows of the printings seen lately, by card id: every member of a family is a key, and
// its value is the whole family. Keys are kept in recency order; above 64 only the newest 32 stay.
// When recording, every change is kept as a step too, so that a mirror applying the drained deltas
// holds the same ids in the same order.
class FinishFamilyCache final {
public:
    FinishFamilyCache() = default;

    void setRecording(bool on) { _recording = on; }
    bool recording() const { return _recording; }

    // Empties the map; when recording, a reset replaces the pending steps.
    void clear();
    // Records the step (rows, or a touch when the cache holds these very rows), then adopts them.
    void put(const std::vector<CardResult> &rows);
    // Stores the rows under each of their card ids, each becoming the newest, then trims.
    void adopt(const std::vector<CardResult> &rows);
    // The pending changes, or none; taking them empties the record.
    std::optional<FinishFamilyDelta> drainDelta();
    // On a mirror: a reset empties the map, then the steps are applied in order. Touches of ids the
    // map no longer holds change nothing.
    void applyDelta(const FinishFamilyDelta &delta);

    std::optional<std::vector<CardResult>> operator[](const QString &id) const;
    int size() const { return int(_order.size()); }
    // The ids held, oldest first.
    const std::vector<QString> &ids() const { return _order; }

    static bool _sameRow(const CardResult &a, const CardResult &b);
    static bool _sameRows(const std::vector<CardResult> &a, const std::vector<CardResult> &b);

private:
    bool _holdsUnchanged(const std::vector<CardResult> &rows) const;
    FinishFamilyStep _stepFor(const std::vector<CardResult> &rows) const;
    void _makeNewest(const QString &id, const std::vector<CardResult> &rows);

    QHash<QString, std::vector<CardResult>> _rows;
    std::vector<QString> _order;
    bool _recording = false;
    bool _reset = false;
    std::vector<FinishFamilyStep> _steps;
};

}  // namespace tandrel

namespace tandrel::finish_family {

// The product part of a row id: the second field for the product packs, the first two for "pokemon".
QString familyProductOf(const QString &pack, const QString &rowId);
// The order of a finish family over these rows (the base row first), or none.
std::optional<QList<qsizetype>> finishOnlyFamily(
    const QString &pack, const QStringList &labels, const QStringList &rowIds);
// The finish families among a candidate list, as lists of positions (base first).
QList<QList<qsizetype>> finishResidualGroups(const QString &pack, const QStringList &labels, const QStringList &rowIds,
    const std::optional<QStringList> &keys = std::nullopt);
// One finish label per candidate of a pick list.
QStringList familyFinishLabels(const QString &pack, const std::vector<CardResult> &candidates);

// "+ " and, per position, its finish label with " $" and the price when priced, joined by ", ", then
// " · switch with the finish button".
QString _finishNoteOver(
    const QString &pack, const std::vector<CardResult> &candidates, const QList<qsizetype> &positions);
// The note on the finishes behind the first candidate; none for fewer than two.
std::optional<QString> hiddenFinishNote(const QString &pack, const std::vector<CardResult> &candidates);
// The note on the candidates dearer than the chosen one, dearest first (every priced one when the
// chosen has no price); none when nothing is dearer or the position is outside the list.
std::optional<QString> dearerFinishNote(
    const QString &pack, const std::vector<CardResult> &candidates, qsizetype chosen);

// The star twin's collector number: "★" appended, or removed when the number ends with it.
QString starFoilSiblingCn(const QString &cn);
// The printing of a lower-cased set code and a collector number, or none.
using StarSiblingLookup = std::function<std::optional<CardResult>(const QString &set, const QString &cn)>;
// A Magic printing and its star-numbered foil twin, the non-foil first; none when they do not pair.
std::optional<std::vector<CardResult>> mtgStarFamilyOf(const CardResult &candidate, const StarSiblingLookup &lookup);
// The pair as a family: a non-foil printing, then its foil twin numbered with "★".
std::optional<std::vector<CardResult>> mtgStarFoilFamily(const CardResult &first, const CardResult &second);

// Whether the user may switch the finish of a card: a family of more than one row, or a Magic card.
bool finishIsAChoice(const QString &game, const QString &matched, int familyRows = 0);

}  // namespace tandrel::finish_family
