// Sizes for decoding card-art thumbnails.
#pragma once

namespace tandrel::thumb_cache {

// The decode width in physical pixels of an art thumbnail `logicalWidth` wide on a screen of
// `devicePixelRatio`: the product rounded up, within 1..672 (a ratio or width that is not a positive
// number gives 1).
int tdDecodePx(double devicePixelRatio, double logicalWidth);

}  // namespace tandrel::thumb_cache
