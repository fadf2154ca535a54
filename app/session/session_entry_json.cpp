// The journal form of a session row and its reading rules.
#include "app/session/session_journal.h"

#include "app/binders/csv/lone_asks.h"
#include "app/model/card/copy_kind.h"
#include "app/model/json/json_number.h"
#include "app/readers/stamp/finish_family.h"
#include "app/session/session_games.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::session_store {
namespace {

using Json = nlohmann::ordered_json;

// Throws when the value is not a string, so callers check the type first.
QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Writes an explicit null for a missing text; `optTextOf` reads null and an absent key alike.
Json optText(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// A text under `key`, `fallback` when missing; a key of another type makes the card unreadable.
QString textOr(const Json &json, const char *key, const QString &fallback)
{
    // A null counts as another type here and throws, unlike in `optTextOf`: "set": null spoils the
    // card, while "img": null is simply no image.
    const auto it = json.find(key);
    if (it == json.end())
        return fallback;
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return text(*it);
}

std::optional<QString> optTextOf(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return text(*it);
}

// Builds the card anew from its fields with the price left empty. A field added to the card has to
// be passed on here too, or it is lost for refused prices.
CardResult withoutPrice(const CardResult &c)
{
    return CardResult(c.name(), c.set(), c.setName(), c.cn(), c.id(), c.tells(), c.matched(), c.img(), std::nullopt,
        c.finishes(), c.lang(), c.mark());
}

}  // namespace

// The keys are those `_cardFromJson` looks up, so a change of name must be made in both. They are
// written in the order set here, since the JSON type keeps insertion order.
Json _cardToJson(const CardResult &card)
{
    Json finishes = Json::array();
    for (const QString &f : card.finishes())
        finishes.push_back(f.toStdString());
    Json out = Json::object();
    out["name"] = card.name().toStdString();
    out["set"] = card.set().toStdString();
    out["setName"] = card.setName().toStdString();
    out["cn"] = card.cn().toStdString();
    out["id"] = card.id().toStdString();
    out["tells"] = card.tells().toStdString();
    out["matched"] = card.matched().toStdString();
    out["img"] = optText(card.img());
    out["price"] = optText(card.price());
    out["finishes"] = std::move(finishes);
    out["lang"] = card.lang().toStdString();
    // Left out when empty; the reader falls back to an empty text, so nothing is lost.
    if (!card.mark().isEmpty())
        out["pk"] = card.mark().toStdString();
    return out;
}

Json scanEntryToJson(const ScanEntry &row)
{
    Json rows = Json::array();
    for (const CardResult &r : row.finishRows)
        rows.push_back(_cardToJson(r));
    // Three states are kept apart: a key that is absent, a key with null for a price known to be
    // missing, and a number.
    Json prices = Json::object();
    for (auto it = row.prices.cbegin(); it != row.prices.cend(); ++it)
        prices[it.key().toStdString()] = it.value() ? Json(*it.value()) : Json(nullptr);
    Json out = Json::object();
    out["card"] = _cardToJson(row.result);
    out["rows"] = std::move(rows);
    out["fi"] = row.finishIndex;
    out["qty"] = row.qty;
    out["finish"] = row.finish.toStdString();
    out["prices"] = std::move(prices);
    out["pr"] = row.priceFetched;
    // Company and grade go out together or not at all. Both are dereferenced below, which relies
    // on the check refusing a pair with either one unset.
    if (copy_kind::validGrade(row.gradeCompany, row.grade)) {
        out["gco"] = row.gradeCompany->toStdString();
        out["gr"] = row.grade->toStdString();
    }
    return out;
}

// Throws on a wrong type; `scanEntryFromJson` catches that and drops the row.
CardResult _cardFromJson(const Json &json)
{
    if (!json.is_object())
        throw std::runtime_error("a card is not an object");
    // Nonfoil stands in only when the key is absent. A list that is present replaces it, even when
    // empty, and items that are not texts are skipped.
    QStringList finishes {u"nonfoil"_s};
    const auto f = json.find("finishes");
    if (f != json.end()) {
        if (!f->is_array())
            throw std::runtime_error("\"finishes\" is not a list");
        finishes.clear();
        for (const Json &item : *f) {
            if (item.is_string())
                finishes.append(text(item));
        }
    }
    CardResult card(textOr(json, "name", u"?"_s), textOr(json, "set", {}), textOr(json, "setName", {}),
        textOr(json, "cn", {}), textOr(json, "id", {}), textOr(json, "tells", {}), textOr(json, "matched", {}),
        optTextOf(json, "img"), optTextOf(json, "price"), finishes, textOr(json, "lang", u"en"_s),
        textOr(json, "pk", {}));
    return _lessRefusedAsk(card);
}

// Takes the price off a card when the lone asks refuse it, and otherwise returns the card as it
// was. Only pack-priced rows are checked, and a price that cannot be read as a number is kept.
CardResult _lessRefusedAsk(const CardResult &card)
{
    if (!card.price() || !packPricedRow(card.matched()))
        return card;
    bool ok = false;
    // Parsing accepts texts such as "inf" and "nan" too, hence the separate check that the number
    // is finite.
    const double usd = card.price()->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(usd))
        return card;
    if (LoneAsks::instance().refusedUsd(finish_family::rowGameOf(card.matched()), card.id(), usd, card.lang()))
        return withoutPrice(card);
    return card;
}

// Gives the row or nothing; no exception leaves it. Faults differ in weight: a non-object item in
// "rows" is skipped, but an object there with a field of the wrong type costs the whole entry.
std::optional<ScanEntry> scanEntryFromJson(const Json &json)
{
    try {
        if (!json.is_object())
            return std::nullopt;
        const auto c = json.find("card");
        if (c == json.end() || !c->is_object())
            return std::nullopt;
        CardResult card = _cardFromJson(*c);
        // "?" is what a missing name reads as, so this turns away a card with neither name nor id.
        // With an id, a nameless card is kept.
        if (card.name() == u"?"_s && card.id().isEmpty())
            return std::nullopt;
        QList<CardResult> finishRows;
        const auto r = json.find("rows");
        if (r != json.end()) {
            if (!r->is_array())
                return std::nullopt;
            for (const Json &item : *r) {
                if (item.is_object())
                    finishRows.append(_cardFromJson(item));
            }
            // One finish row offers no choice, so fewer than two count as no family.
            if (finishRows.size() < 2)
                finishRows.clear();
        }
        // A missing quantity means one copy, and a fraction is cut: 2.9 becomes 2. A value that is
        // not a number, even the text "2", rejects the row.
        int qty = 1;
        const auto q = json.find("qty");
        if (q != json.end()) {
            if (!q->is_number())
                return std::nullopt;
            // A row holds at most what an int holds; anything past that, or below 1, is 1.
            qty = std::max(1, json_number::integerOf<int>(*q, json_number::Fraction::truncate).value_or(1));
        }
        ScanEntry row(card, ScanEntry::Named {.finishRows = finishRows, .qty = qty});
        // An unknown or missing finish is no error: the row keeps the one its constructor gave it.
        const auto fin = json.find("finish");
        if (fin != json.end() && fin->is_string()) {
            const QString f = text(*fin);
            if (f == u"nonfoil"_s || f == u"foil"_s || f == u"etched"_s)
                row.finish = f;
        }
        const auto p = json.find("prices");
        if (p != json.end() && p->is_object()) {
            const QString game = finish_family::rowGameOf(card.matched());
            for (const char *key : {"usd", "usd_foil", "usd_etched"}) {
                const auto v = p->find(key);
                if (v == p->end())
                    continue;
                // Stays empty for a null and for a refused ask. The key is inserted either way, so
                // the row still remembers that the price was looked at.
                std::optional<double> price;
                if (v->is_number()) {
                    price = v->get<double>();
                    if (!std::isfinite(*price))
                        return std::nullopt;
                    // A price past what cents can count is no ask the filter knows.
                    const std::optional<qint64> cents
                        = json_number::integerOfDouble<qint64>(*price * 100.0, json_number::Fraction::round);
                    // Asks are compared in whole cents, and the rounding above matters: 19.99
                    // times 100 comes out just under 1999 as a double, and cutting it would give
                    // 1998.
                    if (cents && LoneAsks::instance().refused(game, card.id(), *cents, card.lang()))
                        price.reset();
                } else if (!v->is_null()) {
                    return std::nullopt;
                }
                row.prices.insert(QString::fromLatin1(key), price);
            }
        }
        const auto pr = json.find("pr");
        // Anything but a plain true, a missing key included, reads as not fetched.
        row.priceFetched = pr != json.end() && pr->is_boolean() && pr->get<bool>();
        const auto gco = json.find("gco");
        const auto gr = json.find("gr");
        // A company without a grade, or the reverse, is passed over, and the row is kept as
        // ungraded.
        if (gco != json.end() && gr != json.end() && gco->is_string() && gr->is_string())
            row.markGraded(text(*gco), text(*gr));
        return row;
    } catch (...) {
        // Catches the errors thrown for wrong types as well as those of the JSON library, so one
        // unreadable entry costs only itself.
        return std::nullopt;
    }
}

}  // namespace tandrel::session_store
