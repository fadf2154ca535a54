// The persistent picture cache: one file per picture address under carddata/art_cache, named by the
// SHA-256 of the address, kept under a size cap by dropping the pictures read least recently.
#include "app/search/art_cache.h"

#include "app/diag/diag.h"
#include "app/model/json/carddata_file.h"
#include "app/platform/files/atomic_write.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

ArtDiskCache::ArtDiskCache(QString folder, qint64 maxBytes)
    : _folder(std::move(folder))
    , _maxBytes(maxBytes)
{
}

namespace {

std::shared_ptr<ArtDiskCache> &programCache()
{
    static std::shared_ptr<ArtDiskCache> cache;
    return cache;
}

}  // namespace

void ArtDiskCache::useFolderForTest(const QString &folder)
{
    programCache() = folder.isEmpty() ? nullptr : std::make_shared<ArtDiskCache>(folder);
}

QCoro::Task<std::shared_ptr<ArtDiskCache>> ArtDiskCache::program()
{
    std::shared_ptr<ArtDiskCache> &cache = programCache();
    if (!cache) {
        auto asking = carddata_file::pathOf({}, u"art_cache"_s);
        const std::optional<QString> folder = co_await asking;
        if (!folder) {
            co_return std::shared_ptr<ArtDiskCache>();
        }
        // Another caller may have made it while this one waited.
        if (!cache) {
            cache = std::make_shared<ArtDiskCache>(*folder);
        }
    }
    // A copy said out loud: GCC 12 moves a reference named in co_return, which would empty the static.
    co_return std::shared_ptr<ArtDiskCache>(cache);
}

QString ArtDiskCache::fileName(const QString &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void ArtDiskCache::_scan()
{
    if (_scanned) {
        return;
    }
    _scanned = true;
    QDir().mkpath(_folder);
    QDir dir(_folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : files) {
        if (info.fileName().endsWith(u".tmp"_s)) {
            // A write that was cut off: the picture is fetched again when it is next shown.
            QFile::remove(info.absoluteFilePath());
            continue;
        }
        _sizes.insert(info.fileName(), info.size());
        _total += info.size();
    }
}

qint64 ArtDiskCache::totalBytes()
{
    _scan();
    return _total;
}

std::optional<QByteArray> ArtDiskCache::read(const QString &url)
{
    _scan();
    const QString name = fileName(url);
    if (!_sizes.contains(name)) {
        return std::nullopt;
    }
    QFile file(_folder + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
        _total -= _sizes.take(name);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    file.close();
    // The modification time is the read time: trimming drops the oldest first.
    if (file.open(QIODevice::ReadWrite)) {
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    }
    return bytes;
}

bool ArtDiskCache::write(const QString &url, const QByteArray &bytes, QString *error)
{
    _scan();
    const QString name = fileName(url);
    QString why;
    if (!atomic_write::writeFile(_folder + u'/' + name, bytes, &why)) {
        const QString line = u"art cache: write failed: "_s + why;
        if (error)
            *error = line;
        else
            Diag::log(line);
        return false;
    }
    _total += bytes.size() - _sizes.value(name, 0);
    _sizes.insert(name, bytes.size());
    if (_total > _maxBytes) {
        _trim();
    }
    return true;
}

void ArtDiskCache::_trim()
{
    struct Kept {
        QString name;
        qint64 at;
        qint64 size;
    };
    std::vector<Kept> kept;
    kept.reserve(size_t(_sizes.size()));
    for (auto it = _sizes.cbegin(); it != _sizes.cend(); ++it) {
        const QFileInfo info(_folder + u'/' + it.key());
        kept.push_back({it.key(), info.lastModified().toMSecsSinceEpoch(), it.value()});
    }
    // Oldest read first; equal times by name, so the order does not hang on the hash's.
    std::sort(kept.begin(), kept.end(),
        [](const Kept &a, const Kept &b) { return a.at != b.at ? a.at < b.at : a.name < b.name; });
    for (const Kept &k : kept) {
        if (_total <= _maxBytes) {
            break;
        }
        if (QFile::remove(_folder + u'/' + k.name) || !QFileInfo::exists(_folder + u'/' + k.name)) {
            _total -= k.size;
            _sizes.remove(k.name);
        }
    }
}

}  // namespace tandrel
