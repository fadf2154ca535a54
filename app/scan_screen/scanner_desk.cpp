/*
 * Hands every caller the same ScannerDesk, built on the first call.
 */
#include "app/scan_screen/scanner_desk.h"

namespace tandrel {

ScannerDesk &ScannerDesk::installed()
{
    static ScannerDesk desk;
    return desk;
}

}  // namespace tandrel
