// GoogleTest entry: one Qt application object for the whole run, so timers, sockets and coroutines work.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#ifdef TANDREL_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::tempPath() + QStringLiteral("/tandrel-xdg-runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    }
    // The per-user data folder is a fresh one for each run: code that finds its data folder there (a
    // device token, an opt-in file) never writes into the real user's.
    QTemporaryDir userData(QDir::tempPath() + QStringLiteral("/tandrel-test-data.XXXXXX"));
    if (userData.isValid()) {
        qputenv("XDG_DATA_HOME", userData.path().toUtf8());
    }
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TANDREL_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    const int failed = RUN_ALL_TESTS();
    // The network clients the application owns go while it still runs: each one's network thread then
    // stops and frees what its last requests left there (an aborted reply still winding down), which
    // the application's own end would leave behind.
    for (QObject *child : app.findChildren<QObject *>(Qt::FindDirectChildrenOnly)) {
        if (child->inherits("QNetworkAccessManager")) {
            delete child;
        }
    }
    return failed;
}
