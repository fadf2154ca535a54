// Look-alike glyph repairs of the Bandai-family codes: the tables of characters the text reader
// confuses, the generators of swapped prefixes, and the prefix and code-token repairs that accept a
// swapped key only when the pack holds it.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <span>

namespace tandrel {
class JsonMap;
}

namespace tandrel::game_profiles {

// One row of a swap table: a character and the characters it may stand for, in order.
struct GlyphSwaps {
    char16_t read;
    QStringView swaps;
};
using SwapTable = std::span<const GlyphSwaps>;

// Character as read -> characters it may stand for.
extern const std::array<GlyphSwaps, 17> kSetPrefixSwaps;
// Character as printed in a pack key -> characters the text reader may show for it.
extern const std::array<GlyphSwaps, 18> kGlyphLikes;
// A non-digit character of a token's number -> the digits it may stand for.
extern const std::array<GlyphSwaps, 8> kTailGlyphs;
// The wider look-alikes a contest check uses: every row of kSetPrefixSwaps, then kGlyphLikes turned
// round (the printed character added to the row of each character the reader may show for it), so
// a read 0 may also stand for 8.
extern const SwapTable kBandaiContestTable;

// Every string made from the prefix by swapping exactly one character by one of its swaps; positions
// left to right, swaps in row order, later duplicates dropped.
QStringList setPrefixRepairs(QStringView prefix);

// Every string made by swapping exactly `depth` characters at distinct positions (depth-first from
// the left, swaps in row order, duplicates dropped); the prefix alone for a depth below 1.
QStringList setPrefixRepairsAt(QStringView prefix, int depth, SwapTable table = kSetPrefixSwaps);

// A prefix repair of a parsed key.
struct BandaiKeyRepair {
    QString key;
    // 1 to 3 swapped prefix characters.
    int edits = 0;
    // The wider look-alikes reach another held key within as many edits.
    bool contested = false;
    bool operator==(const BandaiKeyRepair &) const = default;
};

// A repair of a code token found in the text.
struct BandaiTokenRepair {
    QString key;
    // The prefix as read, "-", and the number characters that were used.
    QString token;
    // 0 to 3 swapped prefix characters.
    int edits = 0;
    bool contested = false;
    bool operator==(const BandaiTokenRepair &) const = default;
};

// The one held key reached by swapping the fewest (1 to 3) characters of the prefix before the
// key's first hyphen; none when no depth reaches exactly one, or the first depth that reaches any
// reaches two. Never the key itself; none for a prefix longer than 12 characters (no set code).
std::optional<BandaiKeyRepair> repairKeyPrefixDetail(const QString &key, const KnownKey &has);

// Whether swapping 1 to `edits` prefix characters by kBandaiContestTable reaches, with any of the
// tails, a held key other than `chosen`. False for 0 edits. The prefix is a code's set prefix (a few
// characters): the walk grows with its length to the power of `edits`.
bool bandaiPrefixContested(
    QStringView prefix, const QStringList &tails, const QString &chosen, int edits, const KnownKey &has);

// The digit strings a token's number may stand for (D1 gives 01 and 81); empty when a character has
// no digit reading.
QStringList bandaiTailOptions(QStringView number);

// The one held key that the code tokens of the text repair to, with the fewest prefix swaps; none
// when a token has two readings at its fewest swaps or two tokens repair to different keys.
std::optional<BandaiTokenRepair> bandaiTokenRepair(const QString &text, const JsonMap &pack);
std::optional<BandaiTokenRepair> bandaiTokenRepair(const QString &text, const KnownKey &has);

}  // namespace tandrel::game_profiles
