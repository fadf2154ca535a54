// The scanner's stream rip: starting it with the buyer and the cost, stopping it and filing the cards
// scanned meanwhile into a binder named for the buyer, the rip key, and the stage following the rip's
// pack number.
#pragma once

#include "app/stream/rips/stream_rip_control.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class ScanEntry;
class WidgetServer;

// UI thread only. Owned by the scanner page; every step after a wait checks that it still lives.
class ScanAppStreamRip final {
public:
    static constexpr auto kStageNotRunning = u"The stage isn't running yet — open the camera first";

    // All required: a missing one throws `std::invalid_argument` at construction.
    struct Host {
        // The running overlay server, null while none runs.
        std::function<WidgetServer *()> server;
        // The "Ripping button on the scanner" switch.
        std::function<bool()> ripButton;
        std::function<bool()> mounted;
        // The session's rows, newest first.
        std::function<QList<ScanEntry>()> rows;
        // The rip session's current pack index.
        std::function<qint64()> packIndex;
        std::function<void(const QString &text)> toast;
        std::function<void(const QString &line)> log;
        // The "Start a rip" dialog: none when closed.
        std::function<QCoro::Task<std::optional<stream_rip_control::RipCostAnswer>>()> askRipCost;
        // A question with one action: true only when confirmed.
        std::function<QCoro::Task<bool>(QString title, QString message, QString action)> confirm;
        // Files the rows into new binders named `name` (one per game), with its own toast; true when filed.
        std::function<QCoro::Task<bool>(QList<ScanEntry> rows, QString name)> fileRip;
        std::function<void()> rebuild;
        // The local date and time now.
        std::function<QDateTime()> now;
    };
    explicit ScanAppStreamRip(Host host);
    ~ScanAppStreamRip();
    Q_DISABLE_COPY_MOVE(ScanAppStreamRip)

    // A stream rip runs: the stage's rip is on (never without a server).
    bool ripping() const;
    QCoro::Task<void> _startStreamRip();
    QCoro::Task<void> _stopStreamRip();
    // The rip key: starts a rip, or stops the running one after a question.
    QCoro::Task<void> _ripByKey();
    // Every change of the rip session: the stage follows its pack, the controls rebuild.
    void _onRipForStage();

    const std::optional<QSet<qint64>> &ripBaseline() const { return _ripBaseline; }
    const QString &ripBuyer() const { return _ripBuyer; }

private:
    Host _host;
    // The rows (by their sequence number) in the session when the rip started; none while no rip was
    // started from here.
    std::optional<QSet<qint64>> _ripBaseline;
    QString _ripBuyer;
    std::optional<QDateTime> _ripStartedAt;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
