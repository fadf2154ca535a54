// A session row's game and price source, both read off its card's matched key.
#include "app/session/session_games.h"

#include "app/model/card/model.h"
#include "app/readers/stamp/finish_family.h"

namespace tandrel::session_store {

bool packPricedRow(const QString &matched)
{
    return finish_family::rowGameOf(matched) != QLatin1String("mtg") || matched.contains(u':');
}

QString sessionGameOf(const ScanEntry &row)
{
    return finish_family::rowGameOf(row.result.matched());
}

}  // namespace tandrel::session_store
