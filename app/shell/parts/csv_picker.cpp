/*
 * Describes picked CSV files and cleans up the copies left from picks. pickedCsvOf measures a file
 * in place and marks it as not copied, which later makes discardPickedCsv leave it alone.
 * sweepPickerCopies looks at the direct children of one folder, adds up the bytes in the folders
 * it recognises by name and then deletes their contents. Failed deletions are logged and do not
 * stop the caller, while a file that cannot be measured raises PlatformError.
 */
#include "app/shell/parts/csv_picker.h"

#include "app/diag/diag.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace tandrel::csv_picker {

namespace {

bool isCopyFolderName(const QString &name)
{
    // The third group must start with 3, the UUID version: 6fa459ea-ee8a-3ca4-894e-db77e160355e
    // matches, the same name with 4ca4 does not. Capital letters do not match either.
    static const QRegularExpression uuid(u"^[0-9a-f]{8}-[0-9a-f]{4}-3[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$"_s);
    return name == u"tandrel_import" || uuid.match(name).hasMatch();
}

// Lengths of every file below `folder`, links not followed.
qint64 bytesBelow(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Removes `path` (a file, a link itself, or a folder with everything in it); logs a failure.
void removeEntry(const QFileInfo &entry)
{
    const QString path = entry.absoluteFilePath();
    bool ok = false;
    // A link to a folder also answers isDir(). It must go to the else branch, where the link is
    // removed and its target kept.
    if (entry.isDir() && !entry.isSymLink())
        ok = QDir(path).removeRecursively();
    else
        ok = QFile::remove(path);
    if (!ok)
        Diag::log(u"picker sweep: could not delete "_s + path + u" ("_s + QString::fromLocal8Bit(std::strerror(errno))
            + u")"_s);
}

}  // namespace

QStringList filterExtensions()
{
    return {u"csv"_s, u"txt"_s};
}

QStringList filterMimeTypes()
{
    return {u"text/csv"_s, u"text/comma-separated-values"_s, u"text/plain"_s, u"application/octet-stream"_s};
}

QString nameFilter()
{
    QStringList globs;
    for (const QString &ext : filterExtensions())
        globs.append(u"*."_s + ext);
    return QStringView(kFilterLabel).toString() + u" ("_s + globs.join(u' ') + u")"_s;
}

PickedCsv pickedCsvOf(const QString &path)
{
    // stat follows links, so the length is that of the target.
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw PlatformError(u"read_failed"_s, QString::fromLocal8Bit(std::strerror(errno)));
    return PickedCsv {path, static_cast<qint64>(st.st_size), false};
}

QCoro::Task<void> discardPickedCsv(PickedCsv picked)
{
    if (!picked.copied || !QFile::exists(picked.path))
        co_return;
    QFile file(picked.path);
    if (!file.remove())
        Diag::log(u"picker: could not delete the import copy ("_s + file.errorString() + u")"_s);
}

QCoro::Task<bool> takeInterruptedPick()
{
    co_return false;
}

QCoro::Task<qint64> sweepPickerCopies(QString folder)
{
    const QFileInfo root(folder);
    if (!root.exists() || !root.isDir())
        co_return 0;
    QDir dir(folder);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // An unreadable folder lists as empty, so this check is what tells it from one with nothing to
    // sweep.
    if (!dir.isReadable()) {
        Diag::log(u"picker sweep failed: "_s + folder + u" cannot be listed"_s);
        co_return 0;
    }
    qint64 total = 0;
    for (const QFileInfo &entry : entries) {
        // Links are skipped even under a matching name, as the sweep would otherwise delete files
        // elsewhere.
        if (entry.isSymLink() || !entry.isDir() || !isCopyFolderName(entry.fileName()))
            continue;
        // Counted first, since the sizes are gone after the removal.
        total += bytesBelow(entry.absoluteFilePath());
        if (entry.fileName() == u"tandrel_import") {
            const QFileInfoList inside
                = QDir(entry.absoluteFilePath())
                      .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo &item : inside)
                removeEntry(item);
        } else {
            removeEntry(entry);
        }
    }
    if (total > 0)
        Diag::log(u"picker sweep: "_s + QString::number(static_cast<double>(total) / 1048576.0, 'f', 1)
            + u" MB of picked-file copies freed"_s);
    co_return total;
}

}  // namespace tandrel::csv_picker
