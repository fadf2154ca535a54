// Small summaries of a bench's timings.
#pragma once

#include <algorithm>
#include <vector>

namespace tandrel::bench {

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The largest value; 0 for none.
inline double most(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

}  // namespace tandrel::bench
