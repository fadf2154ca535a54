// The stage's browser app window.
#include "app/platform/desktop/stage_window.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scan_platform {

StageWindowStarter StageWindowStarter::system()
{
    // The three functions follow the order of the struct's fields: find, startDetached, openUrl.
    return {
        [](const QString &program) { return QStandardPaths::findExecutable(program); },
        [](const QString &program, const QStringList &arguments) {
            // An argument vector, never a shell line; detached, so nothing waits on the window.
            return QProcess::startDetached(program, arguments);
        },
        [](const QUrl &address) { return QDesktopServices::openUrl(address); },
    };
}

QString stageWindowSize(const QUrl &address)
{
    // The path is compared whole and before the query, so "/break?edit" is still 880,1000 while
    // "/breaks" falls through to the sizes below.
    if (address.path() == u"/break"_s)
        return u"880,1000"_s;
    if (address.query().contains(u"edit"_s))
        return u"1400,900"_s;
    return u"540,960"_s;
}

const QStringList &stageWindowBrowsers()
{
    static const QStringList browsers {u"chromium"_s, u"google-chrome"_s};
    return browsers;
}

bool openStageWindow(const QUrl &address, const StageWindowStarter &starter)
{
    // Each option is one argument with its value joined by "=", and the full encoding turns a
    // space in the address into %20.
    const QStringList arguments {
        u"--app="_s + address.toString(QUrl::FullyEncoded), u"--window-size="_s + stageWindowSize(address)};
    for (const QString &browser : stageWindowBrowsers()) {
        const QString path = starter.find(browser);
        // A browser that is found but does not start hands over to the next one in the list.
        if (!path.isEmpty() && starter.startDetached(path, arguments))
            return true;
    }
    return starter.openUrl(address);
}

}  // namespace tandrel::scan_platform
