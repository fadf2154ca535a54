// Adding a game from the Search tab in the real shell window, down the program's own install road: the
// "Add a game" sheet, the download question, the pack fetched from the stand-in data service into the
// data folder and loaded, the Search tab's scope taking the game in, and "Game downloads" showing it
// on this PC.
#include "app/collection/tab/shell_window_fixture.h"
#include "app/packs/install/game_packs.h"
#include "app/search_tab/add_game_flow.h"
#include "app/search_tab/search_screen.h"
#include "app/shell/kit/kit_controls.h"
#include "tools/dataservice/dataservice_client.h"

#include <QAbstractButton>

#include <qcoro/qcorofuture.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

QCoro::Task<std::optional<QString>> addGameNoCode()
{
    co_return std::nullopt;
}

QCoro::Task<void> addGameLoaded(GamePacks *packs)
{
    co_await packs->ensureInstalled();
}

class AddGameWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        service = std::make_unique<test::DataService>(
            test::DataService::Options {.root = QStringLiteral(TANDREL_PACK_FIXTURES)});
        ASSERT_TRUE(service->isRunning()) << service->error().toStdString();
        qputenv("TANDREL_DATA_SERVICE", service->baseAddress().toUtf8());
        service_settings::reloadForTest();
        // The game packs of this window's data folder: what the flow installs into and the tab searches.
        packs = std::make_unique<GamePacks>(GamePacks::Options {.gamesDir = data.path() + u"/carddata/games"_s});
        GamePacks::setThreadInstance(packs.get());
        services.searchTab = search_tab::tabBuilder({.scanShareQr = [](QWidget *) { return addGameNoCode(); }});
        services.searchData = [this] {
            SearchCardData d;
            d.printingsGeneration = [] { return qint64(1); };
            d.magicRevision = [] { return qint64(1); };
            d.loadedPacks = [this] {
                std::vector<SearchCardData::Pack> loaded;
                for (const QString &game : packs->packs.keys())
                    loaded.emplace_back(game, packs->cardMapOf(game));
                return loaded;
            };
            d.ensurePrintings = [] { return shell_window_test::shellWindowDone(); };
            d.magicNames = [] { return QStringList {u"Lightning Bolt"_s}; };
            d.namesOfSetCn = [](const QString &, const QString &) { return QStringList(); };
            d.ensureInstalled = [this] { return addGameLoaded(packs.get()); };
            return d;
        };
    }
    void TearDown() override
    {
        app.reset();
        GamePacks::setThreadInstance(nullptr);
        packs.reset();
        service.reset();
        ShellWindowFixture::TearDown();
        qunsetenv("TANDREL_DATA_SERVICE");
        service_settings::reloadForTest();
    }
    // The shown button of the top layer whose text is `text`.
    QAbstractButton *buttonInTop(const QString &text)
    {
        QAbstractButton *found = nullptr;
        test::waitUntilQt(
            [&] {
                KitModal *top = KitModal::topOn(app.get());
                for (QAbstractButton *b : top ? top->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
                    if (b->text() == text && b->isVisible())
                        found = b;
                return found != nullptr;
            },
            5000);
        return found;
    }

    std::unique_ptr<test::DataService> service;
    std::unique_ptr<GamePacks> packs;
};

TEST_F(AddGameWindowTest, PokemonIsDownloadedFromTheDataServiceLoadedSearchedAndListedOnThisPc)
{
    startWindow(1280, 760);
    app->shell()->state().openTrade();
    SearchScreen *search = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            search = dynamic_cast<SearchScreen *>(app->shell()->tabWidget(4));
            return search && search->isVisible() && search->body() != u"loading"_s;
        },
        10000));
    EXPECT_FALSE(search->scopeText().contains(u"Pokémon"_s)) << search->scopeText().toStdString();

    // The sheet lists the games of the table not on this PC; Pokémon is chosen.
    click(search, u"trade-add-game"_s);
    KitModal *sheet = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            sheet = KitModal::topOn(app.get());
            return sheet && sheet->objectName() == u"add-game-sheet"_s
                && sheet->findChild<QWidget *>(u"add-game-pokemon"_s);
        },
        10000));
    QWidget *pokemon = settled<QWidget>(sheet, u"add-game-pokemon"_s);
    ASSERT_NE(pokemon, nullptr);
    QTest::mouseClick(pokemon, Qt::LeftButton, {}, QPoint(20, 10));

    // The download question, then the download itself.
    QAbstractButton *download = buttonInTop(u"Download"_s);
    ASSERT_NE(download, nullptr) << "no download question";
    shot(u"add_game_window_question"_s);
    download->click();
    ASSERT_TRUE(test::waitUntilQt([&] { return packs->isLoaded(u"pokemon"_s); }, 20000))
        << lines.join(u'\n').toStdString();
    EXPECT_GE(service->count(u"/games/pokemon/index_en.json"_s), 1);
    // On disk in this window's data folder, where the next start finds it.
    EXPECT_GT(packs->footprintOf(u"pokemon"_s), 0);

    // The tab's catalogue takes the new pack in once the watch sees the card data settle.
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            timers.advance(SearchScreenState::kWatch);
            return search->scopeText().contains(u"Pokémon"_s);
        },
        10000))
        << search->scopeText().toStdString();
    shot(u"add_game_window_scope"_s);

    // "Game downloads" lists it on this PC, with its remove.
    QCoro::connect(add_game::openGameManager(search), search, [] {});
    TdRow *row = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            for (QWidget *w : app->findChildren<QWidget *>(u"game-downloads"_s))
                if (auto *screen = dynamic_cast<GameManagerScreen *>(w))
                    row = screen->findChild<TdRow *>(u"game-downloads-pokemon"_s);
            return row && row->subtitleLabel()->text().endsWith(u"on this PC"_s);
        },
        10000))
        << (row ? row->subtitleLabel()->text().toStdString() : std::string("no Pokémon row"));
    shot(u"add_game_window_downloads"_s);
}

}  // namespace
}  // namespace tandrel
