// The scanner page's camera helpers: the failed-open line, the page's log, redraw and timers.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/camera/capture/source_timers.h"
#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {

QString cameraFailedText(const QString &error)
{
    // The viewfinder has room for a line or two; the whole error (the worker's probe of every camera,
    // say) is in the log line of the failed open.
    constexpr qsizetype kShownChars = 80;
    QString shown = error.section(u'\n', 0, 0).trimmed();
    if (shown.size() > kShownChars && shown.endsWith(u')')) {
        const qsizetype open = shown.indexOf(u" ("_s);
        if (open > 0)
            shown.truncate(open);
    }
    if (shown.size() > kShownChars)
        shown = shown.left(kShownChars - 1).trimmed() + u'…';
    return u"Camera failed to open: "_s + shown;
}

void ScannerPageState::_log(const QString &line) const
{
    if (cameraEnv.log) {
        cameraEnv.log(line);
    } else {
        Diag::log(line);
    }
}

void ScannerPageState::_rebuild()
{
    if (_mounted && onRebuild) {
        onRebuild();
    }
}

Timers &ScannerPageState::_timers() const
{
    return cameraEnv.timers ? *cameraEnv.timers : Timers::system();
}

}  // namespace tandrel
