// The card-data gate: what the scanner knows of its card data while it starts, and the dialog that
// asks the user to wait until the Magic card list and the game packs are in.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace tandrel {

// A snapshot of the card data, built on demand.
struct CardDataStatus {
    // Games whose pack the game-pack store has loaded.
    int packsLoaded = 0;
    // Games whose pack file the game-pack store found on disk.
    int packsInstalled = 0;
    // The game-pack store has finished loading its installed packs.
    bool packsDone = false;
    // The Magic card index has finished loading (also when it failed).
    bool indexLoaded = false;

    bool ready() const { return packsDone && indexLoaded; }
    bool operator==(const CardDataStatus &) const = default;
};

namespace card_data_gate {

// "Game packs: <min(loaded, installed)> of <installed>", or "Game packs" when none is installed.
QString packsLine(const CardDataStatus &status);

// How often the open dialog reads the status again.
inline constexpr int kPollMs = 200;

}  // namespace card_data_gate

// Shows "Getting card data ready" over `context`'s window until both lines are done and the user
// pressed "Continue" (key "card-data-gate-continue"); it cannot be dismissed otherwise. Completes
// when the dialog has closed, or at once without a context.
QCoro::Task<void> showCardDataGate(QWidget *context, std::function<CardDataStatus()> status);

}  // namespace tandrel
