// The Yu-Gi-Oh code parser, the read of a code whose hyphen was lost, and the passcode-witnessed
// repair of a key the pack lacks.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel {
class JsonMap;
}

namespace tandrel::game_profiles {

std::optional<GameRead> parseYugioh(const QString &text);

// The language of a code's region letters (EN en, FR fr, JP ja, KR ko ...); none for letters outside the table.
std::optional<QString> yugiohRegionLang(const QString &region);

// A code whose hyphen was read as a space (ABC EN001), accepted only for a key the pack knows.
std::optional<GameRead> yugiohSpacedCodeRead(const QString &text, const KnownKey &known);

// The one look-alike key whose rows carry the single passcode printed in the text; none otherwise.
std::optional<QString> repairYugiohKey(const QString &key, const QString &text, const JsonMap &pack);

QStringList yugiohRepairCandidates(const QString &key);
std::optional<QString> englishLanguageSwap(const QString &key);
std::optional<QString> deckSwap(const QString &key);
QStringList prefixSwaps(const QString &key);

// Eight-digit passcodes standing in the text (a leading O read as 0).
QSet<QString> yugiohPasscodesIn(const QString &text);
// The passcodes carried by the row ids of the key's rows, padded to eight digits.
QSet<QString> yugiohRowPasscodes(const JsonMap &pack, const QString &key);

}  // namespace tandrel::game_profiles
