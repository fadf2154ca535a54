// The scanner page's card data from a started page: the index through its mapped cache or decoded,
// the gate, the new-cards banner, and the language and Japanese pack offers.
#include "app/scan_screen/page_card_data/page_card_data.h"

#include "app/camera/testing/fake_timing.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/updates/lang_packs.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/completion.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel {
namespace {

// An index row in the shipped column order as these tests use it: the name second, the set name
// third and the rarity last. The other columns are fillers, so rows differ by their key in the map
// and not by the number "1" inside them.
ordered_json row(const char *name, const char *setName, const char *rarity = "common")
{
    return ordered_json::array({"x", name, setName, "1", "id", 3, "img", rarity});
}

// Keeps the index it is given and what is laid over it.
class DataEngine final : public test::NullScanEngine {
public:
    // Null until an index is loaded. adoptDelta writes into it without a check, so a test that
    // lays a delta over the index has to load the assets first.
    std::shared_ptr<JsonMap> rows;
    bool mapped = false;
    std::vector<JsonMap::Entry> delta;
    std::optional<QSet<QString>> deltaBase;
    int titleBuilds = 0;
    int ballots = 0;

    std::shared_ptr<const JsonMap> index() override { return rows; }
    // The title tables come along only with an index opened through its mapped cache, so their
    // presence tells the two ways of loading apart.
    void adoptRows(std::shared_ptr<JsonMap> r, const magic_name_indexes::MagicIndexTables *tables, int) override
    {
        rows = std::move(r);
        mapped = tables != nullptr;
    }
    // The entries pile up over several calls, so a test can count what was adopted in all, while
    // deltaBase holds just the key set of the last call.
    void adoptDelta(const std::vector<JsonMap::Entry> &d, const std::optional<QSet<QString>> &base) override
    {
        delta.insert(delta.end(), d.begin(), d.end());
        deltaBase = base;
        // A key of the packed base keeps its shipped row and other keys are set. With base keys
        // lea/1 to lea/3, an entry lea/9 goes in, while an entry lea/2 would be skipped. Without a
        // base key set every entry is written.
        for (const auto &[key, value] : d) {
            if (!base || !base->contains(key)) {
                rows->set(key, value);
            }
        }
    }
    void buildTitleIndex(const JsonMap &) override { ++titleBuilds; }
    void clearBallots(bool) override { ++ballots; }
};

// Makes the parent folders first, since opening a file for writing does not create them. A failed
// open is recorded as a test failure but leaves just this helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs the event loop until the condition holds, for results that arrive through a resumed
// coroutine. The limit is 3 seconds of real time, not of the fake clock, so a result that does not
// come fails the test instead of hanging it.
bool until(const std::function<bool()> &condition)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > 3000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class CardDataTest : public test::ScannerPageFixture {
protected:
    // The order matters: the hooks are put in between building the page and starting it, so the
    // start already runs with the temporary folder and this log. The lines of the start are then
    // cleared, and a test sees those it caused itself.
    CardDataTest()
        : test::ScannerPageFixture({.captureLog = false, .cardDataFolder = false})
    {
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        state->cameraEnv.log = [this](const QString &line) { log << line; };
        // Stands for the question dialog. It checks that the question gate is shut while the
        // question is up, notes title and text as one line, and gives the answer the test has set.
        state->gameData.askNudge = [this](QString title, QString text) -> QCoro::Task<bool> {
            asks << title + u" | "_s + text;
            EXPECT_TRUE(state->pickState.open);
            co_return nudgeAnswer;
        };
        initPage(false);
        log.clear();
    }

    // A shipped index of `count` rows in the pack form and a set list the cache can read.
    QString writeAssets(int count)
    {
        ordered_json rows = ordered_json::object();
        for (int i = 1; i <= count; ++i) {
            // Row 232 alone is rare, so a rarity lookup that hits it cannot be mistaken for one
            // that hits a neighbour. An index of fewer than 232 rows is common throughout.
            rows["lea/" + std::to_string(i)] = row("Card", "Limited Edition Alpha", i == 232 ? "rare" : "common");
        }
        const QString assets = dir.path() + u"/assets"_s;
        writeFile(assets + u"/index.json"_s, QByteArray::fromStdString(ordered_json {{"rows", rows}}.dump()));
        writeFile(assets + u"/sets.json"_s, R"({"meta":{"lea":["Limited Edition Alpha",1993]}})");
        return assets;
    }
    bool load(const QString &assets) { return test::run(state->cardData.loadIndex(assets)); }
    bool logged(const QString &line) const { return log.contains(line); }
    // For log lines with a part that differs from system to system, such as the reason a folder
    // could not be made.
    bool loggedStart(const QString &prefix) const
    {
        return std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.startsWith(prefix); });
    }

    DataEngine engine;
    QStringList asks;
    // Declines by default; a test that needs a download sets it to true before the first nudge.
    bool nudgeAnswer = false;
};

TEST_F(CardDataTest, TheIndexOpensThroughItsMappedCacheElseDecodedInMemory)
{
    const QString assets = writeAssets(300);
    ASSERT_TRUE(load(assets));
    EXPECT_TRUE(logged(u"index loaded: 300 cards (mapped)"_s)) << log.join(u'\n').toStdString();
    EXPECT_TRUE(engine.mapped);
    EXPECT_TRUE(state->cardData.indexLoaded);
    ASSERT_TRUE(state->cardData.baseKeys());
    EXPECT_EQ(state->cardData.baseKeys()->size(), 300);
    // The set is given as LEA while the key is lea/232, so this also holds the lookup to ignoring
    // the case of the set code.
    EXPECT_EQ(state->cardData.rarityFromIndex(u"LEA"_s, u"232"_s), u"rare"_s);

    // A cache folder that cannot be made: the same index, decoded.
    QDir(dir.path() + u"/carddata/index_mapped"_s).removeRecursively();
    // The folder had to be removed first, because a path that is a directory cannot be opened as a
    // file.
    writeFile(dir.path() + u"/carddata/index_mapped"_s, "a file in the way");
    log.clear();
    ASSERT_TRUE(load(assets));
    EXPECT_TRUE(loggedStart(u"index: mapped cache unavailable ("_s)) << log.join(u'\n').toStdString();
    // The log was cleared before the second load, so its first line is the fallback notice. The
    // reason in the brackets is left unchecked because its wording is not fixed here.
    EXPECT_TRUE(log.first().endsWith(u") -- decoded in memory"_s));
    EXPECT_TRUE(logged(u"index loaded: 300 cards"_s));
    EXPECT_FALSE(engine.mapped);
}

TEST_F(CardDataTest, TheGateAsksOnlyWhenTheDataIsLateAndLogsTheWait)
{
    // Empty until the gate is shown, so it serves both as the sign that the question came up and
    // as the status reader handed to it.
    std::optional<std::function<CardDataStatus()>> reader;
    // Keeps the gate's coroutine suspended, as an open question would, until the test resolves it.
    Completion<bool> closed;
    state->gameData.showCardDataGate = [&](std::function<CardDataStatus()> status) -> QCoro::Task<void> {
        reader = std::move(status);
        co_await closed;
    };

    // With the index in before the time is up, the timer runs out without a question and without a
    // log line.
    state->cardData.indexLoaded = true;
    state->cardData.armGate();
    timers.advance(1500ms);
    EXPECT_FALSE(reader);
    EXPECT_TRUE(log.isEmpty());

    state->cardData.indexLoaded = false;
    state->cardData.armGate();
    // 1499 ms and then 1 ms pin the limit exactly: nothing a millisecond early, the question at
    // 1500 ms.
    timers.advance(1499ms);
    EXPECT_FALSE(reader);
    timers.advance(1ms);
    ASSERT_TRUE(reader);
    EXPECT_EQ(log, QStringList {u"card data gate: not ready after 1500 ms -- asking to wait"_s});
    // The same reader answers "not ready" now and "ready" after the index flag changes, so it has
    // to read the state at each call and not a copy taken when the gate opened.
    EXPECT_FALSE((*reader)().ready());
    // The logged wait counts from the question, not from arming the gate: 700 ms, and not 1500 +
    // 700 = 2200 ms.
    clock.advance(700ms);
    state->cardData.indexLoaded = true;
    EXPECT_TRUE((*reader)().ready());
    closed.resolve(true);
    // Closing the gate resumes a waiting coroutine, and the line about the wait is written after
    // that, so the test runs the event loop until the second line is there.
    ASSERT_TRUE(until([&] { return log.size() == 2; }));
    EXPECT_EQ(log.last(), u"card data gate: continued after 700 ms"_s);
}

TEST_F(CardDataTest, NewCardsShowABannerForFiveSeconds)
{
    ASSERT_TRUE(load(writeAssets(3)));
    // Beta is put in before Alpha, and the JSON object keeps that order, so the expected "Alpha +1
    // more" shows that the set names are sorted. The lea row belongs to a set already shipped and
    // is not counted among the new sets, which leaves two: one named, one more.
    ordered_json twoSets = ordered_json::object();
    twoSets["beta/1"] = row("A", "Beta");
    twoSets["alpha/1"] = row("B", "Alpha");
    twoSets["lea/9"] = row("C", "Limited Edition Alpha");
    ordered_json known = ordered_json::object();
    known["lea/8"] = row("D", "Limited Edition Alpha");
    const struct {
        const char *name;
        // The number the update check reports, apart from the rows in its delta. The case of forty
        // cards carries a single row, yet its banner must say 40.
        int count;
        ordered_json delta;
        std::optional<QString> banner;  // none: no banner; else a part of its text
    } cases[] = {
        {"two new sets", 40, twoSets, u"Alpha +1 more"_s},
        {"one card", 1, known, u"1 new Magic card added"_s},
        {"forty cards", 40, known, u"40 new Magic cards added"_s},
        {"nothing new", 0, ordered_json::object(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        state->cardData.hideBanner();
        // A coroutine lambda's captures live in the lambda object, not in the coroutine. The hook
        // keeps that object until the next case replaces it, and init has run to its end by then.
        state->gameData.checkUpdates = [&c]() -> QCoro::Task<std::pair<int, ordered_json>> {
            co_return std::pair<int, ordered_json>(c.count, c.delta);
        };
        test::run(state->cardData.init());
        if (!c.banner) {
            EXPECT_FALSE(state->cardData.banner);
            continue;
        }
        ASSERT_TRUE(state->cardData.banner);
        EXPECT_TRUE(state->cardData.banner->contains(*c.banner)) << state->cardData.banner->toStdString();
        // The banner is still up after 4999 ms and gone one millisecond later, so its time is
        // exactly 5 seconds on the fake timers.
        timers.advance(4999ms);
        EXPECT_TRUE(state->cardData.banner);
        timers.advance(1ms);
        EXPECT_FALSE(state->cardData.banner);
    }
    // The delta is laid over the index with the base's keys, so base rows stay as shipped.
    ASSERT_TRUE(engine.deltaBase);
    EXPECT_EQ(engine.deltaBase->size(), 3);
    // Three shipped rows, three from the delta with two sets, and lea/8, which comes in two cases
    // but is one key: 7 rows.
    EXPECT_EQ(engine.rows->length(), 3 + 3 + 1);
}

TEST_F(CardDataTest, APersistedDeltaIsAdoptedBeforeTheCheckAndTouchesTheTitleIndex)
{
    ASSERT_TRUE(load(writeAssets(3)));
    state->gameData.loadPersisted = []() -> QCoro::Task<ordered_json> {
        ordered_json persisted = ordered_json::object();
        persisted["lea/300"] = row("Old", "Limited Edition Alpha");
        co_return persisted;
    };
    // The check brings nothing, so whatever is adopted below can come from the persisted rows
    // alone.
    state->gameData.checkUpdates = []() -> QCoro::Task<std::pair<int, ordered_json>> {
        co_return std::pair<int, ordered_json>(0, ordered_json::object());
    };
    test::run(state->cardData.init());
    ASSERT_EQ(engine.delta.size(), 1u);
    EXPECT_EQ(engine.delta.front().first, u"lea/300"_s);
    // Counted over the load and init together: the persisted rows lead to a single build of the
    // title index.
    EXPECT_EQ(engine.titleBuilds, 1);
    // Persisted rows are no news, so they bring no banner even though they were adopted.
    EXPECT_FALSE(state->cardData.banner);
}

TEST_F(CardDataTest, TheLanguageNudgeOffersEachLanguageOnceUnlessItsDownloadFailed)
{
    // One result for each expected install, taken in order: Japanese fails, Japanese succeeds,
    // Phyrexian succeeds.
    QList<bool> installs = {false, true, true};
    QStringList installed;
    state->gameData.installLangPack = [&](QString code) -> QCoro::Task<bool> {
        installed << code;
        co_return installs.takeFirst();
    };
    nudgeAnswer = true;
    // The nudge returns at once while its question and download go on as a coroutine. The rounds
    // of the event loop carry it through to its end before the test looks at the outcome.
    const auto nudge = [&](const QString &code) {
        state->cardData.nudgeLangPack(code);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    };

    nudge(u"xx"_s);  // neither Japanese nor Phyrexian: ignored, and not remembered
    EXPECT_TRUE(asks.isEmpty());

    nudge(u"ja"_s);
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks.first(),
        u"Japanese card spotted | Download the Japanese card data? About "_s + lang_packs::langPackSizeLabel(u"ja"_s)
            + u" — one time, kept on the PC, and removable in Settings. Japanese printings then"
              u" scan and add like any other."_s);
    EXPECT_EQ(state->status, u"download failed — check the connection and try again"_s);
    EXPECT_FALSE(state->pickState.open);
    // The ballots gathered while the question stood are cleared once, even though the download
    // then failed.
    EXPECT_EQ(engine.ballots, 1);

    nudge(u"ja"_s);  // the failed download lets it be offered again
    EXPECT_EQ(asks.size(), 2);
    EXPECT_EQ(state->status, u"Japanese ready — scan away"_s);
    // After a successful download the language counts as offered, so this nudge neither asks nor
    // installs; the list of installs stays at two.
    nudge(u"ja"_s);
    EXPECT_EQ(asks.size(), 2);
    EXPECT_EQ(installed, (QStringList {u"ja"_s, u"ja"_s}));

    // A nudge while a sheet is open is dropped, not kept for later.
    state->pickState.open = true;
    nudge(u"ph"_s);
    state->pickState.open = false;
    // The gate is open again here, so a question that had been put off would come up in these
    // rounds. The count staying at 2 shows the nudge was dropped, and the next one shows that the
    // language was not marked as offered either.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(asks.size(), 2);
    nudge(u"ph"_s);
    ASSERT_EQ(asks.size(), 3);
    EXPECT_TRUE(asks.last().startsWith(u"Phyrexian card spotted | "_s));
}

TEST_F(CardDataTest, TheJapanesePackIsOfferedOncePerPageLife)
{
    // The third result is for an install that must not happen: the nudge for the third game has to
    // stop before the question.
    QList<bool> installs = {false, true, true};
    QStringList installed, notes;
    state->gameData.installPack = [&](QString key, std::function<void(double)>) -> QCoro::Task<bool> {
        installed << key;
        co_return installs.takeFirst();
    };
    // Notes the pack's key and label. It stays empty after the failed download, so the note
    // belongs to a successful install.
    state->gameData.learningNote = [&](QString key, QString label, bool) -> QCoro::Task<void> {
        notes << key + u" "_s + label;
        co_return;
    };
    nudgeAnswer = true;
    const auto nudge = [&](const QString &game) {
        state->cardData.nudgeJpPack(game);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    };
    nudge(u"mtg"_s);  // no companion pack
    EXPECT_TRUE(asks.isEmpty());

    nudge(u"pokemon"_s);
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks.first(),
        u"Japanese Pokémon card spotted | Download the Japanese Pokémon pack? About 6.5 MB — one"
        u" time, kept on the PC. Japanese cards then scan like any other."_s);
    EXPECT_EQ(state->status, u"download failed — check the connection and try again"_s);
    EXPECT_TRUE(notes.isEmpty());

    nudge(u"pokemon"_s);  // offered again after the failure
    ASSERT_EQ(asks.size(), 2);
    EXPECT_EQ(state->status, u"Japanese Pokémon ready — scan away"_s);
    // The nudge names the game, pokemon, while the install and the note get the key of its
    // companion pack, pokemonjp.
    EXPECT_EQ(notes, QStringList {u"pokemonjp Japanese Pokémon"_s});
    EXPECT_EQ(installed, (QStringList {u"pokemonjp"_s, u"pokemonjp"_s}));

    nudge(u"onepiece"_s);  // one offer per page life, whatever the game
    EXPECT_EQ(asks.size(), 2);
    EXPECT_FALSE(state->pickState.open);
}

// Every hook of the card data's host is the page's; card data built without one refuses at
// construction rather than silently doing nothing.
TEST(PageCardDataHost, AMissingHookRefusesTheCardDataAtConstruction)
{
    test::NullScanEngine engine;
    GameDataHooks gameData;
    FakeClock clock;
    test::FakeTimers timers {clock};
    bool gate = false;
    // Complete but inert hooks, enough to construct the card data. The designated initialisers
    // must stand in the order in which Host declares its members.
    const PageCardData::Host full {.dataDir = [] { return QString(); },
        .mounted = [] { return true; },
        .rebuild = [] {},
        .log = [](const QString &) {},
        .timers = [&timers]() -> Timers & { return timers; },
        .afterFrame = [](std::function<void()>) {},
        .frameGate = [&gate]() -> bool & { return gate; },
        .setStatus = [](const QString &) {},
        .installGamePack = [](QString) -> QCoro::Task<bool> { co_return false; }};
    // The full host has to be accepted first; otherwise the refusals below could have another
    // cause than the dropped hook.
    EXPECT_NO_THROW(PageCardData(engine, gameData, clock, full));
    // One entry for each member of Host. A hook added there needs its own entry here, or its
    // absence goes untested.
    const std::function<void(PageCardData::Host &)> drops[] = {
        [](auto &h) { h.dataDir = {}; },
        [](auto &h) { h.mounted = {}; },
        [](auto &h) { h.rebuild = {}; },
        [](auto &h) { h.log = {}; },
        [](auto &h) { h.timers = {}; },
        [](auto &h) { h.afterFrame = {}; },
        [](auto &h) { h.frameGate = {}; },
        [](auto &h) { h.setStatus = {}; },
        [](auto &h) { h.installGamePack = {}; },
    };
    int n = 0;
    for (const auto &drop : drops) {
        SCOPED_TRACE(++n);
        // A fresh copy each time, so exactly one hook is missing in each round.
        PageCardData::Host host = full;
        drop(host);
        EXPECT_THROW(PageCardData(engine, gameData, clock, std::move(host)), std::invalid_argument);
    }
}

}  // namespace
}  // namespace tandrel
