// Writing and opening pack-cache container files.
#include "app/model/json/pack_cache.h"

#include "app/model/json/json_file.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/files/mapped_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace tandrel::pack_cache {
using namespace Qt::Literals::StringLiterals;
namespace {

// Lays packed maps and a JSON header out in one container file, and maps such a file back into
// memory. Writing collects views of all sections, works out their offsets, fills a single buffer
// and passes it to atomic_write. Opening checks the head, then the bounds of every section, then
// the header and its key, and builds the maps last, so no section is read before its bounds are
// known. Both directions rely on the same section order: the header, then four sections per map.
constexpr char kMagic[4] = {'T', 'D', 'P', 'K'};
constexpr quint32 kVersion = 1;
constexpr qint64 kHeadBytes = 16;
constexpr qint64 kEntryBytes = 16;

qint64 roundUp8(qint64 v)
{
    // Adding 7 and clearing the low three bits rounds up: 97 becomes 104, and 104 stays 104.
    return (v + 7) & ~qint64(7);
}

// The view borrows the values in host byte order. That equals the file's order because
// packed_json_map.cpp refuses to compile on a big-endian host.
QByteArrayView u32Bytes(std::span<const quint32> values)
{
    return QByteArrayView(reinterpret_cast<const char *>(values.data()), qsizetype(values.size_bytes()));
}

bool fail(QString *error, const QString &text)
{
    if (error) {
        *error = text;
    }
    return false;
}

quint32 readU32(const char *at)
{
    return qFromLittleEndian<quint32>(at);
}
qint64 readI64(const char *at)
{
    return qFromLittleEndian<qint64>(at);
}

std::optional<std::span<const quint32>> u32View(QByteArrayView bytes)
{
    // "a u32 section of odd length": such a section cannot be a u32 array.
    if (bytes.size() % 4 != 0) {
        return std::nullopt;
    }
    // Sections start on multiples of 8 inside a page-aligned mapping, so the cast is aligned.
    return std::span<const quint32>(reinterpret_cast<const quint32 *>(bytes.data()), size_t(bytes.size() / 4));
}

std::optional<PackCache> open(const QString &path, const QString &expectedKey, int expectedCount)
{
    if (expectedCount < 0 || !QFileInfo::exists(path)) {
        return std::nullopt;
    }
    const std::optional<QByteArrayView> mapped = mapped_file::mapFileReadOnly(path);
    if (!mapped) {
        return std::nullopt;
    }
    const char *base = mapped->data();
    const qint64 size = mapped->size();
    // The size test must come first: the magic, version and count are all read from these 16
    // bytes.
    if (size < kHeadBytes || std::memcmp(base, kMagic, 4) != 0) {
        return std::nullopt;
    }
    // The count is widened to 64 bits so that the table size below cannot overflow. One map needs
    // exactly 5 sections, and even zero maps need 1, so sections[0] exists once this check has
    // passed.
    const qint64 n = readU32(base + 8);
    if (readU32(base + 4) != kVersion || n != 4 * qint64(expectedCount) + 1) {
        return std::nullopt;
    }
    const qint64 tableEnd = kHeadBytes + kEntryBytes * n;
    if (size < tableEnd) {
        return std::nullopt;
    }
    std::vector<QByteArrayView> sections;
    sections.reserve(size_t(n));
    for (qint64 j = 0; j < n; ++j) {
        // With 5 sections the table ends at 16 + 80 = 96, the lowest offset accepted. An offset
        // equal to the file size passes only with length 0.
        const qint64 offset = readI64(base + kHeadBytes + kEntryBytes * j);
        const qint64 length = readI64(base + kHeadBytes + kEntryBytes * j + 8);
        // Written as differences so that no sum can overflow on a damaged table.
        if (offset % 8 != 0 || offset < tableEnd || offset > size || length < 0 || length > size - offset) {
            return std::nullopt;
        }
        sections.emplace_back(base + offset, qsizetype(length));
    }
    // The hashed decoder: a header may hold objects of a thousand members (the Magic set names), which
    // the library's own parser adds with a search per member.
    JsonRead read = decodeJsonShared(QByteArray::fromRawData(sections[0].data(), sections[0].size()));
    if (!read || !read.value->is_object()) {
        return std::nullopt;
    }
    ordered_json header = std::move(*read.value);
    const auto key = header.find("key");
    if (key == header.end() || !key->is_string() || *key != expectedKey.toStdString()) {
        return std::nullopt;
    }
    PackCache cache;
    cache.maps.reserve(size_t(expectedCount));
    for (int k = 0; k < expectedCount; ++k) {
        // Map k owns sections 4k + 1 to 4k + 4, so the second map (k = 1) reads 5 to 8.
        const QByteArrayView data = sections[size_t(4 * k + 1)];
        const auto offsets = u32View(sections[size_t(4 * k + 2)]);
        const auto keyLengths = u32View(sections[size_t(4 * k + 3)]);
        const auto table = u32View(sections[size_t(4 * k + 4)]);
        if (!offsets || !keyLengths || !table) {
            return std::nullopt;
        }
        // This checks the array sizes but not the single entries, which keeps opening independent
        // of their number. A bad entry shows up later, as a PackedFormatError or a failed lookup.
        std::optional<PackedJsonMap> map = PackedJsonMap::fromMappedArrays(data, *offsets, *keyLengths, *table);
        if (!map) {
            return std::nullopt;
        }
        cache.maps.push_back(std::move(*map));
    }
    cache.header = std::move(header);
    return cache;
}

}  // namespace

bool writePackCache(
    const QString &path, std::span<const PackedJsonMap> maps, const ordered_json &header, QString *error)
{
    if (!header.is_object()) {
        return fail(error, u"pack cache header is not an object"_s);
    }
    std::string headerText;
    try {
        // dump throws when a string in the header is not valid UTF-8; the caller gets that as an
        // error text.
        headerText = header.dump();
    } catch (const std::exception &e) {
        return fail(error, u"pack cache header: "_s + QString::fromUtf8(e.what()));
    }

    std::vector<QByteArrayView> sections;
    sections.reserve(1 + 4 * maps.size());
    // The sections are views into headerText and the maps, so both must stay unchanged until the
    // copy loop is done.
    sections.emplace_back(headerText.data(), qsizetype(headerText.size()));
    for (const PackedJsonMap &map : maps) {
        sections.push_back(map.data());
        sections.push_back(u32Bytes(map.offsets()));
        sections.push_back(u32Bytes(map.keyLengths()));
        sections.push_back(u32Bytes(map.hashSlots()));
    }
    const qint64 n = qint64(sections.size());
    std::vector<qint64> offsets(sections.size());
    qint64 at = kHeadBytes + kEntryBytes * n;
    for (size_t j = 0; j < sections.size(); ++j) {
        // All offsets are fixed before the buffer is allocated, so it gets its final size at once.
        // A 20-byte header at 96 ends at 116, and the next section starts at 120.
        offsets[j] = at;
        at = roundUp8(at + sections[j].size());
    }

    // The zero fill supplies the reserved bytes 12 to 15 and the padding between sections; nothing
    // writes them later.
    QByteArray file(at, '\0');
    char *out = file.data();
    std::memcpy(out, kMagic, 4);
    qToLittleEndian<quint32>(kVersion, out + 4);
    qToLittleEndian<quint32>(quint32(n), out + 8);
    for (size_t j = 0; j < sections.size(); ++j) {
        qToLittleEndian<qint64>(offsets[j], out + kHeadBytes + kEntryBytes * qint64(j));
        qToLittleEndian<qint64>(sections[j].size(), out + kHeadBytes + kEntryBytes * qint64(j) + 8);
        // An empty view may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!sections[j].isEmpty()) {
            std::memcpy(out + offsets[j], sections[j].data(), size_t(sections[j].size()));
        }
    }

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return fail(error, u"cannot create folder "_s + folder);
    }
    return atomic_write::writeFile(path, file, error);
}

std::optional<PackCache> openPackCache(const QString &path, const QString &expectedKey, int expectedCount)
{
    // Allocation and decoding can throw; a cache that cannot be opened for such a reason counts as
    // absent.
    try {
        return open(path, expectedKey, expectedCount);
    } catch (...) {
        return std::nullopt;
    }
}

QString appBuildStampFile()
{
    // The link target is empty where /proc does not offer it, and Qt's own path is used then. For
    // an executable /opt/x/run the library looked for is /opt/x/data/app.so.
    QString exe = QFile::symLinkTarget(u"/proc/self/exe"_s);
    if (exe.isEmpty()) {
        exe = QCoreApplication::applicationFilePath();
    }
    const QString library = QFileInfo(exe).absolutePath() + u"/data/app.so"_s;
    return QFileInfo::exists(library) ? library : exe;
}

}  // namespace tandrel::pack_cache
