// Helpers of the widget tests: waiting on the event loop the way the tests' clicks do, and screenshots
// a person can open.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>

namespace tandrel::test {

// Waits in steps of QTest::qWait (deferred deletes included) until the condition holds; false when it
// still does not after `ms` milliseconds.
inline bool waitUntilQt(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

#ifdef TANDREL_SCREENSHOTS_DIR
// Saves the widget as <screenshots folder>/<name>.png; false when the picture could not be written.
inline bool saveScreenshot(QWidget &w, const QString &name)
{
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    return w.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + QLatin1Char('/') + name + QStringLiteral(".png"));
}
#endif

}  // namespace tandrel::test
