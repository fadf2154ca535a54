/*
 * Keeps one shared set of hooks, made empty on first use.
 */
#include "app/shell/scanner_listeners.h"

namespace tandrel {

ScannerListeners &ScannerListeners::installed()
{
    static ScannerListeners listeners;
    return listeners;
}

}  // namespace tandrel
