// The stream event of a committed card.
#pragma once

#include "app/model/card/card_result.h"
#include "app/stream/server/scan_event.h"

#include <QString>

#include <optional>

namespace tandrel::scan_event_bridge {

// The commit event of `result`, made now (the current clock, local time). No key for a pending
// question ("pick:"); the price only when the result's price text reads as a finite decimal number,
// then written "$" and two decimals; the game from the matched row ("mtg" when it names none); the
// finish given, else the result's first, else none.
ScanEvent scanEventFor(const CardResult &result, const std::optional<QString> &finish);

}  // namespace tandrel::scan_event_bridge
