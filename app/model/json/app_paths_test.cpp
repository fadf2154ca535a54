// The data folder override, the binders move and the log mirror at start.
#include "app/model/json/app_dirs.h"
#include "app/model/json/app_paths.h"
#include "app/model/json/backup_scope.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utime.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// One TANDREL_DATA value and the folder that desktopDataDoor must answer for it; none means the
// variable counts as not given.
struct DoorCase {
    const char *name;
    const char16_t *value;  // nullptr: unset
    std::optional<QString> expected;
};

class DataDoor : public ::testing::TestWithParam<DoorCase> { };

TEST_P(DataDoor, TrimsAndIgnoresBlank)
{
    // A local, empty environment object, so these cases neither read nor change the variables of
    // the test process.
    QProcessEnvironment env;
    // A null value leaves the variable out altogether, which keeps "unset" apart from "set but
    // empty".
    if (GetParam().value) {
        env.insert(u"TANDREL_DATA"_s, QString::fromUtf16(GetParam().value));
    }
    EXPECT_EQ(desktopDataDoor(env), GetParam().expected);
}

// Only outer whitespace is dropped: "  /srv/cards dir \n" becomes "/srv/cards dir" with its inner
// space kept, while " \t\n " has nothing left and gives none.
INSTANTIATE_TEST_SUITE_P(Values, DataDoor,
    ::testing::Values(DoorCase {"unset", nullptr, std::nullopt}, DoorCase {"empty", u"", std::nullopt},
        DoorCase {"blank", u" \t\n ", std::nullopt}, DoorCase {"padded", u"  /srv/cards dir \n", u"/srv/cards dir"_s},
        DoorCase {"plain", u"/data", u"/data"_s}),
    [](const auto &info) { return std::string(info.param.name); });

// Sets TANDREL_DATA for one scope and puts the earlier state back at its end, so that one test's
// folder does not reach later tests in the same process.
class EnvGuard {
public:
    explicit EnvGuard(const QString &value)
        : _old(qgetenv("TANDREL_DATA"))
        , _had(qEnvironmentVariableIsSet("TANDREL_DATA"))
    {
        // The member initialisers have already saved the old state when this overwrites it.
        qputenv("TANDREL_DATA", value.toUtf8());
    }
    ~EnvGuard()
    {
        // qgetenv gives an empty array both for an unset and for an empty variable, so _had
        // decides between restoring and removing.
        if (_had) {
            qputenv("TANDREL_DATA", _old);
        } else {
            qunsetenv("TANDREL_DATA");
        }
    }

private:
    QByteArray _old;
    bool _had;
};

TEST(AppPaths, OverriddenDataFolderIsCreatedAndExportsLieInside)
{
    test::TempDir dir;
    // Three levels below the temporary folder, so missing parents have to be made along with the
    // folder itself.
    const QString data = dir.file(u"a/b/data"_s);
    EnvGuard env(u"  "_s + data + u" "_s);
    EXPECT_EQ(test::run(app_dirs::appDataDir()), data);
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(test::run(app_dirs::appExportsDir()), data + u"/exports"_s);
    // Asking for the exports folder only names it; nothing is created on disk.
    EXPECT_FALSE(QFileInfo::exists(data + u"/exports"_s));
    EXPECT_EQ(test::run(app_paths::appCacheDir()), std::nullopt);
}

TEST(AppPaths, UncreatableDataFolderGivesNone)
{
    test::TempDir dir;
    // A plain file stands where a parent folder would be needed, so no folder can be made below
    // it.
    ASSERT_TRUE(test::writeAll(dir.file(u"file"_s), "x"));
    EnvGuard env(dir.file(u"file/data"_s));
    EXPECT_EQ(test::run(app_dirs::appDataDir()), std::nullopt);
    EXPECT_EQ(test::run(app_dirs::appExportsDir()), std::nullopt);
    EXPECT_EQ(test::run(backup_scope::ensureUnbackedUpDir(dir.file(u"file/x"_s))), std::nullopt);
    // Here x is merely missing rather than a file, so the folder can be made and its path comes
    // back.
    EXPECT_EQ(test::run(backup_scope::ensureUnbackedUpDir(dir.file(u"x/y"_s))), dir.file(u"x/y"_s));
}

TEST(AppPaths, DiagMirrorGoesToDataFolder)
{
    test::TempDir dir;
    EnvGuard env(dir.path());
    // Clears log state left by earlier tests; the reset at the end does the same for later ones.
    Diag::resetForTest();
    test::run(app_paths::enableDesktopDiagFile());
    // Compares only the end of the file, so whatever the log writes before the message does not
    // matter.
    EXPECT_TRUE(
        test::readAll(dir.file(u"carddata/tandrel.log"_s)).endsWith("  --- diag file mirror on (tandrel.log) ---\n"));
    Diag::resetForTest();
}

// Sets a file's times to whole seconds, so that a test decides which copy is newer instead of
// relying on how quickly the two were written.
void setMtime(const QString &path, qint64 secs)
{
    utimbuf t {secs, secs};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &t), 0);
}

// Keeps the old copy under docs and the home copy under data in one temporary folder, with a fixed
// clock that makes the time suffixes of renamed files predictable. Member order matters: stray and
// home are built from dir, and scoped from clock.
class StrayBinders : public ::testing::Test {
protected:
    void SetUp() override
    {
        Diag::resetForTest();
        // Only the stray's folder is made here. Tests that need data/carddata make it themselves,
        // so the others can check that the move copes without it.
        QDir().mkpath(dir.file(u"docs/carddata"_s));
    }
    void TearDown() override { Diag::resetForTest(); }

    QStringList listing(const QString &sub) const { return QDir(dir.file(sub)).entryList(QDir::Files, QDir::Name); }

    test::TempDir dir;
    QString stray = dir.file(u"docs/carddata/binders.json"_s);
    QString home = dir.file(u"data/carddata/binders.json"_s);
    // 2026-12-15T14:03:07.250Z
    FakeClock clock {1'797'343'387'250};
    ScopedClock scoped {clock};
};

TEST_F(StrayBinders, NoStrayFile)
{
    EXPECT_EQ(app_paths::adoptStrayBinders(stray, home), u"no stray"_s);
}

TEST_F(StrayBinders, EqualTimesParkTheStray)
{
    ASSERT_TRUE(test::writeAll(stray, "stray"));
    QDir().mkpath(dir.file(u"data/carddata"_s));
    ASSERT_TRUE(test::writeAll(home, "home"));
    // With equal times home wins; the stray has to be strictly newer to be adopted.
    setMtime(stray, 1'700'000'000);
    setMtime(home, 1'700'000'000);
    EXPECT_EQ(app_paths::adoptStrayBinders(stray, home), u"stray parked"_s);
    // The suffix is the fixed clock's time with dashes for colons: 14:03:07.250 becomes
    // 14-03-07.250.
    EXPECT_EQ(listing(u"docs/carddata"_s), QStringList {u"binders.json.stray-2026-12-15T14-03-07.250Z"_s});
    EXPECT_EQ(test::readAll(home), "home");
    EXPECT_TRUE(Diag::ringText().endsWith(u"binders: stray copy parked (home is newer)"_s));
}

TEST_F(StrayBinders, NewerStrayIsAdoptedAndHomeBackedUp)
{
    ASSERT_TRUE(test::writeAll(stray, "stray"));
    QDir().mkpath(dir.file(u"data/carddata"_s));
    ASSERT_TRUE(test::writeAll(home, "home"));
    setMtime(home, 1'700'000'000);
    // One second newer is enough for the stray to win.
    setMtime(stray, 1'700'000'001);
    EXPECT_EQ(app_paths::adoptStrayBinders(stray, home), u"adopted"_s);
    EXPECT_EQ(test::readAll(home), "stray");
    // Home's former content stays beside it as .bak, and the stray is renamed to .moved, so a
    // later start finds nothing at the stray path.
    EXPECT_EQ(test::readAll(home + u".bak-2026-12-15T14-03-07.250Z"_s), "home");
    EXPECT_EQ(listing(u"docs/carddata"_s), QStringList {u"binders.json.moved-2026-12-15T14-03-07.250Z"_s});
    EXPECT_TRUE(Diag::ringText().endsWith(u"binders: stray copy adopted from "_s + stray));
}

TEST_F(StrayBinders, NoHomeFileCopiesWithoutBackup)
{
    ASSERT_TRUE(test::writeAll(stray, "stray"));
    EXPECT_EQ(app_paths::adoptStrayBinders(stray, home), u"adopted"_s);
    EXPECT_EQ(test::readAll(home), "stray");
    EXPECT_EQ(listing(u"data/carddata"_s), QStringList {u"binders.json"_s});
    EXPECT_EQ(listing(u"docs/carddata"_s), QStringList {u"binders.json.moved-2026-12-15T14-03-07.250Z"_s});
}

// A move cut short by a kill or a power cut leaves a partial sibling beside the home file; the next
// start replaces it and adopts the whole stray, with nothing partial left behind.
TEST_F(StrayBinders, PartialCopyOfAnEarlierMoveIsReplaced)
{
    const QByteArray collection(200 * 1024, 'c');
    ASSERT_TRUE(test::writeAll(stray, collection));
    QDir().mkpath(dir.file(u"data/carddata"_s));
    // The partial holds 4096 of 204800 bytes, so reusing it or appending to it would show in the
    // comparison below.
    ASSERT_TRUE(test::writeAll(home + u".tmp"_s, collection.left(4096)));
    EXPECT_EQ(app_paths::adoptStrayBinders(stray, home), u"adopted"_s);
    EXPECT_EQ(test::readAll(home), collection);
    EXPECT_EQ(listing(u"data/carddata"_s), QStringList {u"binders.json"_s});
}

TEST_F(StrayBinders, UncreatableHomeFolderFailsAndMovesNothing)
{
    ASSERT_TRUE(test::writeAll(stray, "stray"));
    // A file named data blocks the folder that home needs. The failure must come before the stray
    // is renamed, so its content can still be read at the old path.
    ASSERT_TRUE(test::writeAll(dir.file(u"data"_s), "a file in the way"));
    QString error;
    EXPECT_EQ(app_paths::adoptStrayBinders(stray, home, &error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::readAll(stray), "stray");
}

}  // namespace
}  // namespace tandrel
