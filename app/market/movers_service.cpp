#include "app/market/movers_service.h"

namespace tandrel {

namespace {
bool gRunning = false;
}

void MoversService::start() { gRunning = true; }
void MoversService::stop() { gRunning = false; }
bool MoversService::running() { return gRunning; }

}  // namespace tandrel
