// The session's prices against the stand-in card service: the order of sources, the answers the
// service can give, the journal line after each fetch, the tallies and the listing-spread notes; and
// the sale of a session to a store; and a price host that lacks a hook.
#include "app/scan_screen/session/session_prices.h"

#include "app/binders/csv/lone_asks.h"
#include "app/market/prices/comps.h"
#include "app/market/sale/marketplace_pref.h"
#include "app/packs/updates/scryfall.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/prices/scanner_prices.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/scanner_page_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// A row with no game prefix in its key (`dom/60`) and no price text of its own, so its price has
// to come from the Magic sheet or the card service. `lang` matters to the callers: a Japanese row
// is never sent to the service.
CardResult magic(const QString &id, const QString &lang = u"en"_s)
{
    return CardResult(u"Opt"_s, u"DOM"_s, u"Dominaria"_s, u"60"_s, id, {}, u"dom/60"_s, std::nullopt, std::nullopt,
        {u"nonfoil"_s, u"foil"_s, u"etched"_s}, lang);
}

// The counterpart of `magic`: the key carries the game before a colon, such as `pokemon:bs-58`,
// which is what `packPricedRow` accepts, and the price travels with the card as text. An empty
// `price` stands for a pack card without a quote.
CardResult packCard(const QString &id, std::optional<QString> price, const QString &game = u"pokemon"_s)
{
    return CardResult(u"Pikachu"_s, u"BS"_s, u"Base"_s, u"58"_s, id, {}, game + u":bs-58"_s, std::nullopt,
        std::move(price), {u"nonfoil"_s, u"foil"_s});
}

void write(const QString &path, const QByteArray &bytes)
{
    // QFile creates the file but not its folders, so `cards/` has to exist before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SessionPricesTest : public test::ScannerPageFixtureOver<test::DataServiceSuite> {
protected:
    // Runs once for the whole suite. The served files are named after the request path, so card
    // `good-1` is answered from `cards/good-1`; the cases below also use `gone-1`, which has no
    // file here and so yields the 404.
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &root) {
            write(root.file(u"cards/good-1"_s),
                R"({"object":"card","prices":{"usd":"0.25","usd_foil":"1.10","usd_etched":null}})");
            write(root.file(u"cards/bad-1"_s), "{not json");
            write(root.file(u"cards/noprices-1"_s), R"({"object":"card"})");
        });
        // The environment belongs to the process, so this one setting holds for each test of the
        // suite and sends the card requests to the local service.
        qputenv("TANDREL_CARD_SERVICE", (service->baseAddress() + u"/"_s).toUtf8());
    }
    SessionPricesTest()
        : ScannerPageFixtureOver({.captureLog = false})
    {
        // `engine` is a member of this class and is constructed only after the base, so the page
        // is built here in the body and not through the base's initializer.
        buildPage(engine);
        initPage();
        state->_installPrices();
    }
    void SetUp() override
    {
        DataServiceSuite::SetUp();
        Scryfall::resetForTest();
        test::captureLog(lines);
    }
    void TearDown() override
    {
        // The capture fills `lines`, a member of this fixture, so it has to end before the fixture
        // is destroyed.
        test::stopCapturingLog();
        Scryfall::resetForTest();
        ScannerPageFixtureOver::TearDown();
    }

    // Adds the row to the session as a commit does (journaled), then fetches its price as the commit
    // does and waits until the row is settled or the state let it go.
    ScanEntry &addAndPrice(ScanEntry row)
    {
        // Rows are prepended, so the new row is `first()` from here on. The reference returned at
        // the end points into `sessionRows` and holds only until that list next changes.
        state->sessionRows.prepend(row);
        state->journal().noteAdd(state->sessionRows.first());
        // The add line is written out before the fetch starts, so the journal has the row's add
        // ahead of its "up" line.
        test::run(state->journal().drained());
        state->hooks.fetchPrice(state->sessionRows.first());
        QElapsedTimer waited;
        waited.start();
        // The price arrives through the event loop, so the wait has to pump events. Running out of
        // the 5 seconds raises no failure here; the caller has to check `priceSettled()` itself.
        while (!state->sessionRows.first().priceSettled() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // `fetch` notes the "up" line only after the pricing has ended, and the journal writes it
        // later, so the file is complete only once the journal has drained.
        test::run(state->journal().drained());
        return state->sessionRows.first();
    }
    // Reads the file afresh at each call and gives the lines whose `op` matches, in file order. A
    // journal not yet written counts as no lines.
    QList<Json> journalLines(const char *op) const
    {
        QFile file(dir.path() + u"/carddata/session_journal.jsonl"_s);
        QList<Json> out;
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const Json json = Json::parse(line.toStdString(), nullptr, false);
            // With exceptions turned off, a broken line parses to a discarded value, which is no
            // object. That test has to come first, because `value` throws on anything but an
            // object.
            if (json.is_object() && json.value("op", "") == op)
                out.append(json);
        }
        return out;
    }
    bool loggedContaining(const QString &text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); });
    }

    test::NullScanEngine engine;
    QStringList lines;
};

TEST_F(SessionPricesTest, MagicRowsMissingFromTheSheetAskTheCardServiceAndEndSettled)
{
    // In the cases below, an empty optional means no price is expected under that key, and `sent`
    // counts requests over all paths.
    struct Case {
        const char *name;
        QString id;
        QString lang;
        std::optional<double> usd, foil, etched;
        QString logLine;  // a line logged that contains this; empty: none asked for
        int sent;  // requests that reached the service
    };
    const std::vector<Case> cases = {
        {"a priced answer", u"good-1"_s, u"en"_s, 0.25, 1.1, std::nullopt,
            u"price good-1 usd=0.25 foil=1.10 etched=null"_s, 1},
        {"not found", u"gone-1"_s, u"en"_s, {}, {}, {}, u"price gone-1 status=404"_s, 1},
        {"a body that is not JSON", u"bad-1"_s, u"en"_s, {}, {}, {}, u"price ERR bad-1: "_s, 1},
        {"an answer without prices", u"noprices-1"_s, u"en"_s, {}, {}, {}, u"price noprices-1 usd=null"_s, 1},
        {"a Japanese printing is never sent", u"good-1"_s, u"ja"_s, {}, {}, {}, {}, 0},
        {"an id that is not one path segment", u"good-1/../x"_s, u"en"_s, {}, {}, {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the request counts, so that `sent` below belongs to this case alone. The session
        // rows and the journal do carry over from case to case, hence the count of "up" lines
        // taken first.
        ASSERT_TRUE(service->reset());
        lines.clear();
        const qsizetype upsBefore = journalLines("up").size();
        ScanEntry row(magic(c.id, c.lang));
        const ScanEntry &priced = addAndPrice(row);
        EXPECT_TRUE(priced.priceSettled());
        // `value` gives an empty optional both for a missing key and for one stored without a
        // price, so these three checks accept either.
        EXPECT_EQ(priced.prices.value(u"usd"_s), c.usd);
        EXPECT_EQ(priced.prices.value(u"usd_foil"_s), c.foil);
        EXPECT_EQ(priced.prices.value(u"usd_etched"_s), c.etched);
        // A case with no expected line may log nothing at all, and searching an empty log would
        // fail even for an empty text.
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(loggedContaining(c.logLine)) << qPrintable(lines.join(u'\n'));
        }
        const auto counts = service->counts();
        ASSERT_TRUE(counts);
        int sent = 0;
        // Summing over all paths also catches a request sent to an unexpected address, as the id
        // `good-1/../x` might cause.
        for (auto it = counts->begin(); it != counts->end(); ++it)
            sent += it.value();
        EXPECT_EQ(sent, c.sent);
        // Every fetch journals the row as it now reads.
        const QList<Json> ups = journalLines("up");
        ASSERT_EQ(ups.size(), upsBefore + 1);
    }
    // A settled row without a price counts as unpriced, not as pending.
    EXPECT_EQ(state->prices.pendingCards(), 0);
    // The six cases leave six rows of one copy each in the session. Only the first got a price, so
    // 6 - 1 = 5 are unpriced.
    EXPECT_EQ(state->prices.unpricedCards(), 5);
    EXPECT_TRUE(state->prices.anyPriced());
}

TEST_F(SessionPricesTest, TheMagicSheetIsAskedBeforeTheCardService)
{
    // Replaces the lookup that reads the card-data updates, so the test needs no installed sheet.
    // The row is Japanese on purpose: the service would never be asked for it, yet the sheet still
    // prices it.
    state->prices.sources().sources().mtgSheet = [](const QString &id) -> std::optional<Json> {
        if (id != u"sheet-1"_s)
            return std::nullopt;
        return Json {{"usd", 2.0}, {"usd_foil", nullptr}, {"usd_etched", 7.5}};
    };
    const ScanEntry &priced = addAndPrice(ScanEntry(magic(u"sheet-1"_s, u"ja"_s)));
    EXPECT_EQ(priced.price(), 2.0);
    // The default of 99.0 tells a stored "no price" from a missing key: a missing `usd_foil` would
    // answer 99.0, while the sheet's null is kept as an empty price.
    EXPECT_EQ(priced.prices.value(u"usd_foil"_s, 99.0), std::nullopt);
    EXPECT_EQ(priced.prices.value(u"usd_etched"_s), 7.5);
    EXPECT_EQ(service->count(u"/cards/sheet-1"_s), 0);
}

TEST_F(SessionPricesTest, PackRowsTakeTheirOwnPriceTextUnderTheirFinish)
{
    LoneAsks asks;
    struct Case {
        const char *name;
        std::optional<QString> text;
        QString finish;
        QString key;
        std::optional<double> price;
    };
    const std::vector<Case> cases = {
        {"foil", u"0.50"_s, u"foil"_s, u"usd_foil"_s, 0.5},
        {"nonfoil", u"3"_s, u"nonfoil"_s, u"usd"_s, 3.0},
        {"no price text", std::nullopt, u"nonfoil"_s, u"usd"_s, std::nullopt},
        {"text that is not a number", u"n/a"_s, u"foil"_s, u"usd_foil"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanEntry row(packCard(u"ptcg:bs-58"_s, c.text));
        row.finish = c.finish;
        ASSERT_TRUE(session_prices::applyPackRowPrice(row, asks));
        EXPECT_TRUE(row.priceFetched);
        // The key has to be there even when the text gives no number: "n/a" on a foil row stores
        // an empty price under `usd_foil`. Checking `contains` first keeps a missing key from
        // passing as an empty price.
        ASSERT_TRUE(row.prices.contains(c.key));
        EXPECT_EQ(row.prices.value(c.key), c.price);
    }
    // A row that is not a pack's is turned down with false and stays unfetched, so it can still be
    // priced from another source.
    ScanEntry index(magic(u"abc"_s));
    EXPECT_FALSE(session_prices::applyPackRowPrice(index, asks));
    EXPECT_FALSE(index.priceFetched);
    EXPECT_TRUE(session_prices::packPricedRow(u"pokemon:bs-58"_s));
    EXPECT_FALSE(session_prices::packPricedRow(u"dom/60"_s));
}

TEST_F(SessionPricesTest, ARefusedLoneAskLeavesThePackRowUnpriced)
{
    LoneAsks asks;
    // One seller's ask of 50 cents for the row: low, mid and high alike.
    const Json comps = {{"ptcg:bs-58", {{"l", 50}, {"m", 50}, {"h", 50}}}};
    asks.setDefaultComps(
        [comps](const QString &) -> std::optional<PackedJsonMap> { return PackedJsonMap::fromMap(comps); });
    asks.noteComps(u"pokemon"_s, PackedJsonMap::fromMap(comps), std::nullopt, QHash<QString, double> {});
    ScanEntry row(packCard(u"ptcg:bs-58"_s, u"0.50"_s));
    row.finish = u"foil"_s;
    // Confirms the premise before the row is priced: $0.50 equals the lone 50-cent ask, so the
    // figure is refused. Without this check, a failure below could come from the setup.
    ASSERT_TRUE(asks.refusedUsd(u"pokemon"_s, u"ptcg:bs-58"_s, 0.5));
    ASSERT_TRUE(session_prices::applyPackRowPrice(row, asks));
    // The row's own text says 0.50, yet an empty price is stored. The default of 1.0 would show if
    // the key were missing.
    EXPECT_EQ(row.prices.value(u"usd_foil"_s, 1.0), std::nullopt);
    EXPECT_TRUE(row.unpriced());
    EXPECT_TRUE(row.priceSettled());
}

// The copies differ per row (3, 2 and the default), so a tally that counted rows would give 1 and
// 1 where 3 and 2 are expected. The third row has a price but no `priceFetched`, and still must
// not count as pending.
TEST_F(SessionPricesTest, TalliesCountCopies)
{
    ScanEntry pending(magic(u"a"_s));
    pending.qty = 3;
    ScanEntry settled(magic(u"b"_s));
    settled.priceFetched = true;
    settled.qty = 2;
    ScanEntry priced(magic(u"c"_s));
    priced.prices[u"usd"_s] = 1.5;
    const QList<ScanEntry> rows {pending, settled, priced};
    EXPECT_EQ(ScanPrices::pendingPriceCards(rows), 3);
    EXPECT_EQ(ScanPrices::unpricedCards(rows), 2);
    EXPECT_TRUE(ScanPrices::anyUnpriced(rows));
    EXPECT_TRUE(ScanPrices::anyPriced(rows));
    EXPECT_FALSE(ScanPrices::anyPriced({pending, settled}));
}

TEST_F(SessionPricesTest, ListingSpreadsOfJapaneseAndMagicRows)
{
    // No source is installed at all, so the Japanese note must come from the language alone,
    // before any lookup.
    ScanPrices prices({});
    auto jp = prices.compsForPrinting(u"ptcg:bs-58"_s, u"ja"_s, u"nonfoil"_s);
    const auto note = test::run(std::move(jp));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->sources.isEmpty());
    EXPECT_EQ(note->note, session_prices::kJapanesePrintNote);
    // The immediate lookup gives nothing where the awaited one gives a note: it answers only with
    // an actual spread.
    EXPECT_FALSE(prices.compsIfLoaded(u"ptcg:bs-58"_s, u"ja"_s, u"nonfoil"_s));

    InstalledPriceSources sources;
    sources.loadMtgComps = []() -> QCoro::Task<bool> { co_return true; };
    sources.mtgComps = [](const QString &id) -> std::optional<Json> {
        if (id != u"abc"_s)
            return std::nullopt;
        // Amounts are in cents, and `n` is the nonfoil quote: `m` of 20 becomes `midCents` 20.
        // There is no foil quote, so the foil question below ends in a note.
        return Json {{"n", {{"l", 10}, {"m", 20}, {"h", 30}}}};
    };
    ScanPrices magicPrices(sources);
    auto nonfoil = magicPrices.compsForPrinting(u"abc"_s, u"en"_s, u"nonfoil"_s);
    const auto spread = test::run(std::move(nonfoil));
    ASSERT_TRUE(spread);
    ASSERT_EQ(spread->sources.size(), 1);
    EXPECT_EQ(spread->sources[0].midCents, 20);
    auto foil = magicPrices.compsForPrinting(u"abc"_s, u"en"_s, u"foil"_s);
    const auto noFoil = test::run(std::move(foil));
    ASSERT_TRUE(noFoil);
    EXPECT_EQ(noFoil->note, session_prices::kNoFinishQuoteNote);
    EXPECT_FALSE(magicPrices.compsIfLoaded(u"abc"_s, u"en"_s, u"foil"_s));
}

TEST_F(SessionPricesTest, OtherScreensReachTheSpreadsOnlyWhileThePageRuns)
{
    Completion<bool> loaded;
    int sheetReads = 0;
    InstalledPriceSources &sources = state->prices.sources().sources();
    // Copies of a Completion share one state, so resolving the local `loaded` later also releases
    // the wait inside this lambda.
    sources.loadMtgComps = [loaded]() -> QCoro::Task<bool> { co_return co_await loaded; };
    sources.mtgComps = [&sheetReads](const QString &) -> std::optional<Json> {
        ++sheetReads;
        return Json {{"n", {{"l", 10}, {"m", 20}, {"h", 30}}}};
    };
    ASSERT_TRUE(comps::tdTcgComps());
    ASSERT_TRUE(comps::compsIfLoadedHook());
    // `loaded` is still unresolved here, so the answer shows that this slot reads the sheet
    // without starting or awaiting a load.
    const auto peeked = comps::compsIfLoadedHook()(u"abc"_s, u"en"_s, u"nonfoil"_s);
    ASSERT_TRUE(peeked);
    EXPECT_EQ(peeked->sources.value(0).highCents, 30);

    // A load that ends while the page is still there answers the spread.
    auto whileShown = comps::tdTcgComps()(u"abc"_s, u"en"_s, u"nonfoil"_s);
    loaded.resolve(true);
    const auto spread = test::run(std::move(whileShown));
    ASSERT_TRUE(spread);
    EXPECT_EQ(spread->sources.value(0).midCents, 20);

    // The page torn down while the spreads sheet loads: the load's end touches nothing of it.
    Completion<bool> slow;
    sources.loadMtgComps = [slow]() -> QCoro::Task<bool> { co_return co_await slow; };
    auto asking = comps::tdTcgComps()(u"abc"_s, u"en"_s, u"nonfoil"_s);
    // Taken after the question has begun, so that only reads made once the page is gone would
    // raise the count.
    const int readsBefore = sheetReads;
    state->_disposeScreen();
    EXPECT_FALSE(comps::tdTcgComps());
    EXPECT_FALSE(comps::compsIfLoadedHook());
    test::run(state->journal().drained());
    // Destroys the page, and the price sources with it, while the question is still waiting on
    // `slow`. When that wait ends, the question has to answer none without calling `mtgComps`.
    state.reset();
    slow.resolve(true);
    EXPECT_FALSE(test::run(std::move(asking)));
    EXPECT_EQ(sheetReads, readsBefore);
}

TEST_F(SessionPricesTest, APageGoingLeavesTheSpreadSlotsAnotherPageFilled)
{
    int other = 0;
    // Slots are held under an owner's address. Filling them as `&other` takes them from the page,
    // whose tear-down clears only under its own address and so leaves these in place.
    comps::installHooks(&other, {}, [](const QString &, const QString &, const QString &) {
        return std::optional<CardComps>(CardComps {{}, u"other"_s});
    });
    state->_disposeScreen();
    ASSERT_TRUE(comps::compsIfLoadedHook());
    EXPECT_EQ(comps::compsIfLoadedHook()(u"abc"_s, u"en"_s, u"nonfoil"_s)->note, u"other"_s);
    comps::clearHooks(&other);
    EXPECT_FALSE(comps::compsIfLoadedHook());
}

TEST_F(SessionPricesTest, APageGoneTakesNoPriceChange)
{
    state->sessionRows.prepend(ScanEntry(magic(u"good-1"_s)));
    const ScanEntry row = state->sessionRows.first();
    auto pricing = state->prices.fetchInner(row);
    test::run(state->journal().drained());
    // The pending change holds a plain pointer to the session rows, which go with the page here.
    // Its `alive` check has to come before any use of that pointer.
    state.reset();
    // The answer arrives after the page is gone and changes nothing.
    test::run(std::move(pricing));
    // One request did reach the service, so the test is not passing merely because nothing was
    // asked.
    EXPECT_EQ(service->count(u"/cards/good-1"_s), 1);
}

TEST_F(SessionPricesTest, APageNoLongerShownTakesNoPriceButStillJournals)
{
    state->sessionRows.prepend(ScanEntry(packCard(u"ptcg:bs-58"_s, u"2.00"_s)));
    state->journal().noteAdd(state->sessionRows.first());
    test::run(state->journal().drained());
    state->_disposeScreen();
    // Called directly and not through `addAndPrice`, whose loop would wait its full 5 seconds for
    // a row that never settles. The tear-down makes the page refuse the price, while `fetch`
    // journals as long as the prices object lives.
    state->hooks.fetchPrice(state->sessionRows.first());
    test::run(state->journal().drained());
    EXPECT_FALSE(state->sessionRows.first().priceSettled());
    EXPECT_EQ(journalLines("up").size(), 1);
}

TEST(SessionPricesIds, CardPathsAreOneSegment)
{
    // A percent sign in the id is itself escaped: `a b%c` becomes `a%20b%25c`, so an id is never
    // read as already encoded.
    EXPECT_EQ(session_prices::cardPathOf(u"a b%c"_s), u"/cards/a%20b%25c"_s);
    EXPECT_EQ(session_prices::cardPathOf(u"0000-aa"_s), u"/cards/0000-aa"_s);
    // A slash, question mark or hash would change which address is asked, and an empty id names no
    // card, so each gets no path at all.
    for (const QString &bad : {u"a/b"_s, u"a?b"_s, u"a#b"_s, QString()})
        EXPECT_FALSE(session_prices::cardPathOf(bad)) << qPrintable(bad);
}

// Every hook of the prices' host is the page's; prices built without one refuse at construction
// rather than pricing nothing.
TEST(ScannerPricesHost, AMissingHookRefusesThePricesAtConstruction)
{
    GameDataHooks gameData;
    QList<ScanEntry> rows;
    // The `marketplaceSheet` hook is present but returns an empty question, which is allowed: only
    // a hook that is itself empty is refused. `gameData` and `rows` are captured by reference and
    // so have to outlive the prices.
    const ScannerPrices::Host full {.gameData = [&gameData]() -> GameDataHooks & { return gameData; },
        .rows = [&rows]() -> QList<ScanEntry> & { return rows; },
        .taking = [] { return true; },
        .mounted = [] { return true; },
        .journalUpdate = [](const ScanEntry &) {},
        .dataDir = [] { return QString(); },
        .marketplaceSheet = [] { return ScannerPrices::MarketplaceSheet(); },
        .rebuild = [] {}};
    // The full host has to be accepted first; otherwise the refusals below could have a cause
    // other than the dropped hook.
    EXPECT_NO_THROW(ScannerPrices {full});
    const std::pair<const char *, std::function<void(ScannerPrices::Host &)>> drops[] = {
        {"gameData", [](auto &h) { h.gameData = {}; }}, {"rows", [](auto &h) { h.rows = {}; }},
        {"taking", [](auto &h) { h.taking = {}; }}, {"mounted", [](auto &h) { h.mounted = {}; }},
        {"journalUpdate", [](auto &h) { h.journalUpdate = {}; }}, {"dataDir", [](auto &h) { h.dataDir = {}; }},
        {"marketplaceSheet", [](auto &h) { h.marketplaceSheet = {}; }}, {"rebuild", [](auto &h) { h.rebuild = {}; }}};
    for (const auto &[name, drop] : drops) {
        SCOPED_TRACE(name);
        // A fresh copy each time, so exactly one hook is missing and the name in the message can
        // only be that one.
        ScannerPrices::Host host = full;
        drop(host);
        try {
            ScannerPrices prices {std::move(host)};
            ADD_FAILURE() << "built without " << name;
        } catch (const std::invalid_argument &e) {
            // The names in `drops` must match the constructor's spelling: dropping `rows` gives
            // "scanner prices: the host hook rows is missing". A hook added to the host needs an
            // entry in both lists.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tandrel
