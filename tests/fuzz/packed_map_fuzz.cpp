// Packed maps from arbitrary arrays: the checks of fromArrays and fromMappedArrays, then every read.
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_walk.h"

#include <cstring>
#include <vector>

using namespace tandrel;

namespace {

std::vector<quint32> takeWords(const std::uint8_t *&data, std::size_t &size, std::size_t count)
{
    count = std::min(count, size / 4);
    std::vector<quint32> out(count);
    if (count > 0) {
        std::memcpy(out.data(), data, count * 4);
    }
    data += count * 4;
    size -= count * 4;
    return out;
}

}  // namespace

// Input: three counts (one byte each: offsets, key lengths, slots), the three u32 arrays, then the data.
TANDREL_FUZZ_TARGET(packed_map)
{
    if (size < 3) {
        return 0;
    }
    const std::size_t offsetCount = data[0];
    const std::size_t keyCount = data[1];
    const std::size_t slotCount = data[2];
    data += 3;
    size -= 3;
    const std::vector<quint32> offsets = takeWords(data, size, offsetCount);
    const std::vector<quint32> keyLengths = takeWords(data, size, keyCount);
    const std::vector<quint32> slotTable = takeWords(data, size, slotCount);
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QByteArrayView view(bytes);
    if (const auto map = PackedJsonMap::fromArrays(view, offsets, keyLengths, slotTable)) {
        fuzz::walkPacked(*map);
        fuzz::walkView(asMap(*map));
    }
    if (const auto map = PackedJsonMap::fromMappedArrays(view, offsets, keyLengths, slotTable)) {
        fuzz::walkPacked(*map);
        fuzz::walkView(asMap(*map));
    }
    return 0;
}
