// What the scan engine hands the narrowing besides the candidates: the frame's art and stamp reads,
// the credit records of its credit lookups, and the shapes of those lookups.
#pragma once

#include "app/identify/narrow/narrow.h"
#include "app/readers/lines/line_conf.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace tandrel {

// The frame's art read: the row ids whose art matched, and what the art check said (for log lines).
struct ArtField {
    QSet<QString> ids;
    QString label;
};

// The frame's stamp read: stamp kind ("list", "promo", "prerelease") to seen (true) or looked for and
// not seen (false); kinds not looked for are absent.
struct StampField {
    QMap<QString, bool> seen;
};

// One credit line that tells a printing apart: its kind ("artist" or "year") and the line it was read
// from.
struct NarrowCredit {
    QString field;
    LineConf line;
};

namespace narrow {

// The card names the current game's pack lists under a printed key; empty when none.
using PackNamesFn = std::function<QStringList(const QString &code)>;
// The credit lines that tell a candidate apart from the other printings of its title.
using CreditsFn = std::function<QList<NarrowCredit>(const NarrowCandidate &candidate)>;
// The credit lines naming a candidate's artist and none of its twins' artists.
using TwinCreditsFn
    = std::function<QList<NarrowCredit>(const NarrowCandidate &candidate, const QList<NarrowCandidate> &group)>;

}  // namespace narrow

}  // namespace tandrel
