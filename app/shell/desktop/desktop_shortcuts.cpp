// The scanner's key lookup, the application-wide key handlers and the hot-key channel.
#include "app/shell/desktop/desktop_shortcuts.h"

#include "app/platform/desktop/app_embedding.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <coroutine>
#include <map>
#include <memory>

namespace tandrel::desktop_shortcuts {

using namespace Qt::Literals::StringLiterals;

std::optional<ScanShortcut> scanShortcutFor(qint64 key, bool alt, bool ctrl, bool meta, bool shift)
{
    if (alt || meta)
        return std::nullopt;
    // The bindings come before the digits, so an action bound to a plain 3 wins over layout 2.
    for (const auto &[action, combo] : keyBindings().value()) {
        if (combo.key == key && combo.ctrl == ctrl && combo.shift == shift)
            return ScanShortcut {action, 0};
    }
    // The digit gives a zero-based index: '3' - '1' is 2. The key 0 has no layout and falls
    // through to none.
    if (!ctrl && !shift && key >= '1' && key <= '9')
        return ScanShortcut {ScanAction::preset, int(key - '1')};
    return std::nullopt;
}

std::optional<int> arrowStep(qint64 key, bool anyModifier)
{
    if (anyModifier)
        return std::nullopt;
    if (key == logical_keys::arrowRight || key == logical_keys::arrowUp)
        return 1;
    if (key == logical_keys::arrowLeft || key == logical_keys::arrowDown)
        return -1;
    return std::nullopt;
}

bool textFieldFocused()
{
    // Climbs from the focused widget, since the focus can sit on an inner part of an editor. The
    // type is tested before the window check, so an editor that is itself a window counts too.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
            || qobject_cast<QAbstractSpinBox *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

namespace {

// One filter on the application for every handler. A key event travels up the widget chain and
// passes the filter once per widget: only its first receiver counts.
class KeyHandlers final : public QObject {
public:
    // Ordered by id, so handlers run in the order they were added.
    std::map<int, KeyHandler> handlers;
    int lastId = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        // The filter sits on the application and sees events for objects of other kinds too; this
        // check has to come before the cast to QWidget.
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        // With a focus widget only that one counts, without one only a window. An ignored key is
        // offered to the parents next, and those repeats are dropped here.
        if (focus ? w != focus : !w->isWindow())
            return false;
        // Works on a copy because a handler may add or remove handlers while it runs, which could
        // invalidate the iterator. Such changes take effect from the next event.
        const auto copy = handlers;
        for (const auto &[id, handler] : copy) {
            if (handler && handler(w, *static_cast<QKeyEvent *>(event)))
                return true;
        }
        return false;
    }
};

KeyHandlers *keyHandlers()
{
    // The application owns the filter. When it goes, the QPointer turns null, and a later
    // application gets a new filter with no handlers and ids from 1 again.
    static QPointer<KeyHandlers> filter;
    if (!filter && qApp) {
        filter = new KeyHandlers;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
    return filter;
}

}  // namespace

int addKeyHandler(KeyHandler handler)
{
    KeyHandlers *filter = keyHandlers();
    if (!filter)
        return 0;
    // The id is raised before use, so the first is 1 and 0 is left to mean that there was no
    // application to filter.
    filter->handlers.emplace(++filter->lastId, std::move(handler));
    return filter->lastId;
}

void removeKeyHandler(int id)
{
    // An id that is not in the map, 0 included, erases nothing.
    if (KeyHandlers *filter = keyHandlers())
        filter->handlers.erase(id);
}

std::optional<ScanShortcut> hotkeyShortcut(int id)
{
    switch (id) {
    case 1:
        return ScanShortcut {ScanAction::toggleScan, 0};
    case 2:
        return ScanShortcut {ScanAction::foil, 0};
    case 3:
        return ScanShortcut {ScanAction::nextPack, 0};
    case 4:
        return ScanShortcut {ScanAction::undo, 0};
    case 5:
        return ScanShortcut {ScanAction::nextLayout, 0};
    default:
        break;
    }
    // Maps 11 to layout 0 and 19 to layout 8; the ids 6 to 10 lie between the two groups and give
    // none.
    if (id >= 11 && id <= 19)
        return ScanShortcut {ScanAction::preset, id - 11};
    return std::nullopt;
}

QString hotkeyLabel(int id)
{
    switch (id) {
    case 1:
        return u"Ctrl+Alt+S"_s;
    case 2:
        return u"Ctrl+Alt+F"_s;
    case 3:
        return u"Ctrl+Alt+N"_s;
    case 4:
        return u"Ctrl+Alt+Z"_s;
    case 5:
        return u"Ctrl+Alt+L"_s;
    default:
        return u"Ctrl+Alt+"_s + QString::number(id - 10);
    }
}

namespace {

BinaryMessenger *gMessengerOverride = nullptr;
std::unique_ptr<MethodChannel> gChannel;
// The messenger gChannel was built on, kept to notice a change; it is not owned.
BinaryMessenger *gChannelMessenger = nullptr;
// Kept apart from the channel, so that it outlives a change of messenger and can be set before
// there is one.
MethodChannel::CallHandler gCallHandler;

BinaryMessenger *hotkeysMessenger()
{
    if (gMessengerOverride)
        return gMessengerOverride;
    EngineHost *host = currentEngineHost();
    return host ? &host->messenger() : nullptr;
}

// Gives the channel for the current messenger, or null without one. It is rebuilt whenever the
// messenger differs from the last one, so a returned pointer holds only until the next change.
MethodChannel *channel()
{
    BinaryMessenger *messenger = hotkeysMessenger();
    if (messenger != gChannelMessenger) {
        // The old channel goes before the new one is made, and the kept call handler is then put
        // on the new one.
        gChannel.reset();
        gChannelMessenger = messenger;
        if (messenger) {
            gChannel = std::make_unique<MethodChannel>(*messenger, u"tandrel/hotkeys"_s);
            if (gCallHandler)
                gChannel->setMethodCallHandler(gCallHandler);
        }
    }
    return gChannel.get();
}

// Waits for one channel reply.
struct ReplyWait {
    struct State {
        std::optional<method_codec::Reply> reply;
        std::coroutine_handle<> waiter;
    };
    // Shared with the reply handler, which may be held longer than the waiting coroutine lives.
    std::shared_ptr<State> s = std::make_shared<State>();

    MethodChannel::ReplyHandler sink() const
    {
        // Captures the state and not this, so the handler does not depend on where the ReplyWait
        // lives.
        return [s = s](const method_codec::Reply &reply) {
            if (s->reply)
                return;
            s->reply = reply;
            // The handle is cleared before the resume, so the coroutine cannot be resumed twice.
            // It is empty if the reply came before the wait began; await_ready then skips the
            // suspension.
            if (auto h = std::exchange(s->waiter, {}))
                h.resume();
        };
    }
    bool await_ready() const noexcept { return s->reply.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { s->waiter = h; }
    method_codec::Reply await_resume() const { return *s->reply; }
};

}  // namespace

void setHotkeysMessenger(BinaryMessenger *messenger)
{
    gMessengerOverride = messenger;
    if (gChannelMessenger && gChannelMessenger != hotkeysMessenger()) {
        gChannel.reset();
        gChannelMessenger = nullptr;
    }
    // Builds the channel at once, so that a kept call handler is in place before the first request
    // goes out.
    channel();
}

void setHotkeyCallHandler(MethodChannel::CallHandler handler)
{
    // Stored first: without a messenger there is no channel yet, and channel() installs it later.
    gCallHandler = std::move(handler);
    if (MethodChannel *ch = channel())
        ch->setMethodCallHandler(gCallHandler);
}

QCoro::Task<std::optional<QList<int>>> setGlobalHotkeys(bool on)
{
    MethodChannel *ch = channel();
    if (!ch)
        co_return std::nullopt;
    ReplyWait wait;
    // Grabbing and releasing use the same method name; the boolean argument tells them apart.
    ch->invokeMethod(u"register"_s, on, wait.sink());
    const method_codec::Reply reply = co_await wait;
    if (reply.kind != method_codec::ReplyKind::success)
        co_return std::nullopt;
    // An invalid value is the null reply and means that nothing was refused, unlike none, which
    // means failure.
    if (!reply.value.isValid())
        co_return QList<int> {};
    if (reply.value.typeId() != QMetaType::QVariantList)
        co_return std::nullopt;
    QList<int> refused;
    for (const QVariant &id : reply.value.toList()) {
        // One entry of another type voids the whole answer, so the caller never gets a partial
        // list. The type must be exactly int, as toInt would turn a text such as "S" into 0.
        if (id.typeId() != QMetaType::Int)
            co_return std::nullopt;
        refused.append(id.toInt());
    }
    co_return refused;
}

}  // namespace tandrel::desktop_shortcuts
