// A fuzz input read as a stream of choices (small numbers, texts, prices), for the round-trip harnesses
// that build what the program would write; once the input runs out every choice is the first one.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tandrel::fuzz {

class Choices {
public:
    Choices(const std::uint8_t *data, std::size_t size)
        : _data(data)
        , _size(size)
    {
    }

    bool empty() const { return _at >= _size; }

    std::uint8_t byte() { return empty() ? 0 : _data[_at++]; }

    // 0 .. n-1 (n at least 1).
    int pick(int n) { return n <= 1 ? 0 : static_cast<int>(word() % static_cast<std::uint32_t>(n)); }

    bool flip() { return (byte() & 1) != 0; }

    // lo .. hi, both included.
    std::int64_t whole(std::int64_t lo, std::int64_t hi)
    {
        const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        std::uint64_t raw = 0;
        for (int i = 0; i < 8; ++i) {
            raw = (raw << 8) | byte();
        }
        const std::uint64_t offset = span == UINT64_MAX ? raw : raw % (span + 1);
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset);
    }

    // Up to `maxBytes` bytes of the input decoded as UTF-8 (malformed sequences become U+FFFD), so the
    // text holds only what the program's own texts can hold.
    QString text(int maxBytes)
    {
        const std::size_t wanted = std::min<std::size_t>(byte() % (maxBytes + 1), _size - std::min(_at, _size));
        const QByteArray bytes(
            reinterpret_cast<const char *>(_data + std::min(_at, _size)), static_cast<qsizetype>(wanted));
        _at += wanted;
        return QString::fromUtf8(bytes);
    }

    // One of the texts.
    template <std::size_t N> QString oneOf(const char *const (&texts)[N])
    {
        return QString::fromUtf8(texts[pick(static_cast<int>(N))]);
    }

private:
    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w = (w << 8) | byte();
        }
        return w;
    }

    const std::uint8_t *_data;
    std::size_t _size;
    std::size_t _at = 0;
};

}  // namespace tandrel::fuzz
