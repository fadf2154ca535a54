/*
 * Words where a session row was filed and keeps the list's drawer position in a small text file.
 * The filed line is built from the journal's keys for the row, with binder names looked up in the
 * list the caller supplies. Reading and writing the position share one path, and an empty data
 * folder turns both off. Nothing is cached, so each call asks the journal, the binders or the disk
 * again.
 */
#include "app/session/scan_filing.h"

#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/platform/files/atomic_write.h"
#include "app/session/session_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

std::optional<QString> ScanFiling::filedLine(const ScanEntry &row) const
{
    if (!_journal)
        return std::nullopt;
    const QSet<QString> keys = _journal->filedTo(row);
    if (keys.isEmpty())
        return std::nullopt;
    // A QSet has no stable order; sorting keeps the wording the same from call to call.
    QStringList sorted(keys.cbegin(), keys.cend());
    sorted.sort();
    const std::vector<std::shared_ptr<Binder>> binders
        = _binders ? _binders() : std::vector<std::shared_ptr<Binder>> {};
    QStringList parts;
    for (const QString &key : sorted) {
        // A binder key is "b:" followed by the binder's id, so "b:17" looks for the id "17".
        if (!key.startsWith(u"b:"_s))
            continue;
        const QString id = key.mid(2);
        QString name = u"a binder"_s;
        for (const auto &b : binders) {
            if (b && b->id() == id) {
                name = b->name();
                break;
            }
        }
        parts << u"Filed to "_s + name;
    }
    if (keys.contains(u"csv"_s))
        parts << u"exported"_s;
    // Keys of other kinds add no part. Returning here also keeps line[0] below from indexing an
    // empty string.
    if (parts.isEmpty())
        return std::nullopt;
    QString line = parts.join(u"  ·  "_s);
    line[0] = line[0].toUpper();
    return line;
}

QString ScanFiling::drawerFile() const
{
    if (_dataDir.isEmpty())
        return {};
    return _dataDir + u"/carddata/scan_drawer.txt"_s;
}

std::optional<double> ScanFiling::readDrawer() const
{
    const QString path = drawerFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Diag::log(u"drawer position read failed: "_s + file.errorString());
        return std::nullopt;
    }
    bool ok = false;
    const double value = QString::fromUtf8(file.readAll()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, -1.0, 1.0);
}

bool ScanFiling::writeDrawer(double position) const
{
    const QString path = drawerFile();
    if (path.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        Diag::log(u"drawer position write failed: cannot make "_s + QFileInfo(path).absolutePath());
        return false;
    }
    QString error;
    if (!atomic_write::writeFile(path, QString::number(position, 'f', 3).toUtf8(), &error)) {
        Diag::log(u"drawer position write failed: "_s + error);
        return false;
    }
    return true;
}

}  // namespace tandrel
