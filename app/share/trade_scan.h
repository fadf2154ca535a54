// Trade scanning: while on, every card the scanner identifies lands in the Tray as a new copy and in
// a trade list (newest first) the scanner page shows, with repeat rules, removal and finish cycling.
#pragma once

#include "app/market/cart/cart_service.h"
#include "app/model/card/model.h"
#include "app/platform/core/notifier.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class TradeScan final {
public:
    using Handler = std::function<void(const CardResult &card, const QString &game)>;
    // What the scanner page gives trade scanning while it exists: its one-shot find mode and its
    // finish-family lookup (the printings of a card that differ only by finish).
    struct ScannerHooks {
        std::function<void(Handler)> arm;
        std::function<void()> disarm;
        std::function<QList<CardResult>(const CardResult &)> finishFamily;
    };
    using Row = std::shared_ptr<ScanEntry>;

    static TradeScan &instance();
    explicit TradeScan(CartService &tray, std::function<qint64()> now = {});
    Q_DISABLE_COPY_MOVE(TradeScan)

    // The instance's on/off switch, which the shell and the scanner's keys watch.
    static Notifier<bool> &active();
    Notifier<bool> &activeNotifier() { return _active; }
    bool isActive() const { return _active.value(); }

    // Installed by the scanner page for its lifetime (an empty set removes them). A start without
    // them throws: there would be no scanner to hand the cards over.
    void installScanner(ScannerHooks hooks);
    bool hasScanner() const { return bool(_hooks.arm); }

    void start();
    // Only when on: off, the scanner disarmed, listeners told.
    void stop();
    QString coachLine(const QString &name) const;
    void removeRow(const Row &row);
    bool cycleTopFinish();
    void followCartRetag(const BinderEntry &before, const BinderEntry &after);

    qint64 landed() const { return _landed; }
    const std::vector<Row> &rows() const { return _rows; }
    std::optional<qint64> topId() const { return _topId; }
    bool repeat() const { return _repeat; }

    qint64 addListener(std::function<void()> listener);
    void removeListener(qint64 handle);

    // Resets everything and removes the scanner hooks (tests of the one instance).
    void _resetForTest();

private:
    void _armNext();
    void _handle(const CardResult &card, const QString &game);
    void _land(const CardResult &card, const QString &game);
    void _notify();
    qint64 _nowMs() const;

    CartService &_tray;
    std::function<qint64()> _now;
    ScannerHooks _hooks;
    Notifier<bool> _active {false};
    qint64 _landed = 0;
    std::vector<Row> _rows;
    std::optional<qint64> _topId;
    std::optional<QString> _lastId;
    std::optional<QString> _lastLang;
    std::optional<qint64> _lastAt;
    bool _repeat = false;
    Listeners<> _listeners;
};

namespace trade_scan {

// The game of a trade row: its card's matched key before the first ":", "mtg" when there is none.
QString tradeRowGame(const ScanEntry &row);
// The Tray row a trade row stands for: a new row of its card, the game, its copies and finish, priced
// at the copy's live price.
std::shared_ptr<BinderEntry> cartRowOf(const ScanEntry &row, const QString &game);
// The Tray's finish chips: re-tags the row and keeps the trade list in step for a new copy.
std::shared_ptr<BinderEntry> retagCartRow(
    CartService &tray, TradeScan &trade, const std::shared_ptr<BinderEntry> &row, const QString &finish);

}  // namespace trade_scan

}  // namespace tandrel
