// The desktop's reduced-motion motion.
#include "app/shell/parts/sprite_loop.h"

#include "app/model/card/screen_context.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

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
    if (!stored())
        stored() = readDesktop();
    return *stored();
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
