/*
 * Holds the one shared ScanServices, built on first call with its steps empty.
 */
#include "app/diag/scan_services.h"

namespace tandrel {

ScanServices &ScanServices::installed()
{
    static ScanServices services;
    return services;
}

}  // namespace tandrel
