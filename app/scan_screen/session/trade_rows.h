// The scanner's list while trade scanning is on: the trade rows (newest first) in place of the
// session, and the header's counter of cards landed in the Tray with the way to open it.
#pragma once

#include "app/scan_screen/session/session_rows_widgets.h"

#include <QList>
#include <QString>

class QWidget;

namespace tandrel {

class TradeScan;

namespace trade_rows {

// The trade list's rows: a swipe removes a row (and its copies from the Tray); a tap on the newest
// row moves it to its next finish.
QList<SessionRow::Spec> tradeRowSpecs(TradeScan &trade);
// "3 cards to the Tray".
QString tradeCounterText(const TradeScan &trade);
// The counter and an "Open Tray" button over the trade list.
QWidget *tradeHeader(TradeScan &trade, QWidget *parent);

}  // namespace trade_rows

}  // namespace tandrel
