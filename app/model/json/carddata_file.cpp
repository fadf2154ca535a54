/*
 * Finds where the stores' files lie: the data folder comes from the caller's function or, when
 * that is empty, from the application, and pathOf adds the carddata folder below it.
 */
#include "app/model/json/carddata_file.h"

#include "app/model/json/app_dirs.h"

#include <QDir>

namespace tandrel::carddata_file {

QCoro::Task<std::optional<QString>> dataFolder(DataDir dataDir)
{
    if (dataDir) {
        auto asking = dataDir();
        co_return co_await asking;
    }
    auto asking = app_dirs::appDataDir();
    co_return co_await asking;
}

QCoro::Task<std::optional<QString>> pathOf(DataDir dataDir, QString name)
{
    auto asking = dataFolder(std::move(dataDir));
    const std::optional<QString> data = co_await asking;
    if (!data)
        co_return std::nullopt;
    const QString carddata = *data + QStringLiteral("/carddata");
    // mkpath also answers true when the folder already exists.
    if (!QDir().mkpath(carddata))
        co_return std::nullopt;
    co_return carddata + u'/' + name;
}

}  // namespace tandrel::carddata_file
