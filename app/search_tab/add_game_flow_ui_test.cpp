// The add-a-game sheet while the checks run and after, the flow's second start for the same game, the
// install behind the undismissable spinner, no learning note after Magic, and the game downloads
// screen's rows, download and removal.
#include "app/search_tab/add_game_flow.h"

#include "app/platform/core/completion.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Runs the add-a-game sheet, the flow and the downloads screen against card data held in memory.
// GameWindow replaces the callbacks of the shared gameData() with lambdas over its own fields, so
// a test steers the code by setting fields and reads back which games were installed or removed. A
// gate, when engaged, holds its callback until the test resolves it, which makes the state in
// between observable. The destructor closes leftover layers and restores the shared data, because
// both outlive a single test.
struct GameWindow {
    test::TempDir dir;
    QWidget root;
    // Member initialisers run before the constructor body, so this copy is taken while the shared
    // data still has its previous callbacks.
    add_game::GameData saved = add_game::gameData();
    // An empty optional lets the callback finish at once. The callback looks at the gate when it
    // is called, so a test must emplace it before starting the sheet or flow.
    std::optional<Completion<bool>> readyGate;
    std::optional<Completion<bool>> installGate;
    QStringList loaded;
    QSet<QString> onDisk;
    bool magic = true;
    QStringList installs;
    QStringList removed;

    GameWindow()
    {
        root.resize(1000, 700);
        root.show();
        // A reference, not a copy: the assignments below change what every flow uses from here on.
        add_game::GameData &d = add_game::gameData();
        d.confirm = [](QWidget *, QString) -> QCoro::Task<bool> { co_return true; };
        // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. The
        // function stored here must therefore stay in place while an install is suspended on its
        // gate.
        d.install = [this](QString game) -> QCoro::Task<bool> {
            // Recorded before the gate, so a held install already counts as started, while the
            // game joins `loaded` only after the release.
            installs << game;
            if (installGate)
                co_await *installGate;
            loaded << game;
            co_return true;
        };
        d.remove = [this](QString game) -> QCoro::Task<qint64> {
            removed << game;
            // Later calls of loadedKeys see the game gone, as they would after a real removal.
            loaded.removeAll(game);
            co_return qint64(10276045);
        };
        d.ready = [this]() -> QCoro::Task<void> {
            if (readyGate)
                co_await *readyGate;
        };
        d.loadedKeys = [this] { return loaded; };
        d.onDisk = [this] { return onDisk; };
        d.magicPresent = [this]() -> QCoro::Task<bool> { co_return magic; };
        d.footprint = [](QString game) -> QCoro::Task<qint64> {
            // 31457280 / 1048576 is exactly 30.0 MB and 10276045 / 1048576 rounds to 9.8 MB, the
            // texts the tests expect. Other games measure zero.
            co_return game == u"mtg"_s ? qint64(31457280) : game == u"pokemon"_s ? qint64(10276045) : qint64(0);
        };
        d.dataDir = [path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; };
    }
    ~GameWindow()
    {
        // The current toast is looked up without naming a window, so one left showing could be
        // read by the next test.
        theme::tdToastDismiss();
        for (KitModal *m : KitModal::openOn(&root))
            m->finish(std::nullopt);
        add_game::gameData() = saved;
        // This set is shared too. A game left in it by an interrupted flow would make the next
        // test's start for that game be turned away.
        add_game::addingNow().clear();
    }
    KitModal *top() { return KitModal::topOn(&root); }
    // Gives an empty string when there is no layer or no such label, so a wait can poll it before
    // the sheet exists.
    QString text(const QString &name)
    {
        KitModal *t = top();
        auto *label = t ? t->findChild<QLabel *>(name) : nullptr;
        return label ? label->text() : QString();
    }
    QString toast() const
    {
        TdToastView *t = theme::currentToast();
        return t ? t->spec().text : QString();
    }
};

TEST(AddGameSheet, ChecksFirstThenOffersTheMissingGamesWithTheirSizes)
{
    GameWindow w;
    // Engaged before the sheet opens, otherwise the checking line could be gone before the test
    // sees it.
    w.readyGate.emplace();
    std::optional<QString> answer;
    bool done = false;
    // `done` is kept apart from `answer` because an empty answer is a valid result and could not
    // be told from no answer yet.
    QCoro::connect(add_game::showAddGameSheet(&w.root,
                       [] {
                           return QStringList {u"mtg"_s, u"pokemon"_s};
                       }),
        &w.root, [&](std::optional<QString> a) {
            answer = a;
            done = true;
        });
    ASSERT_TRUE(test::waitUntilQt([&] { return w.top() != nullptr; }, 3000));
    EXPECT_EQ(w.top()->objectName(), u"add-game-sheet"_s);
    EXPECT_EQ(w.text(u"add-game-line"_s), u"Checking which games are on this PC…"_s);
    EXPECT_EQ(w.top()->findChild<QWidget *>(u"add-game-mtg"_s), nullptr);
    w.readyGate->resolve(true);
    ASSERT_TRUE(test::waitUntilQt([&] { return w.top()->findChild<TdRow *>(u"add-game-pokemon"_s) != nullptr; }, 3000));
    auto *mtg = w.top()->findChild<TdRow *>(u"add-game-mtg"_s);
    ASSERT_TRUE(mtg);
    // This is the size offered for download, not the measured footprint: the stub's bytes for the
    // same game read 30.0 MB on the downloads screen.
    EXPECT_EQ(qobject_cast<QLabel *>(mtg->trailing())->text(), u"31 MB"_s);
    EXPECT_EQ(
        qobject_cast<QLabel *>(w.top()->findChild<TdRow *>(u"add-game-pokemon"_s)->trailing())->text(), u"9.8 MB"_s);
    EXPECT_TRUE(test::settled(w.root));
    test::saveScreenshot(w.root, u"add_game_sheet"_s);
    QTest::mouseClick(w.top()->findChild<TdRow *>(u"add-game-pokemon"_s), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    EXPECT_EQ(answer, u"pokemon"_s);

    // Every game on this PC: the line says so and only the manage row is there.
    done = false;
    // The gate is still engaged but already resolved, so this sheet gets past its checks without
    // another release.
    QCoro::connect(
        add_game::showAddGameSheet(&w.root, [] { return QStringList(); }), &w.root, [&](std::optional<QString> a) {
            answer = a;
            done = true;
        });
    ASSERT_TRUE(
        test::waitUntilQt([&] { return w.text(u"add-game-line"_s) == u"Every game is already on this PC."_s; }, 3000));
    QTest::mouseClick(w.top()->findChild<TdRow *>(u"add-game-manage"_s), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(test::waitUntilQt([&] { return done; }, 3000));
    // The asterisk keeps this answer apart from game ids. The sheet only returns it; opening the
    // downloads screen is left to addGameThroughSheet().
    EXPECT_EQ(answer, u"*manage"_s);
}

TEST(AddGameFlow, ASecondStartWaitsItsTurnAndWithoutBusyTheSpinnerHolds)
{
    GameWindow w;
    // Holds the first install open, so the game is still being added when the second start comes.
    w.installGate.emplace();
    std::optional<bool> first;
    QCoro::connect(add_game::addGameFlow(&w.root, u"mtg"_s), &w.root, [&](bool ok) { first = ok; });
    // Without a busy callback the flow puts up a progress layer of its own.
    ASSERT_TRUE(test::waitUntilQt([&] { return w.top() && w.top()->objectName() == u"add-game-progress"_s; }, 3000));
    EXPECT_EQ(w.text(u"add-game-progress-text"_s), u"Downloading Magic cards…"_s);
    // Neither Escape nor a tap outside closes it.
    EXPECT_FALSE(w.top()->maybePop());
    QTest::mouseClick(w.top(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(w.top()->objectName(), u"add-game-progress"_s);

    std::optional<bool> second;
    QCoro::connect(add_game::addGameFlow(&w.root, u"mtg"_s), &w.root, [&](bool ok) { second = ok; });
    ASSERT_TRUE(test::waitUntilQt([&] { return second.has_value(); }, 3000));
    EXPECT_FALSE(*second);
    EXPECT_EQ(w.toast(), u"Magic is already downloading"_s);
    // A single entry shows that the second start was turned away before it reached the install.
    EXPECT_EQ(w.installs, QStringList {u"mtg"_s});

    w.installGate->resolve(true);
    ASSERT_TRUE(test::waitUntilQt([&] { return first.has_value(); }, 3000));
    EXPECT_TRUE(*first);
    // The layer may close a little after the flow has answered, so its going is awaited
    // separately.
    EXPECT_TRUE(test::waitUntilQt([&] { return w.top() == nullptr; }, 5000));
    EXPECT_EQ(w.top(), nullptr) << "no spinner left and no learning note after Magic";
    EXPECT_TRUE(add_game::addingNow().isEmpty());

    // With a busy callback: told the game, then none.
    w.installGate.reset();
    // The gate was reset, so this install runs straight through. The list keeps the calls in
    // order, and the exact comparison below also catches an extra or repeated one.
    QList<std::optional<QString>> busy;
    std::optional<bool> third;
    QCoro::connect(add_game::addGameFlow(&w.root, u"mtg"_s, {}, [&](std::optional<QString> g) { busy << g; }), &w.root,
        [&](bool ok) { third = ok; });
    ASSERT_TRUE(test::waitUntilQt([&] { return third.has_value(); }, 3000));
    EXPECT_EQ(busy, (QList<std::optional<QString>> {u"mtg"_s, std::nullopt}));
}

TEST(GameDownloads, RowsDownloadAndRemove)
{
    GameWindow w;
    // Magic is not listed here because its presence is asked through magicPresent, which answers
    // true by default.
    w.loaded = {u"pokemon"_s, u"pokemonjp"_s};
    // Declared after `w`, so it is destroyed first and leaves its parent's children before the
    // root window deletes them.
    GameManagerScreen screen(&w.root);
    screen.setGeometry(w.root.rect());
    screen.show();
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return screen.findChild<TdRow *>(u"game-downloads-mtg"_s) != nullptr
                && screen.footprints().contains(u"mtg"_s);
        },
        3000));
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            auto *row = screen.findChild<TdRow *>(u"game-downloads-mtg"_s);
            return row && row->subtitleLabel()->text() == u"30.0 MB on this PC"_s;
        },
        5000));
    // Looked up again after the waits, since a redraw may have replaced the row found earlier.
    auto *mtg = screen.findChild<TdRow *>(u"game-downloads-mtg"_s);
    ASSERT_TRUE(mtg);
    EXPECT_EQ(mtg->subtitleLabel()->text(), u"30.0 MB on this PC"_s);
    // Magic on this PC gets a check mark where the other loaded games get a remove button.
    EXPECT_EQ(mtg->trailing()->objectName(), u"game-downloads-check"_s);
    auto *lorcana = screen.findChild<TdRow *>(u"game-downloads-lorcana"_s);
    ASSERT_TRUE(lorcana);
    EXPECT_EQ(lorcana->subtitleLabel()->text(), u"About 0.9 MB — one-time download"_s);
    auto *jp = screen.findChild<TdRow *>(u"game-downloads-pokemonjp"_s);
    ASSERT_TRUE(jp);
    EXPECT_EQ(jp->trailing()->objectName(), u"game-downloads-remove"_s);
    test::saveScreenshot(w.root, u"game_downloads"_s);

    // Remove Pokémon: the question, then the freed size.
    auto *pokemon = screen.findChild<TdRow *>(u"game-downloads-pokemon"_s);
    qobject_cast<QAbstractButton *>(pokemon->trailing())->click();
    ASSERT_TRUE(test::waitUntilQt([&] { return w.top() != nullptr; }, 3000));
    QStringList texts;
    for (QLabel *l : w.top()->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(u"Remove Pokémon cards?"_s)) << texts.join(u" | "_s).toStdString();
    QAbstractButton *confirm = nullptr;
    for (QAbstractButton *b : w.top()->findChildren<QAbstractButton *>()) {
        if (b->text() == u"Remove"_s)
            confirm = b;
    }
    ASSERT_TRUE(confirm);
    confirm->click();
    ASSERT_TRUE(test::waitUntilQt([&] { return w.toast().contains(u"removed"_s); }, 3000));
    EXPECT_EQ(w.toast(), u"Pokémon removed — freed 9.8 MB"_s);
    // Only the chosen game is removed; the Japanese pack, loaded beside it, stays.
    EXPECT_EQ(w.removed, QStringList {u"pokemon"_s});
}

}  // namespace
}  // namespace tandrel
