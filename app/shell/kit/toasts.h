// Toasts on the root overlay of the window: one at a time, rising in, held, drifting out; the root
// overlay is also where the kit's dialogs and full-window layers go.
#pragma once

#include "app/model/card/screen_context.h"

#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class TimerSource;

namespace theme {

// The hold time of a toast: the asked one, else 3 s; at least 8 s for a screen reader.
std::chrono::milliseconds toastHold(std::optional<std::chrono::milliseconds> holdFor, bool accessible);
// Whether a screen reader or other assistive navigation is on (tests may set it).
bool assistiveNavigation();
void setAssistiveNavigationForTest(std::optional<bool> on);
// The timers of toast holds (tests put fake ones in); null restores the real ones.
void setToastTimersForTest(TimerSource *timers);

}  // namespace theme

// An overlay entry that shows itself as a layer filling the window, above the pages and toasts.
class LayerOverlayEntry : public OverlayEntry {
public:
    // Makes the layer's widget as a child of `root`; the overlay keeps it filling the root, on top.
    virtual QWidget *buildLayer(QWidget *root) = 0;
    // The layer while the entry is in an overlay.
    QWidget *layer() const { return _layer.data(); }

private:
    friend class RootOverlay;
    QPointer<QWidget> _layer;
};

// The root overlay: a window's top layer. Entries are widgets raised above the pages.
class RootOverlay final : public ScreenOverlay, public std::enable_shared_from_this<RootOverlay> {
public:
    explicit RootOverlay(QWidget *root)
        : _root(root)
    {
    }
    QWidget *root() const { return _root; }

    bool mounted() const override { return !_root.isNull(); }
    void closeToast() override;
    void showToast(const ToastSpec &toast) override;
    void insertEntry(std::shared_ptr<OverlayEntry> entry) override;
    void removeEntry(const std::shared_ptr<OverlayEntry> &entry) override;
    bool holdsEntry(const std::shared_ptr<OverlayEntry> &entry) const override;

private:
    QPointer<QWidget> _root;
    std::vector<std::shared_ptr<OverlayEntry>> _entries;
};

class TdToastView;

// The toaster of one flow, made when the flow starts: the root overlay of the calling screen's window
// and whether assistive navigation was on then. Later lines go there, so they still show after the
// screen that started the flow has closed; nothing shows when no window was found.
class FlowSay final {
public:
    explicit FlowSay(QWidget *context);
    // At most 5 lines; with an action label the action is held `holdMs` (8 s at least with assistive
    // navigation, the kit's rule).
    void operator()(const QString &text, std::optional<QString> actionLabel = std::nullopt,
        std::optional<int> holdMs = std::nullopt, std::function<void()> action = {}) const;
    const std::shared_ptr<ScreenOverlay> &overlay() const { return _overlay; }
    bool accessible() const { return _accessible; }

private:
    std::shared_ptr<ScreenOverlay> _overlay;
    bool _accessible = false;
};

namespace theme {

// The root overlay of a window, one for as long as the window lives: a toast's Undo that outlives the
// flow (and the screen) that showed it still finds it. Null for a null window.
std::shared_ptr<ScreenOverlay> windowOverlay(QWidget *window);
// Removes the toast on screen, if any, and shows this one on the overlay (nothing when it is gone).
void tdToastOn(ScreenOverlay &overlay, const ToastSpec &toast, bool accessible = false);
// One line over the window `context` lies in, held the usual time (nothing without a window).
void tdToastOver(QWidget *context, const QString &text);
// Removes the current toast at once, without its exit motion.
void tdToastDismiss();
// The toast on screen, if any.
TdToastView *currentToast();

}  // namespace theme

// The toast view: message, optional one-shot action, hold timer and motion.
class TdToastView final : public QWidget {
public:
    enum class Phase { entering, shown, leaving };

    TdToastView(QWidget *root, ToastSpec spec, std::chrono::milliseconds hold);
    ~TdToastView() override;

    const ToastSpec &spec() const { return _spec; }
    std::chrono::milliseconds hold() const { return _hold; }
    Phase phase() const { return _phase; }
    // Presses the action (as a click does): the first press runs it and starts the leave.
    void pressAction();
    // Starts the 420 ms leave unless it already runs.
    void leave();
    QWidget *actionButton() const { return _actionButton; }
    // The message as laid out, after the line limit.
    QString shownText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void _place();
    ToastSpec _spec;
    std::chrono::milliseconds _hold;
    Phase _phase = Phase::entering;
    bool _used = false;
    int _timer = 0;
    QVariantAnimation _motion;
    QLabel *_label = nullptr;
    QWidget *_actionButton = nullptr;
    double _offset = 10;
    double _opacity = 0;
};

}  // namespace tandrel
