// Finishes, prices and same-number siblings of Magic index rows.
#include "app/index/magic_rows.h"

#include "app/index/card_lookup.h"
#include "app/model/json/json_number.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_rows {

namespace {

const QString kStar = u"★"_s;

// Accepts a price as a JSON number or as text such as "1.25". Null, other types and text that is
// not a number give nothing, so a missing price never turns into zero.
std::optional<double> numberOf(const ordered_json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(value.get<std::string>()).toDouble(&ok);
        if (ok)
            return v;
    }
    return std::nullopt;
}

}  // namespace

// Rows too short to have a flags cell count as 3, meaning nonfoil and foil. A flags cell that is
// present but not a usable integer gives 0, meaning no finish at all.
int rowFlags(const ordered_json &row)
{
    if (!row.is_array() || row.size() < 6)
        return 3;
    return row[5].is_number_integer() ? json_number::integerOf<int>(row[5]).value_or(0) : 0;
}

// One bit for each finish, so 5 gives nonfoil and etched. The order is fixed and does not depend
// on the row.
QStringList finishesOf(int flags)
{
    QStringList out;
    if (flags & 1)
        out.append(u"nonfoil"_s);
    if (flags & 2)
        out.append(u"foil"_s);
    if (flags & 4)
        out.append(u"etched"_s);
    return out;
}

QString defaultFinish(const QStringList &finishes)
{
    if (finishes.contains(u"nonfoil"_s))
        return u"nonfoil"_s;
    if (finishes.contains(u"foil"_s))
        return u"foil"_s;
    return u"etched"_s;
}

// Looks up the price of one finish only and does not fall back to another. The result has two
// decimals, so "1.5" becomes "1.50".
std::optional<QString> priceFor(const PriceHook &hook, const QString &id, const QString &finish)
{
    if (!hook)
        return std::nullopt;
    const auto sheet = hook(id);
    if (!sheet || !sheet->is_object())
        return std::nullopt;
    const std::string key = finish == u"foil"_s ? "usd_foil" : finish == u"etched"_s ? "usd_etched" : "usd";
    const auto it = sheet->find(key);
    if (it == sheet->end())
        return std::nullopt;
    const auto value = numberOf(*it);
    if (!value)
        return std::nullopt;
    return QString::number(*value, 'f', 2);
}

// An empty string stands for a missing row, a missing cell and a cell of another type alike, so
// callers need no checks of their own before reading a cell.
QString textCell(const ordered_json &row, size_t i)
{
    if (!row.is_array() || row.size() <= i || !row[i].is_string())
        return QString();
    return QString::fromStdString(row[i].get<std::string>());
}

std::optional<QString> imageOf(const ordered_json &row)
{
    const QString img = textCell(row, 4);
    if (img.isEmpty())
        return std::nullopt;
    return img;
}

// The digit test comes first because toInt() alone would also take a sign, as in "+5". A number
// too large for int, such as 2147483648, gives nothing.
std::optional<int> wholeNumber(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

int levenshtein(QStringView a, QStringView b)
{
    // No row can pass the longer length, so this bound never cuts the table short.
    return levenshteinWithin(a, b, int(std::max(a.size(), b.size())));
}

// Returns the edit distance if it is at most bound, otherwise bound + 1, whatever the true
// distance is. For "kitten" and "sitting", 3 edits apart, a bound of 3 gives 3, and a bound of 1
// gives 2.
int levenshteinWithin(QStringView a, QStringView b, int bound)
{
    // Each edit changes the length by at most one, so the difference in length is already a lower
    // limit for the distance.
    if (std::abs(a.size() - b.size()) > bound)
        return bound + 1;
    // Two rows are enough, because a cell depends only on the row above and on its left neighbour.
    std::vector<int> prev(static_cast<size_t>(b.size()) + 1);
    std::vector<int> cur(prev.size());
    for (size_t j = 0; j < prev.size(); ++j)
        prev[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<int>(i);
        int rowMin = cur[0];
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto uj = static_cast<size_t>(j);
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[uj] = std::min({prev[uj] + 1, cur[uj - 1] + 1, prev[uj - 1] + cost});
            rowMin = std::min(rowMin, cur[uj]);
        }
        // Row minima never fall, so once one passes the bound the distance does too.
        if (rowMin > bound)
            return bound + 1;
        std::swap(prev, cur);
    }
    // After the final swap the finished row is in prev. If a is empty the loop never runs, and the
    // starting row gives the length of b.
    const int last = prev[static_cast<size_t>(b.size())];
    return last > bound ? bound + 1 : last;
}

// Splits a stamped promo into the number and set it was made from: set "pm10" with number "146p"
// gives 146, promo and m10. The set needs more than three characters, so an ordinary three-letter
// code that starts with p is not cut down to two.
std::optional<StampTwin> stampTwinOf(const QString &set, const QString &cn)
{
    static const QRegularExpression pattern(u"^([0-9]+)("_s + QRegularExpression::escape(u"p"_s) + u'|'
        + QRegularExpression::escape(u"s"_s) + u'|' + QRegularExpression::escape(kStar) + u")$"_s);
    if (set.size() <= 3 || !set.startsWith(u'p', Qt::CaseInsensitive))
        return std::nullopt;
    const auto m = pattern.match(cn);
    if (!m.hasMatch())
        return std::nullopt;
    const QString mark = m.captured(2);
    // The pattern admits only three marks, so whatever is neither p nor s must be the star.
    const QString kind = mark == u"p"_s ? u"promo"_s : mark == u"s"_s ? u"prerelease"_s : u"star"_s;
    return StampTwin {m.captured(1), kind, set.mid(1)};
}

bool isStarTwin(const QString &set, const QString &cn)
{
    const auto twin = stampTwinOf(set, cn);
    return twin && twin->kind == u"star"_s;
}

std::optional<CardResult> listSiblingOf(const CardResult &result, const JsonMap &rows, const PriceHook &hook)
{
    // List cards are looked up for English results only, and a card already from PLST has no
    // further sibling there.
    if (result.lang() != u"en"_s || result.set().toUpper() == u"PLST"_s)
        return std::nullopt;
    // The number of a List row holds the original set in capitals, so M10 and 146 give the key
    // "plst/M10-146", with only the prefix in lower case.
    const QString cn = result.set().toUpper() + u'-' + result.cn();
    const QString key = u"plst/"_s + cn;
    const ordered_json row = rows[key];
    // The row must reach the picture in cell 4. One of exactly five cells passes, and rowFlags
    // then treats it as nonfoil and foil.
    if (!row.is_array() || row.size() <= 4)
        return std::nullopt;
    const QStringList finishes = finishesOf(rowFlags(row));
    const QString id = textCell(row, 0);
    return CardResult(textCell(row, 1), u"PLST"_s, textCell(row, 2), cn, id,
        u"The List · planeswalker symbol bottom-left"_s, key, imageOf(row), priceFor(hook, id, defaultFinish(finishes)),
        finishes);
}

std::vector<CardResult> stampedSiblingsOf(const CardResult &result, const JsonMap &rows, const PriceHook &hook)
{
    std::vector<CardResult> out;
    if (result.lang() != u"en"_s)
        return out;
    for (const QString &key : card_lookup::stampedSiblingKeys(result.set().toLower() + u'/' + result.cn())) {
        const ordered_json row = rows[key];
        // A key built from the number alone may belong to another card, so the row and the name
        // are checked too. Without a kind the key is skipped.
        const std::optional<QString> kind = card_lookup::stampedSiblingKindOf(key, row, result.name());
        if (!kind)
            continue;
        const qsizetype slash = key.indexOf(u'/');
        const QString set = key.left(slash);
        const QString cn = key.mid(slash + 1);
        const QString setName = textCell(row, 2);
        const QStringList finishes = finishesOf(rowFlags(row));
        const QString id = textCell(row, 0);
        out.emplace_back(textCell(row, 1), set.toUpper(), setName, cn, id, card_lookup::stampTell(*kind, setName), key,
            imageOf(row), priceFor(hook, id, defaultFinish(finishes)), finishes);
    }
    return out;
}

CardResult listOriginalRow(const CardResult &result, const PriceHook &hook, const std::optional<QString> &tell)
{
    // The price hook comes first, and the price already on the result is kept when the hook has
    // none. All other fields are carried over, with only the tell replaced.
    auto price = priceFor(hook, result.id(), defaultFinish(result.finishes()));
    if (!price)
        price = result.price();
    return CardResult(result.name(), result.set(), result.setName(), result.cn(), result.id(),
        tell.value_or(u"Original · "_s + result.setName()), result.matched(), result.img(), price, result.finishes(),
        result.lang());
}

// The id records which kinds of sibling the question holds. For m10/146 with stamped and List rows
// it is "pick:mtg:stamplist:m10/146", or "promolist" when star is set. Without stamped rows the
// plain form is used, and hasList and star make no difference.
QString sameNumberPickId(const QString &key, bool hasList, bool hasStamped, bool star)
{
    if (!hasStamped)
        return u"pick:mtg:"_s + key;
    if (star)
        return (hasList ? u"pick:mtg:promolist:"_s : u"pick:mtg:promo:"_s) + key;
    return (hasList ? u"pick:mtg:stamplist:"_s : u"pick:mtg:stamp:"_s) + key;
}

}  // namespace tandrel::magic_rows
