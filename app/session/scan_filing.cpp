#include "app/session/scan_filing.h"

#include "app/diag/diag.h"
#include "app/platform/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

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
