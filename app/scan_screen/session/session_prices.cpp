// The session's prices.
#include "app/scan_screen/session/session_prices.h"

#include "app/binders/csv/lone_asks.h"
#include "app/diag/diag.h"
#include "app/model/card/card_languages.h"
#include "app/packs/updates/scryfall.h"
#include "app/readers/stamp/finish_family.h"

#include <QHash>
#include <QStringDecoder>
#include <QUrl>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace session_prices {

bool packPricedRow(const QString &matched)
{
    // rowGameOf decides the game; a "mtg" key without ":" returns false here and goes on to the
    // price sheet and the card service in priceRow.
    if (finish_family::rowGameOf(matched) != u"mtg"_s)
        return true;
    return matched.contains(u':');
}

namespace {

std::optional<double> decimalOf(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

bool applyPackRowPrice(ScanEntry &row, const LoneAsks &asks)
{
    if (!packPricedRow(row.result.matched()))
        return false;
    std::optional<double> price = decimalOf(row.result.price());
    const QString key = ScanEntry::priceKeyOf(row.finish);
    // A missing price is not put to the refusal check. A refused one becomes none, and the
    // assignment below still writes the key, replacing an earlier value.
    if (price && asks.refusedUsd(sessionGameOf(row), row.result.id(), price, row.result.lang()))
        price.reset();
    row.prices[key] = price;
    row.priceFetched = true;
    return true;
}

QString sessionGameOf(const ScanEntry &row)
{
    return finish_family::rowGameOf(row.result.matched());
}

std::optional<QString> cardPathOf(const QString &cardId)
{
    if (cardId.isEmpty() || cardId.contains(u'/') || cardId.contains(u'?') || cardId.contains(u'#'))
        return std::nullopt;
    return u"/cards/"_s + QString::fromLatin1(QUrl::toPercentEncoding(cardId));
}

}  // namespace session_prices

namespace {

// The text of a 200 body by the charset of its headers; throws on a charset this build cannot read.
QString decodeBody(const http_get::Answer &answer)
{
    const QByteArray charset = answer.charset();
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return QString::fromUtf8(answer.body);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" || charset == "us-ascii"
        || charset == "ascii")
        return QString::fromLatin1(answer.body);
    // Other names are left to Qt's decoder, which is invalid for one it does not know. The throw
    // is caught in priceRow, where the row is marked fetched without a new price.
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        throw std::runtime_error("unknown charset " + charset.toStdString());
    return decoder(answer.body);
}

// A price value of the answer's "prices": its text (or number) read as a decimal; none otherwise.
std::optional<double> answerPrice(const Json &prices, const char *key)
{
    const auto it = prices.find(key);
    if (it == prices.end())
        return std::nullopt;
    if (it->is_number()) {
        const double v = it->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    if (it->is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(it->get<std::string>()).toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

QString rawOf(const Json &prices, const char *key)
{
    const auto it = prices.find(key);
    if (it == prices.end())
        return u"null"_s;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Only a JSON number counts here; a text such as "1.5" gives none, while answerPrice would read
// it.
std::optional<double> sheetValue(const Json &record, const char *key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

}  // namespace

ScanPrices::ScanPrices(InstalledPriceSources sources, const LoneAsks *asks)
    : _sources(std::move(sources))
    , _asks(asks)
{
}

// Tries the row's own text, then the installed sheet, then the card service for English cards, and
// stops at the first that applies. Each path calls apply once, also on failure, so the row does
// not stay waiting. The parameters are values because the coroutine can outlive its caller's
// arguments, and after the await only these and locals are used, not this object. Keep that so:
// nothing checks _life here.
QCoro::Task<void> ScanPrices::priceRow(ScanEntry row, Apply apply)
{
    const CardResult card = row.result;
    const QString id = card.id();
    if (session_prices::packPricedRow(card.matched())) {
        // The change holds this pointer, so the object must still exist when apply runs it.
        const LoneAsks *asks = _asks ? _asks : &LoneAsks::instance();
        apply([asks](ScanEntry &entry) { session_prices::applyPackRowPrice(entry, *asks); });
        co_return;
    }
    // Sets the flag and leaves the prices as they were, so a failed lookup does not wipe a known
    // price.
    const auto settleOnly = [](ScanEntry &entry) { entry.priceFetched = true; };
    // A record ends the lookup even when it holds no usable price; the service is asked only when
    // there is none. A record that is not an object sets all three prices to none.
    if (const std::optional<Json> record = _sources.mtgSheetPrice(id)) {
        const Json values = record->is_object() ? *record : Json::object();
        apply([values](ScanEntry &entry) {
            entry.prices[u"usd"_s] = sheetValue(values, "usd");
            entry.prices[u"usd_foil"_s] = sheetValue(values, "usd_foil");
            entry.prices[u"usd_etched"_s] = sheetValue(values, "usd_etched");
            entry.priceFetched = true;
        });
        co_return;
    }
    if (card.lang() != u"en"_s) {
        apply(settleOnly);
        co_return;
    }
    const std::optional<QString> path = session_prices::cardPathOf(id);
    if (!path) {
        Diag::log(u"price "_s + id + u" not sent: not one path segment"_s);
        apply(settleOnly);
        co_return;
    }
    auto asking = Scryfall::get(Scryfall::baseAddress() + *path);
    const std::optional<http_get::Answer> answer = co_await std::move(asking);
    if (!answer) {
        apply(settleOnly);
        co_return;
    }
    if (answer->status != 200) {
        Diag::log(u"price "_s + id + u" status="_s + QString::number(answer->status));
        apply(settleOnly);
        co_return;
    }
    Json prices;
    try {
        const QString text = decodeBody(*answer);
        const Json body = Json::parse(text.toStdString());
        if (!body.is_object())
            throw std::runtime_error("the answer is not an object");
        // A missing or null "prices" is a valid answer without prices and clears all three keys.
        // Any other type throws, and the row then keeps its prices.
        const auto it = body.find("prices");
        if (it == body.end() || it->is_null())
            prices = Json::object();
        else if (it->is_object())
            prices = *it;
        else
            throw std::runtime_error("\"prices\" is not an object");
    } catch (const std::exception &error) {
        Diag::log(u"price ERR "_s + id + u": "_s + QString::fromUtf8(error.what()));
        apply(settleOnly);
        co_return;
    }
    const auto usd = answerPrice(prices, "usd");
    const auto foil = answerPrice(prices, "usd_foil");
    const auto etched = answerPrice(prices, "usd_etched");
    apply([usd, foil, etched](ScanEntry &entry) {
        entry.prices[u"usd"_s] = usd;
        entry.prices[u"usd_foil"_s] = foil;
        entry.prices[u"usd_etched"_s] = etched;
        entry.priceFetched = true;
    });
    Diag::logcat(u"price "_s + id + u" usd="_s + rawOf(prices, "usd") + u" foil="_s + rawOf(prices, "usd_foil")
        + u" etched="_s + rawOf(prices, "usd_etched"));
}

// "fusionworld:FS01-001" with the tell "foil" asks for the game "fusionworld" and the key
// "FS01-001|foil". A key without ":" or starting with one is never an estimate.
bool ScanPrices::priceIsEstimated(const CardResult &card) const
{
    const QString &key = card.matched();
    const qsizetype colon = key.indexOf(u':');
    if (colon <= 0)
        return false;
    const QString game = key.left(colon);
    return _sources.packPriceIsEstimated(game, key.mid(colon + 1) + u'|' + card.tells());
}

// Answers from what the sources hold now and starts no load itself. The language rule comes first,
// then packs, then plain ids; an id with ":" that names no pack gives none and does not reach the
// Magic lookup.
std::optional<CardComps> ScanPrices::compsIfLoaded(
    const QString &rowId, const QString &language, const QString &finish) const
{
    if (!comps::compsAllowedFor(rowId, language))
        return std::nullopt;
    if (const auto pack = model::packOfRowId(rowId)) {
        const auto cell = _sources.packCompsFor(*pack, rowId);
        if (!cell)
            return std::nullopt;
        const auto one = comps::sourceCompsFromSheet(*cell, _sources.packSheetAsof(*pack));
        if (!one)
            return std::nullopt;
        return CardComps {{*one}, std::nullopt};
    }
    if (rowId.contains(u':'))
        return std::nullopt;
    const auto record = _sources.mtgCompsFor(rowId);
    if (!record || !record->is_object())
        return std::nullopt;
    const auto cell = comps::mtgFinishCell(*record, finish);
    if (!cell)
        return std::nullopt;
    const auto one = comps::sourceCompsFromSheet(*cell, _sources.mtgCompsSheetAsof());
    if (!one)
        return std::nullopt;
    return CardComps {{*one}, std::nullopt};
}

// A refusal comes back as an empty list with a note to show, while none means there is nothing to
// say, as when the load fails.
QCoro::Task<std::optional<CardComps>> ScanPrices::compsForPrinting(QString rowId, QString language, QString finish)
{
    if (!comps::compsAllowedFor(rowId, language))
        co_return CardComps {{}, session_prices::kJapanesePrintNote};
    if (model::packOfRowId(rowId) || rowId.contains(u':'))
        co_return compsIfLoaded(rowId, language, finish);
    // Taken before the await, as this object may be destroyed during it. The expiry test must come
    // before _sources or any other member is touched.
    const std::weak_ptr<int> life = _life;
    auto loading = _sources.ensureMtgComps();
    const bool loaded = co_await std::move(loading);
    if (life.expired() || !loaded)
        co_return std::nullopt;
    const auto record = _sources.mtgCompsFor(rowId);
    if (!record || !record->is_object())
        co_return std::nullopt;
    // A record that lacks this finish's row is answered with a note, to tell it apart from a
    // printing with no record.
    if (!record->contains(comps::mtgFinishRow(finish).toStdString()))
        co_return CardComps {{}, session_prices::kNoFinishQuoteNote};
    co_return compsIfLoaded(rowId, language, finish);
}

bool ScanPrices::anyUnpriced(const QList<ScanEntry> &rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const ScanEntry &r) { return r.unpriced(); });
}

bool ScanPrices::anyPriced(const QList<ScanEntry> &rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const ScanEntry &r) { return !r.unpriced(); });
}

qint64 ScanPrices::pendingPriceCards(const QList<ScanEntry> &rows)
{
    qint64 n = 0;
    for (const ScanEntry &r : rows) {
        if (!r.priceSettled())
            n += r.qty;
    }
    return n;
}

// Leaves out rows still waiting, which pendingPriceCards counts, so no card is in both numbers. A
// waiting row of 2 and a settled unpriced row of 3 give 2 and 3.
qint64 ScanPrices::unpricedCards(const QList<ScanEntry> &rows)
{
    qint64 n = 0;
    for (const ScanEntry &r : rows) {
        if (r.unpriced() && r.priceSettled())
            n += r.qty;
    }
    return n;
}

}  // namespace tandrel
