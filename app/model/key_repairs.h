// Look-alike glyph swaps of set prefixes: the table of characters the text reader confuses and the
// generators of swapped prefixes that the key repairs try against a pack.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <span>

namespace tandrel::game_profiles {

// One row of a swap table: a character as read and the characters it may stand for, in order.
struct GlyphSwaps {
    char16_t read;
    QStringView swaps;
};
using SwapTable = std::span<const GlyphSwaps>;

extern const std::array<GlyphSwaps, 17> kSetPrefixSwaps;

// Every string made from the prefix by swapping exactly one character by one of its swaps; positions
// left to right, swaps in row order, later duplicates dropped.
QStringList setPrefixRepairs(QStringView prefix);

// Every string made by swapping exactly `depth` characters at distinct positions (depth-first from
// the left, swaps in row order, duplicates dropped); the prefix alone for a depth below 1.
QStringList setPrefixRepairsAt(QStringView prefix, int depth, SwapTable table = kSetPrefixSwaps);

}  // namespace tandrel::game_profiles
