// The persistent picture cache: one file per picture address under carddata/art_cache, named by the
// SHA-256 of the address, kept under a size cap by dropping the pictures read least recently.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tandrel {

class ArtDiskCache final {
public:
    static constexpr qint64 kMaxBytes = 512LL * 1024 * 1024;

    // `folder` is made when missing. One thread at a time: the program's cache is used on the file worker
    // only, so its reads, fsyncs and trims never hold the window.
    explicit ArtDiskCache(QString folder, qint64 maxBytes = kMaxBytes);

    // The program's cache in "<data>/carddata/art_cache"; none without a data folder. Held by whoever
    // uses it, so a step still on the file worker outlives a test's swap of the folder.
    static QCoro::Task<std::shared_ptr<ArtDiskCache>> program();
    // The program's cache in `folder` instead; empty: found again from the data folder (tests).
    static void useFolderForTest(const QString &folder);

    // The file name of an address: the hex SHA-256 of its UTF-8 text, never a name taken from the address.
    static QString fileName(const QString &url);

    // The kept bytes of `url`, which then count as read now; none when not kept or unreadable.
    std::optional<QByteArray> read(const QString &url);
    // Keeps `bytes` for `url` through the atomic write, then drops the least recently read pictures
    // while the folder holds more than the cap. False with the log line in `error` when the write failed
    // (logged here when no `error` is given; a worker hands the line to the log's thread).
    bool write(const QString &url, const QByteArray &bytes, QString *error = nullptr);

    qint64 totalBytes();
    const QString &folder() const { return _folder; }

private:
    void _scan();
    void _trim();

    QString _folder;
    qint64 _maxBytes;
    bool _scanned = false;
    qint64 _total = 0;
    QHash<QString, qint64> _sizes;  // file name -> bytes
};

}  // namespace tandrel
