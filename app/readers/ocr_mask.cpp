// Comparison of effect-text word masks.
#include "app/readers/ocr_mask.h"

#include <bit>

namespace tandrel::ocr_mask {

int _popcount(const ClueMask &mask)
{
    return std::popcount(mask.hi) + std::popcount(mask.lo);
}

double jaccard(const ClueMask &a, const ClueMask &b)
{
    const int united = _popcount(ClueMask {a.hi | b.hi, a.lo | b.lo});
    // Two empty masks would divide zero by zero.
    if (united == 0) {
        return 0.0;
    }
    // Masks 0110 and 0011 share one bit of three, giving 1/3; the cast avoids integer division.
    return double(_popcount(ClueMask {a.hi & b.hi, a.lo & b.lo})) / double(united);
}

}  // namespace tandrel::ocr_mask
