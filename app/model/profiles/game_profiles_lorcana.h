// The Lorcana footer parser, its credit reader, and the promo-number repairs against the pack.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QList>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tandrel {
class JsonMap;
}

namespace tandrel::game_profiles {

std::optional<GameRead> parseLorcana(const QString &text);

// Every footer match of the text, or, when there is none, every promo footer whose slash was read as
// a stroke.
QList<QRegularExpressionMatch> lorcanaFooterMatches(const QString &text);

// The illustrator credit behind the credit mark; empty when no line carries one.
QString lorcanaCreditFromText(const QString &text);

// The one held key that differs from a short promo number only by leading zeros.
std::optional<QString> lorcanaWidthTwin(const QString &key, const JsonMap *pack);

// A promo footer whose slash was read as the digit 1: (matched text, key) when exactly one reading is
// held by the pack.
std::optional<std::pair<QString, QString>> lorcanaSlashAsOneRepair(const QString &text, const JsonMap &pack);

// A footer whose card number was read with an O for a 0 ("1O/204 • EN • 5"): the parse of the text with
// those O's as 0's, when the pack holds its key; none otherwise. A guess for the user to confirm.
std::optional<GameRead> lorcanaZeroedNumberRead(const QString &text, const JsonMap &pack);

// The held keys of prefix/number with the number padded to one, two and three characters.
QStringList _lorcanaWidths(const JsonMap &pack, const QString &prefix, const QString &number);

// A letter-led promo code whose last character I or L stands for the digit 1.
QString _lorcanaPromoTrailingOne(const QString &code);

}  // namespace tandrel::game_profiles
