// The scanner page's game switch without its screen: the current game chosen again, the download's
// question, progress, failure and overtaking switch, the learning note, and the remembered game.
#include "app/scan_screen/page/game_switch.h"

#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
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
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Records the game calls the page makes.
class GameEngine final : public test::NullScanEngine {
public:
    // Keeps the calls in the order they came, with the game id where there is one. The fixture's
    // border hook writes into the same list, so a test that compares the whole list also checks
    // how engine and border resets interleave and that nothing extra was called.
    QStringList calls;
    void forgetRecentPackKey() override { calls << u"forget"_s; }
    void resetForGame(const QString &game) override { calls << u"reset "_s + game; }
    void enterGame(const QString &game) override { calls << u"enter "_s + game; }
    void restoreGame(const QString &game) override { calls << u"restore "_s + game; }
    void clearBallots(bool) override { calls << u"ballots"_s; }
};

// Builds a page on the recording engine and fills its game hooks with lambdas that note their
// arguments in lists. A test sets confirm, held, answers, reports and installOk before the switch,
// runs it, and then reads the outcome from the page state, those lists and the remembered-game
// file in the temporary folder.
class GameSwitchTest : public test::ScannerPageFixture {
protected:
    GameSwitchTest()
        : test::ScannerPageFixture({.captureLog = false, .cardDataFolder = false})
        , packs(GamePacks::Options {.gamesDir = dir.path() + u"/games"_s, .clock = &clock})
    {
        buildPage(engine);
        const QString data = dir.path();
        state->cameraEnv.dataDir = data;
        state->cameraEnv.log = [this](const QString &line) { log << line; };
        state->cameraEnv.listCameras
            = []() -> QCoro::Task<std::vector<CameraDevice>> { co_return std::vector<CameraDevice> {}; };
        GameDataHooks &hooks = state->gameData;
        hooks.gamePacks = &packs;
        // Takes the next prepared answer, or a new one when none is queued. A pending answer is
        // resolved at once with confirm, so the switch goes on without the test's help; with held
        // set it stays pending until the test resolves its own copy, which is how a switch is kept
        // waiting at the question.
        hooks.confirmDownload = [this](QString game) -> QCoro::Task<bool> {
            asked << game;
            Completion<bool> answer = answers.isEmpty() ? Completion<bool>() : answers.takeFirst();
            if (answer.pending() && !held) {
                answer.resolve(confirm);
            }
            const bool yes = co_await answer;
            co_return yes;
        };
        hooks.installPack = [this](QString game, std::function<void(double)> progress) -> QCoro::Task<bool> {
            installs << game;
            // Reports come before the pack is added, and the pack is added only on success, so
            // after a failed install the game still counts as not ready.
            for (double f : reports) {
                progress(f);
            }
            if (installOk) {
                packs.packs.insert(game, PackedCards());
            }
            co_return installOk;
        };
        hooks.toast = [this](const QString &text) { toasts << text; };
        hooks.coachLine = [this](const QString &text, bool popup) {
            coach << text;
            EXPECT_FALSE(popup);
        };
        hooks.resetBorder = [this] { engine.calls << u"border"_s; };
        // Checks pickState.open from inside the note, since the switch sets it back to false
        // afterwards and a check after the run would miss it.
        hooks.learningNote = [this](QString key, QString label, bool) -> QCoro::Task<void> {
            notes << key + u" "_s + label;
            EXPECT_TRUE(state->pickState.open);
            co_return;
        };
        // No camera: the page is built hidden and keeps none for the stage.
        initPage(false);
        engine.calls.clear();
        log.clear();
    }

    // Turns the event loop until the task ends, since it may finish on a later event rather than
    // inside the call. After two seconds it fails instead of hanging. The assertion leaves this
    // helper alone; the calling test carries on.
    void run(QCoro::Task<void> task)
    {
        bool done = false;
        QCoro::connect(std::move(task), qApp, [&] { done = true; });
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_TRUE(done);
    }
    QString activeFile() const { return dir.path() + u"/carddata/active_game.txt"_s; }
    QString readActive() const
    {
        QFile f(activeFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : u"<none>"_s;
    }
    void writeActive(const QByteArray &bytes)
    {
        QDir().mkpath(dir.path() + u"/carddata"_s);
        QFile f(activeFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QString statusOf(const QString &game)
    {
        const GameProfile &p = game_profiles::gameProfile(game);
        return p.name.toString() + u": "_s + p.aimHint.toString();
    }

    GamePacks packs;
    GameEngine engine;
    QStringList asked, installs, toasts, coach, notes;
    QList<Completion<bool>> answers;
    QList<double> reports;
    bool confirm = true;
    bool held = false;
    bool installOk = true;
};

// Magic is ready without a pack, so the switch returns before it takes a number: the count stays
// 0, nothing is reset and no file is written.
TEST_F(GameSwitchTest, TheCurrentReadyGameOnlyForgetsTheLastPackKey)
{
    run(state->gameSwitch.switchTo(u"mtg"_s));
    EXPECT_EQ(engine.calls, QStringList {u"forget"_s});
    EXPECT_EQ(state->gameSwitch.switchSeq(), 0);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(QFile::exists(activeFile()));

    packs.packs.insert(u"yugioh"_s, PackedCards());
    run(state->gameSwitch.switchTo(u"yugioh"_s));
    engine.calls.clear();
    log.clear();
    run(state->gameSwitch.switchTo(u"yugioh"_s));
    EXPECT_EQ(engine.calls, QStringList {u"forget"_s});
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(GameSwitchTest, ADownloadShowsItsProgressStepsThenLandsWithTheFileAndTheNote)
{
    int epochs = 0;
    state->gameSwitched = [&] { ++epochs; };
    // Four reports make three lines: 0.05 gives 0%, 0.07 falls in the same step and is dropped,
    // 0.12 moves on to 10%, and -1.0 gives the line without a number.
    reports = {0.05, 0.07, 0.12, -1.0};
    run(state->gameSwitch.switchTo(u"lorcana"_s));

    EXPECT_EQ(asked, QStringList {u"lorcana"_s});
    EXPECT_EQ(toasts, QStringList {u"Downloading Lorcana cards now"_s});
    EXPECT_EQ(coach,
        (QStringList {u"Downloading Lorcana cards — 0%"_s, u"Downloading Lorcana cards — 10%"_s,
            u"Downloading Lorcana cards…"_s}));
    EXPECT_EQ(state->game, u"lorcana"_s);
    EXPECT_EQ(epochs, 1);
    EXPECT_EQ(state->status, statusOf(u"lorcana"_s));
    EXPECT_EQ(readActive(), u"lorcana"_s);  // no line end
    EXPECT_EQ(log, QStringList {u"game switched: lorcana"_s});
    EXPECT_EQ(notes, QStringList {u"lorcana Lorcana"_s});
    EXPECT_FALSE(state->pickState.open);
    // The resets come before the question, enter comes once the pack is in, and the ballots are
    // cleared last, after the note has closed.
    EXPECT_EQ(
        engine.calls, (QStringList {u"forget"_s, u"reset lorcana"_s, u"border"_s, u"enter lorcana"_s, u"ballots"_s}));

    // An installed game switches without a question or a note; Magic never has one.
    packs.packs.insert(u"yugioh"_s, PackedCards());
    for (const QString &game : {u"yugioh"_s, u"mtg"_s}) {
        notes.clear();
        asked.clear();
        run(state->gameSwitch.switchTo(game));
        EXPECT_EQ(state->game, game);
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_TRUE(notes.isEmpty());
        EXPECT_EQ(readActive(), game);
    }
}

TEST_F(GameSwitchTest, ASwitchThatStopsPutsTheEngineBackOnTheGameThatStays)
{
    // The declined row has to come first: it expects the opening status line, and the failed row
    // leaves its own message in the status, which no later step takes back.
    const struct {
        const char *name;
        bool confirm;
        bool installOk;
        QStringList toasts;
        QString status;
    } cases[] = {
        {"declined", false, true, {}, u"Point the camera at a card, then click Scan"_s},
        {"failed", true, false,
            {u"Downloading Lorcana cards now"_s, u"Couldn't download Lorcana — check the connection"_s},
            u"Couldn't download Lorcana — check the connection"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        confirm = c.confirm;
        installOk = c.installOk;
        toasts.clear();
        engine.calls.clear();
        run(state->gameSwitch.switchTo(u"lorcana"_s));
        EXPECT_EQ(state->game, u"mtg"_s);
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(state->status, c.status);
        EXPECT_EQ(
            engine.calls, (QStringList {u"forget"_s, u"reset lorcana"_s, u"border"_s, u"reset mtg"_s, u"border"_s}));
        EXPECT_FALSE(QFile::exists(activeFile()));
        EXPECT_TRUE(log.isEmpty());
        EXPECT_TRUE(notes.isEmpty());
    }
    EXPECT_EQ(installs, QStringList {u"lorcana"_s});
}

TEST_F(GameSwitchTest, OfTwoSwitchesOnlyTheLatestLands)
{
    Completion<bool> first;
    // The list gets a copy that shares its result with first, so resolving first later answers the
    // question already being waited on.
    answers = {first};
    held = true;
    bool firstDone = false;
    // Started without run, which would wait for an end that cannot come yet. The task goes as far
    // as its question within this call, as the next line checks.
    QCoro::connect(state->gameSwitch.switchTo(u"lorcana"_s), qApp, [&] { firstDone = true; });
    ASSERT_EQ(asked, QStringList {u"lorcana"_s});
    // With the pack already there the second switch asks nothing; while held is set, a question
    // would leave it waiting until run gives up.
    packs.packs.insert(u"yugioh"_s, PackedCards());
    run(state->gameSwitch.switchTo(u"yugioh"_s));
    EXPECT_EQ(state->game, u"yugioh"_s);

    engine.calls.clear();
    // The yes comes too late: the first switch holds number 1 while the count is at 2, so it ends
    // without an install, a status change or a reset.
    first.resolve(true);
    QElapsedTimer t;
    t.start();
    while (!firstDone && t.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(firstDone);
    EXPECT_TRUE(installs.isEmpty());
    EXPECT_EQ(state->game, u"yugioh"_s);
    EXPECT_EQ(readActive(), u"yugioh"_s);
    EXPECT_EQ(log, QStringList {u"game switched: yugioh"_s});
    // The stopped switch leaves the engine to the one that landed.
    EXPECT_TRUE(engine.calls.isEmpty());
}

TEST_F(GameSwitchTest, TheCurrentGameWithoutItsPackAsksAgain)
{
    packs.packs.insert(u"lorcana"_s, PackedCards());
    run(state->gameSwitch.switchTo(u"lorcana"_s));
    // Taking the pack away makes the current game not ready, so the early return for the same game
    // does not apply and the download is offered again.
    packs.packs.remove(u"lorcana"_s);
    asked.clear();
    run(state->gameSwitch.switchTo(u"lorcana"_s));
    EXPECT_EQ(asked, QStringList {u"lorcana"_s});
}

TEST_F(GameSwitchTest, TheRememberedGameComesBackOnlyWhenItsPackIsLoaded)
{
    packs.packs.insert(u"lorcana"_s, PackedCards());
    packs.packs.insert(u"pokemonjp"_s, PackedCards());
    const struct {
        QByteArray text;
        QString game;
    } cases[] = {
        {"none", u"mtg"_s},
        {"mtg", u"mtg"_s},
        {"  \n", u"mtg"_s},
        {"yugioh", u"mtg"_s},  // not loaded
        {"pokemonjp", u"mtg"_s},  // a companion pack, not a game
        {"lorcana\n", u"lorcana"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Put back by hand, so that a row expecting Magic cannot pass or fail on what an earlier
        // row left.
        state->game = u"mtg"_s;
        engine.calls.clear();
        log.clear();
        writeActive(c.text);
        run(state->gameSwitch.restoreActive());
        EXPECT_EQ(state->game, c.game);
        if (c.game == u"mtg"_s) {
            EXPECT_TRUE(engine.calls.isEmpty());
            EXPECT_TRUE(log.isEmpty());
        } else {
            EXPECT_EQ(engine.calls, QStringList {u"restore lorcana"_s});
            EXPECT_EQ(log, QStringList {u"game restored: lorcana"_s});
            EXPECT_EQ(state->status, statusOf(u"lorcana"_s));
        }
        EXPECT_EQ(readActive(), QString::fromUtf8(c.text));  // the restore writes nothing
    }

    // An unreadable file (here a folder) leaves Magic, silently.
    state->game = u"mtg"_s;
    log.clear();
    // The file has to go first, as mkpath cannot make a folder where a file stands. The path then
    // exists but does not open for reading.
    QFile::remove(activeFile());
    QDir().mkpath(activeFile());
    run(state->gameSwitch.restoreActive());
    EXPECT_EQ(state->game, u"mtg"_s);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(GameSwitchTest, TheSheetSwitchesToTheChosenGameAndNothingWhenClosed)
{
    std::optional<QString> choice;
    state->gameData.openGameSheet = [&]() -> QCoro::Task<std::optional<QString>> { co_return choice; };
    packs.packs.insert(u"fab"_s, PackedCards());
    run(state->_openGameSheet());
    EXPECT_EQ(state->game, u"mtg"_s);
    EXPECT_TRUE(engine.calls.isEmpty());
    choice = u"fab"_s;
    run(state->_openGameSheet());
    EXPECT_EQ(state->game, u"fab"_s);
    EXPECT_EQ(state->gameSwitch.pillLabel(), u"Flesh & Blood"_s);
}

// Sizes are looked up apart from the list of games: the companion pack pokemonjp has one although
// it is refused as a remembered game, and an unknown id has none.
TEST(GameChipSize, MagicShowsNoneAndOthersTheirAdvertisedSize)
{
    EXPECT_EQ(gameChipSize(u"mtg"_s), std::nullopt);
    EXPECT_EQ(gameChipSize(u"lorcana"_s), u"0.9 MB"_s);
    EXPECT_EQ(gameChipSize(u"pokemonjp"_s), u"6.5 MB"_s);
    EXPECT_EQ(gameChipSize(u"elsewhere"_s), std::nullopt);
}

}  // namespace
}  // namespace tandrel
