// The bottom line of an old Magic card (number over card count, copyright year, artist credit) read
// into the evidence of the old-card solvers.
#pragma once

#include "app/index/magic_corner.h"
#include "app/index/magic_legacy_records.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace tandrel::magic_solver_policy {

struct Pre1998Signals;

// Collector-number candidates of an upper-case line, misread bars and letters repaired, chosen
// against the run of copyright years.
QStringList retroCnCandidates(const QString &line);
// A bottom line without a modern collector line; none when it holds no usable number, year or credit.
std::optional<RetroRead> parseRetroCorner(const QString &bottomText);
// The artist and, when printed, the copyright year before 1999 of a card without a number pair.
std::optional<Pre1998Signals> pre1998Signals(const QString &bottomText);
// The artist and copyright year (1993 to 2035) of a legacy-era credit line.
std::optional<Pre1998Signals> legacyEraSignals(const QString &bottomText);
// The year a legacy read claims: the corner's range end, else its year, else the fallback.
int legacyEraClaimYear(const std::optional<Corner> &corner, int fallback);
// The clues of a bottom line for the cross-frame solver: at most "cn", "pair", "year" and "artist".
std::map<QString, QString> harvestMtgClues(const QString &bottomText);
// A weak modern read may be retried as an old line when it reads a letter-prefixed number up to 2035.
bool weakCornerRetroRetryAdmits(const std::optional<RetroRead> &read);
// "year|cn|credit", the credit folded to a to z.
QString weakCornerRetroMemoKey(const RetroRead &read);

}  // namespace tandrel::magic_solver_policy
