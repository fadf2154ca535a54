// The install id file: kept or replaced by its content, one load for early callers, an id for the run
// when it cannot be saved, and nothing in common with the device token.
#include "app/diag/install_identity.h"

#include "app/diag/device_identity.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kStoredId = u"5c7e9b1d2f4a"_s;

class InstallIdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TANDREL_DATA", _data.path().toUtf8());
        InstallIdentity::instance().resetForTest();
        DeviceIdentity::instance().resetForTest();
        test::captureLog(_lines);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        InstallIdentity::instance().resetForTest();
        DeviceIdentity::instance().resetForTest();
        qunsetenv("TANDREL_DATA");
    }
    QString carddata() const { return _data.file(u"carddata"_s); }
    QString idPath() const { return carddata() + u"/install_id.txt"_s; }
    QStringList idLines() const { return _lines.filter(u"install id:"_s); }
    QString load() { return test::run(InstallIdentity::instance().installId()); }

    test::TempDir _data;
    QStringList _lines;
};

TEST(InstallIdentity, MintedIdsAre12LowerHexAndFreshEachTime)
{
    const QString a = InstallIdentity::mintId();
    EXPECT_TRUE(InstallIdentity::isInstallId(a)) << a.toStdString();
    EXPECT_NE(a, InstallIdentity::mintId());
}

TEST_F(InstallIdTest, TheFileIsKeptOrReplacedByItsContent)
{
    const struct {
        const char *name;
        std::optional<QByteArray> file;  // none: no file
        bool kept;
        const char *line;  // the one loader line, or nullptr for none
    } cases[] = {
        {"digits", kStoredId.toLatin1(), true, nullptr},
        {"digits and a line end", kStoredId.toLatin1() + "\r\n", true, nullptr},
        {"no file", std::nullopt, false, "install id: minted"},
        {"upper case", kStoredId.toUpper().toLatin1(), false, "install id: file invalid, minted a new one"},
        {"11 digits", kStoredId.left(11).toLatin1(), false, "install id: file invalid, minted a new one"},
        {"a device token", DeviceIdentity::mintToken().toLatin1(), false, "install id: file invalid, minted a new one"},
        {"empty", QByteArray(), false, "install id: file invalid, minted a new one"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InstallIdentity::instance().resetForTest();
        _lines.clear();
        QFile::remove(idPath());
        if (c.file) {
            ASSERT_TRUE(QDir().mkpath(carddata()));
            ASSERT_TRUE(test::writeAll(idPath(), *c.file));
        }
        const QString id = load();
        EXPECT_TRUE(InstallIdentity::isInstallId(id)) << id.toStdString();
        if (c.kept) {
            EXPECT_EQ(id, kStoredId);
            EXPECT_EQ(InstallIdentity::instance().fileWritesForTest(), 0);
            EXPECT_EQ(test::readAll(idPath()), *c.file);
            EXPECT_TRUE(idLines().isEmpty()) << idLines().join(u'\n').toStdString();
        } else {
            EXPECT_NE(id, kStoredId);
            // Exactly the digits, through the atomic write.
            EXPECT_EQ(test::readAll(idPath()), id.toLatin1());
            EXPECT_EQ(idLines(), QStringList {QString::fromLatin1(c.line)});
        }
        EXPECT_FALSE(QFileInfo::exists(idPath() + u".tmp"_s));
        // Held for the run; and read back by the next one.
        EXPECT_EQ(load(), id);
        InstallIdentity::instance().resetForTest();
        EXPECT_EQ(load(), id);
        EXPECT_EQ(InstallIdentity::instance().fileWritesForTest(), 0);
    }
}

// The id is no part of the device token, and minting one writes no token file.
TEST_F(InstallIdTest, TheIdIsNoPartOfTheDeviceToken)
{
    const QString id = load();
    EXPECT_FALSE(QFileInfo::exists(carddata() + u"/device_token.txt"_s));
    const QString token = test::run(DeviceIdentity::instance().deviceToken());
    EXPECT_FALSE(token.contains(id)) << id.toStdString();
    EXPECT_EQ(load(), id);
}

TEST_F(InstallIdTest, RequestsDuringOneLoadShareIt)
{
    // Both start before the first load has finished; a try whose worker was done at once joins
    // nothing and is made again.
    std::optional<QCoro::Task<QString>> first;
    std::optional<QCoro::Task<QString>> second;
    for (int attempt = 0; attempt < 50; ++attempt) {
        InstallIdentity::instance().resetForTest();
        QFile::remove(idPath());
        first.emplace(InstallIdentity::instance().installId());
        second.emplace(InstallIdentity::instance().installId());
        if (!first->isReady())
            break;
        test::run(std::move(*first));
        test::run(std::move(*second));
        first.reset();
    }
    ASSERT_TRUE(first.has_value()) << "every try finished its load at once";
    const QString a = test::run(std::move(*first));
    EXPECT_EQ(test::run(std::move(*second)), a);
    EXPECT_EQ(InstallIdentity::instance().fileWritesForTest(), 1);
    EXPECT_EQ(test::readAll(idPath()), a.toLatin1());
}

TEST_F(InstallIdTest, AnUnsavableIdLivesForTheRunAndIsLogged)
{
    ASSERT_TRUE(test::writeAll(carddata(), "not a folder"));
    const QString a = load();
    EXPECT_TRUE(InstallIdentity::isInstallId(a));
    ASSERT_EQ(idLines().size(), 1) << idLines().join(u'\n').toStdString();
    EXPECT_TRUE(idLines()[0].startsWith(u"install id: could not be saved (cannot create "_s))
        << idLines()[0].toStdString();
    EXPECT_EQ(load(), a);

    // A failed write step leaves no file and no ".tmp" behind.
    QFile::remove(carddata());
    InstallIdentity::instance().resetForTest();
    _lines.clear();
    InstallIdentity::setStepHookForTest([](const QString &step) { return !step.startsWith(u"rename "_s); });
    const QString b = load();
    InstallIdentity::setStepHookForTest({});
    EXPECT_TRUE(InstallIdentity::isInstallId(b));
    EXPECT_FALSE(QFileInfo::exists(idPath()));
    EXPECT_FALSE(QFileInfo::exists(idPath() + u".tmp"_s));
    ASSERT_EQ(idLines().size(), 1);
    EXPECT_TRUE(idLines()[0].endsWith(u": injected failure), using one for this run"_s)) << idLines()[0].toStdString();
}

}  // namespace
}  // namespace tandrel
