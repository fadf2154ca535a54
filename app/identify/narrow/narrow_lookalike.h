// Codes one misread digit away from a printed code, which of them the name lines name, and which
// share the candidate's name so that the name cannot tell them apart.
#pragma once

#include "app/identify/narrow/narrow.h"
#include "app/identify/narrow/narrow_fields.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tandrel::narrow {

// Per position of the code, in order, each look-alike of its character in table order.
QStringList lookAlikeCodes(const QString &game, const QString &code);
// The lines clean at the single-read bars agree with the name exactly or contained.
bool namePoolNames(const QString &game, const QList<LineConf> &lines, const QString &name);
// The look-alike codes of which some pack name the confident lines name; contained-name games only.
QStringList namePoolCodes(
    const QString &code, const QString &game, const QList<LineConf> &lines, const PackNamesFn &packNames);
// The look-alike codes whose names every agreeing line also names; empty when a line tells the
// candidate apart or no line agrees.
QStringList nameSharedCodes(const QString &code, const QString &game, const QString &name, const QList<LineConf> &lines,
    const PackNamesFn &packNames);
// The lines holding fewer than 3 digits.
QList<LineConf> stripNameLines(const QList<LineConf> &lines);
// The candidates whose name agrees once the lines with the code's second field are dropped.
QStringList stripSecondFieldIds(const QStringList &badgeIds, const QList<NarrowCandidate> &candidates,
    const QString &game, const PackNamesFn &packNames, const QList<LineConf> &lines);

}  // namespace tandrel::narrow
