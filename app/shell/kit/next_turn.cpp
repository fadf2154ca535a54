// Work put off to a later turn of the event loop.
#include "app/shell/kit/next_turn.h"

#include <QTimer>

namespace tandrel::kit {

void atNextTurn(QObject *context, std::function<void()> next)
{
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, next = std::move(next)] {
        timer->deleteLater();
        next();
    });
    timer->start(0);
}

}  // namespace tandrel::kit
