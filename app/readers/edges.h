// The edge grid of a crop: 48 x 24 cells of edge structure.
#pragma once

#include <vector>

namespace tandrel {

struct EdgeGrid {
    static constexpr int kColumns = 48;
    static constexpr int kRows = 24;
    // Row by row; a cell of 0.02 or more is strong.
    std::vector<float> cells;

    // Strong cells over all 48 x 24 cells.
    double strongShare() const
    {
        int strong = 0;
        for (float c : cells)
            strong += c >= 0.02f ? 1 : 0;
        return double(strong) / double(kColumns * kRows);
    }
};

}  // namespace tandrel
