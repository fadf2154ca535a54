// Word masks of effect texts: 96-bit sets of hashed words, compared by their overlap.
#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <compare>

namespace tandrel {

// A 96-bit word mask, as a pack writes it in 24 lower-case hex digits: `hi` holds the first 8 digits,
// `lo` the last 16.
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

// The number of set bits.
int _popcount(const ClueMask &mask);
// Bits set in both over bits set in either; 0 when neither has a bit set.
double jaccard(const ClueMask &a, const ClueMask &b);

}  // namespace tandrel::ocr_mask
