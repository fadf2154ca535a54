/*
 * Shows a toast on the screen's overlay after closing the one before it; the plain-text form wraps
 * its text in a default spec and takes the same path.
 */
#include "app/shell/screen_context.h"

namespace tandrel::theme {

void tdToast(ScreenContext &context, const ToastSpec &toast)
{
    ScreenOverlay *overlay = context.overlay();
    // A screen without an overlay drops the toast silently.
    if (overlay == nullptr) {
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
