// The Flesh and Blood code parser with the rarity, language and credit around the code, and the read
// of a code whose O or I was read as a look-alike, confirmed against the pack.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tandrel {
class JsonMap;
}

namespace tandrel::game_profiles {

// Recognised bottom-strip text -> the last code of the text (WTR128, 1HP001), always complete, with
// the rarity, printed language and credit read around it; none when the text holds no code.
std::optional<GameRead> parseFab(const QString &text);

// A code whose set letters hold a look-alike (0UT045 for OUT045) read as the one pack prefix of the
// same fold that holds the number; the codes are tried from the last to the first. The pack's code
// index is built once per pack object and dropped with it.
std::optional<GameRead> fabBentCodeRead(const QString &text, const std::shared_ptr<const JsonMap> &pack);

// The rarity letter before the code, read only with an EN marker between it and the code.
std::optional<QString> fabRarityBefore(const QString &upper, qsizetype position);
// The printed language before the code ("en", "de", ..., "ja").
std::optional<QString> fabLangBefore(const QString &upper, qsizetype position);
// The artist credit after the code on the same line: more than four letters before the copyright.
std::optional<QString> fabCreditAfter(const QString &text, qsizetype position);

// The read shared by the parser and the bent-code read.
GameRead _fabReadAt(
    const QString &text, const QString &upper, qsizetype start, const QString &matched, const QString &key);

// O0 fold to O, IL1 to I.
QString _fabFold(QStringView prefix);
// Folded set prefix -> the pack's set prefixes that fold to it, in first-seen order.
using FabCodeIndex = QHash<QString, QStringList>;
FabCodeIndex _fabCodeIndex(const JsonMap &pack);

}  // namespace tandrel::game_profiles
