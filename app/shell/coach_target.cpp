// Controls the tours point at, registered under fixed ids ("scan.button", ...).
#include "app/shell/coach_target.h"

#include <QHash>

namespace tandrel::coach_target {

namespace {
QHash<QString, QPointer<QWidget>> &targets()
{
    static QHash<QString, QPointer<QWidget>> all;
    return all;
}
}  // namespace

void registerTarget(const QString &id, QWidget *widget) { targets().insert(id, widget); }

QWidget *find(const QString &id) { return targets().value(id).data(); }

}  // namespace tandrel::coach_target
