// One sale's road from its plan to the store's page.
#include "app/market/store_sale.h"

#include "app/binders/binder_csv_export.h"
#include "app/binders/binder_files.h"
#include "app/market/store_catalogue.h"
#include "app/model/app_dirs.h"

#include <QDateTime>
#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::store_sale {

// Takes one sale from its plan to the store's page. sellPlan() loads the catalogue, builds the
// text, writes it to the exports folder, offers a copy for the downloads, shows the toast and the
// notices, and then opens the page. After each awaited step it asks road.alive() and ends as
// "gone" on a false answer, before it touches the road again. The steps come from the caller as
// callbacks, and a failed write stops the sale before anything is shown.
QString saleFileName(const QString &stem, qint64 ms, const QString &ext)
{
    return stem + u'-' + QString::number(ms) + u'.' + ext;
}

std::optional<QString> writeExportFile(const std::optional<QString> &folder, const QString &name, const QString &text,
    QString *error)
{
    // A missing, empty or uncreatable folder ends here with the same error text; `error` may be
    // null when the caller does not want it.
    if (!folder || folder->isEmpty() || !QDir().mkpath(*folder)) {
        if (error)
            *error = u"no exports folder"_s;
        return std::nullopt;
    }
    const QString path = QDir(*folder).filePath(name);
    QString why;
    // The stores' file layer: the platform's atomic write, in steps a kill test can stop at.
    if (!binders::FileLayer::current().writeWhole(path, text.toUtf8(), &why)) {
        if (error)
            *error = why.isEmpty() ? u"the write failed"_s : why;
        return std::nullopt;
    }
    return path;
}

QCoro::Task<SaleEnd> sellPlan(StoreFile store, StoreFilePlan plan, QString stem, SaleRoad road)
{
    SaleEnd end;
    // The required steps are checked before any work, since calling an empty std::function would
    // throw halfway through a sale. exportsDir, now, fill and offeredName may be left out; each
    // has a fallback below.
    if (!road.alive || !road.setName || !road.saveToDownloads || !road.toast || !road.notice || !road.storePage) {
        end.kind = SaleEnd::Kind::misconfigured;
        end.error = u"the sale's road is missing a step"_s;
        co_return end;
    }
    // Returns a copy of `end` as it stands, so a sale that ends after the write still reports the
    // path of its file.
    const auto gone = [&end] {
        end.kind = SaleEnd::Kind::gone;
        return end;
    };
    {
        auto cataloguing = store_catalogue::ensureLoaded(road.dataDir);
        co_await std::move(cataloguing);
        if (!road.alive())
            co_return gone();
    }
    auto building = plan.buildOffThread(road.setName);
    const QString text = co_await std::move(building);
    if (!road.alive())
        co_return gone();

    std::optional<QString> folder;
    if (road.exportsDir) {
        auto finding = road.exportsDir();
        folder = co_await std::move(finding);
    } else {
        auto finding = app_dirs::appExportsDir();
        folder = co_await std::move(finding);
    }
    if (!road.alive())
        co_return gone();
    // The time is read after the build, just before the write: stem "a", 1700 and "csv" give
    // "a-1700.csv".
    const qint64 ms = road.now ? road.now() : QDateTime::currentMSecsSinceEpoch();
    const QString name = saleFileName(stem, ms, plan.ext());
    QString error;
    const std::optional<QString> written = writeExportFile(folder, name, text, &error);
    if (!written) {
        end.kind = SaleEnd::Kind::writeFailed;
        end.error = error;
        co_return end;
    }
    const QString path = *written;
    end.path = path;

    // The offered name applies to the downloads copy alone; the file in the exports folder keeps
    // its timed name.
    auto saving = road.saveToDownloads(road.offeredName.value_or(name), text);
    const std::optional<QString> saved = co_await std::move(saving);
    if (!road.alive())
        co_return gone();
    road.toast(storefront_matrix::sellDoorLine(plan.overCapLine(text), plan.namingNotice(),
        binder_io::exportDestinationMessage(saved)));

    const std::pair<QString, std::optional<QString>> notices[] = {
        {u"Some cards were left out"_s, plan.leftOutNotice()},
        {u"Tokens trimmed"_s, plan.tokensNotice()},
    };
    // Each notice is awaited before the next one, so they never overlap, and the store's page
    // waits for both.
    for (const auto &[title, notice] : notices) {
        if (!notice)
            continue;
        auto noting = road.notice(title, *notice);
        co_await std::move(noting);
        if (!road.alive())
            co_return gone();
    }
    StorePageArgs page;
    page.fill = road.fill ? road.fill(store) : true;
    page.url = plan.url();
    page.title = plan.screenTitle();
    page.listText = plan.pasteText(text);
    // TCGplayer's page gets no file path, just the list to paste.
    if (store != StoreFile::tcgplayer)
        page.path = path;
    page.guidance = plan.guidance();
    page.handedOver = plan.handedOver();
    auto opening = road.storePage(std::move(page));
    co_await std::move(opening);
    if (!road.alive())
        co_return gone();
    co_return end;
}

}  // namespace tandrel::store_sale
