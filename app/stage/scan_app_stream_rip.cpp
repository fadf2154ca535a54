// The scanner's stream rip over the overlay server's stage.
#include "app/stage/scan_app_stream_rip.h"

#include "app/model/card/model.h"
#include "app/stream/server/widget_server.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Takes a stream rip from its start to a filed binder. Starting asks for cost and buyer, starts
// the rip on the server and remembers which rows the session already held; stopping takes that
// memory and files the rows that came since. Whether a rip runs is read from the server's stage,
// while the baseline, buyer and start time live here, so a rip can be running with no baseline to
// file against. The key handler only chooses between the two.
ScanAppStreamRip::ScanAppStreamRip(Host host)
    : _host(std::move(host))
{
    if (!_host.server || !_host.ripButton || !_host.mounted || !_host.rows || !_host.packIndex || !_host.toast
        || !_host.log || !_host.askRipCost || !_host.confirm || !_host.fileRip || !_host.rebuild || !_host.now)
        throw std::invalid_argument("scanner stream rip: a host hook is missing (server, ripButton, mounted, rows, "
                                    "packIndex, toast, log, askRipCost, confirm, fileRip, rebuild, now)");
}

ScanAppStreamRip::~ScanAppStreamRip() = default;

bool ScanAppStreamRip::ripping() const
{
    const WidgetServer *server = _host.server();
    return server && server->stage.ripOn;
}

QCoro::Task<void> ScanAppStreamRip::_startStreamRip()
{
    if (!_host.server()) {
        _host.toast(QString::fromUtf16(kStageNotRunning));
        co_return;
    }
    const std::weak_ptr<int> alive = _alive;
    const std::optional<stream_rip_control::RipCostAnswer> answer = co_await _host.askRipCost();
    // The lifetime test must come first, since the mounted hook is reached through this object.
    if (alive.expired() || !answer || !_host.mounted())
        co_return;
    // The server may have gone while the dialog was open.
    WidgetServer *server = _host.server();
    if (!server) {
        _host.toast(QString::fromUtf16(kStageNotRunning));
        co_return;
    }
    server->startRip(answer->cost, _host.packIndex());
    // Rows are told apart by sequence number: with 1, 2 and 3 present at the start and 1 to 5 at
    // the stop, rows 4 and 5 are filed.
    QSet<qint64> baseline;
    for (const ScanEntry &row : _host.rows())
        baseline.insert(row.seq);
    _ripBaseline = std::move(baseline);
    _ripBuyer = answer->buyer;
    _ripStartedAt = _host.now();
    _host.log(
        u"stream rip started (cost "_s + (answer->cost ? QString::number(*answer->cost) : u"not entered"_s) + u')');
    _host.rebuild();
}

QCoro::Task<void> ScanAppStreamRip::_stopStreamRip()
{
    if (WidgetServer *server = _host.server())
        server->stopRip();
    _host.log(u"stream rip stopped"_s);
    // Taken and cleared before the filing's wait, so a second stop meanwhile files nothing.
    const std::optional<QSet<qint64>> baseline = std::exchange(_ripBaseline, std::nullopt);
    const QString buyer = std::exchange(_ripBuyer, QString());
    // The binder is named for the time the rip began, not the time it was stopped.
    const QDateTime startedAt = std::exchange(_ripStartedAt, std::nullopt).value_or(_host.now());
    _host.rebuild();
    // Tests for a missing baseline, not an empty one: a rip begun in an empty session has an empty
    // set, and then every row is filed.
    if (!baseline)
        co_return;
    QList<ScanEntry> rows;
    for (const ScanEntry &row : _host.rows()) {
        if (!baseline->contains(row.seq))
            rows.append(row);
    }
    if (rows.isEmpty()) {
        _host.toast(u"No cards were scanned during the rip — no binder made"_s);
        co_return;
    }
    co_await _host.fileRip(std::move(rows), stream_rip_control::ripBinderName(buyer, startedAt));
}

QCoro::Task<void> ScanAppStreamRip::_ripByKey()
{
    if (!_host.ripButton()) {
        _host.toast(u"Turn on \"Ripping button on the scanner\" in Settings > STREAMING"_s);
        co_return;
    }
    if (!ripping()) {
        co_await _startStreamRip();
        co_return;
    }
    const std::weak_ptr<int> alive = _alive;
    const bool stop = co_await _host.confirm(u"Stop the rip?"_s,
        u"Its cards go into the buyer's binder and the rip numbers on the stream go back to zero."_s, u"Stop"_s);
    if (alive.expired() || !stop || !_host.mounted())
        co_return;
    // If the rip was stopped elsewhere during the question, the baseline is already taken and this
    // call files nothing.
    co_await _stopStreamRip();
}

void ScanAppStreamRip::_onRipForStage()
{
    if (WidgetServer *server = _host.server())
        server->ripPackIndex(_host.packIndex());
    if (_host.mounted() && _host.ripButton())
        _host.rebuild();
}

}  // namespace tandrel
