// The scanner's key lookup over the bindings, the arrow step, the zoom in tenths and by stops, the
// hot-key table and channel, the application-wide key handlers and the row menu's choices.
#include "app/shell/desktop/desktop_mouse.h"
#include "app/shell/desktop/desktop_shortcuts.h"
#include "app/shell/desktop/desktop_zoom.h"

#include "app/camera/device/cam_zoom.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using desktop_shortcuts::scanShortcutFor;

// Turns a shortcut into text such as "foil/0", so that a failed comparison prints something
// readable and none compares as plain "none".
std::string show(const std::optional<ScanShortcut> &s)
{
    return s ? (scanActionName(s->action) + u'/' + QString::number(s->preset)).toStdString() : "none";
}

TEST(ScanShortcutLookup, ShippedKeysDigitsAndModifiers)
{
    // The lookup reads a shared table, so the test starts by putting the defaults in it.
    desktop_shortcuts::keyBindings().set(desktop_shortcuts::defaultBindings());
    const auto bound
        = [](ScanAction a) { return desktop_shortcuts::comboFor(desktop_shortcuts::defaultBindings(), a).value(); };
    // The combination is read from the defaults and the cases are built by flipping its parts, so
    // they still hold if the default key for foil changes.
    const KeyCombo foil = bound(ScanAction::foil);
    const struct {
        qint64 key;
        bool alt, ctrl, meta, shift;
        std::optional<ScanShortcut> want;
    } cases[] = {
        {foil.key, false, foil.ctrl, false, foil.shift, ScanShortcut {ScanAction::foil, 0}},
        // Alt and the Windows key belong to the system and the hot keys.
        {foil.key, true, foil.ctrl, false, foil.shift, std::nullopt},
        {foil.key, false, foil.ctrl, true, foil.shift, std::nullopt},
        // Ctrl and Shift must match the binding exactly.
        {foil.key, false, !foil.ctrl, false, foil.shift, std::nullopt},
        {foil.key, false, foil.ctrl, false, !foil.shift, std::nullopt},
        {'1', false, false, false, false, ScanShortcut {ScanAction::preset, 0}},
        {'3', false, false, false, false, ScanShortcut {ScanAction::preset, 2}},
        {'9', false, false, false, false, ScanShortcut {ScanAction::preset, 8}},
        {'0', false, false, false, false, std::nullopt},
        {'3', false, true, false, false, std::nullopt},
        {'3', false, false, false, true, std::nullopt},
        {'3', true, false, false, false, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(scanShortcutFor(c.key, c.alt, c.ctrl, c.meta, c.shift)), show(c.want)) << c.key;

    // Every shipped binding finds its own action.
    for (const auto &[action, combo] : desktop_shortcuts::defaultBindings())
        EXPECT_EQ(
            show(scanShortcutFor(combo.key, false, combo.ctrl, false, combo.shift)), show(ScanShortcut {action, 0}));

    // The current table is the one looked in: Foil on K, and F no longer foil.
    KeyBindings moved = desktop_shortcuts::defaultBindings();
    // Changes a copy; the lookup sees nothing of it until set() below.
    for (auto &[action, combo] : moved) {
        if (action == ScanAction::foil)
            combo = KeyCombo {'k', false, false};
    }
    desktop_shortcuts::keyBindings().set(moved);
    EXPECT_EQ(show(scanShortcutFor('k', false, false, false, false)), show(ScanShortcut {ScanAction::foil, 0}));
    // Claims only that the old combination is no longer foil, not that it is free.
    EXPECT_NE(
        show(scanShortcutFor(foil.key, false, foil.ctrl, false, foil.shift)), show(ScanShortcut {ScanAction::foil, 0}));
    // Puts the defaults back, as the table outlives this test.
    desktop_shortcuts::keyBindings().set(desktop_shortcuts::defaultBindings());
}

TEST(ScanShortcutLookup, ArrowsStepOnlyWithoutModifiers)
{
    using desktop_shortcuts::arrowStep;
    EXPECT_EQ(arrowStep(logical_keys::arrowRight, false), 1);
    EXPECT_EQ(arrowStep(logical_keys::arrowUp, false), 1);
    EXPECT_EQ(arrowStep(logical_keys::arrowLeft, false), -1);
    EXPECT_EQ(arrowStep(logical_keys::arrowDown, false), -1);
    // Any modifier cancels the step, even on an arrow key that would otherwise give 1.
    EXPECT_EQ(arrowStep(logical_keys::arrowRight, true), std::nullopt);
    EXPECT_EQ(arrowStep(logical_keys::pageUp, false), std::nullopt);
}

TEST(ScanZoom, TenthsAndStops)
{
    // Default settings first, since the limits expected below, 1.0 and 3.0, must not depend on
    // what ran earlier.
    cam_zoom::settings() = cam_zoom::ZoomSettings {};
    // Results land on whole tenths and stay within the limits: one step down from 1.26 gives 1.2
    // and not 1.16, one up from 2.95 stops at 3.0, and a step past either end changes nothing.
    const struct {
        int steps;
        double z, want;
    } by[] = {{1, 1.0, 1.1}, {1, 2.95, 3.0}, {1, 3.0, 3.0}, {-1, 1.0, 1.0}, {-1, 1.26, 1.2}, {3, 2.5, 2.8}};
    // Compared with a tolerance, because tenths such as 1.1 have no exact binary form.
    for (const auto &c : by)
        EXPECT_DOUBLE_EQ(desktop_zoom::zoomBy(c.steps, c.z), c.want) << c.steps << " from " << c.z;

    // A roll away from the user (negative) zooms in; towards (positive) out; no change is none.
    EXPECT_EQ(desktop_zoom::zoomAfterWheel(1.0, -120), 1.1);
    // Already at the lower limit, so rolling out changes nothing and the answer is none rather
    // than 1.0.
    EXPECT_EQ(desktop_zoom::zoomAfterWheel(1.0, 120), std::nullopt);
    EXPECT_EQ(desktop_zoom::zoomAfterWheel(3.0, -1), std::nullopt);
    EXPECT_EQ(desktop_zoom::zoomAfterWheel(2.0, 0), std::nullopt);
    // The size of the roll does not count: 3 moves one tenth, just as -120 does above.
    EXPECT_EQ(desktop_zoom::zoomAfterWheel(2.0, 3), 1.9);

    const std::vector<double> stops {1.0, 1.5, 2.0, 2.5, 3.0};
    // The step is taken from the nearest stop and not from z itself: 1.3 lies nearer to 1.5 than
    // to 1.0, so one stop down gives 1.0. From 1.25 the tie goes to 1.0, so one up is 1.5; a tie
    // to the upper stop would give 2.0.
    const struct {
        double z, delta;
        std::optional<double> want;
    } scroll[] = {{1.0, -1, 1.5}, {1.0, 1, std::nullopt}, {3.0, -1, std::nullopt}, {3.0, 1, 2.5},
        {1.25, -1, 1.5},  // a tie takes the lower stop, 1.0
        {1.3, 1, 1.0}, {2.0, 0, std::nullopt}};
    for (const auto &c : scroll)
        EXPECT_EQ(desktop_mouse::zoomStopAfterScroll(stops, c.z, c.delta), c.want) << c.z << " " << c.delta;
    // Without stops there is no nearest one to index, so the answer must be none.
    EXPECT_EQ(desktop_mouse::zoomStopAfterScroll({}, 1.0, 1), std::nullopt);
}

TEST(GlobalHotkeys, TableAndLabels)
{
    // Covers both ends of the layout range and two ids outside the table. Those have no shortcut,
    // yet the label is still worked out: 6 - 10 gives -4 and 20 - 10 gives 10.
    const struct {
        int id;
        std::optional<ScanShortcut> shortcut;
        QString label;
    } cases[] = {{1, ScanShortcut {ScanAction::toggleScan, 0}, u"Ctrl+Alt+S"_s},
        {2, ScanShortcut {ScanAction::foil, 0}, u"Ctrl+Alt+F"_s},
        {3, ScanShortcut {ScanAction::nextPack, 0}, u"Ctrl+Alt+N"_s},
        {4, ScanShortcut {ScanAction::undo, 0}, u"Ctrl+Alt+Z"_s},
        {5, ScanShortcut {ScanAction::nextLayout, 0}, u"Ctrl+Alt+L"_s},
        {11, ScanShortcut {ScanAction::preset, 0}, u"Ctrl+Alt+1"_s},
        {19, ScanShortcut {ScanAction::preset, 8}, u"Ctrl+Alt+9"_s}, {6, std::nullopt, u"Ctrl+Alt+-4"_s},
        {20, std::nullopt, u"Ctrl+Alt+10"_s}};
    for (const auto &c : cases) {
        EXPECT_EQ(show(desktop_shortcuts::hotkeyShortcut(c.id)), show(c.shortcut)) << c.id;
        EXPECT_EQ(desktop_shortcuts::hotkeyLabel(c.id), c.label) << c.id;
    }
}

TEST(GlobalHotkeys, RegistrationRepliesBecomeRefusedIdsOrNone)
{
    // Has to come before the messenger is set below, as it checks the path where no channel can be
    // made.
    EXPECT_EQ(test::run(desktop_shortcuts::setGlobalHotkeys(true)), std::nullopt) << "no runner";
    // The link joins two ends in one process: the code under test talks over the app end, and the
    // channel on the other end plays the runner.
    MessengerLink link;
    MethodChannel runner(link.runnerEnd(), u"tandrel/hotkeys"_s);
    // Held by reference in the runner's handler, so assigning it anew changes how the next request
    // is answered.
    std::function<void(MethodResult &)> answer;
    QVariantList seen;
    runner.setMethodCallHandler([&](const method_codec::MethodCall &call, MethodResult result) {
        // Keeps the argument of each request, so that the flag sent with the last one can be
        // checked further down.
        seen << call.argument;
        if (call.method == u"register")
            answer(result);
    });
    // The runner's handler is already in place here, so the first request finds someone to answer
    // it.
    desktop_shortcuts::setHotkeysMessenger(&link.appEnd());
    // An empty list and none are different results: a null reply counts as nothing refused, while
    // an error, a wrong type or a request left unanswered gives none.
    const struct {
        const char *what;
        std::function<void(MethodResult &)> answer;
        std::optional<QList<int>> want;
    } cases[] = {
        {"refused ids",
            [](MethodResult &r) {
                r.success(QVariantList {1, 11});
            },
            QList<int> {1, 11}},
        {"none refused", [](MethodResult &r) { r.success(QVariantList {}); }, QList<int> {}},
        {"null reply", [](MethodResult &r) { r.success(); }, QList<int> {}},
        {"error", [](MethodResult &r) { r.error(u"x"_s, u"broken"_s); }, std::nullopt},
        {"not a list", [](MethodResult &r) { r.success(u"1"_s); }, std::nullopt},
        {"not integers", [](MethodResult &r) { r.success(QVariantList {u"S"_s}); }, std::nullopt},
        {"unanswered", [](MethodResult &) {}, std::nullopt},
    };
    for (const auto &c : cases) {
        // Must be set before the call, since the runner answers while test::run is waiting.
        answer = c.answer;
        EXPECT_EQ(test::run(desktop_shortcuts::setGlobalHotkeys(true)), c.want) << c.what;
    }
    answer = [](MethodResult &r) { r.success(); };
    test::run(desktop_shortcuts::setGlobalHotkeys(false));
    // Releasing goes through the same "register" method, so the handler above records it, now with
    // false.
    EXPECT_EQ(seen.last(), QVariant(false));

    // Calls from the runner reach the handler while it is set, and only then.
    QVariantList calls;
    desktop_shortcuts::setHotkeyCallHandler([&](const method_codec::MethodCall &call, MethodResult result) {
        calls << call.argument;
        result.success();
    });
    std::optional<method_codec::Reply> reply;
    // The other direction: here the runner calls and the app side answers, using the handler just
    // set.
    runner.invokeMethod(u"hotkey"_s, 2, [&](const method_codec::Reply &r) { reply = r; });
    // The reply may come later through the event loop, so the test waits for it before looking at
    // what was recorded.
    ASSERT_TRUE(test::waitUntil([&] { return reply.has_value(); }, 3000));
    EXPECT_EQ(calls, QVariantList {2});
    // The empty handler replaces the one that holds calls by reference.
    desktop_shortcuts::setHotkeyCallHandler({});
    reply.reset();
    runner.invokeMethod(u"hotkey"_s, 3, [&](const method_codec::Reply &r) { reply = r; });
    // A reply still comes without a handler, and waiting for it shows that the call was dealt with
    // before the list is checked.
    ASSERT_TRUE(test::waitUntil([&] { return reply.has_value(); }, 3000));
    // Still just the 2 from before: the call with 3 did not reach the old handler.
    EXPECT_EQ(calls, QVariantList {2});
    // The link is local to this test, so the shared messenger pointer must be cleared before it
    // goes out of scope.
    desktop_shortcuts::setHotkeysMessenger(nullptr);
}

TEST(DesktopKeys, HandlersSeeEachKeyOnceAndTextFieldsAreKnown)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *button = new QPushButton(u"b"_s, &window);
    auto *line = new QLineEdit(&window);
    auto *text = new QTextEdit(&window);
    auto *spin = new QSpinBox(&window);
    column->addWidget(button);
    column->addWidget(line);
    column->addWidget(text);
    column->addWidget(spin);
    window.show();
    window.activateWindow();
    // Focus checks rely on QApplication::focusWidget(), which needs an active window, so the test
    // does not go on without one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QList<std::pair<QEvent::Type, bool>> seen;
    bool take = false;
    // The handler holds locals by reference, so it has to be removed before the test ends. It
    // records F alone, to keep stray keys out of the list.
    const int id = desktop_shortcuts::addKeyHandler([&](QWidget *, const QKeyEvent &e) {
        if (e.key() == Qt::Key_F)
            seen.append({e.type(), e.isAutoRepeat()});
        return take;
    });
    button->setFocus();
    QTest::keyClick(button, Qt::Key_F);
    // Exactly one press and one release. The button has no use for F, so the key goes on to its
    // parent window and would show up twice if the filter counted that receiver too.
    EXPECT_EQ(seen, (QList<std::pair<QEvent::Type, bool>> {{QEvent::KeyPress, false}, {QEvent::KeyRelease, false}}));
    EXPECT_FALSE(desktop_shortcuts::textFieldFocused());

    // A taken key never reaches the focused control.
    for (QWidget *field :
        {static_cast<QWidget *>(line), static_cast<QWidget *>(text->viewport()), static_cast<QWidget *>(spin)}) {
        // Covers three of the editor kinds the check knows: a line edit, a text edit reached
        // through its viewport, and a spin box.
        field->setFocus();
        EXPECT_TRUE(desktop_shortcuts::textFieldFocused()) << field->metaObject()->className();
    }
    line->setFocus();
    // From here the handler answers true, so the filter stops the event before the line edit gets
    // it and its text stays empty.
    take = true;
    QTest::keyClick(line, Qt::Key_F);
    EXPECT_EQ(line->text(), QString());
    take = false;
    // The same key with the handler answering false again: now it arrives, which shows that the
    // empty text came from the handler and not from a missing focus.
    QTest::keyClick(line, Qt::Key_F);
    EXPECT_EQ(line->text(), u"f"_s);

    desktop_shortcuts::removeKeyHandler(id);
    // Drops what the earlier keys left behind, so that an entry found below could only come from
    // the removed handler.
    seen.clear();
    QTest::keyClick(button, Qt::Key_F);
    EXPECT_TRUE(seen.isEmpty());
}

TEST(RowMenu, OffersRemoveOneCopyFromTwoAndAnswersTheChoice)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString folder = QStringLiteral(TANDREL_SCREENSHOTS_DIR);
    QDir().mkpath(folder);
    // Opens the menu for a quantity, lets act work on it, and returns the entry texts with the
    // answer.
    const auto open = [&](int quantity, std::function<void(QMenu &)> act) {
        // Two layers: the outer one is empty until the task has ended, the inner one is the menu's
        // own answer, where none means dismissed.
        std::optional<std::optional<RowAction>> got;
        QStringList texts;
        // Set up before the menu opens, because test::run below does not return until the menu is
        // answered; the timer fires while it waits.
        QTimer::singleShot(50, [&] {
            // Found by object name, which works because showRowMenu makes the menu a child of the
            // context's window.
            auto *menu = window.findChild<QMenu *>(u"row-menu"_s);
            // Inside a lambda this leaves only the lambda, not the whole test.
            ASSERT_NE(menu, nullptr);
            for (QAction *a : menu->actions())
                texts << a->text();
            // The picture is taken at 2, the lowest quantity that shows the menu with four
            // entries, and before act closes it.
            if (quantity == 2)
                menu->grab().save(folder + u"/row_menu.png"_s);
            act(*menu);
        });
        got = test::run(desktop_mouse::showRowMenu(&window, window.mapToGlobal(QPoint(40, 40)), quantity));
        return std::pair {texts, got.value()};
    };
    // Makes an action for open() that clicks the entry with the given text.
    const auto pick = [](const QString &text) {
        return [text](QMenu &menu) {
            for (QAction *a : menu.actions()) {
                if (a->text() == text)
                    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(a).center());
            }
        };
    };
    // The entries for a single copy; from two on "Remove one copy" is added as the third.
    const QStringList three {u"Details and finish..."_s, u"Add a copy"_s, u"Remove the card"_s};
    const QStringList four {u"Details and finish..."_s, u"Add a copy"_s, u"Remove one copy"_s, u"Remove the card"_s};
    // Quantities 1 and 2 lie on either side of the limit, and 3 shows that the extra entry stays.
    // The last case closes the menu without a choice and expects none.
    const struct {
        int quantity;
        std::function<void(QMenu &)> act;
        QStringList texts;
        std::optional<RowAction> want;
    } cases[] = {
        {1, pick(u"Add a copy"_s), three, RowAction::addCopy},
        {1, pick(u"Remove the card"_s), three, RowAction::remove},
        {2, pick(u"Remove one copy"_s), four, RowAction::removeCopy},
        {3, pick(u"Details and finish..."_s), four, RowAction::details},
        {2, [](QMenu &menu) { menu.close(); }, four, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto [texts, got] = open(c.quantity, c.act);
        EXPECT_EQ(texts, c.texts) << c.quantity;
        EXPECT_EQ(got, c.want) << c.quantity;
    }
}

}  // namespace
}  // namespace tandrel
