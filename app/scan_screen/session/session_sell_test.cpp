// The sale of a session to a store from the session end: nothing the store takes writes no file; a
// kept plan writes the sell file through the atomic write, speaks of the copies sent, and its pile
// answers clear or keep the rows.
#include "app/scan_screen/session/session_sell.h"

#include "app/binders/store/binder_store.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Runs whole sales through the page's own session end, with hooks standing in for the review, the
// pile question, the folders and the dialogs. A test sets the answers, adds rows and calls end(),
// then looks at the status line, the exports folder, the pile texts and the rows left. The last
// test works from outside instead: it reads the folder a killed child process left behind and
// looks for its committed cards in the journal or the sell file.
ScanEntry row(const QString &name, int qty, const QString &matched = u"dom/60"_s)
{
    CardResult card(name, u"DOM"_s, u"Dominaria"_s, u"60"_s, name.toLower(), {}, matched, std::nullopt, u"1.00"_s,
        {u"nonfoil"_s, u"foil"_s});
    // The game is given as mtg even for a Pokémon key. The sale goes by the card's key, so the
    // matched id decides which stores take the row.
    ScanEntry e(card, ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    e.prices.insert(u"usd"_s, 1.0);
    e.priceFetched = true;
    return e;
}

// The path is taken by value, so the coroutine keeps its own copy until it is awaited.
QCoro::Task<std::optional<QString>> folder(QString path)
{
    co_return path;
}

template <typename T> QCoro::Task<T> ready(T value)
{
    co_return value;
}

class SessionSellTest : public test::ScannerPageFixture {
protected:
    // The clock starts at a fixed moment and the tests do not move it, so the time in a sell
    // file's name can be foretold.
    SessionSellTest()
        : test::ScannerPageFixture({.clockAt = QDateTime(QDate(2026, 12, 14), QTime(5, 44, 46)).toMSecsSinceEpoch()})
    {
        // Set before the page is built, so that a read of the data folder during start-up already
        // finds the temporary one.
        qputenv("TANDREL_DATA", dir.path().toUtf8());
        buildPage(engine);
        initPage();
        state->_installPrices();
        // The hooks read the members when they are called, so a test can change its answers after
        // the page is built, up to the call of end().
        state->endHooks.openReview = [this](SessionReviewState *) { return ready(answer); };
        state->endHooks.askPile = [this](QString title, QString body) {
            pileTitle = title;
            pileBody = body;
            return ready(pileAnswer);
        };
        state->sellHooks.exportsDir = [this] { return folder(dir.path() + u"/exports"_s); };
    }
    // The variable belongs to the whole process; left set, it would point later tests at a folder
    // that is already deleted.
    ~SessionSellTest() override { qunsetenv("TANDREL_DATA"); }

    void addRows(const QList<ScanEntry> &rows) { test::addJournaledRows(*state, clock.nowMs(), rows); }
    // The sale reads its set names and the stores' catalogue without the card data.
    void storeTakesAll()
    {
        state->sellHooks.setName = [](const QString &set) { return set.toUpper(); };
        state->sellHooks.dataDir = [this] { return folder(dir.path()); };
    }
    void end()
    {
        // Waits for the whole session end, with its sale and pile answer, and then for the
        // journal's queued writes. Without the second wait a test could look for the journal file
        // before the clear has reached the disk.
        test::run(state->_endSession());
        test::run(state->journal().drained());
    }
    // A folder that was never made lists as empty, so this also serves the sales that write
    // nothing.
    QStringList exportsFiles() const { return QDir(dir.path() + u"/exports"_s).entryList(QDir::Files); }
    QString journalPath() const { return dir.path() + u"/carddata/session_journal.jsonl"_s; }

    test::NullScanEngine engine;
    // By default the review picks Card Kingdom and the pile question gets no answer, which leaves
    // the rows in the session.
    std::optional<ExportDest> answer = ExportDest::sellCardKingdom;
    std::optional<QString> pileAnswer;
    QString pileTitle;
    QString pileBody;
};

TEST_F(SessionSellTest, NothingTheStoreTakesWritesNoFile)
{
    // The set names need no hook here: the sale ends for want of a plan before it looks for them.
    addRows({row(u"Pikachu"_s, 1, u"pokemon:sv1-25"_s)});
    end();
    EXPECT_EQ(
        state->status, u"Star City Games and Card Kingdom take Magic uploads only - nothing to send for Pokémon."_s);
    EXPECT_TRUE(exportsFiles().isEmpty());
    // An empty title shows that the pile question was never put.
    EXPECT_TRUE(pileTitle.isEmpty());
    EXPECT_EQ(state->sessionRows.size(), 1);
}

TEST_F(SessionSellTest, ASaleWritesTheStoresFileAndClearItEmptiesTheSession)
{
    storeTakesAll();
    // Two rows of 2 copies: the file gets two lines, while the question below must speak of 4
    // cards.
    addRows({row(u"Opt"_s, 2), row(u"Shock"_s, 2)});
    pileAnswer = u"clear"_s;
    end();
    const QStringList files = exportsFiles();
    ASSERT_EQ(files.size(), 1);
    // The name is the stem, the fake clock's milliseconds and the plan's extension.
    EXPECT_EQ(files.first(), u"session-cardKingdom-"_s + QString::number(clock.nowMs()) + u".csv"_s);
    QFile file(dir.path() + u"/exports/"_s + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
        "\"Title\",\"Edition\",\"Foil\",\"Quantity\"\r\n\"Opt\",\"Dominaria\",0,2\r\n\"Shock\",\"Dominaria\",0,2\r\n");
    // A leftover temporary name would mean that the write never reached its last step.
    EXPECT_FALSE(QFile::exists(dir.path() + u"/exports/"_s + files.first() + u".tmp"_s));
    EXPECT_EQ(pileTitle, u"Sent to Card Kingdom."_s);
    EXPECT_EQ(pileBody,
        u"4 cards went out, and they are still in your pile - so you can save them to a binder or sell them somewhere else too. Only Clear deletes."_s);
    EXPECT_TRUE(state->sessionRows.isEmpty());
    // Clearing the last rows also removes the journal file, so a restart has nothing to restore.
    EXPECT_FALSE(QFile::exists(journalPath()));
}

TEST_F(SessionSellTest, KeepThePileLeavesEveryRowAndSellCopiesAreNew)
{
    storeTakesAll();
    answer = ExportDest::sellScg;
    addRows({row(u"Opt"_s, 1), row(u"Shock"_s, 3)});
    QList<qint64> seqs;
    // The numbers are noted before the sale, to show afterwards that the session still holds the
    // same rows and not the copies.
    for (const ScanEntry &r : state->sessionRows)
        seqs.append(r.seq);
    // The sale's own copies cannot be seen from here, so the test makes a list with the function
    // the sale uses.
    QList<ScanEntry> planned = session_sell::sessionSellRows(state->sessionRows);
    pileAnswer = u"keep"_s;
    end();
    ASSERT_EQ(exportsFiles().size(), 1);
    EXPECT_TRUE(exportsFiles().first().startsWith(u"session-scg-"_s));
    EXPECT_EQ(pileTitle, u"Sent to Star City Games."_s);
    ASSERT_EQ(state->sessionRows.size(), 2);
    ASSERT_EQ(planned.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(state->sessionRows[i].seq, seqs[i]);
        // Only the number differs between a copy and its row; quantity and prices must come
        // through unchanged.
        EXPECT_NE(planned[i].seq, seqs[i]);
        EXPECT_EQ(planned[i].qty, state->sessionRows[i].qty);
        EXPECT_EQ(planned[i].game, u"mtg"_s);
        EXPECT_EQ(planned[i].prices, state->sessionRows[i].prices);
    }
    // A kept pile must survive a restart, so its journal stays on disk.
    EXPECT_TRUE(QFile::exists(journalPath()));
}

TEST_F(SessionSellTest, TheSaveDialogIsOfferedTheSessionsNameAndItsAnswerMakesTheDoorLine)
{
    storeTakesAll();
    addRows({row(u"Opt"_s, 1)});
    pileAnswer = u"keep"_s;
    const QString downloads = dir.path() + u"/Downloads/session-cardKingdom.csv"_s;
    // The three kinds of answer a save dialog can give: a path, the word for a cancelled save, and
    // none for a failed one.
    const struct {
        std::optional<QString> answer;
        QString line;
    } cases[] = {
        {downloads, u"Saved to "_s + downloads},
        {u"save-cancelled"_s, u"Not saved to a file (cancelled)"_s},
        {std::nullopt, u"Could not write to Downloads — use the Moxfield step below"_s},
    };
    // The pile is kept after each sale, so the same single row can be sold again in the next turn.
    for (const auto &c : cases) {
        QStringList offered;
        state->sellHooks.saveToDownloads = [&offered, answer = c.answer](QString name, QString text) {
            // Section 1 is the line after the header, and trimming drops its carriage return,
            // which leaves the Opt row alone.
            offered << name + u": "_s + text.section(u'\n', 1, 1).trimmed();
            return ready(answer);
        };
        end();
        EXPECT_EQ(offered, QStringList {u"session-cardKingdom.csv: \"Opt\",\"Dominaria\",0,1"_s});
        EXPECT_EQ(state->status, c.line);
        EXPECT_EQ(pileTitle, u"Sent to Card Kingdom."_s);
        // Emptied so that the next turn cannot pass on the title this one left.
        pileTitle.clear();
    }
    // Each sale wrote its own file into the exports folder, whatever the dialog answered.
    EXPECT_EQ(exportsFiles().size(), 1) << "one ms on the fake clock: the same name, written whole each time";
    EXPECT_EQ(state->sessionRows.size(), 1);
}

TEST_F(SessionSellTest, AFailedWriteStopsTheSaleAndSaysSo)
{
    storeTakesAll();
    addRows({row(u"Opt"_s, 1)});
    // The folder hook answers none, so the sale fails before there is a file to write.
    state->sellHooks.exportsDir = [] { return ready(std::optional<QString>()); };
    bool offered = false;
    // The hook would give a valid answer; the flag shows whether the failed sale still got as far
    // as asking.
    state->sellHooks.saveToDownloads = [&offered](QString, QString) {
        offered = true;
        return ready(std::optional<QString>(u"save-cancelled"_s));
    };
    end();
    EXPECT_EQ(state->status, u"sell file failed: no exports folder"_s);
    // The reason must reach the log as well as the status line, which a later message can replace.
    EXPECT_FALSE(log.filter(u"sell file failed: no exports folder"_s).isEmpty()) << log.join(u'\n').toStdString();
    EXPECT_FALSE(offered) << "nothing was written, so nothing is offered";
    EXPECT_TRUE(pileTitle.isEmpty());
    EXPECT_EQ(state->sessionRows.size(), 1);
}

TEST_F(SessionSellTest, TheReviewOffersTheStoresOfTheMatrix)
{
    const SellStoreList &stores = state->endHooks.stores;
    // Calling an empty std::function throws, so the test stops here if the page has no stores
    // installed.
    ASSERT_TRUE(stores.sellStoresFor);
    // One Magic game in the mix is enough for both stores. TCGplayer is not in this list; it has a
    // question of its own below.
    EXPECT_EQ(stores.sellStoresFor({u"pokemon"_s, u"mtg"_s}),
        (QList<ExportDest> {ExportDest::sellScg, ExportDest::sellCardKingdom}));
    EXPECT_TRUE(stores.sellStoresFor({u"pokemon"_s}).isEmpty());
    EXPECT_TRUE(stores.tcgplayerOfferedFor({u"pokemon"_s}));
    // The review's games have no order of their own: they are named in the game table's order.
    EXPECT_EQ(stores.noFileStoreLine({u"pokemon"_s, u"yugioh"_s}),
        u"Star City Games and Card Kingdom take Magic uploads only - nothing to send for Yu-Gi-Oh! or Pokémon."_s);
}

TEST_F(SessionSellTest, NoticesComeInOrderBeforeTheStorePage)
{
    storeTakesAll();
    ScanEntry played = row(u"Opt"_s, 1);
    played.condition = u"lp"_s;
    CardResult tokenCard(
        u"Goblin"_s, u"DOM"_s, u"Dominaria Tokens"_s, u"T1"_s, u"goblin"_s, {}, u"dom/t1"_s, std::nullopt, u"0.10"_s);
    const ScanEntry token(tokenCard, ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = 1});
    // One row for each outcome: the played Opt is left out, the Goblin token is trimmed, and only
    // Shock goes into the file.
    addRows({played, token, row(u"Shock"_s, 1)});
    QStringList seen;
    // Notices and page write into one shared list, so the comparison below proves their order and
    // not just that they came.
    state->sellHooks.notice = [&seen](QString title, QString text) -> QCoro::Task<void> {
        seen << title + u": "_s + text;
        co_return;
    };
    std::optional<StorePageArgs> page;
    state->sellHooks.storePage = [&seen, &page](StorePageArgs args) -> QCoro::Task<void> {
        seen << u"page"_s;
        page = args;
        co_return;
    };
    end();
    EXPECT_EQ(seen,
        (QStringList {
            u"Some cards were left out: 1 card was left out - Card Kingdom takes Near Mint Magic uploads only, not played cards."_s,
            u"Tokens trimmed: 1 token card was trimmed from the list for your convenience - Card Kingdom does not buy them right now."_s,
            u"page"_s}));
    // The checks below read through the optional, so the test must stop if the page was never
    // opened.
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->url.endsWith(u"/static/csvImport"_s));
    EXPECT_EQ(page->title, u"Sell to Card Kingdom"_s);
    // This line travels in the page's arguments to the storePage hook; the import screen used in
    // its absence is not given it.
    EXPECT_EQ(page->handedOver, u"handed over our sell list - now start their import"_s);
    ASSERT_TRUE(page->path);
    EXPECT_EQ(
        test::readAll(*page->path), "\"Title\",\"Edition\",\"Foil\",\"Quantity\"\r\n\"Shock\",\"Dominaria\",0,1\r\n");
}

TEST(SessionSellNames, StoresByDestination)
{
    // These are plain functions, so the test needs neither a page nor the fixture.
    EXPECT_EQ(session_sell::destName(ExportDest::sellScg), u"scg"_s);
    EXPECT_EQ(session_sell::destName(ExportDest::sellCardKingdom), u"cardKingdom"_s);
    EXPECT_EQ(session_sell::destName(ExportDest::sellTcgplayer), u"tcgplayer"_s);
    EXPECT_EQ(session_sell::extensionOf(ExportDest::sellTcgplayer), u"txt"_s);
    EXPECT_EQ(session_sell::extensionOf(ExportDest::sellScg), u"csv"_s);
    EXPECT_EQ(session_sell::storeOf(ExportDest::sellTcgplayer), StoreFile::tcgplayer);
    EXPECT_EQ(session_sell::destOf(StoreFile::cardKingdom), ExportDest::sellCardKingdom);
    // An ordinary export is not a sale, so it must map to no store.
    EXPECT_FALSE(session_sell::storeOf(ExportDest::csv));
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// Killed before any write step of a sale answered "Clear it", a restart loses no committed card: it
// is in the restored session or in the whole sell file.
TEST(SessionSellKill, NoCardIsLostByAKillAtAnyStep)
{
    // The check runs on the folder left at a kill point, with the child's memory gone: only what
    // reached the disk counts.
    test::sweepKills({QStringLiteral(SESSION_SELL_KILL_CHILD), 5, true, {}}, [](const test::KillPoint &point) {
        const QSet<QString> committed = test::cardsAdded(point);
        const QString data = point.folder;
        const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        // A new store and a new journal on the same folder play the part of the restarted program.
        BinderStore store(folder);
        SessionJournal journal(folder);
        const QList<ScanEntry> rows = test::run(journal.restore(store));
        // The pattern ends in .csv, so an unfinished file still under its .tmp name is not taken
        // for a sell file.
        const QStringList files = QDir(data + u"/exports"_s).entryList({u"session-cardKingdom-*.csv"_s}, QDir::Files);
        ASSERT_LE(files.size(), 1) << point.at;
        // Stays empty when there is no sell file, and then each committed card has to be found in
        // the restored session.
        QByteArray sold;
        if (!files.isEmpty()) {
            QFile file(data + u"/exports/"_s + files.first());
            if (file.open(QIODevice::ReadOnly))
                sold = file.readAll();
        }
        for (const QString &id : committed) {
            const bool inSession
                = std::any_of(rows.cbegin(), rows.cend(), [&](const ScanEntry &r) { return r.result.id() == id; });
            // Looks for the card's title in the file's bytes, "Card " followed by its id.
            const bool inFile = sold.contains((u"Card "_s + id).toUtf8());
            // One place is enough, and both are allowed: a kill after the file is written but
            // before the journal is cleared leaves the card in each.
            EXPECT_TRUE(inSession || inFile) << point.at << " card " << id.toStdString();
        }
        // Only here is the end state demanded, an empty session without a journal; a run stopped
        // earlier may rightly still hold its rows.
        if (point.whole) {
            EXPECT_TRUE(rows.isEmpty());
            EXPECT_FALSE(QFile::exists(data + u"/carddata/session_journal.jsonl"_s));
        }
        // Lets the journal finish its queued work before it and the store go out of scope.
        test::run(journal.drained());
    });
}

}  // namespace
}  // namespace tandrel
