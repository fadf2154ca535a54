// One sale's road from its plan to the store's page.
#include "app/market/sale/store_sale.h"

#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/store/binder_files.h"
#include "app/market/sale/store_catalogue.h"
#include "app/model/json/app_dirs.h"

#include <QDateTime>
#include <QDir>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::store_sale {

// The extension comes without its dot: stem "cards", ms 1700000000000 and "csv" give
// "cards-1700000000000.csv".
QString saleFileName(const QString &stem, qint64 ms, const QString &ext)
{
    return stem + u'-' + QString::number(ms) + u'.' + ext;
}

std::optional<QString> writeExportFile(
    const std::optional<QString> &folder, const QString &name, const QString &text, QString *error)
{
    // mkpath also succeeds for a folder that already exists, so only a missing, empty or
    // uncreatable folder ends here.
    if (!folder || folder->isEmpty() || !QDir().mkpath(*folder)) {
        if (error)
            *error = u"no exports folder"_s;
        return std::nullopt;
    }
    const QString path = QDir(*folder).filePath(name);
    QString why;
    // The stores' file layer: the platform's atomic write, in steps a kill test can stop at.
    if (!binders::FileLayer::current().writeWhole(path, text.toUtf8(), &why)) {
        // The file layer may fail without a reason; the fallback keeps the error from being empty.
        if (error)
            *error = why.isEmpty() ? u"the write failed"_s : why;
        return std::nullopt;
    }
    return path;
}

namespace {

// What the sale still needs once the text is built. It holds plain values, so the plan itself can
// be destroyed on the worker while these travel back.
struct SaleLines {
    std::optional<QString> overCap;
    std::optional<QString> naming;
    std::optional<QString> leftOut;
    std::optional<QString> tokens;
    StorePageArgs page;
};

// The over-cap line and the paste text are worked out from the built text, so this has to run
// after the build.
SaleLines saleLines(const StoreFilePlan &plan, const QString &text)
{
    SaleLines lines;
    lines.overCap = plan.overCapLine(text);
    lines.naming = plan.namingNotice();
    lines.leftOut = plan.leftOutNotice();
    lines.tokens = plan.tokensNotice();
    lines.page.url = plan.url();
    lines.page.title = plan.screenTitle();
    lines.page.listText = plan.pasteText(text);
    lines.page.guidance = plan.guidance();
    lines.page.handedOver = plan.handedOver();
    return lines;
}

}  // namespace

// The function is taken by value and so lives in this coroutine's frame: a coroutine lambda reads
// its captures from the function object, which must last until its task ends.
QCoro::Task<std::optional<QString>> exportsFolder(std::function<QCoro::Task<std::optional<QString>>()> exportsDir)
{
    if (exportsDir) {
        auto finding = exportsDir();
        co_return co_await std::move(finding);
    }
    auto finding = app_dirs::appExportsDir();
    co_return co_await std::move(finding);
}

// The arguments move into the worker's closure, so the write refers to nothing the caller owns.
QCoro::Task<Written> writeExportFileOffThread(std::optional<QString> folder, QString name, QString text)
{
    QFuture<Written> work
        = QtConcurrent::run([folder = std::move(folder), name = std::move(name), text = std::move(text)] {
              Written out;
              out.path = writeExportFile(folder, name, text, &out.error);
              return out;
          });
    co_return co_await work;
}

// An await can outlast the screen, which is why alive() is asked again before the road goes on to
// show something. The steps run strictly one after another.
QCoro::Task<SaleEnd> sellPlan(StoreFile store, StoreFilePlan plan, QString stem, SaleRoad road)
{
    SaleEnd end;
    // Calling an empty std::function throws, so the needed steps are checked before any work
    // starts or any file is written.
    if (!road.alive || !road.setName || !road.saveToDownloads || !road.toast || !road.notice || !road.storePage) {
        end.kind = SaleEnd::Kind::misconfigured;
        end.error = u"the sale's road is missing a step"_s;
        co_return end;
    }
    // Returns a copy of the end as it stands, so a sale that stops after the write still reports
    // the file's path.
    const auto gone = [&end] {
        end.kind = SaleEnd::Kind::gone;
        return end;
    };
    {
        // The sell file builders read the catalogue in force without waiting for it, so a
        // replacement has to be loaded before the text is built.
        auto cataloguing = store_catalogue::ensureLoaded(road.dataDir);
        co_await std::move(cataloguing);
        if (!road.alive())
            co_return gone();
    }
    auto building = plan.buildOffThread(road.setName);
    const QString text = co_await std::move(building);
    if (!road.alive())
        co_return gone();
    // Read now because the plan is moved away in the next step.
    const QString ext = plan.ext();
    // Every line the sale shows is read off the plan on a worker, which also lets go of the plan's
    // copies there: a large pile is neither walked nor freed on the window's thread.
    QFuture<SaleLines> reading = QtConcurrent::run([owned = std::move(plan), text] { return saleLines(owned, text); });
    // Clears whatever the move left behind, so the coroutine's frame does not hold it while the
    // dialogs are open.
    plan = StoreFilePlan {};
    SaleLines lines = co_await reading;
    if (!road.alive())
        co_return gone();

    auto finding = exportsFolder(road.exportsDir);
    const std::optional<QString> folder = co_await std::move(finding);
    if (!road.alive())
        co_return gone();
    const qint64 ms = road.now ? road.now() : QDateTime::currentMSecsSinceEpoch();
    const QString name = saleFileName(stem, ms, ext);
    auto writing = writeExportFileOffThread(folder, name, text);
    const Written written = co_await std::move(writing);
    if (!written.path) {
        end.kind = SaleEnd::Kind::writeFailed;
        end.error = written.error;
        co_return end;
    }
    const QString path = *written.path;
    end.path = path;

    // The dialog gets the text itself, not the exports file. Its answer does not steer the road;
    // it only shapes the toast's wording.
    auto saving = road.saveToDownloads(road.offeredName.value_or(name), text);
    const std::optional<QString> saved = co_await std::move(saving);
    if (!road.alive())
        co_return gone();
    road.toast(
        storefront_matrix::sellDoorLine(lines.overCap, lines.naming, binder_io::exportDestinationMessage(saved)));

    const std::pair<QString, std::optional<QString>> notices[] = {
        {u"Some cards were left out"_s, lines.leftOut},
        {u"Tokens trimmed"_s, lines.tokens},
    };
    for (const auto &[title, notice] : notices) {
        // A notice without text is passed over; the second opens only after the first has been
        // closed.
        if (!notice)
            continue;
        auto noting = road.notice(title, *notice);
        co_await std::move(noting);
        if (!road.alive())
            co_return gone();
    }
    StorePageArgs page = std::move(lines.page);
    // An explicitly emptied fill function counts as yes, like the default one.
    page.fill = road.fill ? road.fill(store) : true;
    // TCGplayer's page gets no path because its list is pasted; the exports file exists all the
    // same and is reported in the end's path.
    if (store != StoreFile::tcgplayer)
        page.path = path;
    auto opening = road.storePage(std::move(page));
    co_await std::move(opening);
    if (!road.alive())
        co_return gone();
    co_return end;
}

}  // namespace tandrel::store_sale
