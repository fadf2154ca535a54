// Finish families of pack printings.
#include "app/readers/finish_family.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::finish_family {

QString rowGameOf(const QString &matched)
{
    const qsizetype colon = matched.indexOf(u':');
    return colon > 0 ? matched.left(colon) : u"mtg"_s;
}

}  // namespace tandrel::finish_family
