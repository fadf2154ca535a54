// The title band helpers the engine interface declares.
#include "app/index/magic_engine.h"

namespace tandrel {

QCoro::Task<std::optional<QStringList>> noTitleBand()
{
    co_return std::nullopt;
}

QString joinTitleBand(const QStringList &lines)
{
    return lines.join(QLatin1Char(' '));
}

}  // namespace tandrel
