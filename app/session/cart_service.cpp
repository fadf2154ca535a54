// The tray of cards set aside for a sale or a request, as the shell mounts and loads it; the tray's
// panel and store come with its own screens.
#include "app/session/cart_service.h"

namespace tandrel {

namespace {
int gLoads = 0;
bool gMounted = false;
}  // namespace

QCoro::Task<void> CartService::load()
{
    ++gLoads;
    co_return;
}
int CartService::loads() { return gLoads; }
void CartOverlay::mount(QWidget *) { gMounted = true; }
bool CartOverlay::mounted() { return gMounted; }

}  // namespace tandrel
