// The announcement lines of newly arrived cards; the new-set lines are the packs' own.
#include "app/scan_screen/session/refresh_copy.h"

#include "app/packs/magic/new_set_copy.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::refresh_copy {

QString pickLine()
{
    return new_set_copy::pickLine();
}

QString newSetLine(const QString &game, const QStringList &sets)
{
    return new_set_copy::newSetLine(game, sets);
}

std::optional<QString> magicNewCardsLine(qint64 count, const QStringList &sets)
{
    if (count < 1) {
        return std::nullopt;
    }
    if (!sets.isEmpty()) {
        return newSetLine(u"Magic"_s, sets);
    }
    if (count == 1) {
        return u"1 new Magic card added"_s;
    }
    return QString::number(count) + u" new Magic cards added"_s;
}

}  // namespace tandrel::refresh_copy
