#include "app/share/share_links.h"

namespace tandrel {

void ShareLinkListener::start() { _listening = true; }
void ShareLinkListener::dispose() { _listening = false; }

Notifier<bool> &TradeScan::active()
{
    static Notifier<bool> on(false);
    return on;
}

void TradeScan::stop() { active().set(false); }

}  // namespace tandrel
