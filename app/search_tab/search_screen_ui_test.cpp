// The Search tab's screen over made-up card data: the catalogue loading with a query typed meanwhile,
// the intro for a query without terms, the no-match block with the games not installed and its
// install button, the results header, the owned and not-owned rows, the scope line's texts, and the
// Tray floating over the tab.
#include "app/search_tab/search_screen.h"

#include "app/platform/core/completion.h"
#include "app/search_tab/add_game_flow.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/toasts.h"

#include "app/binders/store/binder_store.h"
#include "app/index/owned_index.h"
#include "app/model/json/packed_map_view.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Drives a SearchScreen over made-up hooks and checks the body, the texts and the install buttons
// after each step. A test makes a SearchWindow, sets its names, gate or installed games, and then
// calls open, because the hooks read those members when the screen asks. The timers are fake, so a
// typed query is searched only after the test advances them past the debounce. Results can land
// some event loop turns later, which is why those checks wait with waitUntilQt. The coroutine here
// fills the required QR scan action and ends with no code.
QCoro::Task<std::optional<QString>> searchNoCode()
{
    co_return std::nullopt;
}

// Owns all that the screen refers to: the store, the timers and the lists behind the hooks. The
// hooks capture this window by pointer, so the window has to outlive the screen.
struct SearchWindow {
    test::TempDir dir;
    FakeTimerSource timers;
    std::unique_ptr<BinderStore> store;
    std::vector<SearchCardData::Pack> packs;
    QStringList names;
    bool held = false;
    std::optional<Completion<bool>> gate;
    QSet<QString> installed;
    QWidget root;
    SearchScreen *screen = nullptr;

    // The search cache and the owned index are static state, so both are emptied first; otherwise
    // names or copies from an earlier test could show up here. The store works in the temporary
    // folder and is loaded before any test adds binders.
    SearchWindow()
    {
        SearchScreenState::resetCacheForTest();
        OwnedIndex::resetForTest();
        const QString folder = dir.path();
        store = std::make_unique<BinderStore>([folder]() -> QCoro::Task<std::optional<QString>> { co_return folder; });
        test::run(store->load());
        root.resize(1100, 720);
    }
    // The screen goes first, while the store, timers and hook lists it uses are still alive.
    // Deleting it also takes it off root's children, so root does not delete it a second time. The
    // cache is emptied after that, when no screen is left to use it.
    ~SearchWindow()
    {
        delete screen;
        SearchScreenState::resetCacheForTest();
    }
    SearchCardData data()
    {
        SearchCardData d;
        // Both revision numbers stay at 1, so the card data never appears to change during a test.
        d.printingsGeneration = [] { return qint64(1); };
        d.magicRevision = [] { return qint64(1); };
        d.loadedPacks = [this] { return packs; };
        d.ensurePrintings = []() -> QCoro::Task<void> { co_return; };
        d.magicNames = [this] { return names; };
        d.namesOfSetCn = [](const QString &, const QString &) { return QStringList(); };
        // With a gate set, the catalogue stays in its loading state until the test resolves the
        // gate; without one this step finishes at once.
        d.ensureInstalled = [this]() -> QCoro::Task<void> {
            if (gate)
                co_await *gate;
        };
        return d;
    }
    SearchScreen &open()
    {
        SearchGames games;
        games.installed = [this] { return installed; };
        games.loadStarted = [] { return true; };
        // Taken from packs, the same list loadedPacks returns, so the two hooks cannot disagree
        // about what is loaded.
        games.loadedKeys = [this] {
            QStringList keys;
            for (const auto &[key, map] : packs)
                keys << key;
            return keys;
        };
        games.magicInstalled = [] { return true; };
        SearchActions actions;
        actions.scanShareQr = [](QWidget *) { return searchNoCode(); };
        screen = new SearchScreen(*store, data(), timers, games, actions, &root);
        screen->resize(root.size());
        root.show();
        return *screen;
    }
    // Types a query and lets its search start: the text change arms the debounce, the advance runs
    // it out, and landPosted delivers what was posted. Callers still wait for the body, as the
    // answer may need more turns.
    void type(const QString &text)
    {
        screen->field()->setText(text);
        timers.advance(SearchScreenState::kDebounce);
        test::landPosted();
    }
    // False when the catalogue is still loading after 10 seconds, so callers assert on it before
    // they type.
    bool ready()
    {
        return test::waitUntilQt([&] { return !screen->state().loading(); }, 10000);
    }
};

TEST(SearchScreenUi, LoadingThenTheTypedResultsAndTheRowsOwnedOrNot)
{
    SearchWindow w;
    w.names = {u"Lightning Bolt"_s, u"Bolt Bend"_s, u"Goblin Guide"_s};
    w.gate.emplace();
    auto trade = w.store->create(u"Trade"_s, u"mtg"_s);
    auto bulk = w.store->create(u"Bulk"_s, u"mtg"_s);
    // Both binders get the same printing of the card at different prices, so the owned line must
    // keep the binders apart while the end text adds them up.
    const auto boltRow = [](qint64 qty, double price) {
        BinderEntryInit init;
        init.qty = qty;
        return std::make_shared<BinderEntry>(
            CardResult(u"Lightning Bolt"_s, u"m10"_s, u"Magic 2010"_s, u"146"_s, u"bolt-m10"_s, QString(),
                u"mtg:m10-146"_s, std::nullopt, std::nullopt),
            u"mtg"_s, price, init);
    };
    trade->add(boltRow(2, 1.5));
    bulk->add(boltRow(1, 0.5));
    SearchScreen &s = w.open();
    EXPECT_EQ(s.body(), u"loading"_s);
    test::saveScreenshot(w.root, u"search_tab_loading"_s);
    // Typed while the catalogue is still being made: its results once it is.
    s.field()->setText(u"bolt"_s);
    // The debounce runs out while the gate still holds the catalogue, so the query has to be
    // remembered and answered after the load.
    w.timers.advance(SearchScreenState::kDebounce);
    w.gate->resolve(true);
    ASSERT_TRUE(w.ready());
    ASSERT_TRUE(test::waitUntilQt([&] { return s.body() == u"results"_s; }, 5000)) << s.body().toStdString();
    // "bolt" is in Lightning Bolt and Bolt Bend but not in Goblin Guide, hence 2.
    EXPECT_EQ(s.header(), u"RESULTS · 2"_s);
    // The rows are filled a slice a turn, so on a busy machine the second may come a turn later.
    ASSERT_TRUE(test::waitUntilQt([&] { return s.rowTexts().size() == 2; }, 5000)) << s.rowTexts().size();
    // The rows are told apart by name, so the test does not depend on their order.
    const QList<QStringList> rows = s.rowTexts();
    QStringList owned;
    QStringList plain;
    for (const QStringList &row : rows) {
        if (row[0] == u"Lightning Bolt"_s)
            owned = row;
        else
            plain = row;
    }
    // Trade holds 2 at 1.50, which is 3.00, and Bulk holds 1 at 0.50; the end text is their sum,
    // 3.50.
    EXPECT_EQ(owned.value(1), u"Trade ×2 ($3.00)  ·  Bulk ×1 ($0.50)"_s);
    EXPECT_EQ(owned.value(2), u"$3.50"_s);
    EXPECT_TRUE(plain.value(1).endsWith(u" — none in your binders"_s)) << plain.value(1).toStdString();
    test::saveScreenshot(w.root, u"search_tab_results"_s);

    // Punctuation only: the intro.
    w.type(u"?!"_s);
    EXPECT_EQ(s.body(), u"intro"_s);
}

TEST(SearchScreenUi, AKeystrokeKeepsTheBodyUntilItsRunAnswers)
{
    SearchWindow w;
    w.names = {u"Lightning Bolt"_s, u"Bolt Bend"_s};
    SearchScreen &s = w.open();
    ASSERT_TRUE(w.ready());
    ASSERT_EQ(s.body(), u"intro"_s);
    // Typed but not yet searched: no "No card matches" for a query that has matches.
    s.field()->setText(u"bolt"_s);
    // Events are processed but the fake timers stand still, so the debounce cannot have run out
    // and the old body must remain.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.body(), u"intro"_s);
    w.timers.advance(SearchScreenState::kDebounce);
    ASSERT_TRUE(test::waitUntilQt([&] { return s.body() == u"results"_s; }, 5000)) << s.body().toStdString();
    EXPECT_EQ(s.header(), u"RESULTS · 2"_s);
    // The results stay under the next keystroke until its own run says there are none.
    s.field()->setText(u"boltz"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.body(), u"results"_s);
    EXPECT_EQ(s.header(), u"RESULTS · 2"_s);
    w.timers.advance(SearchScreenState::kDebounce);
    ASSERT_TRUE(test::waitUntilQt([&] { return s.body() == u"empty"_s; }, 5000)) << s.body().toStdString();
    EXPECT_EQ(s.noMatchLines().value(0), u"No card matches \"boltz\" in Magic."_s);
}

TEST(SearchScreenUi, NoMatchNamesTheMissingGamesAndItsInstallDoor)
{
    SearchWindow w;
    w.names = {u"Lightning Bolt"_s};
    SearchScreen &s = w.open();
    ASSERT_TRUE(w.ready());
    w.type(u"xyz"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return s.body() == u"empty"_s; }, 5000));
    // No game is installed or loaded, and Magic counts as installed, so nine games are missing:
    // two are named and the other 7 are counted.
    EXPECT_EQ(s.noMatchLines(),
        (QStringList {u"No card matches \"xyz\" in Magic."_s,
            u"Lorcana, Yu-Gi-Oh! and 7 more aren't installed, so their cards can't be searched yet."_s}));
    auto *install = s.findChild<QAbstractButton *>(u"search-install"_s);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->text(), u"Install games"_s);
    test::saveScreenshot(w.root, u"search_tab_no_match"_s);
}

TEST(SearchScreenUi, OneMissingGameInstallsFromItsOwnButtonAndBothDoorsShowTheDownload)
{
    SearchWindow w;
    w.names = {u"Lightning Bolt"_s};
    // Eight of the nine games are installed, which leaves Pokémon alone and gives the button that
    // game's own name.
    w.installed = {u"lorcana"_s, u"yugioh"_s, u"onepiece"_s, u"gundam"_s, u"fab"_s, u"dbzmasters"_s, u"fusionworld"_s,
        u"riftbound"_s};
    // gameData is shared by the whole program, so its hooks are saved here and put back at the
    // end. The replacements capture local variables and must not stay behind.
    const add_game::GameData saved = add_game::gameData();
    Completion<bool> installing;
    QStringList asked;
    add_game::gameData().confirm = [](QWidget *, QString) -> QCoro::Task<bool> { co_return true; };
    add_game::gameData().dataDir = [path = w.dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; };
    // The download hangs on the completion, which keeps the "Downloading" state on screen for the
    // checks until the test resolves it.
    add_game::gameData().install = [&](QString game) -> QCoro::Task<bool> {
        asked << game;
        co_return co_await installing;
    };
    SearchScreen &s = w.open();
    ASSERT_TRUE(w.ready());
    w.type(u"xyz"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return s.body() == u"empty"_s; }, 5000));
    EXPECT_EQ(s.noMatchLines().value(1), u"Pokémon isn't installed, so its cards can't be searched yet."_s);
    auto *install = s.findChild<QAbstractButton *>(u"search-install"_s);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->text(), u"Install Pokémon"_s);
    install->click();
    ASSERT_TRUE(test::waitUntilQt([&] { return s.installing() == u"pokemon"_s; }, 5000));
    EXPECT_EQ(asked, QStringList {u"pokemon"_s});
    QLabel *door = nullptr;
    // Labels of this name can exist without being shown, so the loop keeps one that is visible.
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            for (QLabel *l : s.findChildren<QLabel *>(u"search-installing"_s))
                door = l->isVisible() ? l : door;
            return door != nullptr;
        },
        5000));
    ASSERT_TRUE(door);
    EXPECT_EQ(door->text(), u"Downloading Pokémon…"_s);
    QLabel *scopeDoor = nullptr;
    for (QLabel *l : s.findChildren<QLabel *>(u"trade-add-game"_s))
        scopeDoor = l->isVisible() ? l : scopeDoor;
    ASSERT_TRUE(scopeDoor) << "the scope line's button shows the download and takes no tap";
    EXPECT_EQ(scopeDoor->text(), u"Downloading…"_s);
    test::saveScreenshot(w.root, u"search_tab_installing"_s);
    // Ending the download must clear installing() again. Then the toast and any modal still open
    // on the window are closed before the window goes.
    installing.resolve(true);
    ASSERT_TRUE(test::waitUntilQt([&] { return !s.installing(); }, 5000));
    theme::tdToastDismiss();
    for (KitModal *m : KitModal::openOn(&w.root))
        m->finish(std::nullopt);
    add_game::gameData() = saved;
}

TEST(SearchScreenUi, TheScopeLineAndTheMissingGames)
{
    // Two packs are installed and one of them is searched already, so 2 - 1 = 1 is still loading.
    EXPECT_EQ(SearchScreen::scopeLine({u"pokemon"_s}, {u"pokemon"_s, u"lorcana"_s}, true),
        u"Searching Magic · Pokémon — loading 1 more game…"_s);
    EXPECT_EQ(SearchScreen::scopeLine({u"pokemon"_s, u"pokemonjp"_s}, {u"pokemon"_s, u"pokemonjp"_s}, true),
        u"Searching every card in Magic · Pokémon"_s)
        << "the Japanese pack is searched but never named";
    // With the load started and no installed pack known yet, the line says it is checking rather
    // than claiming that every card is covered.
    EXPECT_EQ(SearchScreen::scopeLine({}, {}, true), u"Searching Magic — checking for installed game packs…"_s);
    EXPECT_EQ(SearchScreen::scopeLine({}, {u"fab"_s, u"gundam"_s}, true), u"Searching Magic — loading 2 more games…"_s);
    const QStringList every {u"lorcana"_s, u"yugioh"_s, u"onepiece"_s, u"gundam"_s, u"fab"_s, u"dbzmasters"_s,
        u"fusionworld"_s, u"riftbound"_s};
    // A loaded pack counts as present even when the installed set is empty, so only Pokémon is
    // left.
    EXPECT_EQ(SearchScreen::uninstalledGames(true, every, {}), QStringList {u"pokemon"_s});
    EXPECT_EQ(SearchScreen::uninstalledLine({u"Pokémon"_s}),
        u"Pokémon isn't installed, so its cards can't be searched yet."_s);
    // Two labels are joined with "and" and take the plural; the no-match test covers the longer
    // form with a count.
    EXPECT_EQ(SearchScreen::uninstalledLine({u"A"_s, u"B"_s}),
        u"A and B aren't installed, so their cards can't be searched yet."_s);
}

TEST(SearchScreenUi, ATabWithoutTheQrScanScreenIsRefusedAtStart)
{
    // The builder throws before it is ever called to make a tab, and the screen's own constructor
    // refuses the same empty actions.
    EXPECT_THROW(search_tab::tabBuilder({}), std::invalid_argument);
    SearchWindow w;
    EXPECT_THROW(SearchScreen(*w.store, w.data(), w.timers, {}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
