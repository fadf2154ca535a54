// The program's desktop entry and its place as the tandrel: scheme's handler, written into the user's folders.
#include "runner/link_handler_entry.h"

#include "app/platform/files/atomic_write.h"
#include "runner/desktop_entry_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace tandrel::link_handler_entry {

namespace {

const QString kDefaultsSection = QStringLiteral("[Default Applications]");

// A path as one quoted argument of an Exec line: inside the quotes `"`, `` ` ``, `$` and `\` take a
// backslash; the entry file's own string escapes then double every backslash; `%` is a field code
// unless doubled.
QString execArgument(const QString &program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

QString readText(const QString &path, bool *exists)
{
    QFile file(path);
    *exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Writes `text` at `path` unless it already holds exactly that.
bool writeIfChanged(const QString &path, const QString &text, QString *error)
{
    bool exists = false;
    if (readText(path, &exists) == text && exists)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot make the folder of ") + path;
        return false;
    }
    QString why;
    if (!atomic_write::writeFile(path, text.toUtf8(), &why)) {
        if (error)
            *error = path + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}

QString keyOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

}  // namespace

QString entryFor(const QString &program)
{
    if (program.contains(u'\n') || program.contains(u'\r') || !QFileInfo(program).isAbsolute())
        return {};
    QStringList lines = QString::fromUtf8(kShippedEntry).split(u'\n');
    for (QString &line : lines) {
        if (line.startsWith(QStringLiteral("Exec=")))
            line = QStringLiteral("Exec=") + execArgument(program) + QStringLiteral(" %u");
        else if (line.startsWith(QStringLiteral("TryExec=")))
            line.clear();
    }
    lines.removeAll(QString());
    return lines.join(u'\n') + u'\n';
}

QString withDefaultHandler(const QString &mimeapps)
{
    const QString scheme = QString::fromLatin1(kScheme);
    const QString line = scheme + u'=' + QString::fromLatin1(kEntryName) + u';';
    QStringList lines = mimeapps.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == kDefaultsSection) {
            section = i;
            break;
        }
    }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << kDefaultsSection << line;
        return lines.join(u'\n') + u'\n';
    }
    // The section's last key line: the new default goes after it, before blank lines and the next section.
    qsizetype after = section;
    for (qsizetype i = section + 1; i < lines.size() && !lines[i].trimmed().startsWith(u'['); ++i) {
        if (keyOf(lines[i]) == scheme)
            return mimeapps;  // already chosen, by this program or by the user
        if (!lines[i].trimmed().isEmpty())
            after = i;
    }
    lines.insert(after + 1, line);
    return lines.join(u'\n') + u'\n';
}

Folders Folders::ofUser()
{
    const auto folder = [](const char *variable, const QString &fallback) {
        const QString set = qEnvironmentVariable(variable);
        // A relative value counts as unset.
        return !set.isEmpty() && QDir::isAbsolutePath(set) ? set : QDir::homePath() + fallback;
    };
    return {.applications = folder("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/applications"),
        .config = folder("XDG_CONFIG_HOME", QStringLiteral("/.config"))};
}

bool install(const QString &program, const Folders &folders, QString *error)
{
    const QString entry = entryFor(program);
    if (entry.isEmpty()) {
        if (error)
            *error = QStringLiteral("a desktop entry cannot run ") + program;
        return false;
    }
    if (!writeIfChanged(folders.applications + u'/' + QString::fromLatin1(kEntryName), entry, error))
        return false;
    const QString mimeapps = folders.config + QStringLiteral("/mimeapps.list");
    bool exists = false;
    const QString before = readText(mimeapps, &exists);
    if (exists && before.isEmpty() && QFileInfo(mimeapps).size() > 0) {
        // Unreadable: not ours to replace.
        if (error)
            *error = QStringLiteral("cannot read ") + mimeapps;
        return false;
    }
    const QString after = withDefaultHandler(before);
    return after == before || writeIfChanged(mimeapps, after, error);
}

}  // namespace tandrel::link_handler_entry
