// Opening a camera's own settings tool, and the cameras the system knows beside the runner's list.
#include "app/camera/device/camera_settings_opener.h"

#include "app/diag/diag.h"
#include "app/platform/desktop/v4l2_camera.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <qcoro/qcoroprocess.h>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::camera_settings_opener {
namespace {

// Starts an installed camera settings tool for a named camera, and works out which system cameras
// a list lacks. openCameraSettingsFor turns the name into a device node, finds a tool, checks
// whether it already runs, then starts it either as a child that closeLater ends or detached and
// left alone. Names are compared through trimmedLower on both sides. The coroutines log a standard
// exception and answer false or an empty list instead of passing it on.
struct Tool {
    QString program;  // the full path found on PATH
    QString name;  // its file name, as the process list shows it
};

std::optional<Tool> findTool(const QProcessEnvironment &env)
{
    // Taken from the given environment, so the search uses the same PATH the tool is later started
    // with.
    const QStringList paths = env.value(u"PATH"_s).split(u':', Qt::SkipEmptyParts);
    for (const QString &name : settingsTools()) {
        const QString found = QStandardPaths::findExecutable(name, paths);
        if (!found.isEmpty()) {
            return Tool {found, name};
        }
    }
    return std::nullopt;
}

// A process of that name runs already (its window is the user's, not ours to close).
bool toolRunning(const QString &procRoot, const QString &name)
{
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        // Processes are the folders named by a number; others, such as "self", are passed over.
        if (!number) {
            continue;
        }
        QFile comm(procRoot + u"/"_s + entry + u"/comm"_s);
        // Linux keeps at most 15 characters of the name in comm and ends it with a newline, hence
        // the cut and the trim. A process that ended since the listing fails to open and is passed
        // over.
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name.left(15)) {
            return true;
        }
    }
    return false;
}

// Takes over a started process allocated with new: it deletes itself once finished, whether the
// user closes the window or the timer ends it.
void closeLater(QProcess *process, std::chrono::milliseconds after)
{
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // The process is also the timer's context, so if it has already been deleted the call is
    // dropped and the captured pointer is never used.
    QTimer::singleShot(after, process, [process] {
        try {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
            }
            Diag::log(u"camera settings: closed after 5 s"_s);
        } catch (const std::exception &e) {
            Diag::log(u"camera settings: failed: "_s + QString::fromLocal8Bit(e.what()));
        }
    });
}

QString trimmedLower(const QString &s)
{
    return s.trimmed().toLower();
}

}  // namespace

// The arguments are taken by value because the coroutine can suspend while the tool starts, when
// references to a caller's temporaries could already be dead.
QCoro::Task<bool> openCameraSettingsFor(std::optional<QString> name, bool autoClose, OpenerEnv where)
{
    try {
        // Only a camera the system lists is looked up, and its node is passed as one argument, so
        // whatever the name holds stays text.
        QString node;
        // This and the node stay empty when no camera matches; the tool then starts without "-d"
        // and the log names the list instead.
        QString shownName;
        if (name && !name->trimmed().isEmpty()) {
            const QString wanted = trimmedLower(*name);
            for (const v4l2_camera::VideoDevice &device : v4l2_camera::listVideoDevices(where.sysRoot, where.devRoot)) {
                if (trimmedLower(device.name) == wanted) {
                    node = u"/dev/video"_s + QString::number(device.index);
                    shownName = *name;
                    break;
                }
            }
        }
        const std::optional<Tool> tool = findTool(where.env);
        if (!tool) {
            Diag::log(u"camera settings: failed: no camera settings tool is installed ("_s
                + settingsTools().join(u" or "_s) + u")"_s);
            co_return false;
        }
        // Must come before the start, or the copy started below would itself be found.
        const bool alreadyOpen = toolRunning(where.procRoot, tool->name);
        QStringList args;
        if (!node.isEmpty()) {
            args << u"-d"_s << node;
        }

        bool opened = false;
        // Only a copy started here may be closed. Closing it later needs a QProcess that outlives
        // this coroutine, hence the allocation with new.
        if (autoClose && !alreadyOpen) {
            auto *process = new QProcess;
            process->setProcessEnvironment(where.env);
            process->setProgram(tool->program);
            process->setArguments(args);
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            opened = co_await qCoro(*process).start();
            if (opened) {
                closeLater(process, where.closeAfter);
            } else {
                // A process that never started sends no finished signal, so nothing else would
                // delete it.
                delete process;
            }
        } else {
            // A local object is enough here, since a detached tool runs on after it is gone and is
            // not closed from here.
            QProcess process;
            process.setProcessEnvironment(where.env);
            process.setProgram(tool->program);
            process.setArguments(args);
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            opened = process.startDetached();
        }
        Diag::log(u"camera settings: "_s + (opened ? u"opened"_s : u"did not open"_s) + u" for "_s
            + (shownName.isEmpty() ? u"the Cameras list"_s : shownName)
            + (alreadyOpen ? u" (Settings was already open; left open)"_s : QString()));
        co_return opened;
    } catch (const std::exception &e) {
        Diag::log(u"camera settings: failed: "_s + QString::fromLocal8Bit(e.what()));
        co_return false;
    }
}

QString cameraSettingsUri(const QString &instanceId)
{
    const QString id = instanceId.trimmed();
    if (id.isEmpty()) {
        return u"ms-settings:camera"_s;
    }
    QString interfacePath = id;
    // The interface path has # where the id has a backslash: USB\A\1 becomes USB#A#1 before the
    // prefix and the ending are added.
    interfacePath.replace(u'\\', u'#');
    interfacePath = u"\\\\?\\"_s + interfacePath + u"#{e5323777-f976-4f5b-9b55-b94699c46e44}\\GLOBAL"_s;
    // Encoded as a URI component: only letters, digits and - _ . ! ~ * ' ( ) stay as they are.
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
    QString out = u"ms-settings:camera?cameraId="_s;
    // Works on UTF-8 bytes, so one character may give several escapes: é becomes %C3%A9.
    for (const char byte : interfacePath.toUtf8()) {
        // Unsigned, because a plain char may be negative above 127 and would then not format as
        // two hex digits.
        const auto c = static_cast<unsigned char>(byte);
        const bool plain
            = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || kept.contains(byte);
        if (plain) {
            out += QLatin1Char(char(c));
        } else {
            // Padding keeps two digits for small values: byte 10 gives %0A, and a backslash gives
            // %5C.
            out += u'%' + QString::number(c, 16).toUpper().rightJustified(2, u'0');
        }
    }
    return out;
}

// An empty answer can mean either that there are no cameras or that the listing failed; only the
// log tells them apart.
QCoro::Task<QStringList> windowsCameraNames(OpenerEnv where)
{
    try {
        co_return v4l2_camera::systemCameraNames(where.sysRoot);
    } catch (const std::exception &e) {
        Diag::log(u"camera settings: listing Windows cameras failed: "_s + QString::fromLocal8Bit(e.what()));
        co_return QStringList();
    }
}

QStringList missingCameras(const QStringList &systemNames, const QStringList &listedNames)
{
    QSet<QString> listed;
    for (const QString &name : listedNames) {
        listed.insert(trimmedLower(name));
    }
    // Keys already given out. System names " HD Cam ", "hd cam" and "USB" against a listed "usb"
    // give just "HD Cam": the first spelling is kept, trimmed.
    QSet<QString> taken;
    QStringList out;
    for (const QString &name : systemNames) {
        const QString key = trimmedLower(name);
        if (key.isEmpty() || listed.contains(key) || taken.contains(key)) {
            continue;
        }
        taken.insert(key);
        out << name.trimmed();
    }
    return out;
}

}  // namespace tandrel::camera_settings_opener
