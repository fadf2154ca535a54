// Bright and clustered samples of a crop.
#include "app/readers/stamp/specular.h"

#include <QtGlobal>

#include <array>

namespace tandrel::specular {

std::pair<double, double> specularPairFromBytes(std::span<const std::uint8_t> bytes, int width, int height)
{
    constexpr int rows = 24, columns = 48;
    // The product is taken in 64 bits so that large sizes cannot overflow an int, and the buffer
    // check is what keeps the index below in range.
    if (width < 4 || height < 4 || qint64(bytes.size()) < qint64(width) * height)
        return {0.0, 0.0};
    std::array<bool, rows * columns> bright {};
    int brightCount = 0;
    for (int i = 0; i < rows; ++i) {
        // With height 240 the last row sampled is 239 / 24 * 23, cut to 229, so the index stays
        // inside. Small crops sample some pixels more than once.
        const int y = int(double(height - 1) / rows * i);
        for (int j = 0; j < columns; ++j) {
            const int x = int(double(width - 1) / columns * j);
            const bool b = bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)] > 179;
            bright[std::size_t(i * columns + j)] = b;
            brightCount += b ? 1 : 0;
        }
    }
    const auto lit = [&](int i, int j) {
        return i >= 0 && i < rows && j >= 0 && j < columns && bright[std::size_t(i * columns + j)];
    };
    int clustered = 0;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            if (!lit(i, j))
                continue;
            // Of three lit cells in a row only the middle one has two lit neighbours, so it alone
            // is clustered.
            const int neighbours = int(lit(i, j - 1)) + int(lit(i, j + 1)) + int(lit(i - 1, j)) + int(lit(i + 1, j));
            clustered += neighbours >= 2 ? 1 : 0;
        }
    }
    constexpr double cells = rows * columns;
    return {double(clustered) / cells, double(brightCount) / cells};
}

}  // namespace tandrel::specular
