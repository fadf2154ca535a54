// The application's start: the process-wide services in their order, then the root view.
#pragma once

#include <qcoro/qcorotask.h>

namespace tandrel {

class EngineHost;
class ScannerApp;

namespace app_main {

// Steps 1..10 of the start, each finished before the next; then the root view is handed to the host
// (or shown in a window of its own without one). The root, once made.
QCoro::Task<ScannerApp *> main(EngineHost *host);

}  // namespace app_main

}  // namespace tandrel
