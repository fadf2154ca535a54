// The money headline of a total: the one text every total of cards shows, whatever screen or page.
#pragma once

#include <QString>

namespace tandrel::money_headline {

// "—" when something is unpriced and nothing priced; else "$" + total with two decimals (halves away
// from zero, whatever the locale), "+" when something is unpriced. Never fails.
QString tdMoneyHeadline(bool anyPriced, bool anyUnpriced, double total);

}  // namespace tandrel::money_headline
