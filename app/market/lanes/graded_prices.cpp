// The shipped graded price table: parsing and packing on a worker, lookups and the stage record.
#include "app/market/lanes/graded_prices.h"

#include "app/diag/diag.h"
#include "app/market/prices/price_proto.h"
#include "app/model/card/card_languages.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// What the worker hands back: the packed table, or the error that stopped the load.
struct GradedLoad {
    std::shared_ptr<const GradedPrices> table;
    std::optional<QString> error;  // set: the asset was not loaded
};

struct GradedSlot {
    std::shared_ptr<const GradedPrices> table;
    // The one load of the run; empty until first asked.
    std::optional<QFuture<GradedLoad>> loading;
    bool published = false;  // the load's outcome is in `table` and logged
};

GradedSlot &gradedSlot()
{
    static GradedSlot s;
    return s;
}

// Integer cents of a price above 0; none for anything else.
std::optional<qint64> gradedCentsOf(const Json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u == 0 || u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
                return std::nullopt;
            }
            return static_cast<qint64>(u);
        }
        const auto i = value.get<std::int64_t>();
        return i > 0 ? std::optional<qint64>(i) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (!std::isfinite(d) || d < 1 || d >= 9.0e18) {
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

}  // namespace

namespace graded_prices {

QString money(qint64 cents)
{
    const bool negative = cents < 0;
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(cents) : static_cast<quint64>(cents);
    return (negative ? u"-$"_s : u"$"_s) + QString::number(magnitude / 100) + u'.'
        + QString::number(magnitude % 100).rightJustified(2, u'0');
}

}  // namespace graded_prices

std::optional<GradedPrices> GradedPrices::parse(const QByteArray &text)
{
    // Map-backed while decoding: an order-keeping object looks every new key up one by one, which
    // at a few hundred thousand rows takes minutes. The rows' order plays no part in a lookup.
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.constData(), text.constData() + text.size());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return fromDecoded(doc);
}

std::optional<GradedPrices> GradedPrices::fromJson(const Json &doc)
{
    return fromDecoded(nlohmann::json(doc));
}

std::optional<GradedPrices> GradedPrices::fromDecoded(const nlohmann::json &doc)
{
    if (!doc.is_object()) {
        return std::nullopt;
    }
    const auto t = doc.find("t");
    const auto r = doc.find("r");
    if (t == doc.end() || !t->is_array() || r == doc.end() || !r->is_object()) {
        return std::nullopt;
    }
    GradedPrices table;
    for (const nlohmann::json &tier : *t) {
        table.tiers.append(price_proto::jsonText(Json(tier)));
    }
    try {
        PackedJsonMap::Builder rows;
        rows.reserve(static_cast<qsizetype>(r->size()));
        for (auto it = r->begin(); it != r->end(); ++it) {
            rows.add(QByteArrayView(it.key().data(), static_cast<qsizetype>(it.key().size())), Json(it.value()));
        }
        table.rows = rows.finish();
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (const auto asof = doc.find("asof"); asof != doc.end() && asof->is_object()) {
        for (const nlohmann::json &value : *asof) {
            if (!value.is_number()) {
                continue;
            }
            const double seconds = value.get<double>();
            if (std::isfinite(seconds) && std::abs(seconds) < 9.0e18) {
                table.asof = std::max(table.asof, static_cast<qint64>(seconds));
            }
        }
    }
    return table;
}

QList<GradedRow> GradedPrices::lookup(const QString &game, const QString &cardId, const QString &finish,
    const std::optional<QString> &imageUrl, const QString &language, const std::optional<QString> &setName) const
{
    if (card_languages::sharesEnglishRow(game, language)) {
        return {};
    }
    std::optional<Json> row;
    for (const QString &key : price_proto::protoGradedKeys(game, cardId, finish, imageUrl, setName)) {
        Json value;
        try {
            value = rows[key];
        } catch (const std::exception &) {
            continue;  // a damaged entry counts as absent
        }
        if (value.is_array() && value.size() > 3) {
            row = std::move(value);
            break;
        }
    }
    if (!row || !(*row)[3].is_array()) {
        return {};
    }
    const Json &prices = (*row)[3];
    QHash<QString, qint64> byTier;
    const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(prices.size()), tiers.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (const auto cents = gradedCentsOf(prices[static_cast<std::size_t>(i)])) {
            byTier.insert(tiers[i], *cents);
        }
    }
    static const std::pair<const char16_t *, const char16_t *> companies[] = {{u"psa10", u"PSA 10"},
        {u"bgs10", u"BGS 10"}, {u"cgc10", u"CGC 10"}, {u"sgc10", u"SGC 10"}, {u"tag10", u"TAG 10"},
        {u"ace10", u"ACE 10"}, {u"bgs10b", u"BGS Black Label"}, {u"cgc10p", u"CGC 10 Pristine"}};
    static const std::pair<const char16_t *, const char16_t *> anyGrades[]
        = {{u"g9_5", u"Any 9.5"}, {u"g9", u"Any 9"}, {u"g8", u"Any 8"}, {u"g7", u"Any 7"}};
    QList<GradedRow> out;
    for (const auto &[key, label] : companies) {
        if (const auto it = byTier.constFind(QString::fromUtf16(key)); it != byTier.constEnd()) {
            out.append({QString::fromUtf16(label), *it});
        }
    }
    int anyShown = 0;
    for (const auto &[key, label] : anyGrades) {
        if (anyShown == 3) {
            break;
        }
        if (const auto it = byTier.constFind(QString::fromUtf16(key)); it != byTier.constEnd()) {
            out.append({QString::fromUtf16(label), *it});
            ++anyShown;
        }
    }
    return out;
}

Json GradedPrices::stageJson(const QString &cardName, const QList<GradedRow> &found) const
{
    Json grades = Json::array();
    for (const GradedRow &row : found) {
        grades.push_back(
            {{"label", row.label.toStdString()}, {"price", graded_prices::money(row.cents).toStdString()}});
    }
    return {{"on", true}, {"name", cardName.toStdString()}, {"grades", std::move(grades)}, {"credit", kCredit},
        {"asof", asof}};
}

std::shared_ptr<const GradedPrices> GradedPrices::loaded()
{
    return gradedSlot().table;
}

QCoro::Task<std::shared_ptr<const GradedPrices>> GradedPrices::ensure(QString assetsDir)
{
    GradedSlot &s = gradedSlot();
    if (!s.loading) {
        const QString path = assetsDir + u'/' + QString::fromLatin1(kAsset);
        // The asset's text is read, decoded and packed on the worker; only the packed rows come back.
        QFuture<GradedLoad> work = QtConcurrent::run([path]() -> GradedLoad {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                return {nullptr, path + u": "_s + file.errorString()};
            }
            QByteArray text = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                return {nullptr, path + u": "_s + file.errorString()};
            }
            nlohmann::json doc;
            try {
                doc = nlohmann::json::parse(text.constData(), text.constData() + text.size());
            } catch (const std::exception &e) {
                return {nullptr, QString::fromUtf8(e.what())};
            }
            text.clear();
            std::optional<GradedPrices> table = GradedPrices::fromDecoded(doc);
            if (!table) {
                return {nullptr, std::nullopt};
            }
            return {std::make_shared<const GradedPrices>(std::move(*table)), std::nullopt};
        });
        s.loading = work;
        s.published = false;
    }
    // Awaited here rather than chained with a continuation on the application: a continuation still
    // queued when the application goes would be destroyed inside Qt's own event-list lock and
    // deadlock the exit.
    QFuture<GradedLoad> loading = *s.loading;
    co_await loading;
    // Published on the UI thread, where the gradedSlot is read, by whichever waiter wakes first.
    GradedSlot &after = gradedSlot();
    if (after.loading && !after.published && after.loading->isFinished()) {
        const GradedLoad done = after.loading->result();
        after.published = true;
        if (done.error) {
            Diag::log(u"graded: asset not loaded: "_s + *done.error);
        } else {
            const qsizetype count = done.table ? done.table->rows.length() : 0;
            const double mb = done.table ? static_cast<double>(done.table->rows.bytes()) / 1048576.0 : 0.0;
            Diag::log(u"graded: "_s + QString::number(count) + u" printings (PriceCharting snapshot, packed "_s
                + QString::number(mb, 'f', 1) + u" MB)"_s);
        }
        after.table = done.table;
    }
    // A copy: the task's return takes what it is given by move.
    std::shared_ptr<const GradedPrices> table = after.table;
    co_return table;
}

void GradedPrices::setLoadedForTest(std::shared_ptr<const GradedPrices> table)
{
    gradedSlot().table = std::move(table);
}

void GradedPrices::resetForTest()
{
    GradedSlot &s = gradedSlot();
    s.table.reset();
    s.loading.reset();
    s.published = false;
}

}  // namespace tandrel
