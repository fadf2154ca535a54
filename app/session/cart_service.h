// The tray of cards set aside for a sale or a request, as the shell mounts and loads it; the tray's
// panel and store come with its own screens.
#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace tandrel {

class CartService final {
public:
    static QCoro::Task<void> load();
    static int loads();
};

class CartOverlay final {
public:
    // Mounts the floating tray panel over the window of `root`.
    static void mount(QWidget *root);
    static bool mounted();
};

}  // namespace tandrel
