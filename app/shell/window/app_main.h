// The application's start: the process-wide services in their order, then the root view.
#pragma once

#include "app/stream/stage/stage_movers.h"

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace tandrel {

class BinderStore;
class EngineHost;
class ScannerApp;
class TimerSource;
struct SearchCardData;

namespace app_main {

// Steps 1..10 of the start, each finished before the next; then the root view is handed to the host
// (or shown in a window of its own without one). The root, once made. `collectionTab` makes the
// shell's first tab, `mountTray` puts the floating Tray on the window, `searchTab` makes the Search
// tab, `rippingTab` the Ripping tab and `statsTab` the Stats tab (the screens above the shell are wired in
// by the program's entry). `stageMovers` are the price alerts the stream stage's movers ticker reads;
// installed before anything else, and a member left empty throws std::invalid_argument naming it.
QCoro::Task<ScannerApp *> main(EngineHost *host, std::function<QWidget *()> collectionTab,
    std::function<void(QWidget *)> mountTray,
    std::function<QWidget *(BinderStore &store, SearchCardData data, TimerSource &timers)> searchTab,
    std::function<QWidget *()> moversBell, std::function<QWidget *()> rippingTab, std::function<QWidget *()> statsTab,
    StageMovers stageMovers);

// Runs the program's start made by `start`. A start that throws, at once or later on its way (a
// missing hook is refused so), is said in the log and on stderr as "start failed: " and the reason,
// and the program ends with exit code 1 at the next turn of its loop: never a window left empty.
void runStart(std::function<QCoro::Task<void>()> start);

}  // namespace app_main

}  // namespace tandrel
