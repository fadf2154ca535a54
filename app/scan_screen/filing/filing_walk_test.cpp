// The scanner page's walk over the session's games: the order of the offers and their titles, the
// pile question and its answers, the trash, refiling into the same binder, a refused journal line,
// and the single-row add and filed line on the page.
#include "app/scan_screen/filing/scanner_filing.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/binders/store/binder_store.h"
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/binder_undo.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

#include <deque>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Drives the page's filing walk with scripted answers and checks what the user would be asked and
// told. The fixture fills the question hooks with coroutines that record each call and answer from
// queues, so a test lists its routes and pile answers, seeds the session with journaled rows, runs
// the walk and compares the records with the binders and the remaining rows. An empty queue
// answers nothing, which ends the walk rather than hanging it. The last test needs no page: it
// builds ScannerFiling with one host hook missing at a time.
ScanEntry row(const QString &key, int qty)
{
    return test::plainRow(key, qty);
}

using Offer = ScannerPageState::GroupOffer;
using Route = ScannerPageState::GroupRoute;

// Order matters in the constructor: the page is built before its stores are reached, and the hooks
// are set before initPage. Each test gets its own page, queues and records.
class FilingWalkTest : public test::ScannerPageFixture {
protected:
    FilingWalkTest()
    {
        buildPage(engine);
        store = &stores->binders;
        state->toast = [this](const QString &t) { toasts << t; };
        // Confirms every trash, so a test that routes a group to the trash needs no answer of its
        // own.
        state->rowHooks.confirm = [this](QString title, QString, QString) -> QCoro::Task<bool> {
            confirms << title;
            co_return true;
        };
        // A queued nullopt dismisses the offer just as an empty queue does; each answered offer
        // takes one entry from the front.
        state->filingAsks.offerGroup = [this](Offer offer) -> QCoro::Task<std::optional<Route>> {
            offers.push_back(offer);
            if (routes.empty())
                co_return std::nullopt;
            const auto r = routes.front();
            routes.pop_front();
            co_return r;
        };
        // Cancels by default, which sends the walk back to offer the same group; a test that wants
        // the cards added again replaces this hook.
        state->filingAsks.askDuplicate
            = [this](GroupFileSplit split, QString) -> QCoro::Task<std::optional<DupChoice>> {
            duplicates << session_store::duplicateFilingTitle(split);
            co_return DupChoice::cancel;
        };
        state->filingAsks.askPile
            = [this](QString body, bool showNext, QString title) -> QCoro::Task<std::optional<PileChoice>> {
            // The marker records the showNext flag in the same string as the title, so one
            // comparison checks both.
            piles << title + (showNext ? u" [next]"_s : u""_s);
            bodies << body;
            if (pileAnswers.empty())
                co_return std::nullopt;
            const auto a = pileAnswers.front();
            pileAnswers.pop_front();
            co_return a;
        };
        initPage();
        test::run(store->load());
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "log:\n%s\n", qPrintable(log.join(u'\n')));
        // The append hook is static and outlives the page; clearing it here keeps a test that
        // stopped early from refusing the next test's journal lines.
        SessionJournal::setAppendHook({});
        test::ScannerPageFixture::TearDown();
    }
    // The session, newest first, journaled.
    void session(QList<ScanEntry> rows)
    {
        state->sessionRows = rows;
        state->sessionStartedAt = clock.nowMs();
        for (const ScanEntry &r : rows)
            state->journal().noteAdd(r);
        // Waits until the journal has taken the rows, so a later line or a hook set by the test
        // does not mix with these.
        test::run(state->journal().drained());
    }
    std::shared_ptr<Binder> binder(const QString &name, const QString &game)
    {
        auto b = store->create(name, game);
        test::run(store->save());
        return b;
    }
    void walk()
    {
        test::run(state->filing.saveSession());
        // The walk may return with journal work still queued; draining it lets the tests look at
        // the file right after.
        test::run(state->journal().drained());
    }

    test::NullScanEngine engine;
    BinderStore *store = nullptr;
    std::vector<Offer> offers;
    std::deque<std::optional<Route>> routes;
    std::deque<PileChoice> pileAnswers;
    QStringList piles, bodies, duplicates, confirms, toasts;
};

TEST_F(FilingWalkTest, GamesInTurnUntilThePileIsKept)
{
    // Oldest last: Magic was scanned first, then Pokémon, then Lorcana.
    session({row(u"lorcana:l1"_s, 4), row(u"pokemon:p1"_s, 3), row(u"mtg:m1"_s, 2), row(u"mtg:m2"_s, 3)});
    const auto magic = binder(u"Deck"_s, u"mtg"_s);
    const auto pokemon = binder(u"Pika"_s, u"pokemon"_s);
    // The group of the oldest row is offered first, so the routes are queued Magic, then Pokémon.
    routes = {Route {magic}, Route {pokemon}};
    pileAnswers = {PileChoice::next, PileChoice::keep};
    walk();

    ASSERT_EQ(offers.size(), 2u) << "Keep the pile ends the walk before Lorcana";
    EXPECT_EQ(offers[0].title, u"Of the 12 cards in this session, 5 are Magic."_s);
    EXPECT_EQ(offers[0].subtitle, u"Trash them, or add them to a binder? A binder holds one game."_s);
    EXPECT_TRUE(offers[0].trashTile);
    ASSERT_EQ(offers[0].binders.size(), 1u);
    EXPECT_EQ(offers[0].binders[0], magic);
    EXPECT_EQ(offers[1].group.game, u"pokemon"_s);
    // Lorcana is still unoffered after Pokémon, so the second question has the next choice too.
    EXPECT_EQ(piles, (QStringList {u"Saved to Deck. [next]"_s, u"Saved to Pika. [next]"_s}));
    // Both filings count, whether the answer was next or keep: 5 + 3 = 8 cards.
    EXPECT_EQ(state->coachText, u"Saved 8 cards across 2 binders — the pile is still here"_s);
    EXPECT_EQ(state->sessionRows.size(), 4) << "filing never takes rows out by itself";
    EXPECT_EQ(magic->cardCount(), 5);
    EXPECT_EQ(pokemon->cardCount(), 3);
}

TEST_F(FilingWalkTest, OneGameClearedThenRefilingAsksAgain)
{
    // Two rows of one game make a single group, so the walk is not a multi-game one: no trash
    // tile, no headline with counts and no next choice.
    session({row(u"mtg:m1"_s, 1), row(u"mtg:m2"_s, 2)});
    const auto box = binder(u"Box"_s, u"mtg"_s);
    routes = {Route {box}};
    pileAnswers = {PileChoice::keep};
    walk();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].title, u"Which Magic binder?"_s);
    EXPECT_EQ(offers[0].subtitle, u"A binder holds one game, so only your Magic binders are listed."_s);
    EXPECT_FALSE(offers[0].trashTile);
    EXPECT_EQ(piles, QStringList {u"Saved to Box."_s});
    EXPECT_EQ(state->coachText, u"Saved to Box — the pile is still here"_s);

    // The kept group again into the same binder: the duplicate question; its cancel offers the group
    // again, and dismissing the offer ends the walk with nothing filed.
    offers.clear();
    // One route for two offers: the first leads to the duplicate question, and the second finds
    // the queue empty.
    routes = {Route {box}};
    walk();
    EXPECT_EQ(duplicates, QStringList {u"Add them again?"_s});
    EXPECT_EQ(offers.size(), 2u);
    EXPECT_EQ(box->cardCount(), 3);

    // Filed anew and cleared: the session and its journal are gone.
    state->filingAsks.askDuplicate
        = [](GroupFileSplit, QString) -> QCoro::Task<std::optional<DupChoice>> { co_return DupChoice::addAll; };
    routes = {Route {box}};
    pileAnswers = {PileChoice::clear};
    walk();
    // The box held 3 cards from the first filing, and addAll files the same 1 + 2 again.
    EXPECT_EQ(box->cardCount(), 6);
    EXPECT_TRUE(state->sessionRows.isEmpty());
    EXPECT_FALSE(state->sessionStartedAt.has_value());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + u"/carddata/session_journal.jsonl"_s));
    EXPECT_EQ(state->coachText, u"Saved to Box"_s);
}

TEST_F(FilingWalkTest, TrashAndARefusedJournalLine)
{
    session({row(u"mtg:m1"_s, 1), row(u"pokemon:p1"_s, 3)});
    // A route with no binder means the trash; it goes to Pokémon, whose row is the older one.
    routes = {Route {nullptr}};
    walk();
    EXPECT_EQ(confirms, QStringList {u"Trash the Pokémon cards?"_s});
    EXPECT_TRUE(log.contains(u"session: trashed 3 pokemon cards"_s)) << log.join(u'\n').toStdString();
    // Magic was offered next and found the queue empty, which ended the walk with its row in
    // place.
    ASSERT_EQ(state->sessionRows.size(), 1);
    EXPECT_EQ(state->coachText, u"Trashed 3 cards"_s);

    const auto box = binder(u"Box"_s, u"mtg"_s);
    routes = {Route {box}};
    // A hook that returns false refuses the journal line; the binder must then stay as it was.
    SessionJournal::setAppendHook([](const QString &) { return false; });
    walk();
    SessionJournal::setAppendHook({});
    EXPECT_EQ(toasts, QStringList {u"Couldn't save to Box — nothing was filed"_s});
    EXPECT_EQ(state->coachText, u"Storage wouldn't take it — nothing was filed and your cards are all still here"_s);
    // The pile question comes after a successful filing, so it is not asked here.
    EXPECT_TRUE(piles.isEmpty());
    EXPECT_EQ(box->cardCount(), 0);
    EXPECT_TRUE(state->journal().filedTo(state->sessionRows[0]).isEmpty());
}

TEST_F(FilingWalkTest, OneRowFromTheRowSheetAndItsFiledLine)
{
    session({row(u"mtg:m1"_s, 1), row(u"mtg:m2"_s, 1)});
    const auto box = binder(u"Box"_s, u"mtg"_s);
    routes = {Route {box}};
    // addEntry does not ask the pile question, so only a route is queued.
    test::run(state->filing.addEntry(state->sessionRows[1]));
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_TRUE(offers[0].soldTo);
    EXPECT_EQ(offers[0].title, u"Which Magic binder?"_s);
    EXPECT_EQ(toasts, QStringList {u"Card m2 added to Box"_s});
    EXPECT_EQ(state->filing.filedLine(state->sessionRows[1]), u"Filed to Box"_s);
    EXPECT_EQ(state->filing.filedLine(state->sessionRows[0]), std::nullopt);
    // The journal still knows the row was filed, but the binder's name can no longer be looked up.
    store->remove(box);
    EXPECT_EQ(state->filing.filedLine(state->sessionRows[1]), u"Filed to a binder"_s);
}

// Every hook of the filings' host is the page's; filings built without one refuse at construction
// rather than filing nothing.
TEST(ScannerFilingHost, AMissingHookRefusesTheFilingsAtConstruction)
{
    QList<ScanEntry> rows;
    std::optional<qint64> started;
    SessionJournal journal;
    // The questions may be empty here: the constructor checks the host's hooks, not what they
    // return.
    const ScannerFiling::Asks asks;
    const ScannerFiling::Host full {.mounted = [] { return true; },
        .store = []() -> BinderStore * { return nullptr; },
        .undoLog = []() -> UndoLog * { return nullptr; },
        .asks = [&asks]() -> const ScannerFiling::Asks & { return asks; },
        .confirm = [] { return ScannerFiling::Confirm(); },
        .rows = [&rows]() -> QList<ScanEntry> & { return rows; },
        .sessionStartedAt = [&started]() -> std::optional<qint64> & { return started; },
        .journal = [&journal]() -> SessionJournal & { return journal; },
        .game = [] { return QString(); },
        .dataDir = [] { return QString(); },
        .count = [] { return qint64(0); },
        .rowsDropped = [](const QList<ScanEntry> &) {},
        .toast = [](const QString &) {},
        .setCoach = [](const QString &, CoachKind) {},
        .afterWalk = [](int, int, int, const QString &, bool) {},
        .rebuild = [] {},
        .log = [](const QString &) {}};
    EXPECT_NO_THROW(ScannerFiling {full});
    const std::pair<const char *, std::function<void(ScannerFiling::Host &)>> drops[]
        = {{"mounted", [](auto &h) { h.mounted = {}; }}, {"store", [](auto &h) { h.store = {}; }},
            {"undoLog", [](auto &h) { h.undoLog = {}; }}, {"asks", [](auto &h) { h.asks = {}; }},
            {"confirm", [](auto &h) { h.confirm = {}; }}, {"rows", [](auto &h) { h.rows = {}; }},
            {"sessionStartedAt", [](auto &h) { h.sessionStartedAt = {}; }},
            {"journal", [](auto &h) { h.journal = {}; }}, {"game", [](auto &h) { h.game = {}; }},
            {"dataDir", [](auto &h) { h.dataDir = {}; }}, {"count", [](auto &h) { h.count = {}; }},
            {"rowsDropped", [](auto &h) { h.rowsDropped = {}; }}, {"toast", [](auto &h) { h.toast = {}; }},
            {"setCoach", [](auto &h) { h.setCoach = {}; }}, {"afterWalk", [](auto &h) { h.afterWalk = {}; }},
            {"rebuild", [](auto &h) { h.rebuild = {}; }}, {"log", [](auto &h) { h.log = {}; }}};
    for (const auto &[name, drop] : drops) {
        SCOPED_TRACE(name);
        // A fresh copy for each round, so exactly one hook is missing.
        ScannerFiling::Host host = full;
        drop(host);
        try {
            ScannerFiling filings {std::move(host)};
            ADD_FAILURE() << "built without " << name;
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tandrel
