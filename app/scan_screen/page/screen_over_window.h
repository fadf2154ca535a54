// A full screen of the scanner shown over the whole window until it closes.
#pragma once

#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_colors.h"

#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace tandrel::screen_over_window {

// Shows `screen` (a child of the window, with an `onClose` callback) over the whole window on the
// page colour, and completes once it closes itself or is destroyed with the page; then deletes it.
template <class Screen> QCoro::Task<void> showUntilClosed(QPointer<Screen> screen)
{
    if (!screen)
        co_return;
    Completion<Done> closed;
    screen->onClose = [closed]() mutable { closed.resolve(Done {}); };
    // A page torn down unclosed ends the wait too.
    QObject::connect(screen.data(), &QObject::destroyed, [closed]() mutable { closed.resolve(Done {}); });
    screen->setAutoFillBackground(true);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    screen->setPalette(palette);
    if (QWidget *root = screen->parentWidget())
        screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    screen->setFocus();
    co_await closed;
    if (screen)
        screen->deleteLater();
}

}  // namespace tandrel::screen_over_window
