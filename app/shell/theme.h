// The shared look's text helpers that core code also writes: money totals.
#pragma once

#include <QString>

namespace tandrel::theme {

// "—" when some rows are unpriced and none is priced; otherwise "$" with two decimals, and "+" when
// some rows are unpriced.
QString tdMoneyHeadline(bool anyPriced, bool anyUnpriced, double total);

}  // namespace tandrel::theme
