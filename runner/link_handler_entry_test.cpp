// The program's desktop entry and default-handler line: the Exec line runs exactly this program, the
// user's other choices survive, and nothing is rewritten that is already right.
#include "runner/link_handler_entry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
namespace entry = link_handler_entry;

// The program an Exec line runs, read back as a desktop reads it: the entry's string escapes first,
// then the quoted argument's own.
QString programOfExec(const QString &entryText)
{
    QString exec;
    // Each matching line overwrites `exec`, so the last one wins. `TryExec=` does not match,
    // because the test is on the start of the line.
    for (const QString &line : entryText.split(u'\n')) {
        if (line.startsWith(u"Exec="_s))
            exec = line.mid(5);
    }
    QString unescaped;
    // First pass: each `\\` pair becomes one backslash, and a backslash followed by anything else
    // is kept. For the path part `a"b` the entry holds `a\\"b`; this pass yields `a\"b`, and the
    // second pass below yields `a"b`. The order mirrors `execArgument`, which escapes for the
    // quotes first and doubles the backslashes afterwards.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size() && exec[i + 1] == u'\\')
            ++i;
        unescaped += exec[i];
    }
    // A function that returns a value cannot use gtest's fatal ASSERT macros, so a mismatch is
    // recorded here and the reading goes on. The ending is the three characters that `chopped(3)`
    // then takes off.
    EXPECT_TRUE(unescaped.endsWith(u" %u"_s)) << exec.toStdString();
    QString argument = unescaped.chopped(3);
    EXPECT_TRUE(argument.startsWith(u'"') && argument.endsWith(u'"')) << exec.toStdString();
    argument = argument.mid(1, argument.size() - 2);
    QString program;
    // Second pass: a backslash makes the next character literal, whatever it is, and `%%` becomes
    // one `%`, so `100%%` reads back as `100%`. A `%` without a twin is kept, which makes a
    // missing doubling of `%` invisible except where two stand together.
    for (qsizetype i = 0; i < argument.size(); ++i) {
        if (argument[i] == u'\\' && i + 1 < argument.size())
            ++i;
        else if (argument[i] == u'%' && i + 1 < argument.size() && argument[i + 1] == u'%')
            ++i;
        program += argument[i];
    }
    return program;
}

TEST(LinkHandlerEntry, TheExecLineRunsThisProgramWhateverItsPathHolds)
{
    // Each path stresses a different rule: no special characters, a space that needs the quotes,
    // the quote, dollar and backtick that need a backslash, and last the backslash and percent
    // that are doubled. The one backslash in `back\slash` becomes four in the entry, two from each
    // escaping step.
    const QString paths[] = {u"/opt/tandrel/runner/tandrel"_s, u"/home/ann/My Cards/tandrel"_s,
        u"/home/a\"b/$HOME/`x`/tandrel"_s, u"/srv/back\\slash/100%/tandrel"_s};
    for (const QString &path : paths) {
        const QString text = entry::entryFor(path);
        // Fatal, because an empty text has no Exec line for `programOfExec` to take apart.
        ASSERT_FALSE(text.isEmpty()) << path.toStdString();
        EXPECT_EQ(programOfExec(text), path);
        // The line breaks on both sides make this match a whole line, so it also shows that lines
        // other than Exec come through `entryFor` unchanged.
        EXPECT_TRUE(text.contains(u"\nMimeType=x-scheme-handler/tandrel;\n"_s)) << text.toStdString();
        EXPECT_TRUE(text.startsWith(u"[Desktop Entry]\n"_s));
    }
}

TEST(LinkHandlerEntry, APathNoEntryCanHoldGivesNone)
{
    // The first two are relative paths. The third is absolute but has a line break, after which
    // the rest of the path would stand in the entry as an Exec line of its own.
    for (const QString &path : {u"tandrel"_s, u"runner/tandrel"_s, u"/opt/a\nExec=rm -rf ~/tandrel"_s}) {
        EXPECT_TRUE(entry::entryFor(path).isEmpty()) << path.toStdString();
        // A fresh folder for each path, so the check for a missing entry cannot be affected by an
        // earlier round. `install` gives up on the empty entry text before it makes any folder.
        QTemporaryDir dir;
        QString error;
        EXPECT_FALSE(entry::install(path, {dir.path() + u"/apps"_s, dir.path() + u"/config"_s}, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/apps/tandrel.desktop"_s));
    }
}

TEST(LinkHandlerEntry, TheDefaultJoinsTheUsersListAndNeverReplacesTheirChoice)
{
    struct Case {
        const char *what;
        QString before;
        QString after;
    };
    const QString ours = u"x-scheme-handler/tandrel=tandrel.desktop;"_s;
    // With other sections only, a blank line is put before the new section. With a following
    // section, the new line goes after the last non-blank key, at index 2, and the blank line
    // moves down to stay the separator. The last case has spaces around `=`, which `keyOf` trims,
    // so the user's choice is recognised and the text comes back as it was.
    const Case cases[] = {
        {"no file yet", u""_s, u"[Default Applications]\n"_s + ours + u'\n'},
        {"other sections only", u"[Added Associations]\ntext/plain=ed.desktop;\n"_s,
            u"[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n"_s + ours + u'\n'},
        {"the section with other defaults, then another section",
            u"[Default Applications]\ntext/html=web.desktop;\n\n[Added Associations]\nimage/png=view.desktop;\n"_s,
            u"[Default Applications]\ntext/html=web.desktop;\n"_s + ours
                + u"\n\n[Added Associations]\nimage/png=view.desktop;\n"_s},
        {"already ours", u"[Default Applications]\n"_s + ours + u'\n', u"[Default Applications]\n"_s + ours + u'\n'},
        {"the user chose another program", u"[Default Applications]\nx-scheme-handler/tandrel = other.desktop;\n"_s,
            u"[Default Applications]\nx-scheme-handler/tandrel = other.desktop;\n"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entry::withDefaultHandler(c.before), c.after) << c.what;
}

// The inode tells one file from another even when their bytes are equal, so a file replaced by an
// identical copy still shows. Gives 0 when the file cannot be examined.
ino_t inodeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LinkHandlerEntry, InstallWritesBothFilesOnceAndKeepsTheUsersOtherDefaults)
{
    QTemporaryDir dir;
    const entry::Folders folders {dir.path() + u"/share/applications"_s, dir.path() + u"/config"_s};
    // Only the config folder is made beforehand; the applications folder is left out, so `install`
    // has to create it.
    ASSERT_TRUE(QDir().mkpath(folders.config));
    {
        // The inner scope closes the file, which flushes the buffered text to disk before
        // `install` reads it.
        QFile list(folders.config + u"/mimeapps.list"_s);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\ntext/html=web.desktop;\n");
    }
    const QString program = u"/opt/tandrel/runner/tandrel"_s;
    QString error;
    ASSERT_TRUE(entry::install(program, folders, &error)) << error.toStdString();
    const QString entryPath = folders.applications + u"/tandrel.desktop"_s;
    EXPECT_EQ(QString::fromUtf8(fileBytes(entryPath)), entry::entryFor(program));
    EXPECT_EQ(fileBytes(folders.config + u"/mimeapps.list"_s),
        "[Default Applications]\ntext/html=web.desktop;\nx-scheme-handler/tandrel=tandrel.desktop;\n");
    EXPECT_FALSE(QFileInfo::exists(entryPath + u".tmp"_s));

    // Right already: nothing is written again (an atomic write would leave a new file in its place).
    const ino_t entryFile = inodeOf(entryPath);
    const ino_t listFile = inodeOf(folders.config + u"/mimeapps.list"_s);
    // The entry is skipped because its text matches, and the list because `withDefaultHandler`
    // finds the key and returns its input.
    ASSERT_TRUE(entry::install(program, folders, &error)) << error.toStdString();
    EXPECT_EQ(inodeOf(entryPath), entryFile);
    EXPECT_EQ(inodeOf(folders.config + u"/mimeapps.list"_s), listFile);

    // Moved: the entry follows the program.
    ASSERT_TRUE(entry::install(u"/elsewhere/tandrel"_s, folders, &error)) << error.toStdString();
    EXPECT_EQ(programOfExec(QString::fromUtf8(fileBytes(entryPath))), u"/elsewhere/tandrel"_s);

    // A folder that cannot be made is a failure, never a success.
    QFile blocker(dir.path() + u"/blocked"_s);
    // A plain file now stands where a parent folder is needed, so `mkpath` must fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(entry::install(program, {blocker.fileName() + u"/applications"_s, folders.config}, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace tandrel
