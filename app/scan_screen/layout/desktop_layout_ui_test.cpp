// The desktop scanner's columns on screen over a page state: the wide and narrow layouts and their
// column sizes, a grip drag that saves only at its end, the fold and the narrow tabs, and the
// last-card panel's texts and picture; screenshots of the wide and narrow layouts.
#include "app/scan_screen/layout/desktop_layout_widgets.h"

#include "app/platform/core/clock.h"
#include "app/scan_screen/controls/game_pill.h"
#include "app/scan_screen/controls/last_card_widgets.h"
#include "app/scan_screen/controls/scanner_title_bar.h"
#include "app/scan_screen/layout/compact_layout_widgets.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/session/session_rows_widgets.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/window/tandrel_shell.h"
#include "tests/support/layout_wait.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

ScanEntry priced(const QString &name, const QString &cn, std::optional<double> price, int qty = 1)
{
    ScanEntry e(CardResult(name, u"lea"_s, u"Alpha"_s, cn, name.toLower(), {}, u"mtg:"_s + cn, std::nullopt,
                    std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"ja"_s),
        ScanEntry::Named {.finishRows = {}, .game = u"mtg"_s, .qty = qty});
    e.prices.insert(u"usd"_s, price);
    e.priceFetched = true;
    return e;
}

QString labelText(QWidget *in, const QString &name)
{
    auto *label = in ? in->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : u"<none>"_s;
}

class DesktopLayoutUiTest : public test::ScannerPageFixture {
protected:
    DesktopLayoutUiTest()
        : test::ScannerPageFixture(
            {.journalOnClock = false, .captureLog = false, .cardDataFolder = false, .cameraOff = false})
    {
        buildPage(engine);
        state->cameraEnv.dataDir = dir.path();
        state->sessionRows
            = {priced(u"Black Lotus"_s, u"232"_s, 12.5, 2), priced(u"Mox Pearl"_s, u"263"_s, std::nullopt)};
        auto *viewport = new QLabel(u"viewfinder"_s);
        viewport->setObjectName(u"test-viewport"_s);
        viewport->setAlignment(Qt::AlignCenter);
        viewport->setStyleSheet(u"background:#000;color:#888;"_s);
        layout = std::make_unique<DesktopScannerLayout>(*state, viewport);
        pill = new GamePill;
        pill->setLabel(u"Magic"_s);
        layout->setGamePill(pill);
        state->onRebuild = [this] { layout->rebuild(); };
    }
    void TearDown() override
    {
        state->onRebuild = {};
        layout.reset();
        test::ScannerPageFixture::TearDown();
    }
    // A rebuild, with the widgets it replaced gone.
    void again()
    {
        layout->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void show(int w, int h)
    {
        layout->resize(w, h);
        layout->show();
        EXPECT_TRUE(test::waitUntilLaidOut(*layout));
    }

    test::NullScanEngine engine;
    std::unique_ptr<DesktopScannerLayout> layout;
    GamePill *pill = nullptr;
};

// The bar's pieces from left to right, by their names.
QStringList barOrder(ScannerTitleBar *bar)
{
    QList<QWidget *> pieces;
    for (QWidget *w : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !w->objectName().isEmpty())
            pieces << w;
    std::sort(pieces.begin(), pieces.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    QStringList names;
    for (QWidget *w : pieces)
        names << w->objectName();
    return names;
}

TEST_F(DesktopLayoutUiTest, WideLayoutColumnsAndLastCard)
{
    show(1400, 800);
    ASSERT_NE(layout->listColumn(), nullptr);
    EXPECT_EQ(layout->leftColumn()->width(), 300);
    EXPECT_EQ(layout->listColumn()->width(), 400);
    EXPECT_EQ(layout->cameraColumn()->width(), 684);
    // Under the 52 px title bar: 0.3 of 748 for the panel, 8 for the row grip.
    EXPECT_EQ(layout->viewport()->height(), 516);
    EXPECT_EQ(layout->viewport()->parentWidget(), layout->cameraColumn());
    EXPECT_EQ(layout->grips().size(), 3);

    QWidget *left = layout->leftColumn();
    EXPECT_EQ(labelText(left, u"scan-value-kicker"_s), u"SESSION VALUE"_s);
    EXPECT_EQ(labelText(left, u"scan-value-headline"_s), u"$25.00+"_s);
    // Quantities count in the value column.
    EXPECT_EQ(labelText(left, u"scan-value-count"_s), u"3 cards"_s);
    EXPECT_EQ(coach_target::find(u"scan.value"_s), left->findChild<QWidget *>(u"scan-value-column"_s));

    LastCardPanel *panel = layout->lastCard();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(labelText(panel, u"last-card-name"_s), u"Black Lotus"_s);
    EXPECT_EQ(labelText(panel, u"last-card-set"_s), u"Alpha · LEA · #232"_s);
    EXPECT_EQ(labelText(panel, u"last-card-price"_s), u"$12.50"_s);
    QStringList chips;
    for (QLabel *chip : panel->findChildren<QLabel *>(u"last-card-chip"_s))
        chips << chip->text();
    EXPECT_EQ(chips, (QStringList {u"Non-foil"_s, u"JA"_s, u"×2"_s}));
    // The body under the 34 px bar: 224 − 35 high, a picture of its height less 16.
    EXPECT_EQ(panel->picture()->height(), 224 - 35 - 16);
    // 684 − 135 − 24 leaves 525 for the texts: side by side.
    EXPECT_TRUE(panel->sideBySide());
    screenshot(*layout, u"scanner-desktop-wide"_s);

    // A page rebuild with nothing new shown keeps the widgets (the rows keep their state); a new row
    // makes them again.
    QWidget *list = layout->listColumn();
    layout->rebuild();
    EXPECT_EQ(layout->listColumn(), list);
    state->sessionRows.prepend(priced(u"Time Walk"_s, u"84"_s, 3.0));
    layout->rebuild();
    EXPECT_NE(layout->listColumn(), list);
    EXPECT_EQ(labelText(layout->lastCard(), u"last-card-name"_s), u"Time Walk"_s);
}

TEST_F(DesktopLayoutUiTest, GripDragSavesAtTheEndAndDoubleClickResets)
{
    show(1400, 800);
    ColumnGrip *grip = layout->grips().first();
    EXPECT_FALSE(grip->rows());
    const QPoint mid(4, 400);
    QTest::mousePress(grip, Qt::LeftButton, {}, mid);
    EXPECT_TRUE(grip->dragging());
    QTest::mouseMove(grip, mid + QPoint(70, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return layout->leftColumn()->width() == 370; }, 10000));
    EXPECT_EQ(layout->leftColumn()->width(), 370);
    EXPECT_FALSE(QFile::exists(desktop_wide::scanColumnsFile(dir.path())));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, mid + QPoint(70, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop_wide::readScanColumns(dir.path()).left().has_value(); }, 10000));
    EXPECT_NEAR(desktop_wide::readScanColumns(dir.path()).left().value_or(0), 370.0 / 1400, 1e-9);

    grip = layout->grips().first();
    QTest::mouseDClick(grip, Qt::LeftButton, {}, QPoint(4, 400));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return layout->leftColumn()->width() == 300 && desktop_wide::readScanColumns(dir.path()) == ScanColumns();
        },
        10000));
    EXPECT_EQ(layout->leftColumn()->width(), 300);
    EXPECT_EQ(desktop_wide::readScanColumns(dir.path()), ScanColumns());
}

TEST_F(DesktopLayoutUiTest, NarrowLayoutTabsAndFold)
{
    show(1000, 700);
    EXPECT_EQ(layout->listColumn(), nullptr);
    EXPECT_EQ(layout->grips().size(), 2);
    ASSERT_NE(layout->narrowTabs(), nullptr);
    // Rows, not quantities, count on the cards tab.
    EXPECT_EQ(labelText(layout->narrowTabs(), u"scan-tab-cards"_s), u"CARDS (2)"_s);
    ASSERT_NE(layout->lastCard(), nullptr);
    EXPECT_EQ(layout->lastCard()->bar(), nullptr);
    screenshot(*layout, u"scanner-desktop-narrow"_s);

    // The fold button: a 34 px strip, the viewport takes the rest, saved.
    auto *fold = layout->narrowTabs()->findChild<QAbstractButton *>(u"scan-tab-fold"_s);
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(fold->toolTip(), u"Fold the panel"_s);
    fold->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return desktop_wide::readScanColumns(dir.path()).detailHidden()
                && layout->viewport()->height() == 700 - 52 - 34 && layout->grips().size() == 1;
        },
        10000));
    EXPECT_TRUE(desktop_wide::readScanColumns(dir.path()).detailHidden());
    EXPECT_EQ(layout->viewport()->height(), 700 - 52 - 34);
    EXPECT_EQ(layout->grips().size(), 1);
    EXPECT_EQ(layout->narrowTabs()->findChild<QAbstractButton *>(u"scan-tab-fold"_s)->toolTip(), u"Show the panel"_s);

    // A tap on the cards tab unfolds and shows the list.
    auto *cards = layout->narrowTabs()->findChild<QLabel *>(u"scan-tab-cards"_s);
    QTest::mouseClick(cards, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !desktop_wide::readScanColumns(dir.path()).detailHidden() && layout->lastCard() == nullptr; },
        10000));
    EXPECT_EQ(state->desk.narrowTab, 1);
    EXPECT_FALSE(desktop_wide::readScanColumns(dir.path()).detailHidden());
    EXPECT_EQ(layout->lastCard(), nullptr);
    EXPECT_NE(layout->cameraColumn()->findChild<SessionList *>(u"scan-session-list"_s), nullptr);

    // Growing past 1100 brings the list column back.
    layout->resize(1100, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return layout->listColumn() != nullptr; }, 10000));
    EXPECT_NE(layout->listColumn(), nullptr);
}

TEST_F(DesktopLayoutUiTest, ControlsAndSettingsDoor)
{
    show(1400, 800);
    const auto button = [&](const QString &name) { return layout->leftColumn()->findChild<QAbstractButton *>(name); };
    // Both stream switches off: the singles button alone before the flag and export buttons.
    state->breakButton = false;
    again();
    EXPECT_EQ(button(u"scan-break"_s), nullptr);
    EXPECT_EQ(button(u"scan-rip"_s), nullptr);
    ASSERT_NE(button(u"scan-singles"_s), nullptr);
    EXPECT_EQ(button(u"scan-singles"_s)->toolTip(), u"Sell singles: ask each card's sold price"_s);
    button(u"scan-singles"_s)->click();
    EXPECT_TRUE(state->singlesMode);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A state the page did not start has no stream rip to drive: no rip control rather than an inert one.
    state->ripButton = true;
    again();
    EXPECT_EQ(button(u"rip-start-button"_s), nullptr);

    int ended = 0;
    int flagged = 0;
    state->deskHooks.endSession = [&] { ++ended; };
    state->deskHooks.confirmFlag = [&] { ++flagged; };
    state->keyLabel = [](const QString &action) -> std::optional<QString> {
        if (action == u"export"_s)
            return u"Ctrl+E"_s;
        return std::nullopt;
    };
    again();
    EXPECT_EQ(button(u"scan-export"_s)->toolTip(), u"Export or save the session (Ctrl+E)"_s);
    QTest::mouseClick(button(u"scan-export"_s), Qt::LeftButton);
    QTest::mouseClick(button(u"scan-flag"_s), Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(flagged, 1);

    // An empty session: the export button does nothing; the flag button still answers.
    state->sessionRows.clear();
    again();
    QTest::mouseClick(button(u"scan-export"_s), Qt::LeftButton);
    QTest::mouseClick(button(u"scan-flag"_s), Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(flagged, 2);

    // An unbound settings key; the door opens nothing until a settings screen is installed.
    auto *gear = layout->titleBar()->settingsIcon();
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->toolTip(), u"Settings"_s);
    EXPECT_FALSE(state->_openSettings());
    int opened = 0;
    state->deskHooks.openSettings = [&] { return ++opened > 0; };
    QTest::mouseClick(gear, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(DesktopLayoutUiTest, TitleBarSpansTheColumnsInBothLayouts)
{
    for (const int width : {1400, 1000}) {
        SCOPED_TRACE(width);
        show(width, 800);
        ScannerTitleBar *bar = layout->titleBar();
        EXPECT_EQ(bar->geometry(), QRect(0, 0, width, 52));
        EXPECT_EQ(layout->leftColumn()->y(), 52);
        EXPECT_EQ(layout->cameraColumn()->y(), 52);
        EXPECT_EQ(layout->cameraColumn()->height(), 800 - 52);
        EXPECT_TRUE(bar->isAncestorOf(pill));
        EXPECT_EQ(barOrder(bar),
            (QStringList {u"scan-title"_s, pill->objectName(), u"scan-sound"_s, u"scan-clear-list"_s,
                u"scan-settings"_s, u"scan-account"_s}));
        // Only one settings door: the left column has none of its own.
        EXPECT_EQ(layout->leftColumn()->findChild<TdBarIcon *>(u"scan-settings"_s), nullptr);
    }
    ScannerTitleBar *bar = layout->titleBar();

    // The sound icon names the current state and toggles muting.
    EXPECT_EQ(bar->soundIcon()->toolTip(), u"Scan sounds on"_s);
    QTest::mouseClick(bar->soundIcon(), Qt::LeftButton);
    EXPECT_TRUE(state->muted);
    again();
    EXPECT_EQ(bar->soundIcon()->toolTip(), u"Scan sounds off"_s);
    EXPECT_EQ(bar->soundIcon()->icon(), u"volume_off"_s);
    EXPECT_EQ(barOrder(bar).indexOf(u"scan-sound"_s), 2);
    state->keyLabel = [](const QString &action) -> std::optional<QString> {
        if (action == u"sound"_s)
            return u"M"_s;
        return std::nullopt;
    };
    again();
    EXPECT_EQ(bar->soundIcon()->toolTip(), u"Scan sounds off (M)"_s);
    QTest::mouseClick(bar->soundIcon(), Qt::LeftButton);
    EXPECT_FALSE(state->muted);
    again();
    EXPECT_EQ(bar->soundIcon()->toolTip(), u"Scan sounds on (M)"_s);

    // The clear-list icon is live with rows and inert on an empty list.
    EXPECT_FALSE(bar->clearListIcon()->inert());
    EXPECT_EQ(bar->clearListIcon()->toolTip(), u"Clear the list"_s);
    state->sessionRows.clear();
    again();
    EXPECT_TRUE(bar->clearListIcon()->inert());

    // The account button asks the shell for its account sheet unless the page has its own hook.
    TandrelShellState::accountRequest().set(false);
    QTest::mouseClick(bar->accountButton(), Qt::LeftButton);
    EXPECT_TRUE(TandrelShellState::accountRequest().value());
    TandrelShellState::accountRequest().set(false);
    int asked = 0;
    state->deskHooks.accountRequest = [&] { ++asked; };
    QTest::mouseClick(bar->accountButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(TandrelShellState::accountRequest().value());
}

TEST(LastCardPanelUiTest, EmptyFoldedAndSideBySide)
{
    LastCardPanel empty({std::nullopt, nullptr, false, true, {}, {}});
    empty.resize(600, 300);
    empty.show();
    EXPECT_TRUE(test::waitUntilLaidOut(empty));
    EXPECT_EQ(labelText(&empty, u"last-card-hint"_s), u"Scan a card: its details show here."_s);

    LastCardPanel folded({std::nullopt, nullptr, true, true, {}, {}});
    EXPECT_EQ(folded.body(), nullptr);
    EXPECT_EQ(folded.findChild<QLabel *>(u"last-card-folded-line"_s), nullptr);
    EXPECT_EQ(folded.bar()->toolTip(), u"Show the last card"_s);

    int toggles = 0;
    QList<qint64> opened;
    ScanEntry entry = priced(u"Black Lotus"_s, u"232"_s, 0.0);
    LastCardPanel foldedCard({entry, nullptr, true, true, [&] { ++toggles; }, {}});
    EXPECT_EQ(labelText(&foldedCard, u"last-card-folded-line"_s), u"Black Lotus  ·  No price"_s);
    foldedCard.resize(600, 34);
    foldedCard.show();
    EXPECT_TRUE(test::waitUntilLaidOut(foldedCard));
    QTest::mouseClick(foldedCard.bar(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);

    // A 216 px body (250 less the bar) gives a 200 px high picture, about 143 wide.
    LastCardPanel wide({entry, nullptr, false, true, {}, [&](const ScanEntry &e) { opened << e.seq; }});
    wide.resize(int(143.2 + 24 + 520) + 1, 251);
    wide.show();
    EXPECT_TRUE(test::waitUntilLaidOut(wide));
    EXPECT_EQ(wide.picture()->height(), 200);
    EXPECT_TRUE(wide.sideBySide());
    wide.resize(600, 251);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wide.sideBySide(); }, 10000));
    EXPECT_FALSE(wide.sideBySide());
    wide.findChild<QAbstractButton *>(u"last-card-open"_s)->click();
    QTest::mouseClick(wide.picture(), Qt::LeftButton);
    EXPECT_EQ(opened, (QList<qint64> {entry.seq, entry.seq}));
}

}  // namespace
}  // namespace tandrel
