// The stage's live state: scans taken in, the stream rip's counts, and the state message.
#include "app/stream/stage/stage_state.h"

#include "app/model/card/money_headline.h"
#include "app/stream/rips/rip.h"
#include "app/stream/server/stream_text.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// Takes in committed scans one at a time and renders what was collected as one JSON message on
// request. onEvent feeds a scan to the card, the recent and top lists, the tally, and the break,
// tracker and rip if they are there. Raw dollar prices are stored and the markup is applied only
// while rendering, so a changed pricing also shows in the next message for earlier scans. The
// tally and the rip keep separate counts, which lets reset zero the one and leave the other. A
// break, tracker, graded or movers part that is absent renders as a record that is off.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Both branches are built as Json so that the conditional has one type; a missing text keeps its
// member in the message, as null.
Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(utf8(*text)) : Json(nullptr);
}

Json offRecord()
{
    return Json {{"on", false}};
}

// By the tests, nothing taken in gives "$0.00", unpriced cards alone give "—", and an unpriced
// card beside priced ones adds a "+", as in "$26.50+".
QString headline(bool anyPriced, bool anyUnpriced, double total)
{
    return money_headline::tdMoneyHeadline(anyPriced, anyUnpriced, total);
}

double sumOf(const QList<double> &prices)
{
    double sum = 0.0;
    for (const double p : prices)
        sum += p;
    return sum;
}

// Each price marked up and rounded by itself: what the viewers saw card by card adds up.
double markedUpSumOf(const QList<double> &prices, const StreamPricing &pricing)
{
    double sum = 0.0;
    for (const double p : prices)
        sum += pricing.apply(p);
    return sum;
}

Json nameAndPrice(const QList<ScanEvent> &events, const StreamPricing &pricing)
{
    Json out = Json::array();
    for (const ScanEvent &e : events)
        out.push_back(Json {{"name", utf8(e.name)}, {"price", utf8(StageState::_money(e.priceValue, pricing))}});
    return out;
}

}  // namespace

void StageState::onEvent(const ScanEvent &event)
{
    card = event;
    spread.reset();
    recent.prepend(event);
    if (event.priceValue) {
        const double price = *event.priceValue;
        // Walks past the prices that are not below the new one, so an equal price lands after the
        // older card: 5 into 10, 5, 3 goes to index 2. When five cards are already at or above the
        // new price, it lands at index 5 and is cut off again at once.
        qsizetype at = 0;
        while (at < top.size() && !(top.at(at).priceValue.value_or(0.0) < price))
            ++at;
        top.insert(at, event);
        if (top.size() > kTop)
            top.removeLast();
    }
    if (recent.size() > kRecent)
        recent.removeLast();
    ++count;
    if (streamBreak) {
        std::optional<BreakCard> breakCard;
        if (breakCardFor)
            breakCard = breakCardFor(event);
        streamBreak->addCard(breakCard ? *breakCard : BreakCard::fromEvent(event));
    }
    // Unlike the break, the tracker has no plain card to fall back on: without a lookup, or
    // without an answer from it, the scan is passed over.
    if (hitTracker && hitCardFor) {
        if (const std::optional<HitSourceCard> hit = hitCardFor(event))
            hitTracker->addCard(*hit);
    }
    if (ripOn) {
        ++ripCards;
        if (event.priceValue)
            ripPrices.append(*event.priceValue);
        else
            ripSomeUnpriced = true;
    }
    if (event.priceValue) {
        marketTotal += *event.priceValue;
        // The single prices are kept beside their sum because the markup is rounded card by card,
        // which cannot be worked out from marketTotal later.
        prices.append(*event.priceValue);
    } else {
        someUnpriced = true;
    }
}

void StageState::setSpread(const QString &key, double high, double low, double mid)
{
    // Listing prices can arrive after the next scan. A key that is not the present card's, or a
    // card without a key, drops them and leaves the present spread as it is.
    if (!card || !card->key || *card->key != key)
        return;
    spread = ListingSpread {key, high, low, mid};
}

void StageState::reset()
{
    recent.clear();
    top.clear();
    count = 0;
    marketTotal = 0.0;
    prices.clear();
    someUnpriced = false;
}

void StageState::clearAll()
{
    reset();
    card.reset();
    spread.reset();
    // The rip's counts are zeroed one by one because _zeroRip would also end the rip and forget
    // its cost and pack.
    ripCards = 0;
    ripPrices.clear();
    ripSomeUnpriced = false;
}

void StageState::startRip(std::optional<double> cost, qint64 packIndex)
{
    _zeroRip();
    ripOn = true;
    ripCost = cost;
    ripFirstPack = packIndex;
    ripPack = 1;
}

void StageState::_zeroRip()
{
    ripOn = false;
    ripCost.reset();
    ripCards = 0;
    ripPrices.clear();
    ripSomeUnpriced = false;
    ripFirstPack = 0;
    ripPack = 0;
}

void StageState::ripPackIndex(qint64 index)
{
    if (!ripOn)
        return;
    // With a first index of 3, index 5 gives 5 - 3 + 1 = 3, while index 1 gives -1 and is raised
    // to 1.
    ripPack = std::max<qint64>(1, index - ripFirstPack + 1);
}

std::optional<double> StageState::_shownUsd(const QString &priceKind) const
{
    if (!card)
        return std::nullopt;
    const std::optional<double> own = card->priceValue;
    // Only a spread with this card's own key may replace the card's price. A kind that is none of
    // the known ones falls through to that price as well.
    if (priceKind == u"market"_s || !spread || !card->key || spread->key != *card->key)
        return own;
    if (priceKind == u"high"_s)
        return spread->high;
    if (priceKind == u"mid"_s)
        return spread->mid;
    if (priceKind == u"low"_s)
        return spread->low;
    return own;
}

QString StageState::_money(std::optional<double> usd, const StreamPricing &pricing)
{
    if (!usd)
        return u"—"_s;
    return stream_text::dollars(pricing.apply(*usd));
}

Json StageState::_ripJson(const StreamPricing &pricing) const
{
    const std::optional<QString> label = pricing.label();
    Json out = Json::object();
    // The record of a stopped rip has the same members in the same order as a running one, with
    // fixed zeros.
    if (!ripOn) {
        const std::string zero = "$0.00";
        out["on"] = false;
        out["cost"] = zero;
        out["pulled"] = zero;
        out["pulledMarkup"] = zero;
        out["profit"] = zero;
        out["profitMarkup"] = zero;
        out["pack"] = 0;
        out["cards"] = 0;
        out["markupLabel"] = textOrNull(label);
        return out;
    }
    const bool priced = !ripPrices.isEmpty();
    const double pulled = sumOf(ripPrices);
    const double pulledMarkup = markedUpSumOf(ripPrices, pricing);
    // The cost goes in without markup for both profits; only the pulled value differs. When
    // ripDeltaLine has no line to give, as without a cost, "—" is shown.
    const auto profit
        = [&](double value) { return rip::ripDeltaLine(ripCost, priced, ripSomeUnpriced, value).value_or(u"—"_s); };
    out["on"] = true;
    out["cost"] = utf8(ripCost ? stream_text::dollars(*ripCost) : u"—"_s);
    out["pulled"] = utf8(headline(priced, ripSomeUnpriced, pulled));
    out["pulledMarkup"] = utf8(headline(priced, ripSomeUnpriced, pulledMarkup));
    out["profit"] = utf8(profit(pulled));
    out["profitMarkup"] = utf8(profit(pulledMarkup));
    out["pack"] = ripPack;
    out["cards"] = ripCards;
    out["markupLabel"] = textOrNull(label);
    return out;
}

Json StageState::toJson(const StreamPricing &pricing, const QString &priceKind) const
{
    Json out = Json::object();
    out["type"] = "state";
    if (!card) {
        out["card"] = nullptr;
    } else {
        Json c = Json::object();
        c["name"] = utf8(card->name);
        c["set"] = textOrNull(card->set);
        c["number"] = textOrNull(card->number);
        c["label"] = nullptr;
        c["imageUrl"] = textOrNull(card->imageUrl);
        c["price"] = utf8(_money(_shownUsd(priceKind), pricing));
        if (pricing.showMarket && card->priceValue)
            c["market"] = utf8(stream_text::dollars(*card->priceValue));
        c["committed"] = true;
        out["card"] = std::move(c);
    }
    out["rip"] = _ripJson(pricing);
    out["hits"] = hitTracker ? hitTracker->stageJson() : offRecord();
    std::optional<Json> graded;
    if (card && gradedFor)
        graded = gradedFor(*card);
    out["graded"] = graded ? std::move(*graded) : offRecord();
    std::optional<Json> movers;
    if (moversFor)
        movers = moversFor();
    out["movers"] = movers ? std::move(*movers) : offRecord();
    if (streamBreak) {
        // The markup function refers to `pricing` and so must not be kept beyond this call.
        out["break"] = streamBreak->stageJson([](double amount) { return stream_text::dollars(amount); },
            [&pricing](double amount) { return pricing.apply(amount); });
    } else {
        out["break"] = offRecord();
    }
    out["top"] = nameAndPrice(top, pricing);
    out["recent"] = nameAndPrice(recent, pricing);
    const bool priced = !prices.isEmpty();
    Json tally = Json::object();
    tally["count"] = count;
    tally["total"] = utf8(headline(priced, someUnpriced, markedUpSumOf(prices, pricing)));
    if (pricing.showMarket)
        tally["market"] = utf8(headline(priced, someUnpriced, marketTotal));
    out["tally"] = std::move(tally);
    return out;
}

}  // namespace tandrel
