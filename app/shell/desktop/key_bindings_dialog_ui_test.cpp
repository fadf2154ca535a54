// The key-bindings dialog on a real X server, driven by clicks and key presses delivered through the
// window as the platform delivers them, with the shell's Escape handler in place and the file in a
// temporary data folder.
#include "app/shell/desktop/key_bindings.h"
#include "app/shell/desktop/key_bindings_dialog.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"
#include "app/shell/window/tandrel_shell.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using desktop_key_bindings::showKeyBindings;
using namespace desktop_shortcuts;

void screenshot(QWidget &w, const QString &name)
{
    test::saveScreenshot(w, name);
}

// Adapts writeKeyBindings() to the callback's type by dropping its success flag. The arguments are
// taken by value so that they live in the coroutine's own frame if it suspends.
QCoro::Task<void> writeTo(QString dataDir, KeyBindings bindings)
{
    co_await writeKeyBindings(std::move(dataDir), std::move(bindings));
}

// Sets the flag once the dialog's task has finished, which lets a test tell an open dialog from a
// closed one. The flag has to outlive the task.
QCoro::Task<void> open(QWidget *context, desktop_key_bindings::BindingsChanged changed, bool *closed)
{
    co_await showKeyBindings(context, std::move(changed));
    *closed = true;
}

// Returns a changed copy and leaves the table passed in alone. It replaces a key in place, so the
// order stays, and an action that is not in the table is not added.
KeyBindings with(KeyBindings bindings, ScanAction action, KeyCombo combo)
{
    for (auto &[bound, current] : bindings) {
        if (bound == action)
            current = combo;
    }
    return bindings;
}

struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

// Each test starts with the dialog open over an active window and the shipped keys in effect. The
// callback given to the dialog writes to the temporary folder, so a test can check the screen, the
// shared table and the file against one another.
class KeyBindingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
            theme::tdTheme(*app);
        // The table is shared by the whole process, so whatever an earlier test bound has to be
        // put back first.
        keyBindings().set(defaultBindings());
        window = std::make_unique<QWidget>();
        window->setPalette(theme::tdPalette());
        window->setAutoFillBackground(true);
        window->resize(760, 860);
        // Created before the dialog on purpose: Qt calls the filter installed last first, so the
        // panel gets Escape ahead of the shell's handler.
        backKeys = std::make_unique<DesktopBackKeys>(window.get());
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window; without this wait the presses could arrive before
        // the capture widget can hold the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        const QString data = dir.path();
        // The coroutine runs up to its first suspension within this call, so the modal is already
        // there when it is looked up below.
        dialog.emplace(open(
            window.get(),
            [this, data](KeyBindings bindings) {
                // What the callback sees is already in effect.
                publishedFirst.push_back(keyBindings().value() == bindings);
                return writeTo(data, std::move(bindings));
            },
            &closed));
        modal = KitModal::topOn(window.get());
        ASSERT_NE(modal, nullptr);
    }
    // Closes a dialog that the test left open, then takes down the key handler before the window
    // it was given, and last restores the shared table for the tests that follow.
    void TearDown() override
    {
        if (modal)
            modal->finish(std::nullopt);
        test::landPosted();
        backKeys.reset();
        window.reset();
        keyBindings().set(defaultBindings());
    }

    QWidget &row(ScanAction action) const
    {
        auto *found = modal->findChild<QWidget *>(u"binding-"_s + scanActionName(action));
        EXPECT_NE(found, nullptr) << scanActionName(action).toStdString();
        return *found;
    }
    QString cap(ScanAction action) const { return row(action).findChild<QLabel *>(u"binding-cap"_s)->text(); }
    // A hidden note counts as no note, so a test sees what the user sees and not text left in the
    // label.
    QString note() const
    {
        auto *label = modal->findChild<QLabel *>(u"bindings-note"_s);
        return label->isVisible() ? label->text() : QString();
    }
    // The list can be taller than its scroll area, so the row is first scrolled into view; a click
    // on a row outside the viewport would not stand for one a user can make.
    void click(ScanAction action)
    {
        QWidget &target = row(action);
        for (QWidget *up = target.parentWidget(); up; up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                scroll->ensureWidgetVisible(&target);
                break;
            }
        }
        test::landPosted();
        // With a left margin of 10, a point 20 from the edge lands on the row's label, so the
        // click also shows that the label lets the mouse through.
        QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(20, target.height() / 2));
    }
    void press(const Press &p)
    {
        // Modifiers are held as real keys are: their own press comes first and their release last.
        QTest::keyClick(window->windowHandle(), p.key, p.mods);
    }
    QByteArray file() const { return test::readAll(dir.file(u"key_bindings.json"_s)); }

    test::TempDir dir;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<DesktopBackKeys> backKeys;
    std::optional<QCoro::Task<void>> dialog;
    // Turns null when the modal is deleted, so TearDown() does not finish a dialog that a test has
    // already closed.
    QPointer<KitModal> modal;
    bool closed = false;
    // One entry for each call of the callback, true when the shared table already equalled the
    // table handed over.
    std::vector<bool> publishedFirst;
};

TEST_F(KeyBindingsDialogTest, ShowsEveryShippedKeyWithItsTextsAndNoNote)
{
    for (const auto &[action, combo] : defaultBindings())
        EXPECT_EQ(cap(action), combo.label()) << scanActionName(action).toStdString();
    EXPECT_EQ(cap(ScanAction::clearStage), u"Ctrl+Del"_s);
    // The pattern takes the rows and nothing else: "bindings-reset" has an s before the hyphen,
    // and "binding-cap" is a label and not a button.
    EXPECT_EQ(modal->findChildren<QAbstractButton *>(QRegularExpression(u"^binding-"_s)).size(), 25);
    EXPECT_EQ(modal->findChild<QLabel *>(u"bindings-fixed"_s)->text(),
        u"Fixed: 1-9 pick a layout - arrows move a manual focus or exposure - Esc goes back - Ctrl+Alt hotkeys "
        u"(with OBS in front): S scan - F foil - N next pack - Z undo - L next layout - 1-9 layouts"_s);
    EXPECT_TRUE(note().isEmpty());
    EXPECT_NE(modal->findChild<QWidget *>(u"bindings-reset"_s), nullptr);
    screenshot(*window, u"key-bindings-dialog"_s);
}

// Runs each sequence of presses on a freshly clicked row and compares five things: the note, the
// prompt, the shared table, the caps and the file. A refused key must leave the table as shipped
// and the row still capturing.
TEST_F(KeyBindingsDialogTest, CapturedKeysBindSwapOrAreRefused)
{
    const QString altNote
        = u"Alt and the Windows key are kept for the hotkeys that work while OBS is in front. Try another key."_s;
    const QString fixed3 = u"3 is fixed (layouts 1-9, the arrows, Esc). Try another key."_s;
    const KeyBindings &shipped = defaultBindings();
    struct Case {
        const char *what;
        ScanAction row;
        std::vector<Press> presses;
        QString note;
        // True for refusals and for a modifier on its own: the row keeps its prompt and nothing is
        // published.
        bool stillCapturing;
        KeyBindings expected;
    };
    const Case cases[] = {
        {"a free key", ScanAction::foil, {{Qt::Key_K}}, u"Foil is now K."_s, false,
            with(shipped, ScanAction::foil, {'k'})},
        {"a taken key swaps", ScanAction::foil, {{Qt::Key_M}}, u"Foil is now M; Misread took F."_s, false,
            with(with(shipped, ScanAction::foil, {'m'}), ScanAction::misread, {'f'})},
        {"its own key", ScanAction::foil, {{Qt::Key_F}}, u"Foil is now F."_s, false, shipped},
        {"Ctrl alone, then Ctrl+D", ScanAction::foil,
            {{Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_D, Qt::ControlModifier}}, u"Foil is now Ctrl+D."_s, false,
            with(shipped, ScanAction::foil, {'d', true})},
        {"a Ctrl key of another action", ScanAction::undo, {{Qt::Key_E, Qt::ControlModifier}},
            u"One copy off the top card is now Ctrl+E; Export took Ctrl+Z."_s, false,
            with(with(shipped, ScanAction::undo, {'e', true}), ScanAction::exportList, {'z', true})},
        {"Shift+Del", ScanAction::foil, {{Qt::Key_Delete, Qt::ShiftModifier}},
            u"Foil is now Shift+Del; Clear the list took F."_s, false,
            with(with(shipped, ScanAction::foil, {logical_keys::del, false, true}), ScanAction::clearList, {'f'})},
        {"Tab is a key like the others", ScanAction::foil, {{Qt::Key_Tab}}, u"Foil is now Tab."_s, false,
            with(shipped, ScanAction::foil, {logical_keys::tab})},
        {"Alt+S", ScanAction::foil, {{Qt::Key_S, Qt::AltModifier}}, altNote, true, shipped},
        {"the Windows key", ScanAction::foil, {{Qt::Key_Super_L, Qt::MetaModifier}}, altNote, true, shipped},
        {"Alt alone says nothing", ScanAction::foil, {{Qt::Key_Alt, Qt::AltModifier}}, QString(), true, shipped},
        {"a digit", ScanAction::foil, {{Qt::Key_3}}, fixed3, true, shipped},
        {"refused, then a key", ScanAction::foil, {{Qt::Key_3}, {Qt::Key_S, Qt::AltModifier}, {Qt::Key_K}},
            u"Foil is now K."_s, false, with(shipped, ScanAction::foil, {'k'})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one dialog, so the table, the file and the record of callbacks are
        // cleared before each. The old note goes with the click, which starts a new capture.
        keyBindings().set(shipped);
        QFile::remove(dir.file(u"key_bindings.json"_s));
        publishedFirst.clear();

        click(c.row);
        ASSERT_EQ(cap(c.row), u"Press a key…"_s);
        for (const Press &p : c.presses)
            press(p);
        test::landPosted();
        EXPECT_EQ(note(), c.note);
        EXPECT_EQ(cap(c.row) == u"Press a key…"_s, c.stillCapturing);
        EXPECT_EQ(keyBindings().value(), c.expected);
        for (const auto &[action, combo] : c.expected) {
            // The row still being captured shows the prompt in place of its key, so it is left out
            // of the comparison.
            if (!(c.stillCapturing && action == c.row)) {
                EXPECT_EQ(cap(action), combo.label()) << scanActionName(action).toStdString();
            }
        }
        if (c.stillCapturing) {
            EXPECT_TRUE(file().isEmpty()) << "nothing is written while the key is refused";
            EXPECT_TRUE(publishedFirst.empty());
            // Ends the capture so that the next case starts idle. The check below then proves that
            // this Escape did not reach the shell and close the dialog.
            press({Qt::Key_Escape});
        } else {
            EXPECT_EQ(test::run(readKeyBindings(dir.path())), c.expected);
            // Exactly one callback for one binding, even where a swap changed two actions.
            EXPECT_EQ(publishedFirst, std::vector<bool> {true});
        }
        ASSERT_FALSE(closed) << "the dialog stays open";
    }
}

TEST_F(KeyBindingsDialogTest, EscapeStopsCapturingFirstAndClosesTheDialogAfter)
{
    click(ScanAction::foil);
    // The refused digit puts up a note and keeps the capture running, so the first Escape has both
    // a capture to end and a note to leave alone.
    press({Qt::Key_3});
    press({Qt::Key_Escape});
    test::landPosted();
    EXPECT_EQ(cap(ScanAction::foil), u"F"_s);
    EXPECT_EQ(note(), u"3 is fixed (layouts 1-9, the arrows, Esc). Try another key."_s) << "the note stays";
    EXPECT_FALSE(closed);
    EXPECT_TRUE(file().isEmpty());

    // Not capturing: the key goes on to the shell, which closes the dialog.
    press({Qt::Key_Escape});
    // The close is waited for, up to three seconds, as it need not be finished when the key press
    // returns.
    ASSERT_TRUE(test::waitUntil([this] { return closed; }, 3000));
    EXPECT_EQ(KitModal::topOn(window.get()), nullptr);
}

TEST_F(KeyBindingsDialogTest, RepeatsAndReleasesAreTakenWithoutBinding)
{
    click(ScanAction::foil);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), u"key capture"_s);
    // The last argument marks the press as an auto-repeat. The event is built by hand because
    // keyClick() sends a fresh press and its release.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, u"k"_s, true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, u"k"_s);
    // sendEvent() still passes through the application's event filters, so the panel handles these
    // as it does real keys.
    QApplication::sendEvent(focus, &repeat);
    QApplication::sendEvent(focus, &release);
    EXPECT_EQ(cap(ScanAction::foil), u"Press a key…"_s);
    EXPECT_EQ(keyBindings().value(), defaultBindings());

    // Another row while capturing takes over the capture; the first shows its key again.
    click(ScanAction::misread);
    EXPECT_EQ(cap(ScanAction::foil), u"F"_s);
    EXPECT_EQ(cap(ScanAction::misread), u"Press a key…"_s);
    EXPECT_TRUE(test::settled(*window));
    screenshot(*window, u"key-bindings-capturing"_s);
}

TEST_F(KeyBindingsDialogTest, ResetPublishesTheShippedKeysAndRewritesTheFile)
{
    // A swap first, so that the reset has two rows to put back: Foil is on M and Misread on F.
    click(ScanAction::foil);
    press({Qt::Key_M});
    ASSERT_EQ(cap(ScanAction::misread), u"F"_s);

    QWidget *reset = modal->findChild<QWidget *>(u"bindings-reset"_s);
    QTest::mouseClick(reset, Qt::LeftButton);
    test::landPosted();
    EXPECT_EQ(note(), u"Back to the shipped keys."_s);
    EXPECT_EQ(keyBindings().value(), defaultBindings());
    EXPECT_EQ(cap(ScanAction::foil), u"F"_s);
    EXPECT_EQ(cap(ScanAction::misread), u"M"_s);
    EXPECT_EQ(test::run(readKeyBindings(dir.path())), defaultBindings());
    // The file names keys by decimal id, here 32 for Space, 102 for f and 109 for m, with the
    // actions in table order.
    EXPECT_TRUE(file().startsWith(R"({"toggleScan":{"key":32},"foil":{"key":102},"misread":{"key":109},)"));
    // Two calls, one for the binding and one for the reset, each made after its table had taken
    // effect.
    EXPECT_EQ(publishedFirst, (std::vector<bool> {true, true}));
    screenshot(*window, u"key-bindings-reset"_s);

    QTest::mouseClick(modal->findChild<QWidget *>(u"bindings-done"_s), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return closed; }, 3000));
}

TEST_F(KeyBindingsDialogTest, RowsFollowBindingsChangedElsewhere)
{
    KeyBindings unbound = defaultBindings();
    // The index relies on the order of the shipped table, so adding or moving an action before
    // gameSelect would remove the wrong one.
    unbound.erase(unbound.begin() + 14);  // gameSelect
    // Set from outside the dialog. The caps are checked right after, with no event loop in
    // between, because the panel's listener runs within set().
    keyBindings().set(with(unbound, ScanAction::foil, {'q', true}));
    EXPECT_EQ(cap(ScanAction::foil), u"Ctrl+Q"_s);
    EXPECT_EQ(cap(ScanAction::gameSelect), u"—"_s);
}

}  // namespace
}  // namespace tandrel
