// The screens met once: the disclaimer that only its button closes, what's new once per build and
// never on a new installation, the price-history question and its size text, and the welcome page
// with its marker.
#include "app/shell/coach/one_time_screens.h"

#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/kit/dialogs.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Runs the one-time screens against a real window and real marker files. Each test puts the
// markers it needs into a temporary data folder, starts the coroutine, takes the topmost modal
// over the root widget and answers it by object name or by a tap outside. It then waits for the
// task to end and checks the marker's bytes, the last log line or the returned answer. The
// new-installation decision is kept outside the fixture, so it has to be forgotten between cases
// and tests that share a process.
QCoro::Task<std::optional<QString>> folderAt(std::optional<QString> path)
{
    co_return path;
}

void screenshot(QWidget &root, const QString &name)
{
    QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
    root.grab().save(QStringLiteral(TANDREL_SCREENSHOTS_DIR) + u'/' + name + u".png"_s);
}

// Null when the parent is null or holds no button with that object name.
QAbstractButton *button(QWidget *in, const QString &key)
{
    return in ? in->findChild<QAbstractButton *>(key) : nullptr;
}

// Holds one temporary data folder, the window the dialogs open over and the captured log lines.
// Every test gets a fresh set, but the cases inside one test share it, so each loop clears its own
// markers.
class OneTimeScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.resize(900, 700);
        root.show();
        // The list is filled while the screens run, so capturing has to stop in TearDown, before
        // the fixture and its list are destroyed.
        test::captureLog(log);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        changelog::forgetNewInstallation();
    }
    QString file(const QString &name) const { return dir.path() + u"/carddata/"_s + name; }
    void write(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(dir.path() + u"/carddata"_s);
        // ASSERT_TRUE returns from this helper only; the calling test is marked failed but goes
        // on.
        ASSERT_TRUE(test::writeAll(file(name), bytes));
    }
    // Starts the task and lets it reach its dialog; `done` turns true when it completes.
    template <typename T> void start(QCoro::Task<T> task, bool &done)
    {
        // Resetting the flag here lets one variable serve a second start in the same test.
        done = false;
        // The variadic callback fits both a void task, which passes nothing, and a task with a
        // result, which is dropped. It writes through a reference, so `done` must live until the
        // task has ended.
        QCoro::connect(std::move(task), &root, [&done](auto &&...) { done = true; });
        // Either outcome ends the wait: a task with nothing to show completes without a modal, and
        // one with a dialog stays suspended behind it.
        EXPECT_TRUE(test::waitUntilQt([&] { return done || KitModal::topOn(&root) != nullptr; }, 5000));
    }

    test::TempDir dir;
    QWidget root;
    QStringList log;
};

// The marker must name the current version to keep the dialog away: "2026-10-29" with a trailing
// newline still counts as accepted, while "2026-09-01" brings it back.
TEST_F(OneTimeScreensTest, DisclaimerShowsUntilThisVersionIsAccepted)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> marker;
        bool shown;
    };
    const Case cases[] = {
        {"no marker", std::nullopt, true},
        {"this version and a newline", QByteArray("2026-10-29\n"), false},
        {"an older version", QByteArray("2026-09-01"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a marker, written by its setup or by accepting the dialog.
        QFile::remove(file(u"disclaimer_seen.txt"_s));
        if (c.marker)
            write(u"disclaimer_seen.txt"_s, *c.marker);
        bool done = false;
        start(pc_disclaimer::maybeShowDisclaimer(&root, dir.path()), done);
        KitModal *dialog = KitModal::topOn(&root);
        EXPECT_EQ(dialog != nullptr, c.shown);
        // With nothing to show the task has already completed; with a dialog up it must still be
        // waiting.
        EXPECT_EQ(done, !c.shown);
        if (!dialog)
            continue;
        // Esc and taps outside leave it up.
        EXPECT_FALSE(dialog->maybePop());
        // A point in the corner, outside the dialog's card.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        // Taps are handled as they are sent: what they left for the loop is all there is.
        test::landPosted();
        ASSERT_EQ(KitModal::topOn(&root), dialog);
        EXPECT_FALSE(done);
        screenshot(root, u"disclaimer"_s);
        button(dialog, u"disclaimer-ok"_s)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        // What accepting writes is the bare version, without a newline.
        EXPECT_EQ(test::readAll(file(u"disclaimer_seen.txt"_s)), "2026-10-29");
        EXPECT_EQ(log.last(), u"disclaimer: accepted (2026-10-29)"_s);
    }
}

// The marker can't be written below a plain file. The button must still close the dialog and
// complete the task, with the failure told only in the log.
TEST_F(OneTimeScreensTest, DisclaimerThatCannotBeRecordedComesAgain)
{
    // A file where the carddata folder should be.
    ASSERT_TRUE(test::writeAll(dir.path() + u"/carddata"_s, "x"));
    bool done = false;
    start(pc_disclaimer::maybeShowDisclaimer(&root, dir.path()), done);
    KitModal *dialog = KitModal::topOn(&root);
    ASSERT_NE(dialog, nullptr);
    button(dialog, u"disclaimer-ok"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith(u"disclaimer skipped: "_s)) << log.last().toStdString();
}

// Two facts decide: whether the marker holds this build and whether the installation is new.
// Without a marker, a folder with onboarded.txt gets the dialog and one without it does not, yet
// both end with the marker written.
TEST_F(OneTimeScreensTest, WhatsNewOncePerBuildAndNeverOnANewInstallation)
{
    const QByteArray stamp = "202612041613";
    struct Case {
        const char *name;
        std::optional<QByteArray> marker;
        bool onboarded;
        bool shown;
    };
    const Case cases[] = {
        {"new installation", std::nullopt, false, false},
        {"this build already", stamp + "\n", true, false},
        {"an older build", QByteArray("202611010000"), true, true},
        {"onboarded before the news existed", std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes both markers of the case before, since each case sets up the whole folder anew.
        QDir(dir.path() + u"/carddata"_s).removeRecursively();
        if (c.marker)
            write(u"pc_changelog_seen.txt"_s, *c.marker);
        if (c.onboarded)
            write(u"onboarded.txt"_s, "mtg");
        // All cases use the same folder and the first call for a folder decides, so the first
        // case's "new" would otherwise hold for the rest.
        changelog::forgetNewInstallation();
        bool done = false;
        start(changelog::maybeShowChangelog(&root, dir.path(), changelog::newInstallation(dir.path())), done);
        KitModal *dialog = KitModal::topOn(&root);
        EXPECT_EQ(dialog != nullptr, c.shown);
        // The marker holds this build while the dialog is still open.
        EXPECT_EQ(test::readAll(file(u"pc_changelog_seen.txt"_s)).trimmed(), stamp);
        if (!dialog)
            continue;
        QStringList heads;
        for (QLabel *label : dialog->findChildren<QLabel *>(u"changelog-entry"_s))
            heads << label->text();
        // These expectations follow the list of release notes: a new entry raises the count,
        // becomes the first head and moves the one checked at index 2.
        ASSERT_EQ(heads.size(), 25);
        EXPECT_EQ(heads.first(), u"2026-12-04 — Gundam alternate art"_s);
        EXPECT_EQ(heads.value(2), u"2026-12-02 — Faster adds and Japanese Bandai cards"_s);
        EXPECT_TRUE(heads.last().startsWith(u"2026-10-01 — "_s));
        screenshot(root, u"whats-new"_s);
        // Unlike the disclaimer, this dialog may be dismissed without its button.
        EXPECT_TRUE(dialog->maybePop());
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }
}

// The decision is taken while onboarded.txt is missing and must stay "new" after the file appears.
// Asking only at the end would find the file and show the news to a first-time user.
TEST_F(OneTimeScreensTest, WhatsNewKeepsTheStartDecisionWhenTheWelcomeWritesItsMarker)
{
    changelog::decideNewInstallation(dir.path());
    // The welcome page closes before what's new runs.
    write(u"onboarded.txt"_s, "mtg");
    bool done = false;
    start(changelog::maybeShowChangelog(&root, dir.path(), changelog::newInstallation(dir.path())), done);
    EXPECT_TRUE(done);
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
    EXPECT_EQ(test::readAll(file(u"pc_changelog_seen.txt"_s)), "202612041613");
}

// A megabyte is 1048576 bytes here: 52009370 is about 49.6 and rounds to 50, and 5001707 is about
// 4.77 and gives 4.8. Exactly 10485760 is the first size without a decimal, and zero is lifted to
// 0.1.
TEST_F(OneTimeScreensTest, HistorySizeText)
{
    const std::pair<qint64, const char *> cases[] = {
        {52009370, "50 MB"},
        {5001707, "4.8 MB"},
        {52429, "0.1 MB"},
        {2097152, "2.0 MB"},
        {0, "0.1 MB"},
        {10485760, "10 MB"},
        {10380902, "9.9 MB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(shell::historySizeText(bytes), QString::fromUtf8(text)) << bytes;
}

TEST_F(OneTimeScreensTest, HistoryQuestionAnswers)
{
    struct Case {
        const char *name;
        QString key;  // empty: a tap outside
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {"wait", u"history-wifi-wait"_s, true},
        {"now", u"history-wifi-now"_s, false},
        {"dismissed", QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The outer optional tells whether the question has completed, the inner one what was
        // answered. A dismissal is therefore a set outer value holding an empty inner one, which
        // the wait below can tell from no answer yet.
        std::optional<std::optional<bool>> got;
        // Connected directly because `start` drops the task's result, which is what this test
        // compares.
        QCoro::connect(shell::askHistoryWifiOnly(QPointer<QWidget>(&root), 52009370), &root,
            [&got](std::optional<bool> v) { got = v; });
        KitModal *dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (dialog = KitModal::topOn(&root)) != nullptr; }, 10000));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel *>(u"history-wifi-text"_s)->text(),
            u"Price history for your games is about 50 MB. Download it now, or wait until you are on Wi\u2011Fi?"_s);
        if (c.key.isEmpty()) {
            screenshot(root, u"history-wifi-question"_s);
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            button(dialog, c.key)->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        EXPECT_EQ(*got, c.answer);
    }
}

// Only the button closes the page. Closing it must write the marker, mark the tip and log, in any
// case before the task completes.
TEST_F(OneTimeScreensTest, WelcomeOnceThenTheMarker)
{
    TutorialPrefs prefs([d = dir.path()] { return folderAt(d); });
    bool done = false;
    start(scan_app_shell::welcomeOnce(&root, dir.path(), &prefs), done);
    KitModal *page = KitModal::topOn(&root);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(done);
    EXPECT_FALSE(page->maybePop());
    EXPECT_EQ(page->findChild<QLabel *>(u"first-run-title"_s)->text(), u"We get the right print, or we ask."_s);
    screenshot(root, u"welcome"_s);
    button(page, u"first-run-start"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(test::readAll(file(u"onboarded.txt"_s)), "mtg");
    EXPECT_TRUE(prefs.seen(u"welcome"_s));
    EXPECT_EQ(log.last(), u"onboarded: mtg"_s);

    // The second start: nothing.
    start(scan_app_shell::welcomeOnce(&root, dir.path(), &prefs), done);
    EXPECT_TRUE(done);
    EXPECT_EQ(KitModal::topOn(&root), nullptr);
}

TEST_F(OneTimeScreensTest, WelcomeThatCannotBeRecordedComesAgain)
{
    test::TempDir other;
    // The seen tips get a folder of their own, so the blocked carddata below affects the welcome
    // marker alone.
    TutorialPrefs prefs([d = other.path()] { return folderAt(d); });
    ASSERT_TRUE(test::writeAll(dir.path() + u"/carddata"_s, "x"));
    bool done = false;
    start(scan_app_shell::welcomeOnce(&root, dir.path(), &prefs), done);
    KitModal *page = KitModal::topOn(&root);
    ASSERT_NE(page, nullptr);
    button(page, u"first-run-start"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(log.last().startsWith(u"first run skipped: "_s)) << log.last().toStdString();
}

}  // namespace
}  // namespace tandrel
