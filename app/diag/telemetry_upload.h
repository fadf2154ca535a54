// The picker-count upload: the user's opt-in in telemetry.txt and at most one POST per run.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace tandrel {

class Clock;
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

    static constexpr std::chrono::seconds kSendDeadline {30};

    // Where telemetry.txt lives; empty: the carddata folder of the data folder.
    QString carddata;
    // The clock of the upload's day; none: Clock::current().
    Clock *clock = nullptr;
    // The network client; none: one of the upload's own.
    QNetworkAccessManager *network = nullptr;
    // The whole-request deadline of the upload.
    std::chrono::milliseconds sendDeadline = kSendDeadline;

private:
    // The folder of telemetry.txt, or empty when there is no data folder.
    QString _folder() const;

    // Lets a load that outlives its object see that and stop; each copy has its own.
    struct Life {
        std::shared_ptr<int> token = std::make_shared<int>(0);
        Life() = default;
        Life(const Life &) { }
        // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): nothing is copied, so a self-assignment is safe
        Life &operator=(const Life &) { return *this; }
    };
    Life _life;
};

}  // namespace tandrel
