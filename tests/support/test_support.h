// Shared helpers of the unit tests: private temporary folders, file reads, running a task to its end.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tandrel::test {

// A fresh folder removed at the end of the test; under the build tree when CTest says where.
class TempDir {
public:
    TempDir();
    const QString &path() const { return _path; }
    // path() + "/" + name
    QString file(const QString &name) const;

private:
    std::unique_ptr<QTemporaryDir> _dir;
    QString _path;
};

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &bytes);

// Runs the task on the test's event loop until it completes and returns its value.
template <typename T> T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
inline void run(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

// Spins the event loop until the condition holds, for work that finishes on its own (workers,
// downloads); false when it still does not hold after `ms` milliseconds.
bool waitUntil(const std::function<bool()> &done, int ms = 20000);

// Runs what is already posted to the event loop, and what that posts, for a few rounds (deletions
// included) without waiting: what a tap, or work done in the test's hand, leaves for the loop before
// the test looks again.
inline void landPosted(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace tandrel::test
