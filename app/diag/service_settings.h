// Where the data service lives and how requests to it introduce themselves; read once at start.
#pragma once

#include <QString>

namespace tandrel::service_settings {

// Base address of the data service, without a trailing "/": TANDREL_DATA_SERVICE when set and not
// blank, else the address fixed when the program was built. Tests and local runs point it at the
// stand-in service.
QString dataServiceBase();

// The User-Agent of data service requests: "Tandrel/0.1 (<contact>)".
QString userAgent();

// Reads the environment again (tests that change TANDREL_DATA_SERVICE).
void reloadForTest();

}  // namespace tandrel::service_settings
