// The money headline of a total.
#include "app/model/card/money_headline.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::money_headline {

QString tdMoneyHeadline(bool anyPriced, bool anyUnpriced, double total)
{
    if (anyUnpriced && !anyPriced)
        return u"—"_s;
    // Rounding to whole cents first sends half a cent away from zero: 0.125 becomes 12.5, then 13,
    // shown as $0.13.
    const double cents = std::round(total * 100.0);
    return u"$"_s + QString::number(cents / 100.0, 'f', 2) + (anyUnpriced ? u"+"_s : QString());
}

}  // namespace tandrel::money_headline
