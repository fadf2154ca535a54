// The session review's texts and sums, and the session end on a started page: the empty session, the
// export with its journal line first, a refused journal line, the pile answers and the other
// destinations.
#include "app/scan_screen/session/session_review.h"

#include "app/binders/store/binder_store.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/session_journal.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// Checks the review's texts and sums on bare SessionReviewState objects, then runs _endSession on
// a page with a set clock and scripted answers, and last sweeps a child process through kills
// during an export. In the page tests, answer and pileAnswer choose the path, and end() also
// drains the journal so that its file can be read straight after. Each test compares several
// traces of one ending: status, coach text, log, journal and exports folder.
CardResult card(const QString &name, const QString &matched)
{
    return CardResult(name, u"DOM"_s, u"Dominaria"_s, u"60"_s, name.toLower(), {}, matched, std::nullopt, std::nullopt,
        {u"nonfoil"_s, u"foil"_s});
}

// Without a price the "usd" entry is missing, yet priceFetched is true, so the row stands for a
// card that was looked up and has no price. The game is fixed to "mtg"; only matched tells a
// Pokémon card or a slab apart.
ScanEntry row(const QString &name, std::optional<double> price, int qty = 1, const QString &matched = u"dom/60"_s)
{
    ScanEntry e(card(name, matched), ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    if (price)
        e.prices.insert(u"usd"_s, *price);
    e.priceFetched = true;
    return e;
}

// The cases sit on the edges where the unit changes: minutes from 1 to 119, hours from 120
// minutes, days from 48 hours. Values are cut, not rounded, so 47 hours 59 minutes still reads "47
// hours".
TEST(SessionReviewTest, TheAgeOfTheSession)
{
    const struct {
        std::optional<qint64> ms;
        QString text;
    } cases[] = {
        {std::nullopt, u"just started"_s},
        {0, u"just started"_s},
        {40'000, u"just started"_s},
        {60'000, u"1 minute"_s},
        {119 * 60'000, u"119 minutes"_s},
        {120 * 60'000, u"2 hours"_s},
        {(47 * 60 + 59) * 60'000LL, u"47 hours"_s},
        {48 * 3600'000LL, u"2 days"_s},
    };
    // The failure message shows -1 for the case without a value.
    for (const auto &c : cases)
        EXPECT_EQ(sessionAgeText(c.ms), c.text) << (c.ms ? *c.ms : -1);
}

TEST(SessionReviewTest, SumsBreakdownAndFiledLine)
{
    // Newest first: the Pokémon row is the newest, the slab sits last whatever its age.
    const ScanEntry slab = row(u"Bolt"_s, 9.0, 1, u"slab:psa-1234"_s);
    // Its game field says "mtg" like the others, so the "2 Pokémon" expected below can only come
    // from the matched key.
    const ScanEntry pika = row(u"Pikachu"_s, 1.0, 2, u"pokemon:sv1-25"_s);
    const ScanEntry opt = row(u"Opt"_s, 0.25, 4);
    const ScanEntry shock = row(u"Shock"_s, std::nullopt, 3);
    const QList<ScanEntry> rows {pika, slab, opt, shock};
    const qint64 filedSeq = opt.seq;
    const qint64 exportedSeq = shock.seq;
    // Stands in for the journal: Opt is filed in a binder and exported, Shock only exported, and
    // the other two rows nowhere.
    SessionReviewState state(rows, 90 * 60'000LL, [&](const ScanEntry &r) {
        if (r.seq == filedSeq)
            return QSet<QString> {u"b:abc"_s, u"csv"_s};
        if (r.seq == exportedSeq)
            return QSet<QString> {u"csv"_s};
        return QSet<QString> {};
    });
    EXPECT_EQ(state.cards(), 10);
    EXPECT_DOUBLE_EQ(state.total(), 2.0 + 9.0 + 1.0);  // the unpriced row counts 0
    // The plus sign tells that the sum is incomplete, since Shock has no price.
    EXPECT_EQ(state.headline(), u"$12.00+"_s);
    EXPECT_EQ(state._line(), u"10 cards  ·  90 minutes"_s);
    // Counts copies: 4 Opt and 3 Shock make 7 Magic. The slab has its own group at the end,
    // although its row is newer than both.
    EXPECT_EQ(state._breakdown(), u"7 Magic  ·  2 Pokémon  ·  1 slab"_s);
    // Opt's 4 copies count in both parts, so the exported number is 4 + 3 = 7.
    EXPECT_EQ(state._filedLine(), u"4 already in a binder  ·  7 exported — still in the pile"_s);
    EXPECT_EQ(state.selected(), ExportDest::csv);
    // The longer subtitle belongs to a pile of several games; the single Magic row below gets the
    // short one.
    EXPECT_EQ(state._dests().first().subtitle, u"Game by game — a binder holds one game. Saved on this PC."_s);

    // One game: no breakdown, the short binder subtitle, nothing filed, nothing priced → "—".
    SessionReviewState one({row(u"Opt"_s, std::nullopt)}, std::nullopt, {});
    EXPECT_EQ(one._breakdown(), u""_s);
    EXPECT_EQ(one._filedLine(), u""_s);
    EXPECT_EQ(one.headline(), u"—"_s);
    EXPECT_EQ(one._line(), u"1 card  ·  just started"_s);
    const QList<DestCard> dests = one._dests();
    ASSERT_EQ(dests.size(), 4);
    EXPECT_EQ(dests.at(0).subtitle, u"Into your collection on this PC."_s);
    EXPECT_EQ(dests.at(1).title, u"Save the CSV"_s);
}

TEST(SessionReviewTest, TheStoreSection)
{
    const QList<ScanEntry> rows {row(u"Opt"_s, 1.0)};
    // No store takes a file for this pile, so the section shows the explaining line, while
    // TCGplayer is still offered as a price check, apart from the sell list.
    SessionReviewState none(rows, std::nullopt, {},
        SellStoreList {.sellStoresFor = [](const QSet<QString> &) { return QList<ExportDest> {}; },
            .noFileStoreLine
            = [](const QSet<QString> &games) { return u"no file for "_s + games.values().join(u","_s); },
            .tcgplayerOfferedFor = [](const QSet<QString> &games) { return games.contains(u"mtg"_s); }});
    const auto section = none._sellCards();
    EXPECT_TRUE(section.sell.isEmpty());
    EXPECT_EQ(section.noFileLine, u"no file for mtg"_s);
    ASSERT_TRUE(section.priceCheck);
    EXPECT_EQ(section.priceCheck->dest, ExportDest::sellTcgplayer);
    EXPECT_EQ(section.priceCheck->title, u"TCGplayer Mass Entry"_s);

    // The cards keep the order given by sellStoresFor, here Card Kingdom before Star City Games.
    // The other two callbacks are left empty, and an empty one must simply give no price check.
    SessionReviewState two(rows, std::nullopt, {},
        SellStoreList {.sellStoresFor =
                           [](const QSet<QString> &) {
                               return QList<ExportDest> {ExportDest::sellCardKingdom, ExportDest::sellScg};
                           },
            .noFileStoreLine = {},
            .tcgplayerOfferedFor = {}});
    const auto sell = two._sellCards();
    ASSERT_EQ(sell.sell.size(), 2);
    EXPECT_EQ(sell.sell.at(0).title, u"Card Kingdom"_s);
    EXPECT_EQ(sell.sell.at(1).title, u"Star City Games"_s);
    EXPECT_FALSE(sell.priceCheck);
}

// Gives a hook's answer without waiting for anything, so a scripted dialog is answered at once.
// The value is taken by copy and so lives in the coroutine's frame.
template <typename T> QCoro::Task<T> ready(T value)
{
    co_return value;
}

QCoro::Task<void> done()
{
    co_return;
}

// A file that can't be opened reads as empty bytes, so a missing journal or export fails the
// content checks instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SessionEndTest : public test::ScannerPageFixture {
protected:
    // The clock starts at 05:44:46 local time; the export's file name is derived from it.
    SessionEndTest()
        : test::ScannerPageFixture({.clockAt = QDateTime(QDate(2026, 12, 14), QTime(5, 44, 46)).toMSecsSinceEpoch()})
    {
        // Set before the page is built, so the exports folder is found under the test's folder.
        // The destructor removes it again, because the environment is shared by the whole process.
        qputenv("TANDREL_DATA", dir.path().toUtf8());
        buildPage(engine);
        initPage();
        state->endHooks.openReview = [this](SessionReviewState *review) {
            ++reviews;
            reviewedCards = review->cards();
            reviewedExported = review->exported();
            return ready(answer);
        };
        // With scanDuringPile set, a new row is put in front while the question is open, which is
        // just the case that clearing by seq must survive.
        state->endHooks.askPile = [this](QString title, QString body) {
            pileTitle = title;
            pileBody = body;
            if (scanDuringPile)
                state->sessionRows.prepend(row(u"Late"_s, 1.0));
            return ready(pileAnswer);
        };
    }
    void TearDown() override
    {
        // The append hook is static and would otherwise go on refusing lines in later tests.
        SessionJournal::setAppendHook({});
        test::ScannerPageFixture::TearDown();
    }
    ~SessionEndTest() override { qunsetenv("TANDREL_DATA"); }

    void addRows(const QList<ScanEntry> &rows) { test::addJournaledRows(*state, clock.nowMs(), rows); }

    // Runs the ending to its end and then waits for the journal's queued work; without that the
    // journal file could be read too early.
    void end()
    {
        test::run(state->_endSession());
        test::run(state->journal().drained());
    }

    QString journalPath() const { return dir.path() + u"/carddata/session_journal.jsonl"_s; }
    QStringList exportsFiles() const { return QDir(dir.path() + u"/exports"_s).entryList(QDir::Files); }

    test::NullScanEngine engine;
    // What the scripted review returns; an empty value plays a review closed without a choice.
    std::optional<ExportDest> answer = ExportDest::csv;
    std::optional<QString> pileAnswer;
    bool scanDuringPile = false;
    int reviews = 0;
    qint64 reviewedCards = 0;
    qint64 reviewedExported = 0;
    QString pileTitle;
    QString pileBody;
};

TEST_F(SessionEndTest, AnEmptySessionOpensNoReview)
{
    end();
    EXPECT_EQ(state->status, u"nothing to export — session is empty"_s);
    EXPECT_EQ(reviews, 0);
}

// Follows one export through all its traces. Two copies at 1.50 and one more make 3 cards and
// $4.50.
TEST_F(SessionEndTest, ExportWritesTheFileAfterTheJournalLineAndKeepsThePile)
{
    addRows({row(u"Opt"_s, 1.5, 2), row(u"Shock"_s, 1.5)});
    clock.advance(120s);
    pileAnswer = u"keep"_s;
    end();

    // The start of 05:44:46 plus the 120 seconds advanced above, with dashes for the colons.
    const QString stamp = u"2026-12-14T05-46-46"_s;
    const QString path = dir.path() + u"/exports/session_"_s + stamp + u".csv"_s;
    EXPECT_EQ(exportsFiles(), QStringList {u"session_"_s + stamp + u".csv"_s});
    const QByteArray csv = readAll(path);
    EXPECT_TRUE(csv.contains("Opt")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("Shock"));
    EXPECT_EQ(state->status, u"exported 3 cards ($4.50) → session_"_s + stamp + u".csv"_s);
    const QByteArray journal = readAll(journalPath());
    EXPECT_TRUE(journal.contains(path.toUtf8())) << journal.toStdString();
    // The answer "keep" must reach the journal as well, not just leave the rows in the list.
    EXPECT_TRUE(journal.contains("\"kept\"")) << journal.toStdString();
    const auto exportLine
        = std::find_if(log.cbegin(), log.cend(), [](const QString &l) { return l.startsWith(u"EXPORT "_s); });
    ASSERT_NE(exportLine, log.cend());
    // Nothing was scanned by the engine, so active time is 0.0, both rates are dashes and the full
    // 2.0 minutes of wall time are idle.
    EXPECT_TRUE(exportLine->startsWith(u"EXPORT "_s + path
        + u" (3 cards, 0 scanned this run, $4.50, wall 2.0 min @ —/min, active 0.0 min @ —/min, idle 2.0 min)"_s))
        << exportLine->toStdString();
    EXPECT_EQ(pileTitle, u"Exported."_s);
    EXPECT_EQ(pileBody,
        u"3 cards went out — and they're still in your pile, so you can save them to a binder or export again. Only Clear deletes."_s);
    EXPECT_EQ(state->coach.text(), u"Exported 3 cards — the pile is still here"_s);
    EXPECT_EQ(state->sessionRows.size(), 2);
    EXPECT_TRUE(state->sessionList.rowExported(state->sessionRows.first()));

    // A second export is a second file; the review counts the exported cards.
    clock.advance(1s);
    // The second just added gives this export its own name, as the stamp has no finer part. With
    // no pile answer the rows stay too.
    pileAnswer.reset();
    end();
    EXPECT_EQ(exportsFiles().size(), 2);
    // The review sees the marks left by the first export and counts copies: 2 + 1.
    EXPECT_EQ(reviewedExported, 3);
}

TEST_F(SessionEndTest, ARefusedJournalLineWritesNoFileAndMarksNothing)
{
    addRows({row(u"Opt"_s, 1.0)});
    SessionJournal::setAppendHook([](const QString &) { return false; });
    // Set so that a question asked by mistake would empty the list and fail the row check at the
    // end.
    pileAnswer = u"clear"_s;
    end();
    EXPECT_TRUE(exportsFiles().isEmpty());
    EXPECT_EQ(state->status, u"export cancelled — storage wouldn't take it, nothing written"_s);
    EXPECT_TRUE(log.contains(u"session: export abandoned — the journal fingerprint could not be written"_s));
    EXPECT_FALSE(state->sessionList.rowExported(state->sessionRows.first()));
    EXPECT_TRUE(pileTitle.isEmpty());
    EXPECT_EQ(state->sessionRows.size(), 1);
}

// One exported row and one that arrives during the question: only the first may go.
TEST_F(SessionEndTest, ClearItTakesOnlyTheExportedRows)
{
    addRows({row(u"Opt"_s, 1.0)});
    pileAnswer = u"clear"_s;
    scanDuringPile = true;
    end();
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->sessionRows.first().result.name(), u"Late"_s);
    // A row is left, so the session and its start time go on.
    EXPECT_TRUE(state->sessionStartedAt);
    EXPECT_EQ(pileBody,
        u"1 card went out — and it's still in your pile, so you can save it to a binder or export again. Only Clear deletes."_s);
    EXPECT_EQ(state->coach.text(), u"Exported 1 card — list cleared"_s);
    const QByteArray journal = readAll(journalPath());
    EXPECT_TRUE(journal.contains("Late")) << journal.toStdString();
    // The journal no longer holds the cleared card, so a restart can't bring it back beside the
    // exported file.
    EXPECT_FALSE(journal.contains("\"Opt\"")) << journal.toStdString();

    // Clearing every row forgets the session and deletes the journal.
    scanDuringPile = false;
    // This time no row comes in between, so clearing takes the last one and the session ends for
    // good.
    end();
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_FALSE(state->sessionStartedAt);
    EXPECT_FALSE(QFile::exists(journalPath()));
}

TEST_F(SessionEndTest, TheWalksPileDialogAnswersAfterAnExport)
{
    // With the walk's pile dialog on the page, the export asks it, without "Next group".
    addRows({row(u"Opt"_s, 1.0, 2)});
    QStringList asked;
    // One answer for each of the two endings, taken from the front: the first keeps the pile, so
    // the second still has something to export.
    std::deque<PileChoice> choices {PileChoice::keep, PileChoice::clear};
    state->filingAsks.askPile
        = [&](QString body, bool showNext, QString title) -> QCoro::Task<std::optional<PileChoice>> {
        // The tag would show up in the comparison if the export asked for the "Next group" button.
        // 22 characters of the body reach just past the dash, to "and".
        asked << title + (showNext ? u" [next]"_s : u""_s) + u"|"_s + body.left(22);
        const PileChoice c = choices.front();
        choices.pop_front();
        co_return c;
    };
    end();
    EXPECT_TRUE(pileTitle.isEmpty()) << "the end's own question is not asked";
    EXPECT_TRUE(readAll(journalPath()).contains("\"kept\""));
    EXPECT_EQ(state->sessionRows.size(), 1);
    clock.advance(1s);
    end();
    EXPECT_EQ(asked, (QStringList {u"Exported.|2 cards went out — and"_s, u"Exported.|2 cards went out — and"_s}));
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_EQ(state->coach.text(), u"Exported 2 cards — list cleared"_s);
}

// Walks through the answers on a single row. No pile answer is set, so the row survives each
// export and serves the next.
TEST_F(SessionEndTest, TheOtherDestinations)
{
    addRows({row(u"Opt"_s, 1.0)});
    int walks = 0;
    QList<ExportDest> sold;
    QStringList imports;
    state->endHooks.saveToBinder = [&] {
        ++walks;
        return done();
    };
    state->endHooks.sellSession = [&](ExportDest dest, QList<ScanEntry>) {
        sold.append(dest);
        return done();
    };
    state->endHooks.importScreen = [&](QString url, QString title, QString, std::optional<QString> path, bool fill) {
        // Packs each call into one string: title, address, whether a path came along, and whether
        // the last flag was set.
        imports.append(title + u"|"_s + url + u"|"_s + (path ? u"file"_s : u"none"_s) + (fill ? u"|fill"_s : u""_s));
        return done();
    };
    // Closed without a choice: the review is counted, but no walk, sale or file may follow.
    answer.reset();
    end();
    answer = ExportDest::binder;
    end();
    answer = ExportDest::sellCardKingdom;
    end();
    EXPECT_EQ(reviews, 3);
    EXPECT_EQ(walks, 1);
    EXPECT_EQ(sold, QList<ExportDest> {ExportDest::sellCardKingdom});
    // Neither the binder nor the sale route may write a session CSV.
    EXPECT_TRUE(exportsFiles().isEmpty());

    answer = ExportDest::moxfield;
    end();
    clock.advance(1s);
    answer = ExportDest::archidekt;
    end();
    // Both exports leave a file, yet only Moxfield's page is told its path; Archidekt's gets the
    // flag instead.
    EXPECT_EQ(imports,
        (QStringList {u"Moxfield import|https://moxfield.com/collection|file"_s,
            u"Archidekt import|https://archidekt.com|none|fill"_s}));
    EXPECT_EQ(exportsFiles().size(), 2);
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// Killed before any write step of the export, a restart finds every committed card exactly once: in
// the restored session, or (once the file is in place) in the whole CSV file and not in the session.
TEST(SessionExportKill, NoCardIsLostOrDoubledByAKillAtAnyStep)
{
    // The check runs for each kill point on the folder the child left behind. A new store and a
    // new journal read it, so nothing but what is on disk can help the restore.
    test::sweepKills({QStringLiteral(SESSION_EXPORT_KILL_CHILD), 5, true, {}}, [](const test::KillPoint &point) {
        const QSet<QString> committed = test::cardsAdded(point);
        const QString data = point.folder;
        const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        BinderStore store(folder);
        SessionJournal journal(folder);
        const QList<ScanEntry> rows = test::run(journal.restore(store));
        const QStringList files = QDir(data + u"/exports"_s).entryList({u"*.csv"_s}, QDir::Files);
        // Stops here if there are several files, because only the first is read below.
        ASSERT_LE(files.size(), 1) << point.at;
        const QByteArray csv = files.isEmpty() ? QByteArray() : readAll(data + u"/exports/"_s + files.first());
        for (const QString &id : committed) {
            const bool inSession
                = std::any_of(rows.cbegin(), rows.cend(), [&](const ScanEntry &r) { return r.result.id() == id; });
            const bool inFile = csv.contains((u"Card "_s + id).toUtf8());
            // Unequal booleans mean exactly one place. A card found in both would be doubled, a
            // card found in neither would be lost, and either case fails.
            EXPECT_NE(inSession, inFile) << point.at << " card " << id.toStdString();
        }
        // The loop above only asks whether a card is present, so this bound catches a restore that
        // brings back the same card twice or adds a stranger.
        EXPECT_LE(rows.size(), committed.size()) << point.at;
        // Lets the journal finish its queued work before it goes out of scope.
        test::run(journal.drained());
    });
}

}  // namespace
}  // namespace tandrel
