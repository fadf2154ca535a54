// Dropped files, from the runner's end of a real link: which path is taken, its log line and the
// notifier the import screens read. The save of an exported file: the dialog's ask, the extension
// rule, the whole-file write, the answers and log lines, and a kill at every step of the write.
#include "app/shell/desktop/desktop_files.h"

#include "app/binders/csv/binder_csv_export.h"
#include "app/platform/net/method_channel.h"
#include "tests/support/kill_harness.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Runs every case through one installed channel, in order, because the notifier keeps its path
// from one drop to the next. The table can therefore test both a repeated drop and an ignored one
// that must leave the earlier path standing.
TEST(FileDrop, TheFirstCsvPathIsTakenLoggedAndPublishedAtEveryDrop)
{
    QStringList log;
    test::captureLog(log);
    MessengerLink link;
    desktop_files::installFileDrop(&link.appEnd());
    MethodChannel runner(link.runnerEnd(), u"tandrel/drop"_s);
    QList<std::optional<QString>> told;
    // The notifier is a static shared by the whole program and this listener writes to a local
    // list, so it has to be removed before the test ends.
    const int listener
        = desktop_files::droppedFile().addListener([&](const std::optional<QString> &path) { told.append(path); });
    const auto drop = [&](const QString &method, const QVariant &argument) {
        std::optional<method_codec::Reply> got;
        runner.invokeMethod(method, argument, [&](const method_codec::Reply &r) { got = r; });
        EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, 3000));
        // The handler answers success with no value to every call, including unknown methods and
        // arguments it ignores. The reply therefore cannot show whether a path was taken; the log
        // and the notifier do that.
        EXPECT_EQ(got.value_or(method_codec::Reply {}).kind, method_codec::ReplyKind::success);
        EXPECT_FALSE(got.value_or(method_codec::Reply {}).value.isValid());
    };
    // Used twice in a row: the second drop carries the same path and must still reach the
    // listeners. The list file comes second and ends in capitals, so neither position nor case may
    // decide.
    const QVariant photoAndList = QVariantList {u"/home/me/photo.jpg"_s, u"/home/me/list.CSV"_s};
    const struct {
        QString method;
        QVariant argument;
        std::optional<QString> taken;  // none: the drop changes nothing
        // The number counts only the strings, so a list of 7, a path and a map logs 1 file. The
        // name is cut after the last slash or backslash, whichever comes later:
        // "C:\Users\me\cards.txt" logs as "cards.txt" on any system.
        QString line;
    } drops[] = {
        {u"dropped"_s, photoAndList, u"/home/me/list.CSV"_s, u"drop: 2 file(s), taking list.CSV"_s},
        {u"dropped"_s, photoAndList, u"/home/me/list.CSV"_s, u"drop: 2 file(s), taking list.CSV"_s},
        {u"dropped"_s, QVariantList {u"/tmp/photo.jpg"_s}, u"/tmp/photo.jpg"_s, u"drop: 1 file(s), taking photo.jpg"_s},
        {u"dropped"_s, QVariantList {u"a.png"_s, u"C:\\Users\\me\\cards.txt"_s, u"b.csv"_s},
            u"C:\\Users\\me\\cards.txt"_s, u"drop: 3 file(s), taking cards.txt"_s},
        // Only the strings count.
        {u"dropped"_s, QVariantList {7, u"/x/deck.csv"_s, QVariantMap {}}, u"/x/deck.csv"_s,
            u"drop: 1 file(s), taking deck.csv"_s},
        {u"dropped"_s, QVariantList {}, std::nullopt, {}},
        {u"dropped"_s, QVariantList {true, 3}, std::nullopt, {}},
        {u"dropped"_s, u"/x/deck.csv"_s, std::nullopt, {}},
        {u"dropped"_s, QVariant(), std::nullopt, {}},
        {u"drop"_s, QVariantList {u"/x/deck.csv"_s}, std::nullopt, {}},
    };
    // Mirrors the value the notifier should hold. It starts as none, so this test counts on no
    // earlier drop in the same process.
    std::optional<QString> last;
    for (const auto &d : drops) {
        const std::string what = d.line.toStdString() + " " + d.method.toStdString();
        log.clear();
        told.clear();
        drop(d.method, d.argument);
        if (d.taken) {
            // Null first (a notifier still null at the first drop has nothing to tell), then the path.
            QList<std::optional<QString>> expected {d.taken};
            // The first drop tells only the path, since setting none over none changes nothing.
            // The second tells none and then the path, two notices for one drop.
            if (last)
                expected.prepend(std::nullopt);
            last = d.taken;
            EXPECT_EQ(log, QStringList {d.line}) << what;
            EXPECT_EQ(told, expected) << what;
        } else {
            EXPECT_TRUE(log.isEmpty()) << what;
            EXPECT_TRUE(told.isEmpty()) << what;
        }
        // Checked after ignored drops too: the path of the last accepted drop must still be there.
        EXPECT_EQ(desktop_files::droppedFile().value(), last) << what;
    }
    desktop_files::droppedFile().removeListener(listener);
    // The channel was built on the link's application end, which is a local here, so it must go
    // before the link does.
    desktop_files::uninstallFileDrop();
    test::stopCapturingLog();
}

TEST(FileDrop, CsvPathsEndInCsvOrTxtInAnyCase)
{
    // Only the very end of the path counts: "list.csv.jpg" and "list.csvx" fail, and a bare "csv"
    // fails for want of the dot.
    const struct {
        QString path;
        bool csv;
    } paths[] = {{u"list.csv"_s, true}, {u"LIST.CSV"_s, true}, {u"cards.Txt"_s, true}, {u"/a b/ü.csv"_s, true},
        {u"photo.jpg"_s, false}, {u"list.csv.jpg"_s, false}, {u"csv"_s, false}, {u"list.csvx"_s, false},
        {u"notes.text"_s, false}, {QString(), false}};
    for (const auto &p : paths)
        EXPECT_EQ(desktop_files::isCsvPath(p.path), p.csv) << p.path.toStdString();
}

TEST(SaveFolder, TheDialogStartsInDownloadsOnlyWhenTheFolderIsThere)
{
    test::TempDir home;
    // The environment belongs to the whole process, so both variables are saved here and put back
    // at the end for the tests that follow.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // Points the settings folder into the temporary home too; otherwise the real user's folder
    // settings could decide the result.
    qputenv("XDG_CONFIG_HOME", home.file(u"config"_s).toUtf8());
    // Qt still answers a path under the new home here; it is the check for a real directory that
    // turns it into an empty string.
    EXPECT_EQ(desktop_files::downloadsFolder(), QString()) << "no Downloads folder: the dialog picks its own";
    ASSERT_TRUE(QDir().mkpath(home.file(u"Downloads"_s)));
    // Compared as QDir and not as text, so a different spelling of the same folder does not
    // matter.
    EXPECT_EQ(QDir(desktop_files::downloadsFolder()), QDir(home.file(u"Downloads"_s)));
    // A folder named by the user's folder settings wins over the default name.
    ASSERT_TRUE(QDir().mkpath(home.file(u"config"_s)));
    // The named folder has to exist as well, or the answer would be empty again.
    ASSERT_TRUE(QDir().mkpath(home.file(u"Téléchargements"_s)));
    // Each é is written as its two UTF-8 bytes, C3 A9. The literal is broken after the second one
    // because the "c" that follows is a hex digit and would be read as part of the escape.
    ASSERT_TRUE(test::writeAll(home.file(u"config/user-dirs.dirs"_s),
        QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9"
                   "l\xc3\xa9"
                   "chargements\"\n")));
    EXPECT_EQ(QDir(desktop_files::downloadsFolder()), QDir(home.file(u"Téléchargements"_s)));
    qputenv("HOME", oldHome);
    // A null value means the variable was not set at all, which differs from set but empty, so it
    // is removed and not set to an empty string.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(log); }
    void TearDown() override
    {
        // Both functions are globals, and the dialog made by answer() points back at this fixture.
        // They are cleared so that no later test can call into a destroyed one.
        desktop_files::saveDialog = {};
        binder_io::saveFile = {};
        test::stopCapturingLog();
    }
    // A dialog that answers `typed` (none: cancelled) in the temporary folder and keeps what it was asked.
    void answer(std::optional<QString> typed)
    {
        desktop_files::saveDialog
            = [this, typed](desktop_files::SaveDialogAsk ask) -> QCoro::Task<std::optional<QString>> {
            // Kept before the answer is chosen, so a cancelled dialog records what it was asked
            // too.
            asks.append(ask);
            if (!typed)
                co_return std::nullopt;
            co_return dir.file(*typed);
        };
    }
    test::TempDir dir;
    QStringList log;
    QList<desktop_files::SaveDialogAsk> asks;
};

TEST_F(SaveFile, TheNamesExtensionIsTheFileTypeAndIsAppendedWhenTyped)
{
    // The extension is what follows the last dot of the suggested name, in lower case, or "csv"
    // when there is no dot. The typed name gets it only if it does not already end that way in any
    // case: "mine.CSV" stays as it is, while "box.v2" ends in ".v2" and becomes "box.v2.csv".
    const struct {
        QString suggested;
        QString typed;
        QString group;
        QString saved;
    } cases[] = {
        {u"moxfield_export.CSV"_s, u"mine"_s, u"CSV"_s, u"mine.csv"_s},
        {u"moxfield_export.CSV"_s, u"mine.CSV"_s, u"CSV"_s, u"mine.CSV"_s},
        {u"session"_s, u"plain"_s, u"CSV"_s, u"plain.csv"_s},
        {u"diagnostics.txt"_s, u"log"_s, u"TXT"_s, u"log.txt"_s},
        {u"box.v2.csv"_s, u"box.v2"_s, u"CSV"_s, u"box.v2.csv"_s},
    };
    for (const auto &c : cases) {
        asks.clear();
        log.clear();
        answer(c.typed);
        // A byte order mark, CRLF line ends and characters outside ASCII: the save must add, drop
        // or convert nothing beyond the UTF-8 encoding.
        const QString text = QString(QChar(0xFEFF)) + u"\"Name\"\r\n\"Æther ★\"\r\n"_s;
        const auto saved = test::run(desktop_files::saveFileWithDialog(c.suggested, text));
        const QString path = dir.file(c.saved);
        EXPECT_EQ(saved, path) << c.suggested.toStdString();
        ASSERT_EQ(asks.size(), 1);
        EXPECT_EQ(asks[0].groupLabel, c.group);
        EXPECT_EQ(asks[0].extension, c.group.toLower());
        EXPECT_EQ(asks[0].suggestedName, c.suggested);
        // Asked for again here and not written out, so the test passes on machines with or without
        // a Downloads folder.
        EXPECT_EQ(asks[0].startFolder, desktop_files::downloadsFolder());
        EXPECT_EQ(test::readAll(path), text.toUtf8());
        // Compares the whole log, so an extra line would fail as well.
        EXPECT_EQ(log, QStringList {u"export: saved to "_s + path});
    }
}

TEST_F(SaveFile, CancelFailureAndReplaceAnswerAsTheCallerExpects)
{
    const QString path = dir.file(u"box.csv"_s);
    ASSERT_TRUE(test::writeAll(path, "old"));

    answer(std::nullopt);
    // A cancel has its own answer, apart from the none of a failure, and it leaves both the old
    // file and the log untouched.
    EXPECT_EQ(test::run(desktop_files::saveFileWithDialog(u"box.csv"_s, u"new"_s)), u"save-cancelled"_s);
    EXPECT_EQ(test::readAll(path), QByteArray("old"));
    EXPECT_TRUE(log.isEmpty());

    desktop_files::saveDialog = [](desktop_files::SaveDialogAsk) -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("no display");
        // Not reached, but a co_return is what makes the lambda a coroutine. The exception is then
        // carried by the task and thrown where pickPath awaits it, inside its try.
        co_return std::nullopt;
    };
    EXPECT_EQ(test::run(desktop_files::saveFileWithDialog(u"box.csv"_s, u"new"_s)), std::nullopt);
    // The text of the exception becomes the end of the log line, and nothing is thrown on to the
    // caller.
    EXPECT_EQ(log, QStringList {u"export: save failed: no display"_s});

    log.clear();
    answer(u"gone/box.csv"_s);  // a folder that is not there
    // The dialog succeeds here and the write fails, because the save does not create missing
    // folders. Only the start of the log line is compared, as the rest is the file layer's own
    // error text.
    EXPECT_EQ(test::run(desktop_files::saveFileWithDialog(u"box.csv"_s, u"new"_s)), std::nullopt);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(u"export: save failed: "_s)) << log[0].toStdString();

    // The binder exports reach the same save once it is installed.
    log.clear();
    desktop_files::saveDialog = {};
    // pickPath tests for an empty function before calling it, so a save before any dialog is
    // installed fails with a plain message.
    EXPECT_EQ(test::run(desktop_files::saveFileWithDialog(u"box.csv"_s, u"new"_s)), std::nullopt);
    EXPECT_EQ(log, QStringList {u"export: save failed: no save dialog"_s});
    // Sets both globals at once, the dialog and the binder exports' save function, so the call
    // below goes from the export code through saveFileWithDialog to this dialog.
    desktop_files::installSaveDialog(
        [path](desktop_files::SaveDialogAsk) -> QCoro::Task<std::optional<QString>> { co_return path; });
    const auto saved = test::run(binder_io::saveCsvToDownloads(u"box.csv"_s, u"new"_s));
    EXPECT_EQ(saved, path);
    EXPECT_EQ(binder_io::exportDestinationMessage(saved), u"Saved to "_s + path);
    // The file held "old" until now, through a cancel and three failures, and this is the first
    // save to replace it.
    EXPECT_EQ(test::readAll(path), QByteArray("new"));
    // The write must not leave a working file beside the result.
    EXPECT_FALSE(QFileInfo::exists(path + u".tmp"_s));
}

// First runs the save to its end to learn how many steps it has, then repeats it once per step and
// kills it there. The new text is 2000 lines of 16 bytes, 32,000 in all, so a partly written file
// would match neither allowed content.
TEST(SaveFileKill, AKillDuringTheSaveLeavesTheOldFileOrTheNewOne)
{
    // Big enough that a torn write would show.
    const QByteArray fresh = QByteArray("\"Count\",\"Name\"\r\n").repeated(2000);
    // The save runs in a child process, since the kill has to end a whole process and not this
    // test. Here k is the step to be killed at, and 0 lets the run finish.
    const auto runAt = [&](int k, const QString &path) {
        return test::runKilledAt(QStringLiteral(SAVE_FILE_KILL_CHILD), {path, QString::fromUtf8(fresh)}, k);
    };
    test::TempDir full;
    const QString whole = full.file(u"box.csv"_s);
    ASSERT_TRUE(test::writeAll(whole, "old"));
    const test::KilledRun run = runAt(0, whole);
    ASSERT_TRUE(run.finished) << run.errors.toStdString();
    // Fixes the number of steps the loop below depends on. If the write gains or loses a step this
    // fails and prints the step names, so the change does not pass unnoticed.
    ASSERT_EQ(run.steps, 2) << run.names.join(u", "_s).toStdString();
    EXPECT_EQ(test::readAll(whole), fresh);

    // Counts from 1, because 0 is the run without a kill.
    for (int k = 1; k <= run.steps; ++k) {
        // A new folder for each kill, so nothing an earlier run left behind can affect the next.
        test::TempDir here;
        const QString path = here.file(u"box.csv"_s);
        ASSERT_TRUE(test::writeAll(path, "old"));
        const test::KilledRun killed = runAt(k, path);
        // If the child had finished, the kill would have missed its step and the check below would
        // prove nothing.
        ASSERT_FALSE(killed.finished) << k;
        const QByteArray now = test::readAll(path);
        // Both outcomes are allowed at every step, but only as complete content: an empty, cut or
        // mixed file fails. The names are indexed from 0, hence k - 1.
        EXPECT_TRUE(now == "old" || now == fresh) << "killed at " << run.names.value(k - 1).toStdString();
    }
}

}  // namespace
}  // namespace tandrel
