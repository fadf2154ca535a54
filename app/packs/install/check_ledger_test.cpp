/*
 * These tests drive a ledger in a temporary folder under a fake clock and compare the JSON text it
 * leaves on disk with the exact text expected. The fixture clears the process-wide trouble flags
 * and build text before and after each test, since they would otherwise leak from one test into
 * the next. Log lines are captured so that a failed load can be recognised by its message. The
 * last test needs no ledger and feeds single records straight to the parser.
 */
#include "app/packs/install/check_ledger.h"

#include "app/diag/diag.h"
#include "app/platform/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

class CheckLedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CheckLedger::resetForTest();
        test::captureLog(lines);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        Diag::resetForTest();
        CheckLedger::resetForTest();
    }
    Json fileJson() { return Json::parse(test::readAll(dir.file(u"checks_packs.txt"_s)).toStdString()); }

    // Declaration order matters here: the clock must exist before the scope that installs it and
    // must outlive it, and the ledger's callback reads the temporary folder.
    test::TempDir dir;
    FakeClock clock {1'760'000'123'456};
    ScopedClock scoped {clock};
    QStringList lines;
    CheckLedger ledger {[this] { return dir.path(); }, u"packs"_s};
};

TEST_F(CheckLedgerTest, StampWritesOnlyTheMembersThatAreSet)
{
    // With no generation and no running build, the record holds "at" alone.
    ledger.stamp(u"pokemon"_s, 0);
    EXPECT_EQ(fileJson().dump(), R"({"pokemon":{"at":1760000123}})");

    CheckLedger::setRunningBuild(u"0.1+42"_s);
    clock.advance(std::chrono::seconds(5));
    ledger.stamp(u"onepiece"_s, 17);
    // The second time is 123 + 5 = 128 in its last digits. The first record gains no build,
    // because a stamp touches only its own item, and the items stay in the order they were first
    // stamped.
    EXPECT_EQ(
        fileJson().dump(), R"({"pokemon":{"at":1760000123},"onepiece":{"at":1760000128,"gen":17,"build":"0.1+42"}})");
    const auto record = ledger.recordOf(u"onepiece"_s);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->gen, 17);
    EXPECT_EQ(record->build, u"0.1+42"_s);
}

TEST_F(CheckLedgerTest, AListFileIsIgnoredAndReplacedByTheFirstStamp)
{
    // The list is valid JSON but no object, so nothing is logged and the ledger starts empty; the
    // stamp then overwrites it.
    ASSERT_TRUE(test::writeAll(dir.file(u"checks_packs.txt"_s), "[1,2]"));
    EXPECT_FALSE(ledger.recordOf(u"x"_s));
    ledger.stamp(u"x"_s, 0);
    EXPECT_TRUE(fileJson().is_object());
    EXPECT_TRUE(fileJson().contains("x"));
}

TEST_F(CheckLedgerTest, ExistingRecordsAreKeptAndBadJsonIsLogged)
{
    // The file has to be written before the ledger's first use, because a ledger reads its file
    // only once.
    ASSERT_TRUE(test::writeAll(dir.file(u"checks_packs.txt"_s), R"({"old":{"at":5,"gen":2}})"));
    ledger.stamp(u"new"_s, 0);
    EXPECT_TRUE(fileJson().contains("old"));

    test::TempDir other;
    ASSERT_TRUE(test::writeAll(other.file(u"checks_cards.txt"_s), "{oops"));
    CheckLedger broken([&] { return other.path(); }, u"cards"_s);
    // The stamp triggers the load; the parse failure is logged and the stamp still goes ahead.
    broken.stamp(u"a"_s, 0);
    EXPECT_TRUE(lines.contains(u"check ledger cards load failed: not JSON"_s)) << lines.join(u'\n').toStdString();
}

TEST_F(CheckLedgerTest, TroubleFlagsAndChanges)
{
    const int start = CheckChanges::instance().value();
    ledger.trouble(u"pokemon"_s, CheckTrouble::offline);
    EXPECT_EQ(CheckLedger::troubleFor(u"packs"_s, u"pokemon"_s), CheckTrouble::offline);
    EXPECT_FALSE(CheckLedger::troubleFor(u"cards"_s, u"pokemon"_s));  // owner never created
    EXPECT_FALSE(QFile::exists(dir.file(u"checks_packs.txt"_s)));  // a trouble does not touch the file

    ledger.stamp(u"pokemon"_s, 0);
    EXPECT_FALSE(CheckLedger::troubleFor(u"packs"_s, u"pokemon"_s));

    // A forget of an unknown item writes nothing but still clears its flag and counts.
    ledger.trouble(u"gundam"_s, CheckTrouble::unfinished);
    // The file holds only the pokemon record by now, so the forget below finds no gundam record to
    // drop.
    const QByteArray before = test::readAll(dir.file(u"checks_packs.txt"_s));
    ledger.forget(u"gundam"_s);
    EXPECT_FALSE(CheckLedger::troubleFor(u"packs"_s, u"gundam"_s));
    EXPECT_EQ(test::readAll(dir.file(u"checks_packs.txt"_s)), before);
    // The four changes are trouble, stamp, trouble and forget.
    EXPECT_EQ(CheckChanges::instance().value(), start + 4);

    ledger.forget(u"pokemon"_s);
    // Dropping the last record leaves an empty object, not a deleted file.
    EXPECT_EQ(fileJson().dump(), "{}");
    EXPECT_TRUE(CheckLedger::due());
}

TEST(CheckRecordTest, FromJson)
{
    // A wrongly typed optional member spoils the whole record, even when "at" is good.
    struct Case {
        const char *json;
        bool ok;
    } cases[] = {
        {R"({"at":1})", true},
        {R"({"at":1,"gen":3,"build":"b"})", true},
        {R"([1])", false},
        {R"({"gen":1})", false},
        {R"({"at":"1"})", false},
        {R"({"at":1,"gen":"3"})", false},
        {R"({"at":1,"build":7})", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CheckRecord::fromJson(Json::parse(c.json)).has_value(), c.ok) << c.json;
    }
}

}  // namespace
}  // namespace tandrel
