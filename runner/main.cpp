// The program the user starts: checks for a display and the application code, opens the main window
// and runs the event loop until it closes.
#include "runner/host_window.h"
#include "runner/link_handler_entry.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString programPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    return QString::fromLocal8Bit(buffer, static_cast<int>(n));
}

QString programFolder()
{
    const QString path = programPath();
    return path.isEmpty() ? QStringLiteral(".") : QFileInfo(path).absolutePath();
}

// tandrel: links opened in a browser or another program come here: the desktop learns of this program as
// their handler at every start, so a moved or rebuilt program stays the one they reach.
void registerLinkHandler()
{
    QString error;
    if (!tandrel::link_handler_entry::install(programPath(), tandrel::link_handler_entry::Folders::ofUser(), &error)) {
        std::fprintf(stderr, "tandrel: tandrel: links will not open here: %s\n", error.toLocal8Bit().constData());
    }
}

bool haveDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal") || platform.startsWith("vnc")) {
        return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char **argv)
{
    // One OpenMP thread per text recognition of the live-sale watch: several per read fight over a busy
    // machine and take many times longer. The OpenMP runtime reads this once, when the application
    // library brings it in, so it is set before anything loads; a user's own value stays.
    ::setenv("OMP_THREAD_LIMIT", "1", 0);
    if (!haveDisplay()) {
        std::fputs("tandrel: no display to open a window on (set DISPLAY, or start it with scripts/run)\n", stderr);
        return 1;
    }
    const QStringList arguments = tandrel::CommandLineArguments(argc, argv);
    const QString folder = programFolder();
    tandrel::EngineProject project = tandrel::EngineProject::fromProgramFolder(folder, arguments);
    if (!QFileInfo::exists(project.appLibrary)) {
        std::fprintf(stderr, "tandrel: cannot start: %s is missing\n", project.appLibrary.toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    registerLinkHandler();
    auto window = std::make_unique<tandrel::HostWindow>(project);
    if (!window->Open(QStringLiteral("tandrel"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "tandrel: cannot start: %s\n", window->contentError().toLocal8Bit().constData());
        return 1;
    }
    window->SetQuitOnClose(true);
    const int code = app.exec();
    window.reset();
    return code;
}
