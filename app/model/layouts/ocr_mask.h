// Word masks of effect texts: the distinctive words of a text, each setting one of 96 bits chosen by
// a one-byte BLAKE2s hash, and the overlap of two such masks. The card-data service writes the same
// masks into the Gundam pack's "txt" clue column, so every rule here must match its rules exactly.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <compare>
#include <optional>

namespace tandrel {

// A 96-bit word mask, as a pack writes it in 24 lower-case hex digits: `hi` holds the first 8 digits
// (bits 95 to 64), `lo` the last 16 (bits 63 to 0).
struct ClueMask {
    quint32 hi = 0;
    quint64 lo = 0;
    friend auto operator<=>(const ClueMask &, const ClueMask &) = default;
    friend bool operator==(const ClueMask &, const ClueMask &) = default;
};

inline size_t qHash(const ClueMask &m, size_t seed = 0)
{
    return qHashMulti(seed, m.hi, m.lo);
}

}  // namespace tandrel

namespace tandrel::ocr_mask {

// The sorted distinct words of at least 4 letters that the text yields once markup, case, accents and
// look-alike characters are folded away and runs of one letter collapsed; stop words are left out.
QStringList ocrSkeleton(const QString &text);
// The text's word mask; none when it yields fewer than 3 words.
std::optional<ClueMask> ocrMask(const QString &text);
// The number of set bits.
int _popcount(const ClueMask &mask);
// Bits set in both over bits set in either; 0 when neither has a bit set.
double jaccard(const ClueMask &a, const ClueMask &b);
// The word's one-byte BLAKE2s digest (digest length 1 in the parameter block, unkeyed) over its UTF-8.
int _blake2sByte(const QString &word);
// The 24 lower-case hex digits of a mask, most significant first.
QString maskHex(const ClueMask &mask);

}  // namespace tandrel::ocr_mask
