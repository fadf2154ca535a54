// Packing, wrapping and looking up packed JSON maps.
#include "app/model/json/packed_json_map.h"

#include <QStringDecoder>

#include <bit>
#include <cstring>
#include <limits>

namespace tandrel {
namespace {

// Packs JSON members into one buffer of key and value text, indexed by u32 offsets, key lengths
// and an open-addressing hash table. Builder appends entries and finish adds the table, while
// fromArrays and fromMappedArrays wrap arrays that already exist. Entry i runs from offsets[i] to
// offsets[i + 1], key first and value directly behind it, so there is one more offset than there
// are keys. A lookup turns its key into UTF-8, probes the slots and parses just the value it
// found, anew on each call.
static_assert(
    std::endian::native == std::endian::little, "the packed arrays are written and mapped as little-endian u32");

// Stored tables were placed with this hash. Changing a constant or the steps in _hash makes
// lookups in existing cache files miss, unless the container version changes too.
constexpr quint32 kFnvBasis = 0x811C9DC5u;
constexpr quint32 kFnvPrime = 0x01000193u;
constexpr quint64 kMaxBytes = std::numeric_limits<quint32>::max();

// The smallest power of two that is at least 8 and at least 2n.
quint64 slotCountFor(quint64 n)
{
    // Five entries need at least 10 slots and get 16; four get 8. At least half the slots stay
    // empty, which keeps probe runs short and lets them end at an empty slot.
    quint64 s = 8;
    while (s < 2 * n) {
        s *= 2;
    }
    return s;
}

// A key's UTF-8 bytes, on the stack for ordinary keys so that a lookup allocates nothing.
class KeyBytes {
public:
    explicit KeyBytes(QStringView key)
    {
        const qsizetype units = key.size();
        // A UTF-16 unit needs at most three UTF-8 bytes, since a surrogate pair spends two units
        // on four. The 768-byte buffer therefore takes keys of up to 256 units without a check per
        // byte.
        if (units * 3 > qsizetype(sizeof(_stack)) || !encode(key)) {
            _heap = key.toUtf8();
            _ptr = _heap.constData();
            _len = _heap.size();
        }
    }
    const char *data() const { return _ptr; }
    qsizetype size() const { return _len; }

private:
    // Plain UTF-16 -> UTF-8; false on a lone surrogate, which goes the toUtf8 way so that lookups
    // encode exactly as packing did.
    bool encode(QStringView key)
    {
        auto *out = reinterpret_cast<unsigned char *>(_stack);
        qsizetype o = 0;
        const qsizetype units = key.size();
        for (qsizetype i = 0; i < units; ++i) {
            const char16_t c = key[i].unicode();
            if (c < 0x80) {
                out[o++] = static_cast<unsigned char>(c);
            } else if (c < 0x800) {
                // For é (U+00E9) the two bytes are C3 and A9.
                out[o++] = static_cast<unsigned char>(0xC0 | (c >> 6));
                out[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // A low surrogate that comes first, or a high one at the end of the key, has no
                // partner.
                if (c > 0xDBFF || i + 1 >= units) {
                    return false;
                }
                const char16_t low = key[i + 1].unicode();
                if (low < 0xDC00 || low > 0xDFFF) {
                    return false;
                }
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98
                // 80.
                const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                out[o++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
                out[o++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                out[o++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                out[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                // The low half has been consumed with the high one, so the loop must not see it
                // again.
                ++i;
            } else {
                out[o++] = static_cast<unsigned char>(0xE0 | (c >> 12));
                out[o++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                out[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            }
        }
        _ptr = _stack;
        _len = o;
        return true;
    }

    char _stack[768];
    QByteArray _heap;
    // Points into this object's own _stack or _heap, so a KeyBytes must be used in place and not
    // copied.
    const char *_ptr = nullptr;
    qsizetype _len = 0;
};

ordered_json decodeValue(QByteArrayView bytes)
{
    // The JSON parser validates the UTF-8 of strings; bytes outside strings must be JSON anyway.
    ordered_json value = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // Parsing runs without exceptions and marks bad input as discarded. Turning that into
    // PackedFormatError gives damaged data the one error type that LazyDecoded remembers.
    if (value.is_discarded()) {
        throw PackedFormatError("a packed value is not valid UTF-8 JSON");
    }
    return value;
}

}  // namespace

// Storage behind a built map, whose views point into these buffers. They must not grow or change
// once finish has made the map.
struct PackedJsonMap::Owned {
    std::string data;
    std::vector<quint32> offsets;
    std::vector<quint32> keyLengths;
    std::vector<quint32> table;
};

struct PackedJsonMap::Builder::Impl {
    // Must be declared before the serializer, which is initialised with a reference to
    // owned->data.
    std::shared_ptr<Owned> owned = std::make_shared<Owned>();
    // Serialises straight into the data buffer, without a string per value.
    nlohmann::detail::serializer<ordered_json> serializer {
        nlohmann::detail::output_adapter<char>(owned->data), ' ', nlohmann::detail::error_handler_t::strict};
};

PackedJsonMap::Builder::Builder()
    : _impl(std::make_unique<Impl>())
{
}
PackedJsonMap::Builder::~Builder() = default;

void PackedJsonMap::Builder::reserve(qsizetype entries)
{
    // One extra place is for the closing offset that finish appends. The text buffer is not
    // reserved, as its size is unknown here.
    _impl->owned->offsets.reserve(static_cast<size_t>(entries) + 1);
    _impl->owned->keyLengths.reserve(static_cast<size_t>(entries));
}

void PackedJsonMap::Builder::add(QByteArrayView keyUtf8, const ordered_json &value)
{
    Owned &o = *_impl->owned;
    const size_t start = o.data.size();
    // Offsets are u32, so the text must stay below 4 GiB. The key is checked before it is
    // appended; the value's length is known only after it has been serialised, hence the second
    // check.
    if (start + static_cast<size_t>(keyUtf8.size()) >= kMaxBytes) {
        throw std::length_error("a packed map holds less than 4 GiB of keys and values");
    }
    o.data.append(keyUtf8.data(), static_cast<size_t>(keyUtf8.size()));
    // Writes compact JSON and keeps non-ASCII text as UTF-8. Invalid UTF-8 in a string throws.
    _impl->serializer.dump(value, false, false, 0);
    if (o.data.size() >= kMaxBytes) {
        throw std::length_error("a packed map holds less than 4 GiB of keys and values");
    }
    o.offsets.push_back(static_cast<quint32>(start));
    o.keyLengths.push_back(static_cast<quint32>(keyUtf8.size()));
}

void PackedJsonMap::Builder::add(QStringView key, const ordered_json &value)
{
    add(QByteArrayView(key.toUtf8()), value);
}

PackedJsonMap PackedJsonMap::Builder::finish()
{
    // The buffers leave the builder and a fresh Impl replaces the old one, so the builder is empty
    // and can be used again. Moving the shared pointer does not move the buffers themselves.
    std::shared_ptr<Owned> owned = std::move(_impl->owned);
    _impl = std::make_unique<Impl>();
    Owned &o = *owned;
    const quint64 n = o.keyLengths.size();
    // Closes the last entry, so entry i can always end at offsets[i + 1]. With no entries this is
    // the single offset, 0.
    o.offsets.push_back(static_cast<quint32>(o.data.size()));
    o.table.assign(slotCountFor(n), 0);
    const quint32 mask = static_cast<quint32>(o.table.size() - 1);
    for (quint64 i = 0; i < n; ++i) {
        // The table size is a power of two, so the mask replaces a modulo. With 8 slots a
        // collision at slot 7 moves on to (7 + 1) & 7 = 0.
        quint32 p = _hash(o.data.data(), o.offsets[i], o.keyLengths[i]) & mask;
        while (o.table[p] != 0) {
            p = (p + 1) & mask;
        }
        // Slots store the index plus one because 0 marks an empty slot.
        o.table[p] = static_cast<quint32>(i + 1);
    }
    const QByteArrayView data(o.data.data(), static_cast<qsizetype>(o.data.size()));
    return PackedJsonMap(data, o.offsets, o.keyLengths, o.table, owned);
}

PackedJsonMap::PackedJsonMap()
    : PackedJsonMap(empty())
{
}

// Checks nothing: callers must pass arrays of a sound shape. Without a keepAlive, the memory
// behind the views has to outlive the map and its copies.
PackedJsonMap::PackedJsonMap(QByteArrayView data, std::span<const quint32> offsets, std::span<const quint32> keyLengths,
    std::span<const quint32> table, std::shared_ptr<const void> keepAlive)
    : _keepAlive(std::move(keepAlive))
    , _data(data)
    , _offsets(offsets)
    , _keyLengths(keyLengths)
    , _slots(table)
    , _n(static_cast<qsizetype>(keyLengths.size()))
{
}

PackedJsonMap PackedJsonMap::fromMap(const ordered_json &source)
{
    if (!source.is_object()) {
        throw std::invalid_argument("a packed map is made from a JSON object");
    }
    Builder builder;
    builder.reserve(static_cast<qsizetype>(source.size()));
    for (const auto &[key, value] : source.items()) {
        builder.add(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())), value);
    }
    return builder.finish();
}

// Entries keep the order of the vector, and repeated keys are not merged. Both are stored, but a
// lookup finds the first, because it was placed earlier on the same probe path.
PackedJsonMap PackedJsonMap::fromEntries(const std::vector<std::pair<QString, ordered_json>> &entries)
{
    Builder builder;
    builder.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto &[key, value] : entries) {
        builder.add(QStringView(key), value);
    }
    return builder.finish();
}

namespace {

bool shapeIsSound(QByteArrayView data, std::span<const quint32> offsets, std::span<const quint32> keyLengths,
    std::span<const quint32> table)
{
    const quint64 n = keyLengths.size();
    const quint64 s = table.size();
    // The count is tested first so that offsets[n] exists when it is read. A power of two is
    // needed for masking. The last offset may lie before the end of the data, so trailing bytes
    // are accepted.
    return offsets.size() == n + 1 && s >= 8 && std::has_single_bit(s) && s >= 2 * n
        && s - 1 <= std::numeric_limits<quint32>::max() && offsets[n] <= static_cast<quint64>(data.size());
}

}  // namespace

std::optional<PackedJsonMap> PackedJsonMap::fromMappedArrays(QByteArrayView data, std::span<const quint32> offsets,
    std::span<const quint32> keyLengths, std::span<const quint32> table)
{
    if (!shapeIsSound(data, offsets, keyLengths, table)) {
        return std::nullopt;
    }
    return PackedJsonMap(data, offsets, keyLengths, table, {});
}

// Expects e below the entry count. The order of the tests matters: end - start would wrap round if
// start were larger.
bool PackedJsonMap::entryIsSound(quint32 e) const
{
    const quint32 start = _offsets[e];
    const quint32 end = _offsets[e + 1];
    return start <= end && end <= static_cast<quint64>(_data.size()) && _keyLengths[e] <= end - start;
}

std::optional<PackedJsonMap> PackedJsonMap::fromArrays(QByteArrayView data, std::span<const quint32> offsets,
    std::span<const quint32> keyLengths, std::span<const quint32> table, std::shared_ptr<const void> keepAlive)
{
    if (!shapeIsSound(data, offsets, keyLengths, table)) {
        return std::nullopt;
    }
    const quint64 n = keyLengths.size();
    for (quint64 i = 0; i < n; ++i) {
        // Rising offsets, together with the last one lying inside the data, put every entry within
        // bounds. Slot values are not checked here; _findBytes copes with bad ones.
        if (offsets[i] > offsets[i + 1] || keyLengths[i] > offsets[i + 1] - offsets[i]) {
            return std::nullopt;
        }
    }
    return PackedJsonMap(data, offsets, keyLengths, table, std::move(keepAlive));
}

const PackedJsonMap &PackedJsonMap::empty()
{
    // Immutable after its thread-safe first construction, so every thread may share it.
    static const PackedJsonMap map = Builder().finish();
    return map;
}

quint32 PackedJsonMap::_hash(const char *bytes, qsizetype start, qsizetype length)
{
    quint32 h = kFnvBasis;
    // Bytes are read as unsigned so that values from 0x80 up are not sign-extended. The product
    // wraps at 32 bits, and an empty key hashes to the basis.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes) + start;
    for (qsizetype i = 0; i < length; ++i) {
        h ^= p[i];
        h *= kFnvPrime;
    }
    return h;
}

qsizetype PackedJsonMap::_findBytes(const char *key, qsizetype length) const
{
    if (_n == 0) {
        return -1;
    }
    const quint32 mask = static_cast<quint32>(_slots.size() - 1);
    quint32 p = _hash(key, 0, length) & mask;
    // A damaged file may hold no empty slot, or slot values past n: bound the walk and stop there.
    for (size_t probes = 0; probes < _slots.size(); ++probes) {
        const quint32 v = _slots[p];
        if (v == 0 || v > static_cast<quint64>(_n)) {
            return -1;
        }
        const quint32 e = v - 1;
        // The cheap length test rejects most mismatches, and entryIsSound has to pass before
        // memcmp may touch the data.
        if (_keyLengths[e] == static_cast<quint64>(length) && entryIsSound(e)
            && std::memcmp(_data.data() + _offsets[e], key, static_cast<size_t>(length)) == 0) {
            return e;
        }
        p = (p + 1) & mask;
    }
    return -1;
}

qsizetype PackedJsonMap::_find(QStringView key) const
{
    // Repeats the test in _findBytes so that an empty map does not even encode the key.
    if (_n == 0) {
        return -1;
    }
    const KeyBytes bytes(key);
    return _findBytes(bytes.data(), bytes.size());
}

qsizetype PackedJsonMap::_findUtf8(QByteArrayView key) const
{
    return _findBytes(key.data(), key.size());
}

ordered_json PackedJsonMap::operator[](QStringView key) const
{
    const qsizetype e = _find(key);
    // An absent key gives JSON null, exactly like a stored null. Damaged value text throws
    // instead.
    return e < 0 ? ordered_json() : decodeValue(valueBytesAt(e));
}

ordered_json PackedJsonMap::valueUtf8(QByteArrayView key) const
{
    const qsizetype e = _findUtf8(key);
    return e < 0 ? ordered_json() : decodeValue(valueBytesAt(e));
}

ordered_json PackedJsonMap::valueAt(qsizetype i) const
{
    return decodeValue(valueBytesAt(i));
}

void PackedJsonMap::checkIndex(qsizetype i) const
{
    // The range test must come first, since entryIsSound indexes the arrays without checking. A
    // bad index is out_of_range, while bad data is PackedFormatError.
    if (i < 0 || i >= _n) {
        throw std::out_of_range("packed map entry index out of range");
    }
    if (!entryIsSound(static_cast<quint32>(i))) {
        throw PackedFormatError("a packed entry lies outside its map's data");
    }
}

QByteArrayView PackedJsonMap::keyBytesAt(qsizetype i) const
{
    // The returned view borrows the map's storage and is valid only as long as that is.
    checkIndex(i);
    return _data.sliced(_offsets[i], _keyLengths[i]);
}

QByteArrayView PackedJsonMap::valueBytesAt(qsizetype i) const
{
    checkIndex(i);
    // Widened before adding, so the sum cannot wrap at 32 bits. checkIndex has ensured that the
    // key fits its entry, so the remaining length is not negative.
    const qsizetype start = qsizetype(_offsets[i]) + _keyLengths[i];
    return _data.sliced(start, qsizetype(_offsets[i + 1]) - start);
}

QString PackedJsonMap::keyAt(qsizetype i) const
{
    const QByteArrayView bytes = keyBytesAt(i);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on the conversion to QString, so hasError has to be asked afterwards.
    QString key = decoder(bytes);
    if (decoder.hasError()) {
        throw PackedFormatError("a packed key is not valid UTF-8");
    }
    return key;
}

qint64 PackedJsonMap::bytes() const
{
    // Counts the text plus four bytes for each offset, key length and slot. An empty map gives 0 +
    // 4 + 0 + 32 = 36.
    return _data.size() + 4 * qint64(_n + 1) + 4 * qint64(_n) + 4 * qint64(_slots.size());
}

}  // namespace tandrel
