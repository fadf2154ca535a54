// The line of the picked sealed box against what the rip pulled so far.
#include "app/stream/rips/sealed_pick.h"

#include "app/model/card/money_headline.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::sealed_pick {

std::optional<QString> sealedBoxLine(const SealedProduct &product, const RipTotals &totals)
{
    const std::optional<QString> line = rip::ripBoxLine(product, totals);
    if (!line) {
        return std::nullopt;
    }
    return u"Pulled this session "_s
        + money_headline::tdMoneyHeadline(totals.anyPriced, totals.anyUnpriced, totals.value) + u"  ·  "_s + *line;
}

}  // namespace tandrel::sealed_pick
