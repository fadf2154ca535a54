// What every harness shares: the process set-up, scratch folders, input splitting and unmapping.
#include "tests/fuzz/fuzz_target.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::fuzz {

namespace {

// Keeps a table of harnesses by name and one private temporary folder that the whole process
// shares. In the replay build, static initialisers fill the table before main looks a harness up
// in it. The set-up points the home, XDG and data variables into the folder and must come before
// the harness body, whose inputs then use the folder's "input" subfolder one after another. A
// harness that opens a mapped file gives its mappings back at the end through the unmapping
// helper.
std::map<std::string, TargetFn> &targets()
{
    // Built on first use, because registrations run during static initialisation of other files,
    // whose order is not fixed; a plain global might not exist yet.
    static std::map<std::string, TargetFn> all;
    return all;
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// The process's folder, made once: in memory (/dev/shm) where the system has it, so that the stores'
// fsync and rename of every input cost no disk flush; the temporary folder elsewhere.
QString scratchRoot()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

QTemporaryDir &home()
{
    // Removed with its contents when the process exits normally; an abort runs no destructors and
    // leaves the folder behind.
    static QTemporaryDir dir(scratchRoot() + QStringLiteral("/tandrel-fuzz-XXXXXX"));
    return dir;
}

}  // namespace

bool registerTarget(const char *name, TargetFn fn)
{
    targets()[name] = fn;
    return true;
}

TargetFn targetNamed(const std::string &name)
{
    const auto it = targets().find(name);
    return it == targets().end() ? nullptr : it->second;
}

std::string targetNames()
{
    std::string names;
    for (const auto &[name, fn] : targets()) {
        names += (names.empty() ? "" : " ") + name;
    }
    return names;
}

void setUpProcess()
{
    // The libFuzzer entry calls this for every input, so later calls return at once.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    const QByteArray root = home().path().toUtf8();
    for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QByteArray dir = root + '/' + var;
        QDir().mkpath(QString::fromUtf8(dir));
        // Owner-only, as Qt expects of XDG_RUNTIME_DIR.
        QFile::setPermissions(
            QString::fromUtf8(dir), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(var, dir);
    }
    QDir().mkpath(QString::fromUtf8(root + "/data"));
    qputenv("TANDREL_DATA", root + "/data");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing may reach the real data service.
    qputenv("TANDREL_DATA_SERVICE", "http://127.0.0.1:9");
    qInstallMessageHandler(quiet);
    // QCoreApplication keeps references to argc and argv, so they must live as long as the
    // application object.
    static int argc = 1;
    static char name[] = "tandrel-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

QString scratchFolder()
{
    const QString folder = home().path() + QStringLiteral("/input");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QList<QByteArray> splitParts(const QByteArray &input, int parts)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    // Stops one short of the limit so that the rest stays whole: "a\n--\nb\n--\nc" with parts 2
    // gives "a" and "b\n--\nc".
    while (out.size() + 1 < parts) {
        const qsizetype at = input.indexOf("\n--\n", from);
        if (at < 0) {
            break;
        }
        out.append(input.mid(from, at - from));
        from = at + 4;
    }
    out.append(input.mid(from));
    // Pads with empty pieces, so callers may index up to parts - 1 without checking the size.
    while (out.size() < parts) {
        out.append(QByteArray());
    }
    return out;
}

void unmapFile(const QString &path)
{
    const std::string wanted = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return;
    }
    std::vector<std::pair<unsigned long, unsigned long>> ranges;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        // A deleted file shows as "<path> (deleted)".
        const std::string deleted = wanted + " (deleted)";
        // The path is the last field of a maps line, so the end of the line is compared.
        const bool ours = text.size() >= wanted.size()
            && (text.compare(text.size() - wanted.size(), wanted.size(), wanted) == 0
                || (text.size() >= deleted.size()
                    && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0));
        unsigned long from = 0;
        unsigned long to = 0;
        if (ours && std::sscanf(line, "%lx-%lx", &from, &to) == 2) {
            ranges.emplace_back(from, to);
        }
    }
    std::fclose(maps);
    // Unmapped only after the listing is read and closed, since unmapping changes what it lists. A
    // line starting "1000-3000" releases 0x2000 bytes from 0x1000.
    for (const auto &[from, to] : ranges) {
        munmap(reinterpret_cast<void *>(from), to - from);
    }
}

void roundTripFailed(const char *harness, const QString &what)
{
    std::fprintf(stderr, "%s: round trip failed: %s\n", harness, what.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tandrel::fuzz
