// Artist credits of Magic cards: the name in a credit line, and credit lines as evidence between
// printings that share a title.
#pragma once

#include "app/readers/lines/line_conf.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {
class MagicIndex;
}

namespace tandrel::magic_solver_policy {

struct CreditFinding {
    QString field;  // "artist" or "year"
    LineConf line;
};

// Another printing of the same title: its artist and release year.
struct TwinCredit {
    QString artist;
    std::optional<int> year;
};

// A printing among the candidates of a narrowing.
struct CreditCandidate {
    QString id;
    QString set;
    QString cn;
};

const QRegularExpression &_creditYear();
const QRegularExpression &_bareName();

QString _artistFrom(const QString &line);
QString _trimName(const QString &text);
bool _isCreditDebris(const QStringList &words);
QString _cutAtMark(const QString &text);

using ArtistClose = std::function<bool(const QString &name, const QString &artist)>;
bool _creditNames(const QString &name, const QString &artist, const QStringList &others, const ArtistClose &close);
bool artistNamedIn(const QString &name, const QString &artistField);

std::vector<CreditFinding> numberlessCredits(const std::vector<LineConf> &lines, const QString &artist,
    const std::vector<TwinCredit> &twins, std::optional<int> year);

using ArtistOf = std::function<QString(const QString &set, const QString &cn)>;
std::vector<CreditFinding> twinCreditsOf(const std::vector<LineConf> &lines, const CreditCandidate &candidate,
    const std::vector<CreditCandidate> &others, const ArtistOf &artistOf);
// The same, with the artists of the index.
std::vector<CreditFinding> twinCreditsOf(const std::vector<LineConf> &lines, const CreditCandidate &candidate,
    const std::vector<CreditCandidate> &others, const MagicIndex &index);

}  // namespace tandrel::magic_solver_policy
