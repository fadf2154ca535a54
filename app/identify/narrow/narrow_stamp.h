// Stamped twin printings (The List reprints, promo, prerelease and star twins of a set): the stamp
// lane that cuts a twin group by the frame's stamp read, the kinds worth reading, and the collector
// line cues that put likely rows of a question first.
#pragma once

#include "app/identify/narrow/narrow.h"
#include "app/identify/narrow/narrow_fields.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tandrel::narrow {

// "list", "promo", "prerelease" or "star"; none for a plain row.
std::optional<QString> stampKindOfRow(const QString &set, const QString &number);
// (base set, base number), lower-cased set; the row's own for a plain row.
std::pair<QString, QString> stampBaseOf(const QString &set, const QString &number);
// Folded name, base set and base number joined by "|".
QString stampTwinKey(const QString &name, const QString &set, const QString &number);

struct StampCut {
    QList<NarrowCandidate> kept;
    QStringList notes;  // "list yes", "promo no"..., sorted
};
// None when no twin group is cut.
std::optional<StampCut> stampNarrow(const QList<NarrowCandidate> &candidates, const StampField &field);

struct StampRow {
    QString name;
    QString set;
    QString number;
};
// The kinds present in twin groups of 2 or more rows, in the order list, promo, prerelease.
QStringList stampTwinKinds(const QList<StampRow> &rows);

// "rarity P" then "Prerelease", as the frame's clean lines show them.
QStringList collectorStampCues(
    const QList<LineConf> &lines, const std::optional<LineConf> &numberLine, const QString &number);
// The promo kind of a Magic row's promo types ("promopack, prerelease"); none when it has neither.
std::optional<QString> promoKindOf(const QString &promoTypes);

struct StampCueRow {
    QString set;
    QString number;
    std::optional<QString> promoKind;
};
// New order of the row positions, cued kinds first within each base number; none when unchanged.
std::optional<QList<int>> stampCueOrder(const QList<StampCueRow> &rows, const QStringList &keptCues);
// "stamp: <cues> read -> <kind> rows first (<id>)".
QString stampCueLine(const QStringList &keptCues, const QString &id);

}  // namespace tandrel::narrow
