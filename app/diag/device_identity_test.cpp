// The device token file (read, minted, replaced, unsaved), its shared load, its secrecy, and the
// grouped count.
#include "app/diag/device_identity.h"

#include "app/diag/diag.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

unsigned modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

const QString kValid = u"0f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e1f3a5c7e9b1d2f4a6c8e0b2d4f6a8c0e"_s;

// A data folder of its own (TANDREL_DATA), a fresh identity and a captured log for each test.
class DeviceTokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TANDREL_DATA", _data.path().toUtf8());
        DeviceIdentity::instance().resetForTest();
        test::captureLog(_lines);
    }
    void TearDown() override
    {
        Diag::disableFile();
        test::stopCapturingLog();
        DeviceIdentity::instance().resetForTest();
        qunsetenv("TANDREL_DATA");
    }

    QString carddata() const { return _data.file(u"carddata"_s); }
    QString tokenPath() const { return carddata() + u"/device_token.txt"_s; }
    void putTokenFile(const QByteArray &bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(carddata()));
        ASSERT_TRUE(test::writeAll(tokenPath(), bytes));
        // As the program writes it; a looser file is each test's own choice.
        ASSERT_EQ(::chmod(QFile::encodeName(tokenPath()).constData(), 0600), 0);
    }
    QStringList tokenLines() const { return _lines.filter(u"device token:"_s); }
    QString load() { return test::run(DeviceIdentity::instance().deviceToken()); }

    test::TempDir _data;
    QStringList _lines;
};

TEST(DeviceIdentity, MintedTokenIs64LowerHexAndFreshEachTime)
{
    const QString a = DeviceIdentity::mintToken();
    const QString b = DeviceIdentity::mintToken();
    EXPECT_EQ(a.size(), 64);
    EXPECT_TRUE(DeviceIdentity::isToken(a)) << a.toStdString();
    EXPECT_TRUE(DeviceIdentity::isToken(b));
    EXPECT_NE(a, b);
}

TEST_F(DeviceTokenTest, FileIsKeptOrReplacedByItsContent)
{
    const struct {
        const char *name;
        std::optional<QByteArray> file;  // none: no file
        bool kept;  // the file's token is the answer and the file is not written
        const char *line;  // the one loader line, or nullptr for none
    } cases[] = {
        {"digits", kValid.toLatin1(), true, nullptr},
        {"digits and LF", kValid.toLatin1() + "\n", true, nullptr},
        {"surrounded by white space", "  " + kValid.toLatin1() + "\r\n\t", true, nullptr},
        {"no file", std::nullopt, false, "device token: minted"},
        {"upper case", kValid.toUpper().toLatin1(), false, "device token: file invalid, minted a new one"},
        {"63 digits", kValid.left(63).toLatin1(), false, "device token: file invalid, minted a new one"},
        {"65 digits", kValid.toLatin1() + "0", false, "device token: file invalid, minted a new one"},
        {"two tokens on two lines", kValid.toLatin1() + "\n" + kValid.toLatin1(), false,
            "device token: file invalid, minted a new one"},
        {"empty", QByteArray(), false, "device token: file invalid, minted a new one"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceIdentity::instance().resetForTest();
        _lines.clear();
        QFile::remove(tokenPath());
        if (c.file) {
            putTokenFile(*c.file);
        }

        const QString token = load();
        EXPECT_TRUE(DeviceIdentity::isToken(token)) << token.toStdString();
        if (c.kept) {
            EXPECT_EQ(token, kValid);
            EXPECT_EQ(DeviceIdentity::instance().fileWritesForTest(), 0);
            EXPECT_EQ(test::readAll(tokenPath()), *c.file);
            EXPECT_TRUE(tokenLines().isEmpty()) << tokenLines().join(u'\n').toStdString();
        } else {
            EXPECT_NE(token, kValid);
            // Exactly the digits, no line end, readable by the owner alone.
            EXPECT_EQ(test::readAll(tokenPath()), token.toLatin1());
            EXPECT_EQ(modeOf(tokenPath()), 0600u);
            EXPECT_EQ(tokenLines(), QStringList {QString::fromLatin1(c.line)});
        }
        EXPECT_FALSE(QFileInfo::exists(tokenPath() + u".tmp"_s));

        // Held for the run: asking again neither reads nor writes the file.
        const int reads = DeviceIdentity::instance().fileReadsForTest();
        EXPECT_EQ(load(), token);
        EXPECT_EQ(DeviceIdentity::instance().fileReadsForTest(), reads);
    }
}

TEST_F(DeviceTokenTest, MintedTokenIsReadBackNextRun)
{
    const QString first = load();
    DeviceIdentity::instance().resetForTest();
    _lines.clear();
    EXPECT_EQ(load(), first);
    EXPECT_EQ(DeviceIdentity::instance().fileWritesForTest(), 0);
    EXPECT_TRUE(tokenLines().isEmpty());
}

TEST_F(DeviceTokenTest, RequestsDuringOneLoadShareIt)
{
    const struct {
        const char *name;
        bool fileThere;
        int writes;
    } cases[] = {
        {"no file", false, 1},
        {"valid file", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both start before the first load has finished. The load runs on a worker, which on a busy
        // machine can be done before the first request looks at it; such a try joins nothing and is
        // made again.
        std::optional<QCoro::Task<QString>> first;
        std::optional<QCoro::Task<QString>> second;
        for (int attempt = 0; attempt < 50; ++attempt) {
            DeviceIdentity::instance().resetForTest();
            QFile::remove(tokenPath());
            if (c.fileThere) {
                putTokenFile(kValid.toLatin1());
            }
            _lines.clear();
            first.emplace(DeviceIdentity::instance().deviceToken());
            second.emplace(DeviceIdentity::instance().deviceToken());
            if (!first->isReady()) {
                break;
            }
            test::run(std::move(*first));
            test::run(std::move(*second));
            first.reset();
        }
        ASSERT_TRUE(first.has_value()) << "every try finished its load at once";
        const QString a = test::run(std::move(*first));
        const QString b = test::run(std::move(*second));

        EXPECT_EQ(a, b);
        EXPECT_TRUE(DeviceIdentity::isToken(a));
        EXPECT_EQ(test::readAll(tokenPath()), a.toLatin1());
        EXPECT_EQ(DeviceIdentity::instance().fileReadsForTest(), 1);
        EXPECT_EQ(DeviceIdentity::instance().fileWritesForTest(), c.writes);
        EXPECT_EQ(tokenLines().size(), c.writes);
    }
}

TEST_F(DeviceTokenTest, UnwritableCarddataGivesATokenForEachRun)
{
    const struct {
        const char *name;
        bool needsPermissions;  // a folder's mode does not stop root
        std::function<void(const QString &carddata)> make;
    } cases[] = {
        {"carddata is a file", false,
            [](const QString &carddata) { ASSERT_TRUE(test::writeAll(carddata, "not a folder")); }},
        {"carddata is read-only", true,
            [](const QString &carddata) {
                ASSERT_TRUE(QDir().mkpath(carddata));
                ASSERT_EQ(::chmod(QFile::encodeName(carddata).constData(), 0500), 0);
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0) {
            continue;
        }
        test::TempDir data;
        qputenv("TANDREL_DATA", data.path().toUtf8());
        const QString folder = data.file(u"carddata"_s);
        c.make(folder);

        QStringList tokens;
        for (int run = 0; run < 2; ++run) {
            DeviceIdentity::instance().resetForTest();
            _lines.clear();
            const QString token = load();
            EXPECT_TRUE(DeviceIdentity::isToken(token));
            ASSERT_EQ(tokenLines().size(), 1) << tokenLines().join(u'\n').toStdString();
            EXPECT_TRUE(tokenLines()[0].startsWith(u"device token: could not be saved ("_s))
                << tokenLines()[0].toStdString();
            EXPECT_TRUE(tokenLines()[0].endsWith(u"), using one for this run"_s));
            EXPECT_EQ(load(), token);
            EXPECT_EQ(tokenLines().size(), 1);
            tokens.append(token);
        }
        EXPECT_NE(tokens[0], tokens[1]);
        EXPECT_FALSE(QFileInfo::exists(folder + u"/device_token.txt"_s));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
}

// At start a token file others may read or write becomes 0600 with one line; the token in it stays.
TEST_F(DeviceTokenTest, LooseTokenFileIsTightenedAtStartOnce)
{
    const struct {
        unsigned mode;
        unsigned after;
    } cases[] = {
        {0644, 0600},
        {0666, 0600},
        {0640, 0600},
        {0604, 0600},
        {0620, 0600},
        {0660, 0600},
        {0600, 0600},
        {0400, 0400},
        {0700, 0700},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        _lines.clear();
        putTokenFile(kValid.toLatin1());
        ASSERT_EQ(::chmod(QFile::encodeName(tokenPath()).constData(), c.mode), 0);

        test::run(DeviceIdentity::tightenTokenFile());
        test::run(DeviceIdentity::tightenTokenFile());

        EXPECT_EQ(modeOf(tokenPath()), c.after);
        const qsizetype lines = _lines.count(u"device token: file mode tightened to 0600"_s);
        EXPECT_EQ(lines, c.mode == c.after ? 0 : 1) << _lines.join(u'\n').toStdString();
        EXPECT_EQ(tokenLines().size(), lines) << _lines.join(u'\n').toStdString();
        EXPECT_EQ(test::readAll(tokenPath()), kValid.toLatin1());
        ::chmod(QFile::encodeName(tokenPath()).constData(), 0600);
    }
}

// A file set looser after the start is set back when the token is read from it, and said once.
TEST_F(DeviceTokenTest, ALooseTokenFileIsTightenedWhenRead)
{
    for (const unsigned mode : {0644u, 0666u, 0600u}) {
        SCOPED_TRACE(mode);
        _lines.clear();
        DeviceIdentity::instance().resetForTest();
        putTokenFile(kValid.toLatin1());
        ASSERT_EQ(::chmod(QFile::encodeName(tokenPath()).constData(), mode), 0);
        EXPECT_EQ(test::run(DeviceIdentity::instance().deviceToken()), kValid);
        EXPECT_EQ(modeOf(tokenPath()), 0600u);
        EXPECT_EQ(_lines.count(u"device token: file mode tightened to 0600"_s), mode == 0600u ? 0 : 1)
            << _lines.join(u'\n').toStdString();
        EXPECT_EQ(test::readAll(tokenPath()), kValid.toLatin1());
    }
}

// No file is made at start, and a link is not followed: what it points at keeps its mode.
TEST_F(DeviceTokenTest, StartLeavesMissingAndLinkedTokenFilesAlone)
{
    test::run(DeviceIdentity::tightenTokenFile());
    EXPECT_FALSE(QFileInfo::exists(tokenPath()));
    EXPECT_TRUE(tokenLines().isEmpty()) << _lines.join(u'\n').toStdString();

    ASSERT_TRUE(QDir().mkpath(carddata()));
    const QString elsewhere = _data.file(u"elsewhere.txt"_s);
    ASSERT_TRUE(test::writeAll(elsewhere, kValid.toLatin1()));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(elsewhere, tokenPath()));
    test::run(DeviceIdentity::tightenTokenFile());
    EXPECT_EQ(modeOf(elsewhere), 0644u);
    EXPECT_EQ(_lines.count(u"device token: file mode tightened to 0600"_s), 0);
    EXPECT_EQ(tokenLines().filter(u"device token: file mode not checked ("_s).size(), 1)
        << _lines.join(u'\n').toStdString();
}

// The token is a credential: through a run that tightens a loose token file and reads it, then a mint,
// a reload and a save that fails, neither the ring, nor the mirror file, nor the debug output holds a
// token or any 13-digit run of one.
TEST_F(DeviceTokenTest, TokenNeverReachesTheLog)
{
    test::run(Diag::enableFile(_data.path()));
    ASSERT_FALSE(Diag::mirrorPath().isEmpty());

    putTokenFile(kValid.toLatin1());
    ASSERT_EQ(::chmod(QFile::encodeName(tokenPath()).constData(), 0644), 0);
    test::run(DeviceIdentity::tightenTokenFile());
    ASSERT_EQ(load(), kValid);
    ASSERT_TRUE(QFile::remove(tokenPath()));
    DeviceIdentity::instance().resetForTest();

    const QString minted = load();
    DeviceIdentity::instance().resetForTest();
    const QString reloaded = load();
    EXPECT_EQ(reloaded, minted);

    // A folder with something in it where the write's temporary file goes: the save fails.
    ASSERT_TRUE(QFile::remove(tokenPath()));
    ASSERT_TRUE(QDir().mkpath(tokenPath() + u".tmp/held"_s));
    DeviceIdentity::instance().resetForTest();
    const QString unsaved = load();
    ASSERT_NE(unsaved, minted);

    Diag::disableFile();
    const QString ring = Diag::ringText();
    const QString file = QString::fromUtf8(test::readAll(_data.file(u"carddata/tandrel.log"_s)));
    const QString printed = _lines.join(u'\n');
    // The fixture did what it meant to: each event left its line.
    for (const QString &line : {u"device token: file mode tightened to 0600"_s, u"device token: minted"_s,
             u"device token: could not be saved ("_s}) {
        EXPECT_TRUE(ring.contains(line)) << line.toStdString();
        EXPECT_TRUE(file.contains(line)) << line.toStdString();
    }
    for (const QString &token : {kValid, minted, unsaved}) {
        for (qsizetype at = 0; at + 13 <= token.size(); ++at) {
            const QString run = token.mid(at, 13);
            EXPECT_FALSE(ring.contains(run)) << "ring holds digits " << at;
            EXPECT_FALSE(file.contains(run)) << "tandrel.log holds digits " << at;
            EXPECT_FALSE(printed.contains(run)) << "debug output holds digits " << at;
        }
    }
}

TEST(DeviceIdentity, GroupedIntPutsCommasBetweenThousands)
{
    const struct {
        qint64 n;
        const char *text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {100000, "100,000"},
        {-12, "-12"},
        {-1000, "-1,000"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(device_identity::groupedInt(c.n), QString::fromLatin1(c.text)) << c.n;
}

}  // namespace
}  // namespace tandrel
