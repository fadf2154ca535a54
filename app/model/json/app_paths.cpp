// The data folder, the binders move and the log's file mirror.
#include "app/model/json/app_paths.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/files/data_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimeZone>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

// Empty when the system names no such folder; migrateDesktopBinders checks for that.
QString documentsDirOf()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace tandrel

namespace tandrel::app_paths {
using namespace Qt::Literals::StringLiterals;
namespace {

// UTC ISO 8601 with milliseconds, ":" made "-" so it can sit in a file name.
QString fileStamp()
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC);
    return now.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s).replace(u':', u'-') + u'Z';
}

}  // namespace

QCoro::Task<std::optional<QString>> appDataDir()
{
    co_return data_folder::path();
}

// Gives none in every case, so a caller must be able to do without a cache folder.
QCoro::Task<std::optional<QString>> appCacheDir()
{
    co_return std::nullopt;
}

// Settles a binders file found outside the home folder: the later modified file becomes or stays
// the home file, and the other content is kept under a stamped name. The result names the outcome;
// none means failure, with the reason in error when that is not null.
std::optional<QString> adoptStrayBinders(const QString &stray, const QString &home, QString *error)
{
    auto fail = [error](const QString &what) -> std::optional<QString> {
        if (error) {
            *error = what;
        }
        return std::nullopt;
    };
    const QFileInfo strayInfo(stray);
    if (!strayInfo.exists()) {
        return u"no stray"_s;
    }
    // Taken once, so the backup and the moved stray of one run carry the same stamp.
    const QString stamp = fileStamp();
    const QFileInfo homeInfo(home);
    QString why;
    if (homeInfo.exists()) {
        // Equal times count for the home file, which is then left untouched.
        if (strayInfo.lastModified() <= homeInfo.lastModified()) {
            const QString parked = stray + u".stray-"_s + stamp;
            if (!QFile::rename(stray, parked)) {
                return fail(u"cannot rename "_s + stray + u" to "_s + parked);
            }
            atomic_write::syncFolderOf(parked);
            Diag::log(u"binders: stray copy parked (home is newer)"_s);
            return u"stray parked"_s;
        }
        // The backup is on disk before the home file is replaced.
        const QString backup = home + u".bak-"_s + stamp;
        if (!atomic_write::copyFile(home, backup, &why)) {
            return fail(u"cannot copy "_s + home + u" to "_s + backup + u" ("_s + why + u')');
        }
    }
    // There may be no home file yet, and perhaps no folder for it either.
    if (!QDir().mkpath(homeInfo.absolutePath())) {
        return fail(u"cannot create "_s + homeInfo.absolutePath());
    }
    // Through the home file's ".tmp" sibling, synced, then renamed over it: a power cut at any moment
    // leaves the old home file or the whole new one, and the stray stays where it was until then.
    if (!atomic_write::copyFile(stray, home, &why)) {
        return fail(u"cannot copy "_s + stray + u" to "_s + home + u" ("_s + why + u')');
    }
    // Comes last, so the stray keeps its name until its content is in place. If this rename fails
    // the call reports an error, although the home file has already been replaced.
    const QString moved = stray + u".moved-"_s + stamp;
    if (!QFile::rename(stray, moved)) {
        return fail(u"cannot rename "_s + stray + u" to "_s + moved);
    }
    atomic_write::syncFolderOf(moved);
    Diag::log(u"binders: stray copy adopted from "_s + stray);
    return u"adopted"_s;
}

// A missing folder or a failed move ends in a log line, so the caller learns of it there and not
// from the task.
QCoro::Task<void> migrateDesktopBinders()
{
    const std::optional<QString> data = co_await appDataDir();
    if (!data) {
        Diag::log(u"binders migration skipped: the data folder is unavailable"_s);
        co_return;
    }
    const QString docs = documentsDirOf();
    if (docs.isEmpty()) {
        Diag::log(u"binders migration skipped: no documents folder"_s);
        co_return;
    }
    QString error;
    // Both paths end in the same subfolder and file name; just the root differs.
    if (!adoptStrayBinders(docs + u"/carddata/binders.json"_s, *data + u"/carddata/binders.json"_s, &error)) {
        Diag::log(u"binders migration skipped: "_s + error);
    }
}

QCoro::Task<void> enableDesktopDiagFile()
{
    const std::optional<QString> data = co_await appDataDir();
    if (!data) {
        co_return;
    }
    // Waited for before the next line is logged, so that the mirror is set up by then.
    co_await Diag::enableFile(*data);
    Diag::log(u"--- diag file mirror on (tandrel.log) ---"_s);
}

}  // namespace tandrel::app_paths

namespace tandrel::app_dirs {
using namespace Qt::Literals::StringLiterals;

QCoro::Task<std::optional<QString>> appDataDir()
{
    co_return co_await app_paths::appDataDir();
}

QCoro::Task<std::optional<QString>> appExportsDir()
{
    const std::optional<QString> data = co_await app_paths::appDataDir();
    if (!data) {
        co_return std::nullopt;
    }
    co_return *data + u"/exports"_s;
}

}  // namespace tandrel::app_dirs

namespace tandrel::backup_scope {

// Creates the folder with any missing parents; one that already exists is fine. The path is taken
// by value, so the coroutine holds its own copy.
QCoro::Task<std::optional<QString>> ensureUnbackedUpDir(QString folder)
{
    if (!QDir().mkpath(folder)) {
        co_return std::nullopt;
    }
    co_return folder;
}

}  // namespace tandrel::backup_scope
