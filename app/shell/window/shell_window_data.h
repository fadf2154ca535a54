// For window tests of the real shell: the data folder that keeps the one-time screens and the tours
// away and gives the Scanner tab a frames picture, and the quiet stand-ins of the start-up's card-data
// services (no price lanes, nothing to install).
#pragma once

#include "app/packs/install/price_status.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/window/tandrel_shell.h"
#include "tests/support/test_support.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <memory>

namespace tandrel::test {

inline QCoro::Task<QStringList> shellNoGames()
{
    co_return QStringList();
}
inline QCoro::Task<void> shellNothing()
{
    co_return;
}

// "<path>/carddata" with the disclaimer, the change log and every tour seen, and "<path>/frames/card0.png";
// false when a file could not be written.
inline bool prepareShellDataFolder(const QString &path)
{
    // Written here rather than through the tests' helpers, so that the benches can start the window too.
    const auto put = [](const QString &file, const QByteArray &bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
    };
    QDir().mkpath(path + QStringLiteral("/carddata"));
    bool ok = put(path + QStringLiteral("/carddata/disclaimer_seen.txt"), pc_disclaimer::kVersion);
    ok = put(path + QStringLiteral("/carddata/pc_changelog_seen.txt"), changelog::kBuildStamp) && ok;
    ok = put(path + QStringLiteral("/carddata/tutorials_seen.txt"), "binders\nscan.save\nscan.start\ntrade\n") && ok;
    QDir().mkpath(path + QStringLiteral("/frames"));
    QImage picture(300, 420, QImage::Format_RGB32);
    picture.fill(QColor(40, 70, 120));
    return picture.save(path + QStringLiteral("/frames/card0.png")) && ok;
}

// The price status (no lanes, its landed time under "<path>/carddata", kept in `priceStatus`) and the
// pack services that find every game loaded and install nothing.
inline void quietCardDataServices(
    ShellServices &services, const QString &path, std::unique_ptr<PriceStatus> &priceStatus)
{
    PriceStatus::Options prices;
    prices.lanes = []() -> QCoro::Task<PriceLanesRead> { co_return PriceLanesRead {QList<PriceLane> {}, {}}; };
    prices.cardDataDir = path + QStringLiteral("/carddata");
    priceStatus = std::make_unique<PriceStatus>(std::move(prices));
    services.priceStatus = priceStatus.get();
    services.installMissing = [](std::function<QStringList(const QStringList &)>,
                                  std::function<void(const QStringList &)>) { return shellNoGames(); };
    services.isLoaded = [](const QString &) { return true; };
    services.ensureInstalled = [] { return shellNothing(); };
}

}  // namespace tandrel::test
