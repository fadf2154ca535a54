// The Magic price sheets and the comps sheet of the card-data updates: packed reads, queries and the
// on-demand comps fetch.
#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/model/json/json_packing.h"
#include "app/packs/updates/updates.h"

#include <QDir>
#include <QPromise>
#include <QRegularExpression>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// 125 cents become 1.25 and 0 becomes 0.0. A value that is not a number becomes null, which keeps
// an unknown price apart from a price of zero.
Json dollars(const Json &cents)
{
    if (!cents.is_number()) {
        return nullptr;
    }
    return cents.get<double>() / 100.0;
}

}  // namespace

// The names come out in lookup order, the order in which priceFor tries the sheets.
QStringList CardDataUpdates::sheetNames() const
{
    QStringList names;
    for (const auto &[name, sheet] : _sheets) {
        names.append(name);
    }
    return names;
}

qsizetype CardDataUpdates::sheetSize(const QString &name) const
{
    for (const auto &[n, sheet] : _sheets) {
        if (n == name) {
            return sheet.length();
        }
    }
    return 0;
}

// Reads the file with its "prices" member split off in packed form, puts that into _sheets and
// returns the rest of the document. If the read fails, the error is logged and a sheet loaded
// earlier under this name stays in use.
QCoro::Task<std::optional<Json>> CardDataUpdates::_loadPriceSheet(QString name, QString file)
{
    QPointer<CardDataUpdates> self(this);
    auto packing = json_packing::readPackedJsonField(file, u"prices"_s,
        [name](const QString &error) { Diag::log(u"updates: price load failed: "_s + name + u": "_s + error); });
    std::optional<json_packing::PackedField> packed = co_await std::move(packing);
    if (!self || !packed) {
        co_return std::nullopt;
    }
    bool replaced = false;
    for (auto &[n, sheet] : _sheets) {
        if (n == name) {
            // Replacing in place keeps the sheet's position, and with it its priority in priceFor:
            // an updated prices_en still comes before prices_ja.
            sheet = packed->field;
            replaced = true;
        }
    }
    if (!replaced) {
        _sheets.emplace_back(name, packed->field);
    }
    // Called after the sheet is in place, so a listener that asks for prices gets the new ones.
    if (pricesChanged) {
        pricesChanged();
    }
    co_return std::move(packed->rest);
}

// Takes the language code out of matching file names: prices_ja.json gives ja, while
// prices_en.json is left out because reloadPriceSheets loads the English sheet on its own.
QStringList CardDataUpdates::_languageSheetsOnDisk(const QString &folder)
{
    static const QRegularExpression kSheetFile(u"^prices_([a-z]{2,3})\\.json$"_s);
    QStringList codes;
    // Sorted: the listing order decides which language sheet prices a printing that several hold.
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const auto m = kSheetFile.match(name);
        if (m.hasMatch() && m.captured(1) != u"en"_s) {
            codes.append(m.captured(1));
        }
    }
    return codes;
}

// The first sheet that holds the id decides. If its value is malformed, the answer is empty and
// later sheets are not asked. A value [125, null, 300] gives usd 1.25, usd_foil null and
// usd_etched 3.0.
std::optional<Json> CardDataUpdates::priceFor(const QString &printingId) const
{
    for (const auto &[name, sheet] : _sheets) {
        if (!sheet.containsKey(printingId)) {
            continue;
        }
        Json value;
        try {
            value = sheet[printingId];
        } catch (const std::exception &) {
            return std::nullopt;
        }
        if (!value.is_array() || value.size() < 3) {
            return std::nullopt;
        }
        Json out = Json::object();
        out["usd"] = dollars(value[0]);
        out["usd_foil"] = dollars(value[1]);
        out["usd_etched"] = dollars(value[2]);
        return out;
    }
    return std::nullopt;
}

std::optional<Json> CardDataUpdates::mtgCompsFor(const QString &printingId) const
{
    try {
        Json value = _comps[printingId];
        if (value.is_object()) {
            return value;
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

QCoro::Task<bool> CardDataUpdates::_adoptCompsFile(QString file)
{
    QPointer<CardDataUpdates> self(this);
    auto packing = json_packing::readPackedJsonField(
        file, u"comps"_s, [](const QString &error) { Diag::log(u"updates: comps load failed: "_s + error); });
    std::optional<json_packing::PackedField> packed = co_await std::move(packing);
    if (!self || !packed) {
        co_return false;
    }
    _comps = packed->field;
    const Json &header = packed->rest;
    const auto asof = header.find("asof");
    const auto version = header.find("version");
    // "asof" goes before "version", and without either the stamp is 0. A header with version 10
    // and asof 1765000000 gives 1765000000; one with just version 9 gives 9. An asof that is not a
    // number gives 0 and does not fall back to the version.
    const Json *stamp = asof != header.end() ? &*asof : version != header.end() ? &*version : nullptr;
    _compsAsof = 0;
    if (stamp) {
        _compsAsof = json_number::integerOf<qint64>(*stamp, json_number::Fraction::truncate).value_or(0);
    }
    co_return true;
}

QCoro::Task<bool> CardDataUpdates::_fetchComps(Json entry, QString folder, bool persistVersions)
{
    QPointer<CardDataUpdates> self(this);
    PollResult unused;
    auto installing = pollArtifact(artifact(u"comps_en"_s), std::move(entry), folder, unused);
    const bool adopted = co_await std::move(installing);
    if (!self || !adopted) {
        co_return false;
    }
    if (persistVersions) {
        // An on-demand fetch runs outside a poll, so the new version has to be written to
        // versions.json here.
        writeVersions(folder);
    }
    Diag::log(u"updates: comps sheet v"_s + QString::number(_versions.value(u"comps_en"_s)) + u" ("_s
        + QString::number(_comps.length()) + u" printings)"_s);
    co_return _comps.isNotEmpty();
}

// Callers that arrive during a load share it through _compsLoading, so several of them cause one
// download. It is set before the first wait; otherwise a second call could start its own.
QCoro::Task<bool> CardDataUpdates::ensureComps()
{
    if (_comps.isNotEmpty()) {
        co_return true;
    }
    if (_compsLoading) {
        // A copy of the future, because the first caller resets _compsLoading before the waiters
        // resume.
        QFuture<bool> shared = *_compsLoading;
        co_await shared;
        co_return shared.result();
    }
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    _compsLoading = promise->future();
    QPointer<CardDataUpdates> self(this);
    auto loading = loadComps();
    const bool ok = co_await std::move(loading);
    // Cleared whatever the outcome, so a failed load is tried again on the next call. The promise
    // below is finished even when the updater is gone, as the waiters would otherwise hang.
    if (self) {
        _compsLoading.reset();
    }
    promise->addResult(ok);
    promise->finish();
    co_return ok;
}

QCoro::Task<bool> CardDataUpdates::loadComps()
{
    QPointer<CardDataUpdates> self(this);
    if (_comps.isNotEmpty()) {
        co_return true;
    }
    auto finding = dir();
    const std::optional<QString> folder = co_await std::move(finding);
    if (!self) {
        co_return false;
    }
    if (!folder) {
        Diag::log(u"updates: ensureComps failed: no card-data folder"_s);
        co_return false;
    }
    std::optional<Json> entry = _compsEntry;
    if (!entry) {
        auto fetching = _get(QUrl(base() + u"/manifest.json"_s));
        const http_get::Answer answer = co_await std::move(fetching);
        if (!self) {
            co_return false;
        }
        if (answer.failed()) {
            Diag::log(u"updates: ensureComps failed: "_s + answer.error);
            co_return false;
        }
        if (answer.status != 200) {
            Diag::log(u"updates: ensureComps manifest HTTP "_s + QString::number(answer.status));
            co_return false;
        }
        JsonRead read = decodeJsonShared(answer.body);
        if (!read || !read.value->is_object()) {
            Diag::log(
                u"updates: ensureComps failed: "_s + (read ? u"the manifest is not a JSON object"_s : read.error));
            co_return false;
        }
        const auto it = read.value->find("comps_en");
        if (it != read.value->end() && it->is_object()) {
            entry = *it;
        }
        // Stays empty when the manifest has no comps_en object, which makes the next call ask the
        // manifest again.
        _compsEntry = entry;
    }
    if (!entry) {
        Diag::log(u"updates: ensureComps — manifest has no comps_en yet"_s);
        co_return false;
    }
    auto fetchingComps = _fetchComps(*entry, *folder, /*persistVersions=*/true);
    co_return co_await std::move(fetchingComps);
}

}  // namespace tandrel
