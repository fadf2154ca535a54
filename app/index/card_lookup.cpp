// Card lookup helpers: copy prices, finish prices, unpriced reasons, stamp words, product ids.
#include "app/index/card_lookup.h"

#include "app/binders/ops/binder_prices.h"
#include "app/index/magic_rows.h"
#include "app/model/card/model.h"
#include "app/model/json/json_number.h"
#include "app/model/json/packed_map_view.h"

#include <QRegularExpression>

#include <cstdint>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Each hook is an empty std::function until its setter runs, so it must be tested before it is
// called. The price functions below do so; whoever takes one through a getter must do the same.
struct Hooks {
    CardLookup::PriceRowHook priceFor;
    CardLookup::MagicResolveHook mtgResolve;
    CardLookup::TcgplayerIdHook tcgplayerId;
    CardLookup::PackLivePrice packLivePrice;
    CardLookup::PackPriceIsPc packPriceIsPc;
};

// A local static is built on first use, so a setter may run during static initialisation of
// another source file.
Hooks &hooks()
{
    static Hooks h;
    return h;
}

// Matching is exact and case-sensitive: "nonfoil", "surge" or even "Foil" falls through to "usd".
std::string finishKey(const QString &finish)
{
    if (finish == u"etched"_s)
        return "usd_etched";
    if (finish == u"foil"_s)
        return "usd_foil";
    return "usd";
}

// Null and 0 both mean "no price" in a sheet row.
bool isPriced(const ordered_json &value)
{
    if (value.is_null())
        return false;
    if (value.is_number())
        return value.get<double>() != 0.0;
    // Anything that is neither null nor a number, such as a string, counts as priced here.
    return true;
}

// The caller must have checked that cell i exists and holds a string: get_ref throws on another
// type, and indexing a const array past its end is undefined.
QString textAt(const ordered_json &row, size_t i)
{
    return QString::fromStdString(row[i].get_ref<const std::string &>());
}

}  // namespace

void CardLookup::setPriceFor(PriceRowHook hook)
{
    // The hook is stored before the look-ups go in and before the bump, so a price worked out
    // during the bump already comes from the new sheet.
    hooks().priceFor = std::move(hook);
    // The lambda captures nothing and reads the hooks at call time. CopyPrint is filled by
    // position (set, cn, tells, mark); all four are strings, so a swapped pair would still
    // compile.
    BinderPrices::setLookup([](const QString &game, const QString &id, const QString &lang, const QString &finish,
                                const QString &set, const QString &cn, const QString &tells, const QString &mark) {
        return card_lookup::liveCopyPriceUsd(game, id, lang, finish, CopyPrint {set, cn, tells, mark});
    });
    BinderPrices::setFullLookup(&card_lookup::liveCopyPriceUsdOf);
    // Copy prices cached under the first bump may have read the old hook through the full look-up.
    BinderPrices::bump();
}

const CardLookup::PriceRowHook &CardLookup::priceFor()
{
    // The reference is to the one shared slot, so a later setPriceFor or resetForTest shows
    // through it.
    return hooks().priceFor;
}

void CardLookup::setMtgResolve(MagicResolveHook hook)
{
    hooks().mtgResolve = std::move(hook);
}

const CardLookup::MagicResolveHook &CardLookup::mtgResolve()
{
    return hooks().mtgResolve;
}

void CardLookup::setTcgplayerIdHook(TcgplayerIdHook hook)
{
    hooks().tcgplayerId = std::move(hook);
}

const CardLookup::TcgplayerIdHook &CardLookup::tcgplayerIdHook()
{
    return hooks().tcgplayerId;
}

void CardLookup::setPackPrices(PackLivePrice livePrice, PackPriceIsPc priceIsPc)
{
    // The price and the answer about its lane are replaced together, so the two come from the same
    // installer.
    hooks().packLivePrice = std::move(livePrice);
    hooks().packPriceIsPc = std::move(priceIsPc);
}

bool CardLookup::pcPriced(const QString &game, const QString &id, const QString &cn, const QString &finish,
    const QString &printedKey, const QString &lang, double usd, const QString &mark, const QString &set,
    const QString &tells)
{
    // Decided before the hook is asked, so the hook never sees these games or an empty id.
    if (id.isEmpty() || game == u"slab"_s || game == u"mtg"_s)
        return false;
    const auto &isPc = hooks().packPriceIsPc;
    // The label a pack row is told apart by is the variant label a card result carries as its tells.
    return isPc && isPc(cn, finish, game, id, printedKey, usd, lang, mark, set, tells);
}

QString CardLookup::printedKeyOf(const QString &matched)
{
    const qsizetype colon = matched.indexOf(u':');
    // Only the first colon splits, so a key that has colons itself stays whole; a colon at the
    // very end gives an empty key.
    return colon < 0 ? QString() : matched.mid(colon + 1);
}

void CardLookup::resetForTest()
{
    // Look-ups already installed in BinderPrices are not removed here; they read the emptied hooks
    // and find no price.
    hooks() = Hooks {};
}

namespace card_lookup {

std::optional<double> liveCopyPriceUsd(
    const QString &game, const QString &id, const QString &lang, const QString &finish, const CopyPrint &print)
{
    if (game == u"mtg"_s) {
        const auto &priceFor = hooks().priceFor;
        // An unset hook and an id without a sheet row both become an empty row, which
        // sheetPriceForFinish turns into no price.
        return sheetPriceForFinish(priceFor ? priceFor(id) : std::nullopt, finish);
    }
    if (game == u"slab"_s)
        return std::nullopt;
    const auto &livePrice = hooks().packLivePrice;
    if (!livePrice)
        return std::nullopt;
    // The hook takes its arguments in another order than this function: cn and finish come first,
    // and the tells go last as the label.
    return livePrice(print.cn, finish, game, id, lang, print.mark, print.set, print.tells);
}

std::optional<double> liveCopyPriceUsdOf(const QString &game, const QString &id, const QString &lang,
    const QString &finish, const QString &set, const QString &cn, const QString &tells, const QString &mark)
{
    return liveCopyPriceUsd(game, id, lang, finish, CopyPrint {set, cn, tells, mark});
}

std::optional<double> sheetPriceForFinish(const std::optional<ordered_json> &row, const QString &finish)
{
    if (!row || !row->is_object())
        return std::nullopt;
    // find copes with an absent member, where operator[] on a const object would be undefined.
    const auto it = row->find(finishKey(finish));
    if (it == row->end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::optional<QString> foilOnlyFinish(const QStringList &finishes)
{
    if (finishes.isEmpty() || finishes.contains(u"nonfoil"_s))
        return std::nullopt;
    // Foil goes before etched whatever the list's order, so {"etched", "foil"} gives "foil". Other
    // names alone, such as "glossy", give none.
    if (finishes.contains(u"foil"_s))
        return u"foil"_s;
    if (finishes.contains(u"etched"_s))
        return u"etched"_s;
    return std::nullopt;
}

QString defaultPrintingFinish(const QStringList &finishes)
{
    return foilOnlyFinish(finishes).value_or(u"nonfoil"_s);
}

std::optional<QString> indexPriceString(const std::optional<ordered_json> &row, const QStringList &finishes)
{
    // The finish follows from the printing's own list, so a foil-only card reads "usd_foil" even
    // when "usd" holds a price.
    const std::optional<double> price = sheetPriceForFinish(row, defaultPrintingFinish(finishes));
    if (!price)
        return std::nullopt;
    return QString::number(*price, 'f', 2);
}

QString unpricedReason(const std::optional<ordered_json> &row, const QString &finish)
{
    // A gap means that this finish has no price while at least one other member of the row has
    // one. With "usd" 1.2 and "usd_foil" null, foil is a gap; with both at 0 there is none, as
    // nothing in the row is priced.
    bool gap = false;
    if (row && row->is_object()) {
        const std::string key = finishKey(finish);
        const auto own = row->find(key);
        if (own == row->end() || !isPriced(*own)) {
            for (const auto &[member, value] : row->items()) {
                if (member != key && isPriced(value)) {
                    gap = true;
                    break;
                }
            }
        }
    }
    // A row that does price the finish also ends here, since no gap was looked for.
    if (!gap)
        return u"no price on file"_s;
    const QString label = finish == u"foil"_s ? u"Foil"_s : finish == u"etched"_s ? u"Etched"_s : u"Non-foil"_s;
    return u"no "_s + label + u" price on file"_s;
}

QString unpricedPrintingCaption(const std::optional<ordered_json> &row, const QString &finish)
{
    return unpricedReason(row, finish) + u" for this printing"_s;
}

std::optional<QString> stampKindOf(const QString &tells)
{
    // Lower-casing first makes "Stamped PromoPack" match. The word "stamped" is required, and
    // prerelease wins when both kinds are named.
    const QString t = tells.toLower();
    if (!t.contains(u"stamped"_s))
        return std::nullopt;
    if (t.contains(u"prerelease"_s))
        return u"prerelease"_s;
    if (t.contains(u"promopack"_s))
        return u"promopack"_s;
    return std::nullopt;
}

std::optional<QString> stampNoteFor(const JsonMap &index, const QString &set, const QString &cn)
{
    // Only the set is lower-cased; the number must already have the index's spelling. "PDOM" and
    // "1s" look up "pdom/1s". A key that is not in the index yields null, which the array check
    // turns away.
    const ordered_json row = index[set.toLower() + u'/' + cn];
    if (!row.is_array() || row.size() < 5 || !row[3].is_string())
        return std::nullopt;
    const std::optional<QString> kind = stampKindOf(textAt(row, 3));
    if (!kind)
        return std::nullopt;
    return *kind == u"prerelease"_s ? u"Prerelease: the stamp has a DATE in it"_s
                                    : u"Promo pack: a plain stamp, no date"_s;
}

QString stampTell(const QString &kind, const QString &setName)
{
    if (kind == u"prerelease"_s)
        return u"Prerelease · date-stamped · "_s + setName;
    if (kind == u"star"_s)
        return u"Promo · "_s + setName;
    // Any kind besides the two above gets the promo pack wording.
    return u"Promo pack · stamped, no date · "_s + setName;
}

QString stampPlainTell(const QString &setName, bool plain)
{
    return (plain ? u"Plain printing · "_s : u"No stamp · "_s) + setName;
}

QStringList stampedSiblingKeys(const QString &key)
{
    static const QRegularExpression plainNumber(u"^[0-9]+$"_s);
    const qsizetype slash = key.indexOf(u'/');
    // Below 1 covers both a key without a slash (-1) and one with an empty set (0).
    if (slash < 1)
        return {};
    const QString number = key.mid(slash + 1);
    if (!plainNumber.match(number).hasMatch())
        return {};
    // "lea/161" gives the stem "plea/161", to which each suffix is added.
    const QString stem = u"p"_s + key.left(slash) + u'/' + number;
    return {stem + u"p"_s, stem + u"s"_s, stem + u"★"_s};
}

std::optional<QString> stampedSiblingKindOf(const QString &key, const ordered_json &row, const QString &name)
{
    // The order matters: the size check guards the cell reads, and the string check on cell 1
    // guards textAt.
    if (!row.is_array() || row.size() < 5 || !row[1].is_string() || textAt(row, 1) != name || !row[3].is_string())
        return std::nullopt;
    // A stamp named in the tells wins over the star in the number.
    if (std::optional<QString> kind = stampKindOf(textAt(row, 3)))
        return kind;
    const qsizetype slash = key.indexOf(u'/');
    if (slash >= 0 && magic_rows::isStarTwin(key.left(slash), key.mid(slash + 1)))
        return u"star"_s;
    return std::nullopt;
}

std::optional<qint64> tcgplayerIdFromIndexRow(const ordered_json &row, const QString &finish)
{
    if (!row.is_array())
        return std::nullopt;
    // A cell counts only as a positive integer after truncation: 77.9 gives 77, while 0, a
    // negative number, the string "77" or a missing cell gives none.
    const auto column = [&row](size_t i) -> std::optional<qint64> {
        if (row.size() <= i)
            return std::nullopt;
        const auto v = json_number::integerOf<qint64>(row[i], json_number::Fraction::truncate);
        return v && *v > 0 ? v : std::nullopt;
    };
    // Etched prefers cell 9 and falls back to cell 8; the other finishes go the other way round.
    if (finish == u"etched"_s) {
        if (const auto etched = column(9))
            return etched;
    }
    if (const auto plain = column(8))
        return plain;
    // An etched-only product id serves every finish.
    return column(9);
}

ordered_json withProductIds(ordered_json row, const QString &sid, qint64 tid, qint64 eid)
{
    // The id check keeps a patch meant for one printing off a row that now holds another.
    if (!row.is_array() || row.empty() || !row[0].is_string() || textAt(row, 0) != sid)
        return row;
    // Cells 8 and 9 must exist before they are set. A six-cell row keeps nulls in cells 6 and 7; a
    // row longer than ten cells is not cut.
    while (row.size() < 10)
        row.push_back(nullptr);
    row[8] = tid;
    row[9] = eid;
    return row;
}

}  // namespace card_lookup
}  // namespace tandrel
