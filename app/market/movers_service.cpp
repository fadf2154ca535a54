// The price alerts as the shell starts and stops them; the alerts themselves come with the prices.
#include "app/market/movers_service.h"

namespace tandrel {

namespace {
bool gRunning = false;
}

void MoversService::start() { gRunning = true; }
void MoversService::stop() { gRunning = false; }
bool MoversService::running() { return gRunning; }

}  // namespace tandrel
