// Shared helpers of the unit tests.
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace tandrel::test {

// Reads and writes small files for tests and polls a condition while keeping the event loop
// turning. Each TempDir keeps its path beside the folder object that owns it, so file() only joins
// strings and creates nothing.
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

QString TempDir::file(const QString &name) const
{
    return _path + QLatin1Char('/') + name;
}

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

// The condition is tested before any waiting, so work already finished returns at once. The short
// sleep between rounds leaves the processor to worker threads.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace tandrel::test
