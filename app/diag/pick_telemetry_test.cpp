// The picker counts: which key a question counts under, what one picker adds, the summary line, the
// upload object and the tally file as written and as read back (unsafe keys, odd values, bad files).
#include "app/diag/pick_telemetry.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

// The one tally of `t`, failing when there is not exactly one.
const PickTally &only(const PickTelemetry &t, const QString &key)
{
    // Static, so the reference returned after a failed size check stays valid. The checks are
    // EXPECT rather than ASSERT because a fatal assertion can only be used in a function that
    // returns void.
    static const PickTally none;
    EXPECT_EQ(t.tallies().size(), 1u);
    if (t.tallies().size() != 1) {
        return none;
    }
    EXPECT_EQ(t.tallies().front().first, key);
    return t.tallies().front().second;
}

// Names only the slots that matter: at({{1, 1}}) is a list with 1 in slot 1 and 0 in the other
// nine.
std::array<qint64, 10> at(std::initializer_list<std::pair<int, qint64>> entries)
{
    std::array<qint64, 10> out {};
    for (const auto &[i, n] : entries) {
        out[static_cast<std::size_t>(i)] = n;
    }
    return out;
}

// Sends each id through record() on a fresh telemetry, so the namespace and the game are checked
// joined, as they are stored. Each resulting key must also pass isSafeKey(); otherwise a count
// could be saved and then dropped by the next load.
TEST(PickTelemetryKeys, APickIdCountsUnderItsNamespaceAndGame)
{
    // The third part survives only where its kind lists it: "fuzzy" takes a game but not "bear",
    // and "spv" takes "gdtxt" but not "title". "titleveto-artist" takes none, so the "mtg" after
    // it is lost and the game becomes "?". Matching is case-sensitive, which makes "MTG" an
    // unknown kind.
    const struct {
        QString pickId;
        QString key;
    } cases[] = {
        {u"pick:mtg:title"_s, u"pick:mtg:title|mtg"_s},
        {u"pick:mtg:title:lightning-bolt"_s, u"pick:mtg:title|mtg"_s},
        {u"pick:mtg:unknown"_s, u"pick:mtg|mtg"_s},
        {u"pick:retro:x"_s, u"pick:retro|?"_s},
        {u"pick:retro"_s, u"pick:retro|?"_s},
        {u"pick:fuzzy:pokemon"_s, u"pick:fuzzy:pokemon|pokemon"_s},
        {u"pick:fuzzy:bear"_s, u"pick:fuzzy|?"_s},
        {u"pick:titled:riftbound:x"_s, u"pick:titled:riftbound|riftbound"_s},
        {u"pick:spv:gdtxt"_s, u"pick:spv:gdtxt|?"_s},
        {u"pick:spv:title"_s, u"pick:spv|?"_s},
        {u"pick:lorcana:title"_s, u"pick:lorcana|lorcana"_s},
        {u"pick:titleveto-artist:mtg"_s, u"pick:titleveto-artist|?"_s},
        // Unknown kinds, a first part other than "pick", too few parts.
        {u"pick:Lightning Bolt"_s, u"pick|?"_s},
        {u"pick:MTG:title"_s, u"pick|?"_s},
        {u"vision:mtg:title"_s, u"pick|?"_s},
        {u"pick"_s, u"pick|?"_s},
        {QString(), u"pick|?"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pickId.toStdString());
        // The empty file name keeps the counts in memory, so no case writes to disk.
        PickTelemetry t(QString {});
        t.record(0, 2, PickOutcome::chose, c.pickId, std::nullopt);
        EXPECT_EQ(only(t, c.key).shown, 1);
        EXPECT_TRUE(PickTelemetry::isSafeKey(c.key));
    }
}

TEST(PickTelemetryKeys, OnlyKeysTheCountingCouldMakeAreSafe)
{
    // A safe key has exactly two halves, and both must match what the counting would produce.
    // "pick:retro:x" would have been shortened to "pick:retro", and "pick:mtg:title|" has an empty
    // second half where "mtg" belongs.
    const struct {
        QString key;
        bool safe;
    } cases[] = {
        {u"pick|?"_s, true},
        {u"pick:mtg:title|mtg"_s, true},
        // The game of "pick:title" is "?".
        {u"pick:title|mtg"_s, false},
        {u"pick:title|?"_s, true},
        {u"pick:retro:x|?"_s, false},
        {u"pick:mtg:title"_s, false},
        {u"pick:mtg:title|mtg|mtg"_s, false},
        {u"pick:mtg:title|"_s, false},
        {u"Black Lotus|?"_s, false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PickTelemetry::isSafeKey(c.key), c.safe) << c.key.toStdString();
    }
}

TEST(PickTelemetryKeys, ReadingIndexIsThePositionAmongTheShownRows)
{
    // The gaps separate row numbers from positions: row 3 is the third one shown, so its position
    // is 2, and row 1 is absent although it lies inside the range.
    const std::vector<int> shown {0, 2, 3, 5};
    const struct {
        int row;
        std::optional<int> position;
    } cases[] = {{0, 0}, {3, 2}, {5, 3}, {1, std::nullopt}, {-1, std::nullopt}, {9, std::nullopt}};
    for (const auto &c : cases) {
        EXPECT_EQ(pick_telemetry::readingIndexOf(c.row, shown), c.position) << c.row;
    }
}

TEST(PickTelemetryCounting, OnePickerAddsByItsOutcomeAndPositions)
{
    // The expected tallies list shown, chose, dismissed, suggested, agreed, overruled, offeredSum
    // and byIndex, in that order. With row 0 chosen against suggestion 2 out of 3 rows, that reads
    // 1, 1, 0, 1, 0, 1, 3 and a 1 in slot 0. Positions 9 and 15 both land in slot 9.
    const struct {
        const char *name;
        std::optional<int> chosen;
        int offered;
        PickOutcome outcome;
        std::optional<int> suggested;
        PickTally expected;
    } cases[] = {
        {"choice of the second row", 1, 4, PickOutcome::chose, std::nullopt, {1, 1, 0, 0, 0, 0, 4, at({{1, 1}})}},
        {"the suggestion taken", 2, 3, PickOutcome::chose, 2, {1, 1, 0, 1, 1, 0, 3, at({{2, 1}})}},
        {"the suggestion overruled", 0, 3, PickOutcome::chose, 2, {1, 1, 0, 1, 0, 1, 3, at({{0, 1}})}},
        {"the fifteenth row", 15, 20, PickOutcome::chose, std::nullopt, {1, 1, 0, 0, 0, 0, 20, at({{9, 1}})}},
        {"the tenth row", 9, 10, PickOutcome::chose, std::nullopt, {1, 1, 0, 0, 0, 0, 10, at({{9, 1}})}},
        {"dismissed with a suggestion", std::nullopt, 2, PickOutcome::dismissed, 0, {1, 0, 1, 1, 0, 0, 2, {}}},
        // A dismissal never counts a row, even when the picker passed one.
        {"dismissed with a position", 1, 2, PickOutcome::dismissed, 1, {1, 0, 1, 1, 0, 0, 2, {}}},
        {"a choice not shown, with a suggestion", std::nullopt, 5, PickOutcome::chose, 1, {1, 1, 0, 1, 0, 0, 5, {}}},
        {"a negative position", -1, 2, PickOutcome::chose, std::nullopt, {1, 1, 0, 0, 0, 0, 2, {}}},
        {"offered below 0", 0, -7, PickOutcome::chose, std::nullopt, {1, 1, 0, 0, 0, 0, 0, at({{0, 1}})}},
        {"offered above the cap", 0, 5'000'000, PickOutcome::chose, std::nullopt,
            {1, 1, 0, 0, 0, 0, 1048576, at({{0, 1}})}},
        {"one-choice confirmation", 0, 1, PickOutcome::chose, 0, {1, 1, 0, 1, 1, 0, 1, at({{0, 1}})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PickTelemetry t(QString {});
        t.record(c.chosen, c.offered, c.outcome, u"pick:mtg:setamb:x"_s, c.suggested);
        const PickTally &got = only(t, u"pick:mtg:setamb|mtg"_s);
        const PickTally &e = c.expected;
        // Compared member by member, because PickTally has no equality operator and a failure then
        // names the counter that is off.
        EXPECT_EQ(got.shown, e.shown);
        EXPECT_EQ(got.chose, e.chose);
        EXPECT_EQ(got.dismissed, e.dismissed);
        EXPECT_EQ(got.suggested, e.suggested);
        EXPECT_EQ(got.agreed, e.agreed);
        EXPECT_EQ(got.overruled, e.overruled);
        EXPECT_EQ(got.offeredSum, e.offeredSum);
        EXPECT_EQ(got.byIndex, e.byIndex);
    }
}

// The third pick shares its kind with the first and must land in the first entry, not append a new
// one. Its different last part, "c" instead of "a", does not matter.
TEST(PickTelemetryCounting, KeysKeepTheOrderTheyFirstCameIn)
{
    PickTelemetry t(QString {});
    t.record(0, 2, PickOutcome::chose, u"pick:lang:a"_s, std::nullopt);
    t.record(0, 2, PickOutcome::chose, u"pick:mtg:title:b"_s, std::nullopt);
    t.record(1, 2, PickOutcome::chose, u"pick:lang:c"_s, std::nullopt);
    ASSERT_EQ(t.tallies().size(), 2u);
    EXPECT_EQ(t.tallies()[0].first, u"pick:lang|?"_s);
    EXPECT_EQ(t.tallies()[0].second.shown, 2);
    EXPECT_EQ(t.tallies()[0].second.byIndex, at({{0, 1}, {1, 1}}));
    EXPECT_EQ(t.tallies()[1].first, u"pick:mtg:title|mtg"_s);
    EXPECT_EQ(t.totalShown(), 3);
}

TEST(PickTelemetrySummary, TheLineSaysWhatWasAnsweredSkippedAndOverruled)
{
    struct Pick {
        std::optional<int> chosen;
        PickOutcome outcome;
        std::optional<int> suggested;
    };
    const auto chose = [](int row, std::optional<int> suggested = std::nullopt) {
        return Pick {row, PickOutcome::chose, suggested};
    };
    const Pick skipped {std::nullopt, PickOutcome::dismissed, std::nullopt};
    // In "overruled once" the suggestion is row 0 both times: choosing row 1 overrules it and
    // choosing row 0 agrees. The skipped picker adds to the total but not to the guesses, which
    // gives 3 answered, 1 skipped, 2 guessed and 1 different. The cases with 0, 1 and 2
    // differences cover the plural of "time".
    const struct {
        const char *name;
        std::vector<Pick> picks;
        QString line;
    } cases[] = {
        {"nothing", {}, u"No picker answers recorded yet."_s},
        {"answers only", {chose(0), chose(1)}, u"Pickers answered: 2."_s},
        {"one skipped", {chose(0), skipped}, u"Pickers answered: 2 (1 skipped)."_s},
        {"guessed, never overruled", {chose(0, 0)},
            u"Pickers answered: 1; camera guessed on 1, you picked differently 0 times."_s},
        {"overruled once", {chose(1, 0), chose(0, 0), skipped},
            u"Pickers answered: 3 (1 skipped); camera guessed on 2, you picked differently 1 time."_s},
        {"overruled twice", {chose(1, 0), chose(2, 0)},
            u"Pickers answered: 2; camera guessed on 2, you picked differently 2 times."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PickTelemetry t(QString {});
        for (const Pick &p : c.picks) {
            t.record(p.chosen, 2, p.outcome, u"pick:swap:x"_s, p.suggested);
        }
        EXPECT_EQ(t.summary(), c.line);
    }
}

// Gives each test its own folder and collects the log in `lines`. The capture ends in TearDown(),
// which runs before the fixture's members are destroyed.
class PickTelemetryFile : public ::testing::Test {
protected:
    void SetUp() override { test::captureLog(lines); }
    void TearDown() override { test::stopCapturingLog(); }

    QString file() const { return dir.file(u"pick_telemetry.json"_s); }
    // A telemetry over `text` as the file, loaded.
    std::unique_ptr<PickTelemetry> loaded(const QByteArray &text)
    {
        EXPECT_TRUE(test::writeAll(file(), text));
        auto t = std::make_unique<PickTelemetry>(file());
        test::run(t->load());
        return t;
    }

    test::TempDir dir;
    QStringList lines;
};

TEST_F(PickTelemetryFile, EachCountWritesTheWholeMapInMemberOrder)
{
    PickTelemetry t(file());
    t.record(1, 3, PickOutcome::chose, u"pick:mtg:title:x"_s, 0);
    t.record(std::nullopt, 2, PickOutcome::dismissed, u"pick:retro:y"_s, std::nullopt);
    // The writes run on another thread, so the file can be compared only after this wait.
    test::run(t.settled());
    // The text is compared whole, which fixes the order of keys and members as well as the
    // numbers. Choosing row 1 against suggestion 0 is what sets `overruled` in the first tally.
    EXPECT_EQ(test::readAll(file()),
        R"({"pick:mtg:title|mtg":{"shown":1,"chose":1,"dismissed":0,"suggested":1,"agreed":0,"overruled":1,)"
        R"("offeredSum":3,"byIndex":[0,1,0,0,0,0,0,0,0,0]},)"
        R"("pick:retro|?":{"shown":1,"chose":0,"dismissed":1,"suggested":0,"agreed":0,"overruled":0,)"
        R"("offeredSum":2,"byIndex":[0,0,0,0,0,0,0,0,0,0]}})");
    EXPECT_FALSE(QFileInfo::exists(file() + u".tmp"_s));

    // What was written reads back the same, and counting goes on from it.
    PickTelemetry again(file());
    test::run(again.load());
    ASSERT_EQ(again.tallies().size(), 2u);
    // Adds to the tally just read: `shown` goes from 1 to 2, slot 1 from 1 to 2, and `agreed` from
    // 0 to 1 because this time the suggestion was taken.
    again.record(1, 3, PickOutcome::chose, u"pick:mtg:title:z"_s, 1);
    EXPECT_EQ(again.tallies()[0].second.shown, 2);
    EXPECT_EQ(again.tallies()[0].second.agreed, 1);
    EXPECT_EQ(again.tallies()[0].second.byIndex, at({{1, 2}}));
    test::run(again.settled());
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

// Every count queues a write of its own. If those could overlap or change places, an older state
// might land last and the file would hold fewer than 25.
TEST_F(PickTelemetryFile, ManyQuickCountsEndWithTheLastState)
{
    PickTelemetry t(file());
    for (int i = 0; i < 25; ++i) {
        t.record(i % 3, 3, PickOutcome::chose, u"pick:lang:x"_s, std::nullopt);
    }
    test::run(t.settled());
    const Json saved = Json::parse(test::readAll(file()).toStdString());
    EXPECT_EQ(saved["pick:lang|?"]["shown"], 25);
}

TEST_F(PickTelemetryFile, UnsafeKeysAreDroppedWithALineEach)
{
    // Four keys fail, each for another reason: the wrong game, no game half, three halves, and a
    // first half that is no pick id. The one good key sits between them, so a dropped key must not
    // end the reading.
    const auto t = loaded(R"({"pick:title|mtg":{"shown":4},"pick:mtg:title":{"shown":5},)"
                          R"("pick|?|?":{"shown":6},"pick:lang|?":{"shown":7},"Black Lotus|?":{"shown":8}})");
    ASSERT_EQ(t->tallies().size(), 1u);
    EXPECT_EQ(t->tallies()[0].first, u"pick:lang|?"_s);
    EXPECT_EQ(t->tallies()[0].second.shown, 7);
    EXPECT_EQ(lines.count(u"pick telemetry: dropped unsafe key"_s), 4) << lines.join(u'\n').toStdString();
    // No key's text reaches the log.
    EXPECT_FALSE(lines.join(u'\n').contains(u"Lotus"_s));
}

TEST_F(PickTelemetryFile, CountersReadAsWholeNumbersAndAnythingElseAsZero)
{
    // Covers a string, fractions, null, a boolean and the absent `overruled` in one tally.
    // Fractions are cut towards zero, so 2.9 gives 2 and -1.5 gives -1. The last entry is a number
    // instead of an object; it is skipped without a log line, which leaves three tallies.
    const auto t = loaded(R"({"pick|?":{"shown":"7","chose":2.9,"dismissed":-1.5,"suggested":null,)"
                          R"("agreed":true,"offeredSum":12,"byIndex":[3,"x",5.5]},)"
                          R"("pick:sp|?":{"shown":1,"byIndex":[1,2,3,4,5,6,7,8,9,10,11,12]},)"
                          R"("pick:peel|?":{"shown":2,"byIndex":{"0":1}},)"
                          R"("pick:fwart|?":3})");
    ASSERT_EQ(t->tallies().size(), 3u);
    const PickTally &odd = t->tallies()[0].second;
    EXPECT_EQ(odd.shown, 0);
    EXPECT_EQ(odd.chose, 2);
    EXPECT_EQ(odd.dismissed, -1);
    EXPECT_EQ(odd.suggested, 0);
    EXPECT_EQ(odd.agreed, 0);
    EXPECT_EQ(odd.overruled, 0);
    EXPECT_EQ(odd.offeredSum, 12);
    // The unreadable "x" becomes 0 in its own slot, so the 5 from 5.5 stays in slot 2 and does not
    // move up.
    EXPECT_EQ(odd.byIndex, at({{0, 3}, {2, 5}}));
    EXPECT_EQ(t->tallies()[1].second.byIndex, (std::array<qint64, 10> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // An object in place of the list is ignored as a whole, even though it has a member "0".
    EXPECT_EQ(t->tallies()[2].second.byIndex, at({}));
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

TEST_F(PickTelemetryFile, ABadFileIsLoggedAndWhatWasReadStays)
{
    // The first text lacks its closing brace and the last has no content, so both fail in the
    // parser. The list is valid JSON and is turned down by the object check instead. All three
    // must give one log line and no tallies.
    const struct {
        const char *name;
        QByteArray text;
        qsizetype tallies;
    } cases[] = {
        {"not JSON", "{\"pick|?\":{\"shown\":1}", 0},
        {"a list", R"([{"pick|?":{"shown":1}}])", 0},
        {"empty", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives for the whole loop, so lines from the previous case would spoil the
        // count below.
        lines.clear();
        const auto t = loaded(c.text);
        EXPECT_EQ(static_cast<qsizetype>(t->tallies().size()), c.tallies);
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(u"pick telemetry load err: "_s)) << lines[0].toStdString();
        // The prefix is 25 characters long, so a longer line proves that a reason follows it.
        EXPECT_GT(lines[0].size(), 25);
    }
}

TEST_F(PickTelemetryFile, LoadReadsOnceAndACountBeforeItKeepsTheFile)
{
    ASSERT_TRUE(test::writeAll(file(), R"({"pick:lang|?":{"shown":4}})"));
    PickTelemetry t(file());
    // Counted before the load: the file's counts are not written over.
    t.record(0, 2, PickOutcome::chose, u"pick:lang:x"_s, std::nullopt);
    test::run(t.load());
    // Waits for the write that record() queued; otherwise it could land after the test replaces
    // the file below.
    test::run(t.settled());
    ASSERT_EQ(t.tallies().size(), 1u);
    // The 4 from the file plus the one counted before load(), which shows that record() did the
    // reading itself.
    EXPECT_EQ(t.tallies()[0].second.shown, 5);
    // A later change of the file is not read again.
    ASSERT_TRUE(test::writeAll(file(), R"({"pick:lang|?":{"shown":40}})"));
    test::run(t.load());
    EXPECT_EQ(t.tallies()[0].second.shown, 5);
}

TEST_F(PickTelemetryFile, AFailedWriteIsSilentAndTheCountsStay)
{
    // The test never creates the folder "missing", so loading finds no file, which is not logged,
    // and the later write has nowhere to go.
    PickTelemetry t(dir.file(u"missing/pick_telemetry.json"_s));
    test::run(t.load());
    t.record(0, 2, PickOutcome::chose, u"pick:lang:x"_s, std::nullopt);
    test::run(t.settled());
    EXPECT_EQ(t.totalShown(), 1);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

TEST(PickTelemetrySnapshot, TheUploadObjectHasItsMembersInOrder)
{
    // Without picks, `tallies` is an empty object rather than null, and an empty app name stays in
    // the object as "". "gundam" is both a kind and a game, so it appears in both halves of the
    // key.
    PickTelemetry t(QString {});
    EXPECT_EQ(t.snapshot(u"0.1.0+7"_s, u"2026-12-16"_s).dump(),
        R"({"schema":1,"day":"2026-12-16","app":"0.1.0+7","tallies":{}})");
    t.record(0, 1, PickOutcome::chose, u"pick:gundam:x"_s, 0);
    EXPECT_EQ(t.snapshot(QString(), u"2026-12-16"_s).dump(),
        R"({"schema":1,"day":"2026-12-16","app":"","tallies":{"pick:gundam|gundam":{"shown":1,"chose":1,)"
        R"("dismissed":0,"suggested":1,"agreed":1,"overruled":0,"offeredSum":1,)"
        R"("byIndex":[1,0,0,0,0,0,0,0,0,0]}}})");
}

}  // namespace
}  // namespace tandrel
