// Shared helpers of the unit tests.
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

namespace tandrel::test {

TempDir::TempDir()
{
    const QString base = qEnvironmentVariable("TANDREL_TEST_TMP");
    if (!base.isEmpty()) {
        QDir().mkpath(base);
        _dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/t-XXXXXX"));
    } else {
        _dir = std::make_unique<QTemporaryDir>();
    }
    _path = _dir->path();
}

QString TempDir::file(const QString &name) const { return _path + QLatin1Char('/') + name; }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace tandrel::test
