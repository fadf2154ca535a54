// The scanner's rip controls: the names of the binders a stream rip and a buyer's cards are filed into.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel::stream_rip_control {

// The trimmed label ("rip" when blank) + "-" + year-month-day + "-" + hour and minute, local time,
// for example "rip-2026-12-14-0544".
QString ripBinderName(const QString &label, const QDateTime &time);

// Who bought the cards; none when the user gave no name. No buyer dialog is shown yet, so this
// always answers none.
QCoro::Task<std::optional<QString>> askSoldTo(QObject *context);

}  // namespace tandrel::stream_rip_control
