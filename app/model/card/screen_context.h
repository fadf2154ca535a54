// What the core asks of a screen: whether it is still shown, and the overlay above it where toasts
// and full-window layers go. The shell implements these over its widgets; the core never sees them.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

struct ToastSpec {
    QString text;
    std::optional<QString> actionLabel;
    std::function<void()> action;
    // How long the toast stays; none: the toolkit's own hold time.
    std::optional<int> holdMs;
    int maxLines = 2;
};

// A layer put into an overlay (a fly-in, a full-window notice). The shell gives it its look.
class OverlayEntry {
public:
    virtual ~OverlayEntry() = default;
};

class ScreenOverlay {
public:
    virtual ~ScreenOverlay() = default;
    virtual bool mounted() const = 0;
    // Closes the toast on screen, if any.
    virtual void closeToast() = 0;
    virtual void showToast(const ToastSpec &toast) = 0;
    virtual void insertEntry(std::shared_ptr<OverlayEntry> entry) = 0;
    // Nothing when the entry is not in this overlay.
    virtual void removeEntry(const std::shared_ptr<OverlayEntry> &entry) = 0;
    virtual bool holdsEntry(const std::shared_ptr<OverlayEntry> &entry) const = 0;
};

class ScreenContext {
public:
    virtual ~ScreenContext() = default;
    // False once the screen has gone away.
    virtual bool mounted() const = 0;
    // The root overlay above the screen; none when it has none. Shared, so that whoever keeps it past
    // this call can keep a weak handle and notice when the shell has let it go.
    virtual std::shared_ptr<ScreenOverlay> overlay() = 0;
};

namespace theme {

// Closes any toast on screen and shows this one over the screen's overlay; nothing without an overlay.
void tdToast(ScreenContext &context, const ToastSpec &toast);
void tdToast(ScreenContext &context, const QString &text);

}  // namespace theme

}  // namespace tandrel
