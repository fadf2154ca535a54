// The diagnostics screen without its widgets: the session's pace lines, the flagged-bundle count on
// disk, the log tail and the texts that follow the opt-ins.
#include "app/scan_screen/flags/debug_screen_state.h"

#include "app/diag/diag.h"
#include "app/session/scan_calendar.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tandrel {
namespace {
using namespace Qt::Literals::StringLiterals;

// Checks the diagnostics texts and counts against exact expected values. The formatting functions
// run over tables of inputs, while DebugScreenState runs its real _refresh against a temporary
// folder and the log ring. Each refresh test sets flaggedDir, which keeps the data folder out of
// it. The ring is shared by the whole process, so the tail test resets it before writing its own
// lines.
TEST(DebugThroughput, FourLinesWithRatesOnlyOnceKnown)
{
    // A fixed "now", with start times counted back from it, keeps the results free of the real
    // clock.
    constexpr qint64 now = 1'700'000'000'000;
    const struct {
        const char *what;
        qint64 cards;
        qint64 scans;
        std::optional<qint64> startMs;
        qint64 activeMs;
        QString text;
    } cases[] = {
        {"no session start, nothing scanned", 0, 0, std::nullopt, 0,
            u"0 cards (0 scanned this run)  ·  $0.00\nwall    —\nactive  0.0 min   —\nidle    —\n"_s},
        // One scan gives no rate yet, over either span.
        {"one card, rate not known", 1, 1, now - 125'500, 90'000,
            u"1 card (1 scanned this run)  ·  $0.00\nwall    2.1 min   —\nactive  1.5 min   —\nidle    0.6 min\n"_s},
        // Wall span is the whole seconds: 125 s -> 125000 ms -> 3 * 60000 / 125000 = 1.44.
        {"rates over the wall and active time", 3, 3, now - 125'999, 90'000,
            u"3 cards (3 scanned this run)  ·  $0.00\nwall    2.1 min   1.4/min\nactive  1.5 min   2.0/min\nidle    0.6 min\n"_s},
        {"active longer than the wall: idle stays at 0", 4, 3, now - 30'000, 45'000,
            u"4 cards (3 scanned this run)  ·  $0.00\nwall    0.5 min   6.0/min\nactive  0.8 min   4.0/min\nidle    0.0 min\n"_s},
        {"no session start yet a run with rates", 2, 3, std::nullopt, 60'000,
            u"2 cards (3 scanned this run)  ·  $0.00\nwall    —\nactive  1.0 min   3.0/min\nidle    —\n"_s},
    };
    for (const auto &c : cases) {
        // The rates come from the real ActiveTime, so the table rests on its rule as well: 3 scans
        // over 90,000 ms give 3 * 60000 / 90000 = 2.0 a minute. Scans and active time go into both
        // objects and must agree.
        ActiveTime active;
        active.scans = c.scans;
        active.activeMs = c.activeMs;
        ThroughputInputs in;
        in.cards = c.cards;
        in.scansThisRun = c.scans;
        in.moneyHeadline = u"$0.00"_s;
        in.sessionStartMs = c.startMs;
        in.nowMs = now;
        in.activeMs = c.activeMs;
        in.rateOver = [&active](qint64 span) { return active.rateOver(span); };
        // The whole text is compared, so column spacing and the closing line break are part of
        // what is fixed here.
        EXPECT_EQ(debug_screen::throughputText(in), c.text) << c.what;
    }
}

TEST(DebugFacts, AimBoxAndZoomTexts)
{
    // The double nearest to 0.205 lies just under it, so two decimals give 0.20 and not 0.21.
    EXPECT_EQ(debug_screen::aimBoxText(0.1, 0.205, 0.8, 1.0 / 3.0, false), u"L 0.10  T 0.20  W 0.80  H 0.33"_s);
    EXPECT_EQ(debug_screen::aimBoxText(0.1, 0.2, 0.8, 0.6, true), u"L 0.10  T 0.20  W 0.80  H 0.60  (wide)"_s);
    // The limits 1.0 and 10.0 cover the added ".0"; 4.5 and 0.6 cover values that already have a
    // decimal point.
    EXPECT_EQ(debug_screen::zoomText(u"1.50x"_s, 1.0, 4.5, true), u"1.50x  (device 1.0-4.5)"_s);
    EXPECT_EQ(debug_screen::zoomText(u"1.00x"_s, 0.6, 10.0, false), u"1.00x  (device 0.6-10.0, NOT TRUSTED)"_s);
}

TEST(DebugScreenState, TailKeepsTheLastFortyLinesOfTheRing)
{
    // Entries left by other tests in the same process would shift the line numbers expected below.
    Diag::resetForTest();
    for (int i = 1; i <= 58; ++i)
        Diag::ring(u"line %1"_s.arg(i));
    // One entry over two lines: the ring holds 59 entries but 60 lines.
    Diag::ring(u"line 59\nline 60"_s);
    // Makes sure the ring has kept all the entries before the tail is judged: 58 single lines and
    // one double make 60 lines, of which the last 40 are 21 to 60.
    ASSERT_EQ(Diag::lineCount(), 59);
    test::TempDir dir;
    DebugScreenState state;
    // The folder is never created. _refresh takes that as a count of 0 and goes on to the tail,
    // which is all this test needs.
    state.flaggedDir = dir.file(u"flagged"_s);
    test::run(state._refresh());
    const QStringList lines = state.logTail.split(u'\n');
    ASSERT_EQ(lines.size(), 40);
    // Only the end is compared, which leaves room for text the ring may put before an entry. The
    // last line is the second half of an entry and is compared whole.
    EXPECT_TRUE(lines.first().endsWith(u"line 21"_s)) << lines.first().toStdString();
    EXPECT_EQ(lines.last(), u"line 60"_s);
    // Two lines are fewer than the default of 40, so the text comes back unchanged.
    EXPECT_EQ(debug_screen::tailOf(u"a\nb"_s), u"a\nb"_s);
    // With the ring empty, a second refresh has to replace the old tail with an empty text, not
    // keep it.
    Diag::resetForTest();
    test::run(state._refresh());
    EXPECT_EQ(state.logTail, QString());
}

TEST(DebugScreenState, CountsPicturesAndAddsEveryFileToTheSize)
{
    test::TempDir dir;
    const QString flagged = dir.file(u"flagged"_s);
    // mkpath creates the missing parent too, so this one call makes both the flagged folder and
    // its subfolder.
    ASSERT_TRUE(QDir().mkpath(flagged + u"/older"_s));
    const QString stamp = u"2025-03-09T14-03-07-250"_s;
    // The sizes are picked to add up: 1,048,576 + 2 x 262,144 + 524,288 = 2,097,152 bytes, which
    // is exactly 2.0 MB.
    ASSERT_TRUE(test::writeAll(flagged + u'/' + stamp + u".jpg"_s, QByteArray(1048576, 'a')));
    ASSERT_TRUE(test::writeAll(flagged + u'/' + stamp + u"_crop.jpg"_s, QByteArray(262144, 'b')));
    ASSERT_TRUE(test::writeAll(flagged + u'/' + stamp + u"_read.jpg"_s, QByteArray(262144, 'c')));
    ASSERT_TRUE(test::writeAll(flagged + u'/' + stamp + u".txt"_s, QByteArray(524288, 'd')));
    // Not counted: a picture in a subfolder, and a name that does not end in ".jpg" as written.
    ASSERT_TRUE(test::writeAll(flagged + u"/older/x.jpg"_s, QByteArray(4096, 'e')));
    // Its single byte is lost in the rounded MB text but shows in the exact sum, which proves that
    // a file left out of the count still adds to the size.
    ASSERT_TRUE(test::writeAll(flagged + u"/shout.JPG"_s, QByteArray(1, 'f')));

    DebugScreenState state;
    int redraws = 0;
    state.flaggedDir = flagged;
    state.redraw = [&redraws] { ++redraws; };
    // Before the first refresh both values are unset, which has to look different from a count of
    // 0.
    EXPECT_EQ(state.flaggedValue(), u"…"_s);
    test::run(state._refresh());
    EXPECT_EQ(state.flaggedCount, 3);
    EXPECT_EQ(state.flaggedBytes, 1048576 + 262144 + 262144 + 524288 + 1);
    EXPECT_EQ(state.flaggedValue(), u"3  ·  2.0 MB"_s);
    EXPECT_EQ(redraws, 1);

    // A screen no longer shown keeps what it had.
    ASSERT_TRUE(QFile::remove(flagged + u'/' + stamp + u".jpg"_s));
    // With one picture removed, a stored recount would read 2. A count still at 3 and no second
    // redraw show that the result was dropped.
    state.shown = [] { return false; };
    test::run(state._refresh());
    EXPECT_EQ(state.flaggedCount, 3);
    EXPECT_EQ(redraws, 1);
}

TEST(DebugScreenState, MissingFlaggedFolderCountsNothing)
{
    test::TempDir dir;
    DebugScreenState state;
    state.flaggedDir = dir.file(u"flagged"_s);
    test::run(state._refresh());
    // A missing folder has to give a stored 0, not an unset value, or the text would stay at "…".
    EXPECT_EQ(state.flaggedCount, 0);
    EXPECT_EQ(state.flaggedValue(), u"0  ·  0.0 MB"_s);
}

TEST(DebugScreenTexts, IntroAndNotesFollowTheOptIns)
{
    // The two opt-ins vary separately: the last case has uploads on and picker stats off. introHas
    // is a piece of the intro, visionNote a beginning and pickNote the full text.
    const struct {
        std::optional<QString> uploadsAs;
        bool telemetryOn;
        QString introHas;
        QString visionNote;
        QString pickNote;
    } cases[] = {
        {std::nullopt, false, u"on the PC so a bad scan can be looked at later — nothing is uploaded."_s,
            u"These counts stay on this PC (uploads are off)."_s,
            u"These counts stay on this PC (picker stats are off)."_s},
        {u"0f3a12345678"_s, true,
            u"SENDS them to the developer as \"0f3a12345678\" — the photo is of whatever was in front of the camera. "
            "Turn that off in Settings."_s,
            u"These counts stay on this PC. They ride along only when you send a misread — counts, plus the card ids "
            "of a scan the camera got wrong. Never pictures."_s,
            u"Counts like these go once when you open the app. Numbers only — never a card name, never a picture."_s},
        {u"anon"_s, false, u"to the developer as \"anon\" —"_s, u"These counts stay on this PC. They ride along"_s,
            u"These counts stay on this PC (picker stats are off)."_s},
    };
    for (const auto &c : cases) {
        const QString intro = debug_screen::intro(c.uploadsAs);
        EXPECT_TRUE(
            intro.startsWith(u"What the camera read on the last frame, and the trail the resolver followed. "_s));
        EXPECT_TRUE(intro.contains(c.introHas)) << intro.toStdString();
        // Compared by its beginning because the last case lists only the first words of the note.
        EXPECT_TRUE(debug_screen::visionNote(c.uploadsAs.has_value()).startsWith(c.visionNote));
        EXPECT_EQ(debug_screen::pickNote(c.telemetryOn), c.pickNote);
    }
}

}  // namespace
}  // namespace tandrel
