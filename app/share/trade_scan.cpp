// Trade scanning into the Tray: the armed find handler, repeats within 3 s, landing and merging, row
// removal, finish cycling and following finish changes made in the Tray.
#include "app/share/trade_scan.h"

#include "app/index/card_lookup.h"
#include "app/model/card/finish_labels.h"
#include "app/platform/core/clock.h"

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {
// Each card the scanner reports becomes a row of a newest-first list and, in step with it, a copy
// in the Tray. start() arms a one-shot handler; a report passes the repeat check, lands if it is
// not a repeat, and arms the scanner again until stop(). Trade rows hold no link to their Tray
// rows: to pair them, a Tray-shaped row is built from the trade row and compared by the cart's own
// row identity. That comparison depends on the finish, so it has to be made before a finish
// changes.
constexpr qint64 kRepeatWindowMs = 3000;
}

TradeScan &TradeScan::instance()
{
    static TradeScan trade(CartService::instance());
    return trade;
}

TradeScan::TradeScan(CartService &tray, std::function<qint64()> now)
    : _tray(tray)
    , _now(std::move(now))
{
}

Notifier<bool> &TradeScan::active()
{
    return instance()._active;
}

// The injected clock wins; otherwise the current clock is asked anew on each call, so replacing it
// takes effect at once.
qint64 TradeScan::_nowMs() const
{
    return _now ? _now() : Clock::current().nowMs();
}

void TradeScan::installScanner(ScannerHooks hooks)
{
    _hooks = std::move(hooks);
}

void TradeScan::start()
{
    // Checked before anything is reset, so a start that throws leaves the earlier list and state
    // as they were. The finish-family hook is optional and not checked.
    if (!_hooks.arm || !_hooks.disarm) {
        throw std::logic_error("trade scanning needs the scanner page's find mode");
    }
    _landed = 0;
    // Forgetting the last read lets the first card of a new session land even if the previous
    // session ended on that card moments ago. Copies already in the Tray stay there.
    _lastId.reset();
    _lastLang.reset();
    _lastAt.reset();
    _repeat = false;
    _rows.clear();
    _topId.reset();
    // Switched on before arming, because _handle drops a card that arrives while the switch is
    // off.
    _active.set(true);
    _armNext();
    _notify();
}

void TradeScan::stop()
{
    if (!_active.value()) {
        return;
    }
    // Switched off before disarming, so a handler that still fires during or after the disarm
    // returns at once.
    _active.set(false);
    if (_hooks.disarm) {
        _hooks.disarm();
    }
    _notify();
}

void TradeScan::_armNext()
{
    if (!_hooks.arm) {
        return;
    }
    _hooks.arm([this](const CardResult &card, const QString &game) { _handle(card, game); });
}

void TradeScan::_handle(const CardResult &card, const QString &game)
{
    if (!_active.value()) {
        return;
    }
    const qint64 now = _nowMs();
    // The id and the language must both match, so the same card in another language lands. With
    // reads at 0, 2999 and 5998 ms the last two are repeats; a read at 8998 ms is exactly 3000
    // after the previous one and lands.
    _repeat = _lastId == card.id() && _lastLang == card.lang() && _lastAt && now - *_lastAt < kRepeatWindowMs;
    // Stored for repeats too, which measures the window from the last read and not from the last
    // landing: a card left in view does not add up.
    _lastId = card.id();
    _lastLang = card.lang();
    _lastAt = now;
    if (!_repeat) {
        _land(card, game);
        ++_landed;
    }
    // Needed after a repeat as well, since the handler is used up by one card and scanning would
    // otherwise stop there.
    _armNext();
    _notify();
}

void TradeScan::_land(const CardResult &card, const QString &game)
{
    ScanEntry::Named named;
    named.game = game;
    // Without the hook finishRows stays empty, and cycling relies on the card's own list of
    // finishes.
    if (_hooks.finishFamily) {
        named.finishRows = _hooks.finishFamily(card);
    }
    auto entry = std::make_shared<ScanEntry>(card, named);
    // The Tray goes first, because the row it hands back is what the trade rows are compared with
    // below. If it hands back none, the card gets a trade row of its own.
    const std::shared_ptr<BinderEntry> held = _tray.addEntry(*trade_scan::cartRowOf(*entry, game));
    Row row = entry;
    for (auto it = _rows.begin(); held && it != _rows.end(); ++it) {
        const auto own = trade_scan::cartRowOf(**it, trade_scan::tradeRowGame(**it));
        // On a match the fresh entry is dropped and the older row moves to the front with one more
        // copy, keeping its seq: rows B, A become A with 2 copies, then B. The row is copied out
        // before the erase to keep it alive, and the loop must end there because the erase
        // invalidates the iterator.
        if (cart::sameCartRow(*own, *held)) {
            row = *it;
            _rows.erase(it);
            row->qty += 1;
            break;
        }
    }
    _rows.insert(_rows.begin(), row);
    _topId = row->seq;
}

// Speaks of the card handled last, so it has to be asked after that card's report and before the
// next.
QString TradeScan::coachLine(const QString &name) const
{
    if (_repeat) {
        return name + u" — already in the "_s + u"Tray"_s + u"; move it away for another copy"_s;
    }
    return name + u" — added to the "_s + u"Tray"_s;
}

void TradeScan::removeRow(const Row &asked)
{
    // Held here: the caller's row may be the very element erased below.
    const Row row = asked;
    // Compares pointers, so a row that has already left the list changes neither the Tray nor the
    // listeners' view.
    const auto it = std::find(_rows.begin(), _rows.end(), row);
    if (it == _rows.end()) {
        return;
    }
    _rows.erase(it);
    // The mark is cleared, not passed to the next row; the next landing sets it again.
    if (_topId == row->seq) {
        _topId.reset();
    }
    const auto own = trade_scan::cartRowOf(*row, trade_scan::tradeRowGame(*row));
    if (const std::shared_ptr<BinderEntry> match = _tray.rowMatching(*own)) {
        // Takes out just this row's copies: 5 in the Tray with 2 scanned here leaves 3.
        _tray.setQty(match, match->qty() - row->qty);
    }
    _notify();
}

bool TradeScan::cycleTopFinish()
{
    if (_rows.empty()) {
        return false;
    }
    const Row row = _rows.front();
    if (row->result.finishes().size() <= 1 && row->finishRows.size() <= 1) {
        return false;
    }
    const QString game = trade_scan::tradeRowGame(*row);
    // Built before cycleFinish changes the row, as the Tray still files these copies under the old
    // finish.
    const std::shared_ptr<BinderEntry> before = trade_scan::cartRowOf(*row, game);
    const qint64 q = row->qty;
    const std::shared_ptr<BinderEntry> match = _tray.rowMatching(*before);
    row->cycleFinish();
    if (match) {
        // A larger Tray row also holds copies from elsewhere, which must keep their finish, so it
        // is split: 3 nonfoil with 1 scanned become 2 nonfoil and 1 foil. Otherwise the whole Tray
        // row is re-tagged.
        if (q < match->qty()) {
            _tray.setQty(match, match->qty() - q);
            _tray.addEntry(*trade_scan::cartRowOf(*row, trade_scan::tradeRowGame(*row)));
        } else {
            // In a finish family another finish is another card, so the card is passed along;
            // without one the finish alone changes.
            const std::optional<CardResult> card
                = row->finishRows.size() >= 2 ? std::optional<CardResult>(row->result) : std::nullopt;
            _tray.retagEntry(match, card, row->finish);
        }
    }
    _notify();
    return true;
}

// `before` must be a copy taken ahead of the re-tag, since the trade rows still carry the old
// finish and are found by it.
void TradeScan::followCartRetag(const BinderEntry &before, const BinderEntry &after)
{
    bool changed = false;
    for (const Row &row : _rows) {
        const auto own = trade_scan::cartRowOf(*row, trade_scan::tradeRowGame(*row));
        if (!cart::sameCartRow(*own, before)) {
            continue;
        }
        // A family row also has to switch to the printing now in the Tray. Its index moves along,
        // so the next cycle goes on from there; if no id matches, just the finish follows.
        if (row->finishRows.size() > 1 && row->result.id() != after.card().id()) {
            for (int i = 0; i < row->finishRows.size(); ++i) {
                if (row->finishRows.at(i).id() == after.card().id()) {
                    row->finishIndex = i;
                    row->result = row->finishRows.at(i);
                    break;
                }
            }
        }
        row->finish = after.finish();
        changed = true;
    }
    if (changed) {
        _notify();
    }
}

qint64 TradeScan::addListener(std::function<void()> listener)
{
    return _listeners.add(std::move(listener));
}

void TradeScan::removeListener(qint64 handle)
{
    _listeners.remove(int(handle));
}

void TradeScan::_notify()
{
    _listeners.notify();
}

// Drops the hooks without calling disarm and does not call _notify(); added listeners stay
// registered.
void TradeScan::_resetForTest()
{
    _active.set(false);
    _hooks = {};
    _landed = 0;
    _rows.clear();
    _topId.reset();
    _lastId.reset();
    _lastLang.reset();
    _lastAt.reset();
    _repeat = false;
}

namespace trade_scan {

QString tradeRowGame(const ScanEntry &row)
{
    const QString game = finish_family::rowGameOf(row.result.matched());
    return game.isEmpty() ? u"mtg"_s : game;
}

// Builds a detached row with a fresh price lookup on each call. It serves both as the copy to add
// and as the probe for finding a matching row.
std::shared_ptr<BinderEntry> cartRowOf(const ScanEntry &row, const QString &game)
{
    const CardResult &card = row.result;
    const std::optional<double> price = card_lookup::liveCopyPriceUsd(
        game, card.id(), card.lang(), row.finish, CopyPrint {card.set(), card.cn(), card.tells(), QString()});
    BinderEntryInit init;
    init.qty = row.qty;
    init.finish = row.finish;
    return std::make_shared<BinderEntry>(card, game, price, init);
}

std::shared_ptr<BinderEntry> retagCartRow(
    CartService &tray, TradeScan &trade, const std::shared_ptr<BinderEntry> &row, const QString &finish)
{
    // The copy and the source are both taken before the re-tag, which may change the row or merge
    // it into another.
    const std::shared_ptr<BinderEntry> before = cart::cloneEntry(*row);
    const std::optional<QString> source = tray.sourceOf(*row);
    const std::shared_ptr<BinderEntry> after = tray.retagEntry(row, std::nullopt, finish);
    // A row with a source did not come in as a new copy, so the trade list is left alone; so it is
    // when the re-tag yields no row.
    if (!source && after) {
        trade.followCartRetag(*before, *after);
    }
    return after;
}

}  // namespace trade_scan

}  // namespace tandrel
