/*
 * Turns two mouse gestures into answers: a right-click menu that the caller awaits, and a wheel
 * turn mapped to a neighbouring zoom stop. The menu's signals all end in one completion, which the
 * coroutine waits on. The zoom part keeps no state and works from its arguments alone.
 */
#include "app/shell/desktop/desktop_mouse.h"

#include "app/platform/core/completion.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace tandrel::desktop_mouse {

using namespace Qt::Literals::StringLiterals;

QCoro::Task<std::optional<RowAction>> showRowMenu(QWidget *context, QPoint globalPos, int quantity)
{
    if (!context)
        co_return std::nullopt;
    auto *menu = new QMenu(context->window());
    menu->setObjectName(u"row-menu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](const QString &text, RowAction choice) {
        QAction *action = menu->addAction(text);
        action->setData(int(choice));
    };
    add(u"Details and finish..."_s, RowAction::details);
    add(u"Add a copy"_s, RowAction::addCopy);
    if (quantity >= 2)
        add(u"Remove one copy"_s, RowAction::removeCopy);
    add(u"Remove the card"_s, RowAction::remove);
    Completion<std::optional<RowAction>> chosen;
    QObject::connect(menu, &QMenu::triggered, menu,
        [chosen](QAction *action) mutable { chosen.resolve(RowAction(action->data().toInt())); });
    // A choice is told before the menu hides; a hide without one is a dismissal.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen, menu]() mutable {
        // Put off to a later turn of the event loop, so that a choice signalled in the same turn
        // as the hide resolves first.
        QTimer::singleShot(0, menu, [chosen]() mutable { chosen.resolve(std::nullopt); });
    });
    // Has no context object, so it also answers when the window takes the menu down with it;
    // otherwise the caller would wait on.
    QObject::connect(menu, &QObject::destroyed, [chosen]() mutable { chosen.resolve(std::nullopt); });
    menu->popup(globalPos);
    co_return co_await chosen;
}

std::optional<double> zoomStopAfterScroll(const std::vector<double> &stops, double z, double delta)
{
    if (delta == 0 || stops.empty())
        return std::nullopt;
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        // Strictly less keeps the earlier stop on a tie: between 1.0 and 1.5, z = 1.25 stays at
        // 1.0. This is the lower one as long as the stops ascend.
        if (std::abs(stops[i] - z) < std::abs(stops[nearest] - z))
            nearest = i;
    }
    if (delta > 0)
        return nearest == 0 ? std::nullopt : std::optional<double>(stops[nearest - 1]);
    return nearest + 1 >= stops.size() ? std::nullopt : std::optional<double>(stops[nearest + 1]);
}

}  // namespace tandrel::desktop_mouse
