// When one frame convinces on its own: the confident read of number and name, the clean code of a
// clean number read with its suffix siblings, the set line and the padded number, and the Magic sets
// that print no collector number.
#pragma once

#include "app/identify/narrow/narrow.h"
#include "app/identify/narrow/narrow_fields.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

struct ConfidentSpec;

// A game that may commit on a clean code; `onePrinting`: only when the id has one finish-family row.
struct CleanCodeRow {
    QString game;
    bool onePrinting = false;
};

namespace narrow {

// In table order.
const QList<CleanCodeRow> &cleanCodeRows();
std::optional<CleanCodeRow> cleanCodeRowOf(const QString &game);
// The letters a printed code may carry as a variant suffix; empty for most games.
QString suffixLettersOf(const QString &game);

// The set code as printed on a line: no letter or digit before, a letter after a digit in either case,
// and after it a resolved language marker, a character that is not a letter or digit, or the end.
QRegularExpression setToken(const QString &setCode);
std::optional<LineConf> setLineFor(const QList<LineConf> &lines, const QString &setCode);
bool setLineAgrees(const std::optional<LineConf> &setLine, const QString &setCode);
// The number as printed with leading zeros: 3 characters before a "/", else 4.
bool numberPadded(const QString &numberLineText, const QString &number);
bool printsNoNumber(const QString &game, const NarrowCandidate &candidate);

QStringList suffixSiblingCodes(const QString &game, const QString &code);
bool hasSuffixSibling(const QString &game, const QString &code, const PackNamesFn &packNames);
bool lineShowsSuffix(const QString &game, const QString &code, const std::optional<QString> &numberLineText);
bool cleanCodeCounts(const NarrowCandidate &candidate, const QString &game,
    const std::optional<QString> &numberLineText, const PackNamesFn &packNames, bool oneRow, bool vouched);

// None for a question; otherwise the verdict with the number line used.
std::optional<ConfidentRead> confidentRead(const QStringList &repairs, const NarrowCandidate &candidate, bool isCard,
    const QString &game, const QList<LineConf> &nameLines, const std::optional<LineConf> &numberLine, bool oneRow,
    const QSet<QString> &plateCodes, bool nameShared, const ConfidentSpec &spec);

}  // namespace narrow

}  // namespace tandrel
