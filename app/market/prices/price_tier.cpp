// Price tiers of committed cards.
#include "app/market/prices/price_tier.h"

#include "app/model/card/finish_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

// Grades a price as common, median or high by comparing cents. commitPriceTier collects the card's
// own cents and its family's, from price sheets for Magic and from price text for other games.
// priceTier passes both to tierAgainstFamily, then lifts the answer to fixed floors. A price that
// can't be read becomes nullopt and is left out, so it never counts as zero.
QString toString(PriceTier tier)
{
    return u"PriceTier."_s + price_tier::wordOf(tier);
}

namespace price_tier {

namespace {

// Dollars to cents, halves away from zero; none for what no cents can hold.
std::optional<qint64> tierCentsOfDollars(double dollars)
{
    const double cents = std::round(dollars * 100.0);
    // The cast below is undefined for a double outside the qint64 range, which ends near 9.22e18,
    // so NaN, infinities and huge values must leave here first.
    if (!std::isfinite(cents) || std::abs(cents) >= 9.0e18) {
        return std::nullopt;
    }
    return static_cast<qint64>(cents);
}

PriceTier tierAgainstFamily(qint64 r, QList<qint64> family)
{
    // Both branches below index by rank, so they need ascending order; the list is a by-value copy
    // and the caller's stays as it was.
    std::sort(family.begin(), family.end());
    const qsizetype n = family.size();
    if (n >= 3) {
        // An even count takes the mean of the middle two: 100, 100, 500, 500 gives 300. Casting
        // before the addition keeps large cents from overflowing.
        const double m = n % 2 == 1
            ? static_cast<double>(family[n / 2])
            : (static_cast<double>(family[n / 2 - 1]) + static_cast<double>(family[n / 2])) / 2.0;
        const double rd = static_cast<double>(r);
        // The fixed 1000 decides until the median passes 250; with a median of 200, four times is
        // only 800.
        if (rd >= std::max(4.0 * m, 1000.0)) {
            return PriceTier::high;
        }
        if (rd >= std::max(1.5 * m, 200.0)) {
            return PriceTier::median;
        }
        return PriceTier::common;
    }
    if (n == 2) {
        const qint64 low = family[0];
        const qint64 high = family[1];
        // Two prices have no middle, so the lower one is the yardstick, and only the dearer price
        // itself can be high.
        if (r == high && static_cast<double>(r) >= std::max(4.0 * static_cast<double>(low), 1000.0)) {
            return PriceTier::high;
        }
        // The fraction is dropped before the comparison: 201 gives 301.5, so the bar is 301 and a
        // price of 301 is already median.
        const double bar = std::max(std::trunc(1.5 * static_cast<double>(low)), 200.0);
        return static_cast<double>(r) < bar ? PriceTier::common : PriceTier::median;
    }
    return PriceTier::common;
}

}  // namespace

PriceTier priceTier(std::optional<qint64> rep, QList<qint64> family)
{
    if (!rep) {
        return PriceTier::common;
    }
    PriceTier tier = tierAgainstFamily(*rep, std::move(family));
    // The floors only raise: 2000 cents among 6000s turns from common to median, while a tier that
    // is already high is kept.
    if (*rep > 9999) {
        tier = PriceTier::high;
    } else if (*rep > 1999 && tier == PriceTier::common) {
        tier = PriceTier::median;
    }
    return tier;
}

std::optional<qint64> repCentsOfPriceString(const std::optional<QString> &price)
{
    bool ok = false;
    const double dollars = price.value_or(QString()).trimmed().toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return tierCentsOfDollars(dollars);
}

std::optional<qint64> repCentsOfSheet(const std::optional<Json> &sheet)
{
    if (!sheet || !sheet->is_object()) {
        return std::nullopt;
    }
    // The order is the preference. A null or text "usd" falls through to the foil price, but the
    // first number found settles the result, even when it is too large for cents.
    for (const char *key : {"usd", "usd_foil", "usd_etched"}) {
        const auto it = sheet->find(key);
        if (it != sheet->end() && it->is_number()) {
            return tierCentsOfDollars(it->get<double>());
        }
    }
    return std::nullopt;
}

PriceTier commitPriceTier(const CardResult &card, const FamilyKeys &families, const QList<CardResult> &finishRows,
    const IndexValue &index, const SheetPrice &priceFor)
{
    std::optional<qint64> rep;
    QList<qint64> family;
    if (finish_family::rowGameOf(card.matched()) == u"mtg"_s) {
        if (priceFor) {
            rep = repCentsOfSheet(priceFor(card.id()));
        }
        const QStringList keys = families ? families(card.name()) : QStringList();
        for (const QString &key : keys) {
            // With either lookup empty no key can yield a price, so the loop ends; calling an
            // empty std::function would throw.
            if (!index || !priceFor) {
                break;
            }
            const Json value = index(key);
            // The printing id is the first element of the index value. Emptiness is tested first
            // because reading element 0 of an empty const array is undefined.
            if (!value.is_array() || value.empty() || !value[0].is_string()) {
                continue;
            }
            const QString printing = QString::fromStdString(value[0].get<std::string>());
            if (const auto cents = repCentsOfSheet(priceFor(printing))) {
                family.append(*cents);
            }
        }
    } else {
        rep = repCentsOfPriceString(card.price());
        for (const CardResult &row : finishRows) {
            if (const auto cents = repCentsOfPriceString(row.price())) {
                family.append(*cents);
            }
        }
        // A family of one always grades as common, which leaves the tier to the floors in
        // priceTier.
        if (family.isEmpty() && rep) {
            family.append(*rep);
        }
    }
    return priceTier(rep, std::move(family));
}

QString soundOf(PriceTier tier)
{
    switch (tier) {
    case PriceTier::high:
        return u"ping_high"_s;
    case PriceTier::median:
        return u"ping_mid"_s;
    case PriceTier::common:
        break;
    }
    return u"ping"_s;
}

QString wordOf(PriceTier tier)
{
    switch (tier) {
    case PriceTier::high:
        return u"high"_s;
    case PriceTier::median:
        return u"median"_s;
    case PriceTier::common:
        break;
    }
    return u"common"_s;
}

}  // namespace price_tier

}  // namespace tandrel
