// The scanner's singles selling mode.
#include "app/stage/scan_app_singles.h"

#include "app/model/card/model.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Runs the singles selling mode as coroutines that wait on the host's questions and filing.
// Starting it records the rows already listed as a baseline, and rows outside that baseline are
// singles. _singlesEnqueue() queues new ones and _drainSold() asks their prices one by one, while
// _saveSingles() files what is not yet saved. Sets keyed by sequence number hold what was queued,
// priced, being filed and saved. A coroutine tests its weak copy of _alive right after a wait,
// before it touches any member, because the object may be gone by then.
ScanAppDesktopSingles::ScanAppDesktopSingles(Host host)
    : _host(std::move(host))
{
    if (!_host.rows || !_host.mounted || !_host.toast || !_host.log || !_host.askSinglesCost || !_host.askSoldPrice
        || !_host.confirm || !_host.fileSingles || !_host.rebuild || !_host.now)
        throw std::invalid_argument(
            "scanner singles: a host hook is missing (rows, mounted, toast, log, askSinglesCost, "
            "askSoldPrice, confirm, fileSingles, rebuild, now)");
}

ScanAppDesktopSingles::~ScanAppDesktopSingles() = default;

QCoro::Task<void> ScanAppDesktopSingles::_toggleSingles()
{
    // Set before the first wait, so a second press while a question is open returns at once
    // instead of opening another.
    if (_toggling)
        co_return;
    _toggling = true;
    // This copy lives in the coroutine's own frame, so it can still be tested after the object is
    // destroyed.
    const std::weak_ptr<int> alive = _alive;
    if (!_singlesOn) {
        const std::optional<CostAnswer> answer = co_await _host.askSinglesCost();
        if (alive.expired())
            co_return;
        _toggling = false;
        // An empty answer means cancelled and leaves the state untouched; an answer holding no
        // cost still starts the mode.
        if (!answer || !_host.mounted())
            co_return;
        _singlesOn = true;
        _singlesCost = answer->cost;
        _singlesBaseline.clear();
        // Everything listed at this moment is left out: with rows 1 to 3 present, row 4 is the
        // first single.
        for (const ScanEntry &row : _host.rows())
            _singlesBaseline.insert(row.seq);
        _soldPrices.clear();
        _soldQueued.clear();
        _singlesSaved.clear();
        _soldQueue.clear();
        _singlesCostUsed = false;
        _costClaimed = false;
        _host.rebuild();
        _host.log(u"singles on (cost "_s + (_singlesCost ? QString::number(*_singlesCost) : u"not entered"_s) + u')');
        co_return;
    }
    // Rows without a sold price count too, since the question is about cards not filed in a
    // binder.
    if (const qint64 n = unsavedCount(); n > 0) {
        const QString message = QString::number(n) + u" card"_s + (n == 1 ? u" is"_s : u"s are"_s)
            + u" not saved to a binder yet; the sold prices are dropped. The cards stay in the list."_s;
        const bool stop = co_await _host.confirm(u"Stop selling singles?"_s, message, u"Stop"_s);
        if (alive.expired())
            co_return;
        if (!stop) {
            _toggling = false;
            co_return;
        }
    }
    _toggling = false;
    if (!_host.mounted())
        co_return;
    _singlesOn = false;
    // With the queue empty, a drain still waiting on its question finds nothing more to ask
    // afterwards.
    _soldQueue.clear();
    _host.rebuild();
    _host.log(u"singles off"_s);
}

void ScanAppDesktopSingles::_singlesEnqueue()
{
    if (!_host.mounted() || !_singlesOn)
        return;
    const QList<ScanEntry> rows = _host.rows();
    // The host lists newest first, so walking backwards queues the oldest first. _soldQueued keeps
    // a number after it leaves the queue, which is why a row answered "Not sold" isn't asked
    // again.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (_singlesBaseline.contains(it->seq) || _soldQueued.contains(it->seq))
            continue;
        _soldQueued.insert(it->seq);
        _soldQueue.append(it->seq);
    }
    _host.rebuild();
    _drainSold();
}

// Takes one number at a time, so rows queued during a wait are picked up by the same loop.
// _askingSold stays set across the wait and keeps a second drain from opening a question beside
// the first.
Detached ScanAppDesktopSingles::_drainSold()
{
    // The running drain takes the new rows.
    if (_askingSold)
        co_return;
    const std::weak_ptr<int> alive = _alive;
    while (_host.mounted() && _singlesOn && !_soldQueue.isEmpty()) {
        const qint64 seq = _soldQueue.takeFirst();
        // Removed meanwhile: not asked.
        const std::optional<ScanEntry> row = _row(seq);
        if (!row)
            continue;
        _askingSold = true;
        const std::optional<double> value = co_await _host.askSoldPrice(row->result.name(), _tcgLabel(*row));
        if (alive.expired())
            co_return;
        _askingSold = false;
        if (!_host.mounted())
            co_return;
        // No value means not sold: nothing is stored and the loop goes on to the next row.
        if (value) {
            _soldPrices.insert(seq, *value);
            _host.rebuild();
        }
    }
}

// Doesn't check that the row exists: a number missing from the list also passes while the mode is
// on, so _editSold() looks the row up first.
bool ScanAppDesktopSingles::_isSinglesRow(qint64 seq) const
{
    return _singlesOn && !_singlesBaseline.contains(seq);
}

QList<ScanEntry> ScanAppDesktopSingles::_singlesRows() const
{
    QList<ScanEntry> out;
    if (!_singlesOn)
        return out;
    for (const ScanEntry &row : _host.rows()) {
        if (!_singlesBaseline.contains(row.seq))
            out.append(row);
    }
    return out;
}

// Returns a copy, so callers can keep using it across a wait while the session list changes.
std::optional<ScanEntry> ScanAppDesktopSingles::_row(qint64 seq) const
{
    for (const ScanEntry &row : _host.rows()) {
        if (row.seq == seq)
            return row;
    }
    return std::nullopt;
}

std::optional<double> ScanAppDesktopSingles::soldPrice(qint64 seq) const
{
    const auto found = _soldPrices.constFind(seq);
    return found == _soldPrices.cend() ? std::nullopt : std::optional<double>(*found);
}

QCoro::Task<void> ScanAppDesktopSingles::_editSold(qint64 seq)
{
    const std::optional<ScanEntry> row = _row(seq);
    if (!row || !_isSinglesRow(seq))
        co_return;
    const std::weak_ptr<int> alive = _alive;
    const std::optional<double> value = co_await _host.askSoldPrice(row->result.name(), _tcgLabel(*row));
    // The alive test must stay first, as the mounted() hook is reached through this object.
    if (alive.expired() || !value || !_host.mounted())
        co_return;
    _soldPrices.insert(seq, *value);
    _host.rebuild();
}

qint64 ScanAppDesktopSingles::unsavedCount() const
{
    qint64 n = 0;
    for (const ScanEntry &row : _singlesRows()) {
        if (!_singlesSaved.contains(row.seq))
            ++n;
    }
    return n;
}

QCoro::Task<void> ScanAppDesktopSingles::_saveSingles()
{
    QList<ScanEntry> rows;
    for (const ScanEntry &row : _singlesRows()) {
        // Leaves out saved rows and those a running save holds, so overlapping saves don't file a
        // row twice.
        if (!_singlesSaved.contains(row.seq) && !_saving.contains(row.seq))
            rows.append(row);
    }
    if (rows.isEmpty()) {
        _host.toast(u"No singles to save yet"_s);
        co_return;
    }
    const QString name = desktop_singles::singlesBinderName(_host.now());
    // The bulk cost goes into the first saved binder only; a save still running holds it.
    const bool takesCost = !_singlesCostUsed && !_costClaimed && _singlesCost.has_value();
    const std::optional<double> cost = takesCost ? _singlesCost : std::nullopt;
    // Claimed before the wait, so an overlapping save sees the claim and files without the cost.
    if (takesCost)
        _costClaimed = true;
    QHash<qint64, QList<double>> sold;
    for (const ScanEntry &row : rows) {
        _saving.insert(row.seq);
        // Rows without a sold price get no entry in the hash but are still filed.
        if (const std::optional<double> price = soldPrice(row.seq))
            sold.insert(row.seq, {*price});
    }
    const std::weak_ptr<int> alive = _alive;
    auto filing = _host.fileSingles(rows, name, cost, std::move(sold));
    const RipFilingResult result = co_await filing;
    if (alive.expired())
        co_return;
    for (const ScanEntry &row : rows)
        _saving.remove(row.seq);
    // The claim is given back whatever the outcome; only costFiled marks the cost as used. If the
    // binder meant to carry it failed, the next save offers the cost again.
    if (takesCost)
        _costClaimed = false;
    // Rows whose binder was saved count as saved even when a later binder of the same save failed, so
    // the next save never files them again.
    for (const qint64 seq : result.filedRows)
        _singlesSaved.insert(seq);
    if (result.costFiled)
        _singlesCostUsed = true;
    if (_host.mounted() && !result.filedRows.isEmpty())
        _host.rebuild();
}

// Saved rows stay in the totals, because _singlesRows() doesn't look at _singlesSaved.
SinglesTotals ScanAppDesktopSingles::_singlesTotals() const
{
    QList<SinglesTotals::Row> rows;
    for (const ScanEntry &row : _singlesRows())
        rows.append({row.price(), row.qty, soldPrice(row.seq)});
    return SinglesTotals::of(rows, _singlesCost);
}

// A price of 3 gives "$3.00".
QString ScanAppDesktopSingles::_tcgLabel(const ScanEntry &row)
{
    const std::optional<double> price = row.price();
    return price ? u"$"_s + QString::number(*price, 'f', 2) : u"—"_s;
}

QString ScanAppDesktopSingles::shownKey() const
{
    if (!_singlesOn)
        return QString();
    // With row 9 unpriced, row 8 sold at 5 and one of them unsaved, the key is "singles:1/9/8=5".
    // The leading count makes a save change the key even though the rows and prices stay the same.
    QString key = u"singles:"_s + QString::number(unsavedCount());
    for (const ScanEntry &row : _singlesRows()) {
        key += u'/' + QString::number(row.seq);
        if (const std::optional<double> price = soldPrice(row.seq))
            key += u'=' + QString::number(*price);
    }
    return key;
}

}  // namespace tandrel
