/*
 * Holds the one set of session hooks the process shares.
 */
#include "app/session/scan_session_hooks.h"

namespace tandrel {

ScanSessionHooks &ScanSessionHooks::installed()
{
    static ScanSessionHooks hooks;
    return hooks;
}

}  // namespace tandrel
