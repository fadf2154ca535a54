// Money text of the shared look.
#include "app/shell/theme.h"

namespace tandrel::theme {

using namespace Qt::Literals::StringLiterals;

QString tdMoneyHeadline(bool anyPriced, bool anyUnpriced, double total)
{
    if (anyUnpriced && !anyPriced)
        return u"—"_s;
    return u"$"_s + QString::number(total, 'f', 2) + (anyUnpriced ? u"+"_s : QString());
}

}  // namespace tandrel::theme
