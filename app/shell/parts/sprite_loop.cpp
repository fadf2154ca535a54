// The desktop's reduced-motion motion.
#include "app/shell/parts/sprite_loop.h"

#include "app/model/card/screen_context.h"

#include <QFuture>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace sprite_loop {

namespace {

std::optional<MotionSignals> &stored()
{
    static std::optional<MotionSignals> motion;
    return motion;
}

// The read started ahead on a worker, until its answer is taken on the UI thread.
QFuture<MotionSignals> &reading()
{
    static QFuture<MotionSignals> future;
    return future;
}

// GNOME's "Reduce animation" switch, read with gsettings when the desktop has it.
MotionSignals readDesktop()
{
    MotionSignals motion;
    const QString gsettings = QStandardPaths::findExecutable(u"gsettings"_s);
    if (gsettings.isEmpty())
        return motion;
    QProcess process;
    process.start(gsettings, {u"get"_s, u"org.gnome.desktop.interface"_s, u"enable-animations"_s});
    if (!process.waitForFinished(500)) {
        process.kill();
        process.waitForFinished(100);
        return motion;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        motion.reduceMotion = QString::fromUtf8(process.readAllStandardOutput()).trimmed() == u"false"_s;
    return motion;
}

}  // namespace

MotionSignals motionSignals()
{
    if (!stored()) {
        QFuture<MotionSignals> &ahead = reading();
        // A read begun ahead has long ended by the time a screen asks; when it has not, its end is
        // waited for rather than starting a second child process.
        stored() = ahead.isValid() ? ahead.result() : readDesktop();
        ahead = {};
    }
    return *stored();
}

void readAhead()
{
    if (stored() || reading().isValid())
        return;
    reading() = QtConcurrent::run(readDesktop);
}

void setMotionSignals(MotionSignals motion)
{
    stored() = motion;
}

}  // namespace sprite_loop

bool motionOff(ScreenContext &)
{
    const sprite_loop::MotionSignals motion = sprite_loop::motionSignals();
    return motion.animationsDisabled || motion.reduceMotion;
}

}  // namespace tandrel
