// Where the data service lives and how requests to it introduce themselves; read once at start.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tandrel::service_settings {

// Base address of the data service, without a trailing "/": TANDREL_DATA_SERVICE when set and not
// blank, else the address fixed when the program was built. Tests and local runs point it at the
// stand-in service.
QString dataServiceBase();

// The User-Agent of data service requests: "Tandrel/0.1 (<contact>)".
QString userAgent();

// The header that carries the data service key on the uploads that need one.
inline constexpr char kDataServiceKeyHeader[] = "x-tandrel-key";

// The data service key: TANDREL_DATA_SERVICE_KEY when that variable is set (even empty), else the
// key fixed when the program was built (empty unless the build was given one). Valid only as exactly
// 43 characters of the base64url alphabet (A-Z a-z 0-9 - _), surrounding white space aside; any
// other value counts as no key. None without a valid key: keyed uploads are then not sent. The key
// is a secret: never log it or put it in a file.
std::optional<QByteArray> dataServiceKey();
bool hasDataServiceKey();

// True when `key` is exactly 43 base64url characters.
bool isDataServiceKey(QByteArrayView key);

// Reads the environment again (tests that change TANDREL_DATA_SERVICE or TANDREL_DATA_SERVICE_KEY).
void reloadForTest();

}  // namespace tandrel::service_settings
