// Controls the tours point at, registered under fixed ids ("scan.button", ...).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tandrel::coach_target {

// Registers `widget` under `id` for as long as it lives; a newer registration replaces an older one.
void registerTarget(const QString &id, QWidget *widget);
// The live widget under `id`, or null.
QWidget *find(const QString &id);

}  // namespace tandrel::coach_target
