// Toasts over a screen's overlay.
#include "app/model/card/screen_context.h"

namespace tandrel::theme {

void tdToast(ScreenContext &context, const ToastSpec &toast)
{
    // Held as a shared pointer until the return, so the overlay outlives both calls below even if
    // the shell lets it go meanwhile.
    const std::shared_ptr<ScreenOverlay> overlay = context.overlay();
    if (!overlay) {
        return;
    }
    overlay->closeToast();
    overlay->showToast(toast);
}

void tdToast(ScreenContext &context, const QString &text)
{
    ToastSpec toast;
    toast.text = text;
    tdToast(context, toast);
}

}  // namespace tandrel::theme
