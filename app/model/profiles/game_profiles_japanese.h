// Japanese Pokémon code reads: a pair with a Japanese set code beside it, a regulation mark glued to
// a Japanese set code, a pair alone that only one Japanese card can be, and the EN marker that vetoes
// taking a print for Japanese.
#pragma once

#include "app/model/json/packed_json_map.h"
#include "app/model/profiles/game_profiles.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tandrel {
class JsonMap;
}

namespace tandrel::game_profiles {

// A clue table of the Japanese pack: set name (cell 2 of its rows) -> the set's year or printed total.
using SetNumbers = QHash<QString, qint64>;

// "number/total" -> the Japanese keys with that number in a set of that total, and their set's year.
struct JpTripleIndex {
    QHash<QString, QList<std::pair<QString, qint64>>> byPair;
    bool isEmpty() const { return byPair.isEmpty(); }
};

// The upper-cased set codes of the pack's keys (the part before the last "/" when it holds a
// letter), first-seen order. The cached form returns the last result again while it is given the
// same pack object.
QStringList jpSetCodes(const JsonMap &pack);
QStringList jpSetCodes(const std::shared_ptr<const JsonMap> &pack);

// The read made Japanese with the key of the one Japanese set code near the pair (24 characters
// either side) whose set holds the read number; none for a read already Japanese, a read that is not
// a digit pair, or when no code or two different keys count.
std::optional<GameRead> jpSetCodeRead(
    const GameRead &read, const QString &text, const QStringList &codes, const KnownKey &known);

// Tells whether a peeled key's rows agree with the clues read from the card.
using PeelCheck = std::function<bool(const QString &peeledKey)>;

// A Japanese key whose set code carries a regulation mark letter glued in front, with that letter
// dropped, when the pack holds the result and the clues corroborate it.
std::optional<QString> jpRegMarkPeel(
    const QString &key, const QStringList &codes, const KnownKey &known, const PeelCheck &corroborated);

// Some row of the peeled key is of a set of the read year whose printed total is unknown, unread or
// equal to the total read in the matched text.
bool jpPeelCorroborated(const ordered_json &rows, const QString &yearText, const QString &matched,
    const SetNumbers &years, const SetNumbers &totals);

// The number after the first slash of the text (O read as 0); none without one.
std::optional<qint64> jpPrintedTotal(const QString &text);

// The index of the pack's keys by number and set total. The cached form returns the last index again
// while it is given the same three objects.
JpTripleIndex jpTripleIndex(const JsonMap &pack, const SetNumbers &years, const SetNumbers &totals);
JpTripleIndex jpTripleIndex(const std::shared_ptr<const JsonMap> &pack, const std::shared_ptr<const SetNumbers> &years,
    const std::shared_ptr<const SetNumbers> &totals);

// The text's complete pair read made Japanese with the one Japanese key of that number, total and
// copyright year; none when there is not exactly one or an EN marker stands beside the pair.
std::optional<GameRead> jpTripleRead(const QString &text, const QString &yearText, const JpTripleIndex &index);

// An "EN" marker stands near the pair (12 characters either side, or glued to the word before it);
// true also when the pair is not found in the text.
bool enMarkerBesidePair(const QString &text, const QString &pairText);

}  // namespace tandrel::game_profiles
