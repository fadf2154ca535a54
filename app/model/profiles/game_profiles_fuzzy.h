// The fuzzy repair of Bandai-family code tokens against every key of the pack, and the Fusion World
// repair of the set prefixes FB and SB read as F8 and S8.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {
class JsonMap;
}

namespace tandrel::game_profiles {

// A pack key and the token it was matched from (as the repair received it; text tokens upper-cased).
struct FuzzyRepair {
    QString key;
    QString token;
    bool operator==(const FuzzyRepair &) const = default;
};

// The distinct code-shaped tokens of the text (letters or digits, a hyphen, letters or digits), in
// order, at most 8.
QStringList fuzzyReadTokens(const QString &text);

// The held pack key that differs from the token in the fewest (at most two) positions, each a known
// misreading of the pack's character; a key as long as the token wins over a shorter one. None on a
// tie, for a token that is not one hyphenated code, or when no key passes.
std::optional<FuzzyRepair> fuzzyKeyRepair(const QString &token, const JsonMap &pack);

// The repair shared by the read key (when given) and the text's tokens; none when two of them repair
// to different keys or none repairs. One pass over the pack's keys per token.
std::optional<FuzzyRepair> fuzzyRepairRead(const std::optional<QString> &key, const QString &text, const JsonMap &pack);

// F8/S8 read for FB/SB: the held FB or SB key of the text's codes; none when none is held or two
// different ones are.
std::optional<FuzzyRepair> fusionWorldB8Repair(const QString &text, const JsonMap &pack);

// The Fusion World read of a repair: its key and token, not complete, with the rarity and star mark
// after the token in the text.
GameRead fusionWorldRepairedRead(const QString &text, const FuzzyRepair &repair);

// Every O as 0: the form in which tokens and pack keys are compared.
QString _fuzzyCanon(const QString &text);

}  // namespace tandrel::game_profiles
