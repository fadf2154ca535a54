// The picker-count upload: the user's opt-in in telemetry.txt and at most one POST per run.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace tandrel {

class PickTelemetry;

class TelemetryUpload final {
public:
    bool enabled = false;
    QString id;
    bool sent = false;

    // Reads the opt-in (telemetry.txt) and the install id.
    QCoro::Task<void> load();
    // Writes "1" or "0"; a failure logs "telemetry prefs save failed: <error>".
    QCoro::Task<void> save();
    // True only when the service answered 200; at most one try per run.
    QCoro::Task<bool> maybeSend(const PickTelemetry &telemetry, QString app);
    static QString utcDay(qint64 ms);
};

}  // namespace tandrel
