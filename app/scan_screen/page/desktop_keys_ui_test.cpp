// The scanner driven by keys, hot keys, the row menu and the wheel on a real page: keys arrive
// through the application's key handler, hot keys as runner calls on "tandrel/hotkeys".
#include "app/scan_screen/page/desktop_keys.h"

#include "app/scan_screen/controls/game_pill.h"
#include "app/share/share_links.h"

#include "app/platform/net/method_channel.h"
#include "app/scan_core/worker/engine_proxy.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/session/session_rows_widgets.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/toasts.h"
#include "tests/support/layout_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Runs a real scanner page in a shown window and checks what keys, hot keys, the row menu and the
// wheel do to its state. Key events are sent through the application to the focused control, while
// hot keys travel over an in-memory messenger link whose runner end the test holds. Results are
// read from the page state, from the captured log and from the toasts collected in a list. The key
// bindings and the trade-scan flag are shared beyond one test, so the fixture sets the bindings to
// their defaults and a test that changes either puts it back.
class DesktopKeysUiTest : public ::testing::Test {
protected:
    DesktopKeysUiTest()
    {
        test::captureLog(log);
        QDir().mkpath(data.path() + u"/frames"_s);
        QImage picture(300, 420, QImage::Format_RGB32);
        picture.fill(QColor(30, 70, 120));
        EXPECT_TRUE(picture.save(data.path() + u"/frames/card0.png"_s));
        desktop_shortcuts::keyBindings().set(desktop_shortcuts::defaultBindings());
        // The app's hot-key channel has to speak over the test's link before the page is made, so
        // that what the page sends or listens for ends up at the runner's side.
        desktop_shortcuts::setHotkeysMessenger(&link.appEnd());

        ScannerPageParts p = test::scannerPageParts(data.path(), LocalScanEngine::forScreen(), {.frames = true});
        // Both toast slots write to one list. A toast with an action becomes "text / label", so an
        // undo toast can be compared as a single string.
        p.configure = [this](ScannerPageState &s) {
            s.toast = [this](const QString &text) { toasts << text; };
            s.rowHooks.toastWith = [this](const ToastSpec &spec) {
                toasts << spec.text + u" / "_s + spec.actionLabel.value_or(QString());
            };
        };
        window.resize(900, 640);
        auto *column = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        column->addWidget(field);
        page = new ScannerPage(true, scanRequest, &window, std::move(p));
        column->addWidget(page, 1);
        window.show();
        window.activateWindow();
        // Focus decides where a key goes, and a window that is not active has no focused control,
        // so the keys have to wait for this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        page->setFocus();
    }
    ~DesktopKeysUiTest() override
    {
        // The page goes first, while the messenger, the log and the scan request it was given
        // still exist. The window would otherwise delete it only after this body had finished.
        delete page;
        desktop_shortcuts::setHotkeysMessenger(nullptr);
        test::stopCapturingLog();
    }

    ScannerPageState &state() { return *page->state(); }
    // Puts a card at the front of the list, which is where the newest row is expected. The
    // identifier is the part after the last colon, so "mtg:a" becomes "Card a". Numbers count up
    // from 101, and the list of finishes must not be empty, as the first one becomes the row's
    // finish.
    void addRow(const QString &key, int qty, QStringList finishes = {u"nonfoil"_s})
    {
        const QString id = key.section(u':', -1);
        ScanEntry e(
            CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, key, std::nullopt, std::nullopt, finishes));
        e.qty = qty;
        e.finish = finishes.first();
        e.seq = ++seq;
        state().sessionRows.prepend(e);
        state().onRebuild();
    }
    QStringList shortcutLines() const
    {
        QStringList out;
        for (const QString &line : log) {
            if (line.startsWith(u"shortcut: "_s))
                out << line;
        }
        return out;
    }
    // A key as the keyboard gives it: to the focused control, through the application.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = {}, bool repeat = false)
    {
        // Without a focused control the window itself receives the key, so the event still passes
        // through the application's handler.
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent down(QEvent::KeyPress, key, mods, QString(), repeat);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, QString(), repeat);
        QApplication::sendEvent(to, &up);
    }
    // Sends one call from the runner's side and waits up to three seconds for the reply. A missing
    // reply fails the test and yields a default one, so the caller can go on.
    method_codec::Reply hotkey(const QVariant &argument, const QString &method = u"hotkey"_s)
    {
        std::optional<method_codec::Reply> got;
        runner.invokeMethod(method, argument, [&](const method_codec::Reply &r) { got = r; });
        EXPECT_TRUE(test::waitUntil([&] { return got.has_value(); }, 3000));
        return got.value_or(method_codec::Reply {});
    }

    QTemporaryDir data;
    QStringList log;
    QStringList toasts;
    Notifier<bool> scanRequest {false};
    MessengerLink link;
    MethodChannel runner {link.runnerEnd(), u"tandrel/hotkeys"_s};
    QWidget window;
    QLineEdit *field = nullptr;
    ScannerPage *page = nullptr;
    qint64 seq = 100;
};

TEST_F(DesktopKeysUiTest, KeysRunTheirActionsOnlyOnTheVisibleScannerWithoutTypingOrDialogs)
{
    press(Qt::Key_Space);
    EXPECT_TRUE(scanRequest.value());
    // Two finishes are needed, as a card with one finish has nothing to cycle to.
    addRow(u"mtg:a"_s, 1, {u"nonfoil"_s, u"foil"_s});
    const QString before = state().sessionRows.first().finish;
    press(Qt::Key_F);
    EXPECT_NE(state().sessionRows.first().finish, before) << "F cycles the newest row's finish";
    EXPECT_EQ(shortcutLines(), (QStringList {u"shortcut: toggleScan"_s, u"shortcut: foil"_s}));

    // Held: the first press runs, the repeats do not.
    log.clear();
    press(Qt::Key_F);
    // Three presses with the second and third marked as repeats stand for a held key: one log line
    // is expected, not three.
    press(Qt::Key_F, {}, true);
    press(Qt::Key_F, {}, true);
    EXPECT_EQ(shortcutLines(), QStringList {u"shortcut: foil"_s});

    // Modifiers that own nothing here, digits as layouts (nothing to apply, still logged).
    log.clear();
    press(Qt::Key_F, Qt::AltModifier);
    press(Qt::Key_F, Qt::MetaModifier);
    press(Qt::Key_3, Qt::ControlModifier);
    press(Qt::Key_3, Qt::ShiftModifier);
    // Q has no action in the default bindings, so together with the four combinations before it
    // the log must stay empty.
    press(Qt::Key_Q);
    EXPECT_EQ(shortcutLines(), QStringList {});
    press(Qt::Key_3);
    EXPECT_EQ(shortcutLines(), QStringList {u"shortcut: preset"_s});

    // Typing in a text field types.
    log.clear();
    field->setFocus();
    // The text holds F, Space and Z on purpose: F and Space are shortcuts on the scanner, yet all
    // three must arrive as characters and leave scanning switched on.
    QTest::keyClicks(field, u"f z"_s);
    EXPECT_EQ(field->text(), u"f z"_s);
    EXPECT_TRUE(scanRequest.value());
    EXPECT_EQ(shortcutLines(), QStringList {});

    // A dialog over the scanner takes Space for itself.
    page->setFocus();
    auto *modal = new KitModal(&window, KitModal::Look {});
    modal->show();
    // The dialog gets one turn of the event loop to settle before the key is sent, and its
    // deletion gets one as well.
    EXPECT_TRUE(test::waitForNextTurn());
    press(Qt::Key_Space);
    EXPECT_TRUE(scanRequest.value());
    delete modal;
    EXPECT_TRUE(test::waitForNextTurn());

    // Another tab: nothing, neither by key nor by hot key.
    page->setShown(false);
    // Scanning starts from off here, so either the key or the hot key would show up as a change to
    // on.
    scanRequest.set(false);
    page->setFocus();
    press(Qt::Key_Space);
    // The call is answered with success even though nothing runs; only the unchanged request and
    // the empty log show that it was ignored.
    EXPECT_EQ(hotkey(1).kind, method_codec::ReplyKind::success);
    EXPECT_FALSE(scanRequest.value());
    EXPECT_EQ(shortcutLines(), QStringList {});
    // Back on the scanner: scanning, on when the tab was left, comes back by itself; Space turns it off.
    page->setShown(true);
    page->setFocus();
    // Scanning comes back some time after the tab is shown, so the Space that follows must wait
    // for it, or it would switch scanning on instead of off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return scanRequest.value(); }, 2000));
    press(Qt::Key_Space);
    EXPECT_FALSE(scanRequest.value());
}

TEST_F(DesktopKeysUiTest, TradeScanningAndTheStageSwitchesHoldActionsBackButEveryKeyIsLogged)
{
    addRow(u"mtg:a"_s, 2, {u"nonfoil"_s, u"foil"_s});
    // Each case sets the trade flag and the two stage buttons, presses one key and names the log
    // line, the toasts and the quantity left. During a trade scan the rip and break keys say
    // nothing; outside it they explain what is missing.
    const struct {
        bool trade, ripButton, breakButton;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString line;
        QStringList toasts;
        int qty;
    } cases[] = {
        {true, false, true, Qt::Key_Z, Qt::ControlModifier, u"shortcut: undo"_s, {}, 2},
        {true, false, true, Qt::Key_R, {}, u"shortcut: rip"_s, {}, 2},
        {true, false, false, Qt::Key_W, {}, u"shortcut: breakPanel"_s, {}, 2},
        {false, false, true, Qt::Key_R, {}, u"shortcut: rip"_s,
            {u"Turn on \"Ripping button on the scanner\" in Settings > STREAMING"_s}, 2},
        {false, true, true, Qt::Key_R, {}, u"shortcut: rip"_s,
            {u"The stage isn't running yet — open the camera first"_s}, 2},
        {false, false, false, Qt::Key_W, {}, u"shortcut: breakPanel"_s,
            {u"Turn on \"Break button on the scanner\" in Settings > STREAMING"_s}, 2},
        {false, false, true, Qt::Key_W, {}, u"shortcut: breakPanel"_s,
            {u"The stage isn't running yet — open the camera first"_s}, 2},
        {false, false, true, Qt::Key_Z, Qt::ControlModifier, u"shortcut: undo"_s, {}, 1},
    };
    // The rip and break keys without a stage server: the camera's first open starts one, which goes here.
    test::waitUntilQt([&] { return state().overlay.serverUp(); }, 5000);
    // With the server gone, a switched-on rip or break button still cannot work, and this is what
    // brings out the "isn't running yet" toast.
    state().overlay.dispose();
    // The cases share one row of two copies. Only the last one takes a copy off, so it has to stay
    // at the end, or the later cases would start from the wrong quantity.
    for (const auto &c : cases) {
        TradeScan::active().set(c.trade);
        state().ripButton = c.ripButton;
        state().breakButton = c.breakButton;
        log.clear();
        toasts.clear();
        press(c.key, c.mods);
        EXPECT_EQ(shortcutLines(), QStringList {c.line});
        EXPECT_EQ(toasts, c.toasts) << c.line.toStdString();
        EXPECT_EQ(state().sessionRows.first().qty, c.qty) << c.line.toStdString();
    }
    // The flag is global, and left on it would hold back undo, foil and other actions in the tests
    // that follow.
    TradeScan::active().set(false);

    // The game pill names its key and follows a rebinding.
    ASSERT_NE(page->gamePill(), nullptr);
    EXPECT_EQ(page->gamePill()->toolTip(), u"Choose game (G)"_s);
    KeyBindings moved = desktop_shortcuts::defaultBindings();
    for (auto &[action, combo] : moved) {
        if (action == ScanAction::gameSelect)
            combo = KeyCombo {'k', true, false};
    }
    // Setting the bindings tells the listeners, and the tooltip must already read "Ctrl+K" when
    // the call returns: there is no wait before the check.
    desktop_shortcuts::keyBindings().set(moved);
    EXPECT_EQ(page->gamePill()->toolTip(), u"Choose game (Ctrl+K)"_s);
    desktop_shortcuts::keyBindings().set(desktop_shortcuts::defaultBindings());
}

TEST_F(DesktopKeysUiTest, UndoTakesOneCopyOffTheNewestRowAndRemovesTheLastWithAnUndoToast)
{
    addRow(u"mtg:old"_s, 1);
    // The row added last is the newest. Its three copies take three presses: 3 to 2, 2 to 1, then
    // the row goes and "old" moves to the front.
    addRow(u"mtg:new"_s, 3);
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(state().sessionRows.size(), 2);
    EXPECT_EQ(state().sessionRows.first().qty, 2);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(state().sessionRows.first().qty, 1);
    // Taking off a copy shows no toast; only the removal of the whole row offers an undo.
    EXPECT_TRUE(toasts.isEmpty());
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(state().sessionRows.size(), 1);
    EXPECT_EQ(state().sessionRows.first().result.id(), u"old"_s);
    EXPECT_EQ(toasts, QStringList {u"Removed Card new / Undo"_s});
    // An empty list: nothing to take off.
    state().sessionRows.clear();
    press(Qt::Key_Z, Qt::ControlModifier);
    // All four presses are counted, including the one on the empty list, because the log line does
    // not depend on the action having an effect.
    EXPECT_EQ(shortcutLines().size(), 4) << "an empty list still logs";
}

TEST_F(DesktopKeysUiTest, ZoomKeysAndTheWheelMoveInTenthsWithinTheStops)
{
    const struct {
        // A whole tenth from 2.95 would pass the upper end, so it stops at 3.0; at either end the
        // value stays put. The step from 1.5 down to 1.4 shows the plain case.
        double from;
        Qt::Key key;
        double want;
    } keys[]
        = {{2.95, Qt::Key_Equal, 3.0}, {3.0, Qt::Key_Equal, 3.0}, {1.0, Qt::Key_Minus, 1.0}, {1.5, Qt::Key_Minus, 1.4}};
    for (const auto &k : keys) {
        // Each start value is written straight into the state, so a case does not depend on where
        // the one before it ended.
        state().zoom.zoom = k.from;
        press(k.key);
        EXPECT_DOUBLE_EQ(state().zoom.zoom, k.want) << k.from;
    }
    auto *rail = page->findChild<QWidget *>(u"zoom-rail"_s);
    ASSERT_NE(rail, nullptr);
    const auto wheel = [&](int angle) {
        // The delta is an angle in the vertical direction, where 120 is one usual wheel notch.
        QWheelEvent e(QPointF(5, 5), rail->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, angle), Qt::NoButton, {},
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(rail, &e);
    };
    state().zoom.zoom = 1.0;
    wheel(-120);  // towards the user
    EXPECT_DOUBLE_EQ(state().zoom.zoom, 1.0);
    wheel(120);  // away
    EXPECT_DOUBLE_EQ(state().zoom.zoom, 1.1);
}

TEST_F(DesktopKeysUiTest, TheRowMenuEditsTheLiveRowAndIgnoresARowGoneMeanwhile)
{
    // The wide window brings up the desktop layout. Its rows are the ones clicked below, so the
    // test waits until it is visible and laid out.
    window.resize(1400, 900);
    addRow(u"mtg:a"_s, 1);
    addRow(u"mtg:b"_s, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->desktopLayout() && page->desktopLayout()->isVisible(); }, 10000));
    EXPECT_TRUE(test::waitUntilLaidOut(window));
    ASSERT_NE(page->desktopLayout(), nullptr);
    // A row is matched by entry number and must be visible, so one that sits in a hidden layout is
    // passed over. The dynamic cast is needed to tell session rows from other widgets.
    const auto rowOf = [&](qint64 n) -> SessionRow * {
        for (QWidget *child : page->findChildren<QWidget *>()) {
            auto *row = dynamic_cast<SessionRow *>(child);
            if (row && row->spec().entry.seq == n && row->isVisible())
                return row;
        }
        return nullptr;
    };
    // Right-clicks a row, picks the menu item with the given text and returns the texts the menu
    // showed. The optional step runs while the menu is open, just before the pick.
    const auto rightClick = [&](qint64 n, const QString &choice, std::function<void()> meanwhile = {}) {
        SessionRow *row = rowOf(n);
        EXPECT_NE(row, nullptr) << n;
        if (!row)
            return QStringList {};
        EXPECT_NE(row->findChild<QObject *>(u"menu-"_s + QString::number(n)), nullptr);
        QStringList texts;
        // The timer is set before the click, as the menu does not exist yet. It captures local
        // variables by reference, so the wait at the end of this helper has to outlast it.
        QTimer::singleShot(50, [&] {
            auto *menu = window.findChild<QMenu *>(u"row-menu"_s);
            if (!menu)
                return;
            // The texts are collected before the pick, because the menu may be gone afterwards;
            // the wait below also takes a filled list as the sign that the menu was seen.
            for (QAction *a : menu->actions())
                texts << a->text();
            if (meanwhile)
                meanwhile();
            for (QAction *a : menu->actions()) {
                if (a->text() == choice)
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            }
        });
        // The context-menu event a right click becomes, on the row's content: it reaches the row as it
        // travels up.
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), row->mapToGlobal(QPoint(10, 10)));
        QWidget *label = row->findChild<QLabel *>();
        // The event goes to a label inside the row, as a real click would. A label that does not
        // accept it lets it rise to the row, where the filter is.
        QApplication::sendEvent(label ? static_cast<QWidget *>(label) : row, &e);
        test::waitUntil([&] { return !window.findChild<QMenu *>(u"row-menu"_s) && !texts.isEmpty(); }, 2000);
        EXPECT_TRUE(test::waitForNextTurn());
        return texts;
    };
    // The newest row comes first, so b, which was added last, is at the front and a is at the end.
    const qint64 b = state().sessionRows.first().seq, a = state().sessionRows.last().seq;
    // One copy gives three items; a row with two, as in the next check, has a fourth for taking
    // one off.
    EXPECT_EQ(rightClick(a, u"Add a copy"_s).size(), 3);
    EXPECT_EQ(state()._sessionRow(a)->qty, 2);
    EXPECT_EQ(rightClick(b, u"Remove one copy"_s).size(), 4);
    EXPECT_EQ(state()._sessionRow(b)->qty, 1);
    // The row goes while its menu is open: the choice changes nothing.
    rightClick(a, u"Add a copy"_s, [&] { state()._removeEntry(a); });
    // The row was removed with its menu open, so the pick must neither bring it back nor add a
    // copy to the row that remains.
    EXPECT_EQ(state()._sessionRow(a), nullptr);
    EXPECT_EQ(state().sessionRows.size(), 1);
    rightClick(b, u"Remove the card"_s);
    EXPECT_TRUE(state().sessionRows.isEmpty());
}

TEST_F(DesktopKeysUiTest, HotKeysRunTheirActionsAndRefusedOnesAreNamed)
{
    addRow(u"mtg:a"_s, 1, {u"nonfoil"_s, u"foil"_s});
    const QString before = state().sessionRows.first().finish;
    // A text field with the focus does not stop a hot key; only the id counts.
    field->setFocus();
    EXPECT_EQ(hotkey(2).value, QVariant());
    EXPECT_NE(state().sessionRows.first().finish, before);
    // The number sent as text and a wrong method name are both answered with null and must leave
    // no log line.
    EXPECT_EQ(hotkey(u"2"_s).value, QVariant());
    EXPECT_EQ(hotkey(2, u"press"_s).value, QVariant());
    EXPECT_EQ(hotkey(7).value, QVariant());
    EXPECT_EQ(hotkey(13).value, QVariant());
    // Of the five calls only two may run an action: the foil key, and one of the last two numbers,
    // which stands for a preset.
    EXPECT_EQ(shortcutLines(), (QStringList {u"shortcut: foil (hotkey)"_s, u"shortcut: preset (hotkey)"_s}));

    std::function<void(MethodResult &)> answer;
    // The handler looks at the answer variable on each call, so a case changes the runner's
    // behaviour just by assigning to it.
    runner.setMethodCallHandler([&](const method_codec::MethodCall &call, MethodResult result) {
        if (call.method == u"register")
            answer(result);
    });
    const struct {
        std::function<void(MethodResult &)> answer;
        QString line;
        QStringList toasts;
    } cases[] = {
        {[](MethodResult &r) {
             // Two refused numbers must be named in the same order in the log line and in the
             // toast.
             r.success(QVariantList {1, 11});
         },
            u"global hotkeys on (refused: Ctrl+Alt+S, Ctrl+Alt+1)"_s,
            {u"Another program already uses Ctrl+Alt+S, Ctrl+Alt+1"_s}},
        {[](MethodResult &r) { r.success(QVariantList {}); }, u"global hotkeys on"_s, {}},
        {[](MethodResult &r) { r.error(u"x"_s); }, QString(), {}},
    };
    for (const auto &c : cases) {
        answer = c.answer;
        log.clear();
        toasts.clear();
        test::run(state().desktopKeys->_applyGlobalHotkeys(true));
        // An error brings no list of refused keys, so nothing is logged for it, while an empty
        // list still gives the plain "on" line.
        EXPECT_EQ(log.filter(u"global hotkeys"_s), c.line.isEmpty() ? QStringList {} : QStringList {c.line});
        EXPECT_EQ(toasts, c.toasts);
    }
    // Switching off says nothing, and the page's end switches them off.
    answer = [](MethodResult &r) { r.success(QVariantList {2}); };
    // The runner answers with a refused number even though the keys are being switched off; that
    // answer has to be ignored without a log line or a toast.
    log.clear();
    test::run(state().desktopKeys->_applyGlobalHotkeys(false));
    EXPECT_TRUE(log.filter(u"global hotkeys"_s).isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
}

}  // namespace
}  // namespace tandrel
