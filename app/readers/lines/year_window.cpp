// The year window of set years read from cards.
#include "app/readers/lines/year_window.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::year_window {
namespace {

struct SetYear {
    QStringView name;
    int year;
};

// Promo series and the last year each accepts.
constexpr SetYear kPromoLast[] = {
    {u"DP Black Star Promos", 2010},
    {u"HGSS Black Star Promos", 2011},
    {u"BW Black Star Promos", 2013},
    {u"XY Black Star Promos", 2017},
    {u"SM Black Star Promos", 2020},
    {u"SWSH Black Star Promos", 2023},
};

// Sets that reprint older cards, with the earliest year a card of theirs may carry.
constexpr SetYear kEarliest[] = {
    {u"Neo Destiny", 2000},
    {u"AUA", 2024},
    {u"30th Celebration", 1996},
    {u"30th Celebration: Classic Collection", 1996},
};

// Here the year is a hard cap with no slack above it: with a set year of 2023 and a slack of 1,
// only 2022 fits.
constexpr SetYear kLatest[] = {
    {u"ARA", 2022},
};

// Compares whole names, case and spaces included; nothing when no row matches, which the caller
// takes as no limit from that table.
template <size_t N> std::optional<int> yearIn(const SetYear (&table)[N], const QString &name)
{
    for (const SetYear &row : table) {
        if (row.name == name) {
            return row.year;
        }
    }
    return std::nullopt;
}

// Matches whole words only: in "Promotions" the s after "promotion" leaves no word boundary, so
// that name is not a promo.
const QRegularExpression &promoName()
{
    static const QRegularExpression re(u"\\bpromo(s|tion|tional)?\\b"_s, QRegularExpression::CaseInsensitiveOption);
    return re;
}

}  // namespace

bool isPromoSeries(const std::optional<QString> &setName)
{
    if (!setName) {
        return false;
    }
    if (yearIn(kPromoLast, *setName)) {
        return true;
    }
    return promoName().match(setName->trimmed()).hasMatch();
}

bool yearFits(double year, double setYear, const std::optional<QString> &setName, double slack)
{
    // Must come first: a missing name is never a promo, so dereferencing setName inside this
    // branch is valid.
    if (isPromoSeries(setName)) {
        if (year < setYear - slack) {
            return false;
        }
        const std::optional<int> last = yearIn(kPromoLast, *setName);
        return !last || year <= *last + slack;
    }
    if (setName) {
        // The earliest year takes no slack: "Neo Destiny" with set year 2002 and slack 1 accepts
        // 2000 to 2003.
        if (const std::optional<int> earliest = yearIn(kEarliest, *setName)) {
            return year >= *earliest && year <= setYear + slack;
        }
        if (const std::optional<int> latest = yearIn(kLatest, *setName)) {
            return year >= setYear - slack && year <= *latest;
        }
    }
    return std::abs(year - setYear) <= slack;
}

}  // namespace tandrel::year_window
