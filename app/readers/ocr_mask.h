// Word masks of effect texts: 96-bit sets of hashed words, compared by their overlap.
#pragma once

#include "app/identify/pack_clues.h"

namespace tandrel::ocr_mask {

// The number of set bits.
int _popcount(const ClueMask &mask);
// Bits set in both over bits set in either; 0 when neither has a bit set.
double jaccard(const ClueMask &a, const ClueMask &b);

}  // namespace tandrel::ocr_mask
