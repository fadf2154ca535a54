// The game sheet, the pill, the new-cards banner, a pack offer and the card-data gate on a real
// display: what each shows, how each closes, and screenshots.
#include "app/scan_screen/controls/game_pill.h"
#include "app/scan_screen/page/card_data_ui.h"
#include "app/search/card_data_gate.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace tandrel;

namespace {

// A screenshot that cannot be saved fails the test but does not stop it, so the checks after it
// still run.
void screenshot(QWidget &w, const QString &name)
{
    EXPECT_TRUE(test::saveScreenshot(w, name));
}

// Runs the event loop until the condition holds or the time is up. Most callers wrap it in
// ASSERT_TRUE, because their next lines use what they waited for.
bool until(const std::function<bool()> &condition, int ms = 3000)
{
    return test::waitUntilQt(condition, ms);
}

// Each test gets its own shown window. Sheets, dialogs and banners are opened on it, so the tests
// reach them through findChild or KitModal::topOn instead of keeping pointers from the calls that
// open them.
class GameDataUi : public ::testing::Test {
protected:
    GameDataUi()
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        window.setPalette(theme::tdPalette());
        window.setAutoFillBackground(true);
        window.resize(720, 560);
        window.show();
        // Clicks and screenshots need a window that is really on screen. This is EXPECT because a
        // fatal gtest assertion cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
};

TEST_F(GameDataUi, TheSheetMarksTheCurrentGameShowsSizesAndAnswersTheTappedChip)
{
    // Two levels: the outer optional says whether the sheet has answered, the inner one is the
    // answer. Closing without a choice makes the outer one hold an empty inner one, which differs
    // from still waiting.
    std::optional<std::optional<QString>> chosen;
    const auto ready = [](const QString &game) { return game == u"mtg"_s || game == u"lorcana"_s; };
    // The connect call does not wait for the sheet to close. The test goes on while the sheet is
    // open, and the lambda stores the answer once the task finishes.
    QCoro::connect(game_pill::showGameSheet(&window, u"lorcana"_s, ready), &window,
        [&](std::optional<QString> id) { chosen = id; });
    ASSERT_TRUE(until([&] { return window.findChild<GameChip *>(u"game-chip-mtg"_s) != nullptr; }));
    QList<GameChip *> chips = window.findChildren<GameChip *>();
    ASSERT_EQ(chips.size(), 10);
    QStringList names;
    for (GameChip *chip : chips)
        names << chip->text();
    // The lists are compared in order, so a chip that changes place fails here as well as one that
    // is renamed or lost.
    EXPECT_EQ(names,
        (QStringList {u"Magic"_s, u"Lorcana"_s, u"Yu-Gi-Oh!"_s, u"Pokémon"_s, u"One Piece"_s, u"Gundam"_s,
            u"Flesh & Blood"_s, u"DB Masters"_s, u"Fusion World"_s, u"Riftbound"_s}));
    auto *lorcana = window.findChild<GameChip *>(u"game-chip-lorcana"_s);
    auto *yugioh = window.findChild<GameChip *>(u"game-chip-yugioh"_s);
    auto *magic = window.findChild<GameChip *>(u"game-chip-mtg"_s);
    EXPECT_TRUE(lorcana->current());
    EXPECT_FALSE(magic->current());
    EXPECT_EQ(lorcana->sizeLabel(), std::nullopt);  // ready: no download arrow, no size
    // The ready callback accepts only mtg and lorcana, so yugioh stands for a game still to be
    // downloaded and must show its size.
    EXPECT_EQ(yugioh->sizeLabel(), u"9 MB"_s);
    EXPECT_FALSE(yugioh->ready());
    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    EXPECT_TRUE(
        std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == u"What are you scanning?"_s; }));
    EXPECT_TRUE(test::waitUntilLaidOut(window));
    screenshot(window, u"scanner-game-sheet"_s);

    // Yu-Gi-Oh! is not ready, yet a tap still answers with its id. The sheet reports the choice
    // whether or not the game's data is there.
    QTest::mouseClick(yugioh, Qt::LeftButton);
    ASSERT_TRUE(until([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, u"yugioh"_s);

    // Closed from its barrier: no game.
    chosen.reset();
    QCoro::connect(
        game_pill::showGameSheet(&window, u"mtg"_s, ready), &window, [&](std::optional<QString> id) { chosen = id; });
    ASSERT_TRUE(until([&] { return KitModal::topOn(&window) != nullptr; }));
    // The test ends the modal directly with an empty result rather than clicking beside the sheet.
    // The wait above makes sure there is a modal to finish.
    KitModal::topOn(&window)->finish(std::nullopt);
    ASSERT_TRUE(until([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, std::nullopt);
}

TEST_F(GameDataUi, ThePillShowsTheGameAndIsTheCoachTarget)
{
    auto *pill = new GamePill(&window);
    pill->setLabel(u"Pokémon"_s);
    pill->move(20, 20);
    // The window has no layout, so the pill needs an explicit position and size before it can be
    // seen.
    pill->resize(pill->sizeHint());
    pill->show();
    // The coach looks its targets up by id. After this call "scan.game" must lead to this very
    // pill, not merely to one like it.
    game_pill::gamePillTarget(pill);
    EXPECT_EQ(pill->objectName(), u"scan-game-pill"_s);
    EXPECT_EQ(pill->toolTip(), u"Choose game"_s);
    EXPECT_EQ(coach_target::find(u"scan.game"_s), pill);

    NewCardsBanner *banner = nullptr;
    // The lambda captures the variable by reference, so it may be written before the banner
    // exists. It reads the pointer only when it runs on the click, long after the assignment.
    banner = new NewCardsBanner([&] { banner->hide(); }, &window);
    banner->setLine(u"New Magic set just dropped: Alpha +1 more!"_s);
    banner->setGeometry(20, 70, 520, 48);
    banner->show();
    EXPECT_TRUE(test::waitUntilLaidOut(window));
    screenshot(window, u"scanner-game-pill-and-banner"_s);
    QTest::mouseClick(window.findChild<QAbstractButton *>(u"new-cards-banner-nice"_s), Qt::LeftButton);
    // No wait here: the click is delivered synchronously, so the callback has to run and hide the
    // banner before mouseClick returns.
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(GameDataUi, APackOfferAnswersDownloadOrNotNow)
{
    // The offer is opened once per button, since either answer closes it.
    for (const QString &button : {u"Download"_s, u"Not now"_s}) {
        // A fresh optional for each round keeps the first answer from satisfying the second wait.
        // The callback holds it by reference, so the round must see the answer before it ends.
        std::optional<bool> answer;
        QCoro::connect(
            card_data_ui::askPackNudge(&window, u"Japanese card spotted"_s, u"Download the Japanese card data?"_s),
            &window, [&](bool a) { answer = a; });
        ASSERT_TRUE(until([&] { return KitModal::topOn(&window) != nullptr; }));
        if (button == u"Download"_s) {
            EXPECT_TRUE(test::waitUntilLaidOut(window));
            screenshot(window, u"scanner-pack-offer"_s);
        }
        QAbstractButton *target = nullptr;
        // The search stays inside the topmost modal, so a button with the same text elsewhere in
        // the window cannot be clicked by mistake.
        for (QAbstractButton *b : KitModal::topOn(&window)->findChildren<QAbstractButton *>())
            if (b->text() == button)
                target = b;
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton);
        ASSERT_TRUE(until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, button == u"Download"_s);
    }
}

TEST_F(GameDataUi, TheGateWaitsForBothLinesAndOnlyItsButtonClosesIt)
{
    // The gate reads this variable through the callback, by reference. Changing it later is all
    // the test does to move the dialog on; it sends no signal.
    CardDataStatus status {.packsLoaded = 0, .packsInstalled = 0, .packsDone = false, .indexLoaded = false};
    bool closed = false;
    QCoro::connect(showCardDataGate(&window, [&] { return status; }), &window, [&] { closed = true; });
    QDialog *dialog = nullptr;
    // The condition also stores the dialog it finds. It holds only once the dialog exists and is
    // visible, so the lines below can use the pointer.
    ASSERT_TRUE(
        until([&] { return (dialog = window.findChild<QDialog *>(u"card-data-gate"_s)) && dialog->isVisible(); }));
    auto *button = dialog->findChild<QPushButton *>(u"card-data-gate-continue"_s);
    auto *packs = dialog->findChild<QLabel *>(u"card-data-gate-packs-text"_s);
    ASSERT_TRUE(button && packs);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"card-data-gate-index-text"_s)->text(), u"Magic card list"_s);
    EXPECT_EQ(packs->text(), u"Game packs"_s);
    EXPECT_EQ(button->text(), u"Loading…"_s);
    EXPECT_FALSE(button->isEnabled());
    screenshot(*dialog, u"scanner-card-data-gate-loading"_s);

    // Neither Escape nor a close request lets the user past it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    // A close could be carried out later by the event loop, so one turn passes before the dialog
    // is checked to be still open.
    EXPECT_TRUE(test::waitForNextTurn());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(closed);

    // The smaller of 3 loaded and 2 installed is shown, giving "2 of 2". The count is full and the
    // index is loaded, yet the button stays disabled because packsDone is still false.
    status = {.packsLoaded = 3, .packsInstalled = 2, .packsDone = false, .indexLoaded = true};
    ASSERT_TRUE(until([&] { return packs->text() == u"Game packs: 2 of 2"_s; }));
    EXPECT_FALSE(button->isEnabled());
    status.packsDone = true;
    ASSERT_TRUE(until([&] { return button->isEnabled(); }));
    EXPECT_EQ(button->text(), u"Continue"_s);
    screenshot(*dialog, u"scanner-card-data-gate-ready"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(until([&] { return closed; }));
}

TEST(CardDataGateLines, PacksLineCountsTheSmallerOfLoadedAndInstalled)
{
    EXPECT_EQ(card_data_gate::packsLine({.packsLoaded = 0, .packsInstalled = 0}), u"Game packs"_s);
    EXPECT_EQ(card_data_gate::packsLine({.packsLoaded = 1, .packsInstalled = 4}), u"Game packs: 1 of 4"_s);
    // With 5 loaded and 4 installed the line stops at 4 of 4, so it never claims more packs than
    // are installed. With nothing installed, as in the first case, the count is left out.
    EXPECT_EQ(card_data_gate::packsLine({.packsLoaded = 5, .packsInstalled = 4}), u"Game packs: 4 of 4"_s);
}

}  // namespace

#include "app/scan_screen/controls/scanner_title_bar.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/layout/desktop_layout_widgets.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"

#include <QTemporaryDir>

namespace {

TEST_F(GameDataUi, ThePageShowsThePillInItsTitleBarAndTheBannerUntilNice)
{
    // Declared before the page, so the page is destroyed first and its data folder outlives it.
    QTemporaryDir data;
    Notifier<bool> scanRequest {false};
    ScannerPageParts parts
        = test::scannerPageParts(data.path(), std::make_unique<test::PageTestEngine>(), {.calendar = false});
    parts.configure = [](ScannerPageState &s) {
        s.keepCamera = false;
        // Replaces the real update check with a fixed answer: one new card and no delta rows. The
        // banner text checked at the end comes from that 1.
        s.gameData.checkUpdates = []() -> QCoro::Task<std::pair<int, nlohmann::ordered_json>> {
            co_return std::pair<int, nlohmann::ordered_json>(1, nlohmann::ordered_json::object());
        };
    };
    ScannerPage page(false, scanRequest, &window, std::move(parts));
    page.resize(window.size());
    page.show();
    ASSERT_NE(page.gamePill(), nullptr);
    ASSERT_NE(page.compactLayout(), nullptr);
    // The page starts at the window's 720 by 560, where the compact layout is the one in use.
    EXPECT_TRUE(page.compactLayout()->titleBar()->isAncestorOf(page.gamePill()));
    EXPECT_EQ(page.gamePill()->text(), u"Magic"_s);

    // The one pill rides in the title bar of the layout that shows, there and back.
    page.resize(1200, 700);
    // The pointer is tested first, because polling may begin before there is a desktop layout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.desktopLayout() && page.desktopLayout()->isVisible(); }, 10000));
    ASSERT_TRUE(page.desktopLayout()->isVisible());
    EXPECT_TRUE(page.desktopLayout()->titleBar()->isAncestorOf(page.gamePill()));
    EXPECT_TRUE(page.gamePill()->isVisible());
    page.resize(window.size());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.compactLayout() && page.compactLayout()->isVisible(); }, 10000));
    ASSERT_TRUE(page.compactLayout()->isVisible());
    EXPECT_TRUE(page.compactLayout()->titleBar()->isAncestorOf(page.gamePill()));
    EXPECT_TRUE(page.gamePill()->isVisible());

    // One new card: the banner shows until "nice".
    QCoro::connect(page.state()->cardData.init(), &window, [] {});
    // The banner appears only after the card data's asynchronous start has run the update check,
    // hence the wait.
    ASSERT_TRUE(until([&] { return page.banner()->isVisible(); }));
    EXPECT_EQ(page.banner()->line(), u"1 new Magic card added"_s);
    screenshot(window, u"scanner-page-banner"_s);
    QTest::mouseClick(page.banner()->findChild<QAbstractButton *>(u"new-cards-banner-nice"_s), Qt::LeftButton);
    EXPECT_FALSE(page.banner()->isVisible());
    // Hiding the widget is not enough: the state must drop its banner too, or a later redraw could
    // bring it back.
    EXPECT_FALSE(page.state()->cardData.banner);
}

}  // namespace
