// Title folding, bounded edit distances and name vocabularies the Magic solvers compare reads with.
#pragma once

#include "app/model/card/card_result.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {
class JsonMap;
}

namespace tandrel::magic_solver_policy {

using ordered_json = nlohmann::ordered_json;

// Folded name -> keys, names in first-seen order.
struct NameKeys {
    QStringList names;
    QHash<QString, QStringList> keys;

    void append(const QString &name, const QString &key);
    const QStringList *find(const QString &name) const;
    qsizetype size() const { return names.size(); }
};

struct LegacyNameVocab {
    NameKeys classic;
    QStringList late;  // classic order
    NameKeys modern;
};

struct TitleVocabHit {
    QString name;
    int d = 0;
    int next = 0;
    QString lane;
};

struct TitleFamilySelection {
    QString name;
    QStringList keys;
    int d = 0;
    int next = 0;
};

struct TitleNameMatch {
    std::optional<QString> name;
    int d = 0;
    int next = 0;
};

struct LegacyAskRow {
    QString key;
    bool headline = false;
    std::optional<QString> twinOf;
};

QString normTitle(const QString &text);
int levenshteinAtMost(QStringView a, QStringView b, int bound);
int titleReadDistance(QStringView read, QStringView name, int cutoff = -1);
QString titleStripJunk(const QString &text);
QString titleStripManaCost(const QString &text);

// Keys of modern sets whose numbers carry a short letter prefix still count as plain printings.
const QRegularExpression &kLegacyModernCn();
LegacyNameVocab legacyNameVocab(const JsonMap &rows, const ordered_json &setTable);

bool legacyClassicAnswers(int a, std::optional<int> year);
QStringList legacyClassicVocab(const QStringList &classicNames, const QSet<QString> &late, std::optional<int> year);
using ReleaseYearOfKey = std::function<std::optional<int>(const QString &key)>;
QStringList legacyClassicNear(const QStringList &keys, int year, const ReleaseYearOfKey &releaseYearOfKey);
QStringList legacyModernNear(const QStringList &keys, int year, const ReleaseYearOfKey &releaseYearOfKey);

std::optional<TitleVocabHit> titleVocabSelect(
    const QStringList &wholeBandReads, const QStringList &reads, const QStringList &vocabulary);

using NameOfKey = std::function<QString(const QString &key)>;
std::optional<QStringList> titleFamilyNames(const QStringList &keys, const NameOfKey &nameOfKey);
std::optional<TitleFamilySelection> titleFamilySelect(
    const QStringList &keys, const NameOfKey &nameOfKey, const QStringList &reads);

bool titleMatches(const QString &readText, const QString &cardName);
TitleNameMatch titleNameMatch(const QString &read, const QStringList &names);
bool shortTitleExactHit(const QString &read, const std::function<bool(const QString &)> &containsName);

// The List twin key of a row key, or none (a key without a set, or already on The List).
std::optional<QString> listSiblingKey(const QString &key);
// The collector number a legacy question's headline shows: the text after the key's first "/".
QString legacyAskHeadlineCn(const QString &key);
std::vector<LegacyAskRow> legacyAskRows(
    const QStringList &keys, const std::function<std::optional<QString>(const QString &)> &twinOf);

// Results of the look-alike set codes tried, in order tried (id -> result).
using ResultsById = std::vector<std::pair<QString, CardResult>>;
struct SwapPick {
    std::optional<std::vector<CardResult>> rows;
    CardResult result;
};
std::optional<SwapPick> swapPickFrom(const ResultsById &results, const QString &set, const QString &number);

// An old card's credit: the artist and, when digits were read, the copyright year before 1999.
struct Pre1998Signals {
    QString artist;
    std::optional<int> year;
};
std::optional<Pre1998Signals> pre1998Signals(const QString &bottomText);

}  // namespace tandrel::magic_solver_policy
