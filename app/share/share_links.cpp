// Binder share links and trade scanning, as far as the shell drives them: the link listener's start
// and disposal, and the trade-scanning switch (off until binder sharing is built).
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
