// Binder share links and trade scanning, as far as the shell drives them: the link listener's start
// and disposal, and the trade-scanning switch (off until binder sharing is built).
#pragma once

#include "app/packs/magic_pack.h"

#include <functional>

namespace tandrel {

class ShareLinkListener final {
public:
    void start();
    void dispose();
    bool listening() const { return _listening; }

private:
    bool _listening = false;
};

class TradeScan final {
public:
    // Trade scanning on or off; listeners are told each change.
    static Notifier<bool> &active();
    static void stop();
};

}  // namespace tandrel
