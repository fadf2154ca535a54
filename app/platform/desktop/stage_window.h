// A local page of the overlay server in a browser app window of its own: Chromium (or Google Chrome)
// with --app and a window size, else the default browser.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace tandrel::scan_platform {

// How the window is opened; the defaults are the system's. A test replaces them to see the command.
struct StageWindowStarter {
    // The full path of a program found on PATH, empty when there is none.
    std::function<QString(const QString &program)> find;
    // Starts the program detached and never waits for it (a Chromium window runs until it is closed);
    // false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    // The default browser (xdg-open); false when it could not be asked.
    std::function<bool(const QUrl &address)> openUrl;

    static StageWindowStarter system();
};

// "880,1000" for the path "/break"; else "1400,900" when the query holds "edit"; else "540,960".
QString stageWindowSize(const QUrl &address);

// The browsers tried, in order.
const QStringList &stageWindowBrowsers();

// Opens `address` as an app window of the first browser found that starts; without one, in the
// default browser. True unless even that could not be asked.
bool openStageWindow(const QUrl &address, const StageWindowStarter &starter = StageWindowStarter::system());

}  // namespace tandrel::scan_platform
