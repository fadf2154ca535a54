// The card page's page-free rules: prices of printings and copies, copy line texts, the split of the
// printings into sections and the carousel's transform.
#include "app/market/prices/card_detail.h"

#include "app/index/card_lookup.h"
#include "app/market/prices/price_proto.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/copy_kind.h"
#include "app/model/card/model.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::card_detail {

namespace {

// Two decimals and no thousands separator: 1234.5 gives "$1234.50".
QString dollars(double usd)
{
    return u"$"_s + QString::number(usd, 'f', 2);
}

// The shared last step of nmUsd and addedPrice, and the middle one of priceOf. An unset hook or an
// empty id answers none before anything is called, since calling an empty std::function throws.
std::optional<double> sheetPrice(const Lookups &lookups, const QString &id, const QString &finish)
{
    if (!lookups.priceRow || id.isEmpty())
        return std::nullopt;
    return card_lookup::sheetPriceForFinish(lookups.priceRow(id), finish);
}

}  // namespace

Lookups Lookups::installed()
{
    Lookups lookups;
    lookups.priceRow = [](const QString &id) -> std::optional<nlohmann::ordered_json> {
        // The hook is fetched on every call and not when the Lookups are built, so one installed
        // or replaced later is still the one asked.
        const CardLookup::PriceRowHook &hook = CardLookup::priceFor();
        return hook ? hook(id) : std::nullopt;
    };
    lookups.livePrice = [](const BinderEntry &copy) {
        const CardResult &card = copy.card();
        return card_lookup::liveCopyPriceUsdOf(
            copy.game(), card.id(), card.lang(), copy.finish(), card.set(), card.cn(), card.tells(), card.mark());
    };
    return lookups;
}

// Three sources are tried in order and the first that holds a value ends the search. The
// printing's own price is not tied to `finish`: a printing priced 3.00 shows 3.00 for foil as
// well.
std::optional<double> priceOf(
    const Printing &printing, const QString &finish, const BinderRows &held, const Lookups &lookups)
{
    if (printing.price)
        return printing.price;
    if (const auto sheet = sheetPrice(lookups, printing.id, finish))
        return sheet;
    // A matching copy without a unit price does not end the search; the next match is tried. Ids
    // are not compared, so the caller must pass just the copies that belong to this printing.
    for (const auto &copy : held) {
        if (copy->isGraded() || copy->cond() != u"nm"_s || copy->finish() != finish)
            continue;
        if (const auto unit = copy->unitPriceUsd())
            return unit;
    }
    return std::nullopt;
}

// For a raw near-mint copy its own unit price is the whole answer: when it has none, neither the
// live price nor the sheet is asked. For other copies the own price is passed over, because it
// speaks for the grade or the wear and not for near mint.
std::optional<double> nmUsd(BinderEntry &copy, const Lookups &lookups)
{
    if (copy.isRawNm())
        return copy.unitPriceUsd();
    if (lookups.livePrice) {
        const auto live = lookups.livePrice(copy);
        // A live price of 0 counts as unknown and lets the sheet answer.
        if (live && *live > 0)
            return live;
    }
    return sheetPrice(lookups, copy.card().id(), copy.finish());
}

std::pair<QString, QString> rowLangFinish(const Printing &printing, const BinderRows &held)
{
    // front() needs a held copy, hence the check. Language and finish come from the same copy, so
    // the pair describes a card that is really there.
    if (!held.empty())
        return {held.front()->card().lang(), held.front()->finish()};
    return {u"en"_s, card_lookup::foilOnlyFinish(printing.finishes).value_or(u"nonfoil"_s)};
}

QStringList finishChipsFor(const QStringList &chips, const QString &currentFinish)
{
    return chips.isEmpty() ? QStringList {currentFinish} : chips;
}

// The order of the checks matters: a slab is named before its grade is looked at, and a copy with
// a grading company but no grade, or the reverse, falls through to its condition.
QString kindLabel(const BinderEntry &copy)
{
    if (copy.game() == u"slab"_s)
        return u"Slab"_s;
    if (copy.gradeCo() && copy.grade())
        return copy_kind::gradeLabel(*copy.gradeCo(), *copy.grade());
    static const QHash<QString, QString> shortLabels {
        {u"nm"_s, u"NM"_s}, {u"lp"_s, u"LP"_s}, {u"mp"_s, u"MP"_s}, {u"hp"_s, u"HP"_s}, {u"dmg"_s, u"DMG"_s}};
    return shortLabels.value(copy.cond(), u"NM"_s);
}

// The amount is for one copy, which " ea" makes plain: two copies at 3.50 read "$3.50 ea", not
// "$7.00".
QString linePrice(BinderEntry &copy)
{
    if (const auto unit = copy.unitPriceUsd())
        return dollars(*unit) + (copy.qty() >= 2 ? u" ea"_s : QString());
    return model::langTag(copy.card().lang()).value_or(u"—"_s);
}

// Built from left to right: kind, finish unless it is "nonfoil", card name, print tag in brackets.
// A foil near-mint Ral tagged "MH3 12" gives "Remove NM Foil Ral (MH3 12) from binder".
QString trashLabel(const BinderEntry &copy, const std::optional<QString> &printTag)
{
    QString label = u"Remove "_s + kindLabel(copy);
    const QString finish = copy.shownFinish();
    if (finish != u"nonfoil"_s) {
        label += u" "_s + (finish == u"foil"_s ? u"Foil"_s : finish == u"etched"_s ? u"Etched"_s : u"Non-foil"_s);
    }
    label += u" "_s + copy.card().name();
    if (printTag)
        label += u" ("_s + *printTag + u")"_s;
    return label + u" from binder"_s;
}

QString soldText(const QList<double> &sold)
{
    QStringList prices;
    double sum = 0;
    for (const double price : sold) {
        prices << dollars(price);
        // The sum takes the prices as given and is rounded once, when it is written out.
        sum += price;
    }
    QString text = prices.join(u", "_s);
    if (sold.size() >= 2)
        text += u"  ("_s + dollars(sum) + u")"_s;
    return text;
}

Printing printingOfCopy(const BinderEntry &copy, std::optional<double> price)
{
    const CardResult &card = copy.card();
    Printing printing;
    // Printings made here carry the set code in small letters; addedCard turns it back into
    // capitals for a card.
    printing.set = card.set().toLower();
    printing.setName = card.setName();
    printing.cn = card.cn();
    printing.id = card.id();
    printing.img = card.img();
    printing.price = price;
    printing.name = card.name();
    printing.finishes = card.finishes();
    printing.mark = card.mark();
    return printing;
}

// Works on its own copy of the list. The comparison is by character code and so case-sensitive:
// "Zen" comes before "alpha".
QList<Printing> bySetName(QList<Printing> printings)
{
    std::stable_sort(
        printings.begin(), printings.end(), [](const Printing &a, const Printing &b) { return a.setName < b.setName; });
    return printings;
}

// One pass over `working` sorts each printing into others, mine or neither. `allOnTop` and `price`
// may be empty functions: then no print is left out, or all held prints count as 0.
PrintSplit splitPrintings(const QList<Printing> &working, const std::function<QString(const Printing &)> &keyOf,
    const QHash<QString, qint64> &tally, const std::function<bool(const Printing &)> &allOnTop,
    const std::function<std::optional<double>(const Printing &)> &price)
{
    PrintSplit split;
    std::vector<std::pair<double, Printing>> mine;
    for (const Printing &printing : working) {
        // A key missing from the tally reads as 0, the same as a print whose copies are gone.
        const qint64 held = tally.value(keyOf(printing), 0);
        if (held <= 0) {
            split.others << printing;
            continue;
        }
        // A held print whose copies all show in the pile view goes into neither section, so it is
        // not listed twice on the page.
        if (allOnTop && allOnTop(printing))
            continue;
        // The price is looked up once per print and kept beside it, so the sort does not call back
        // into the lookups for every comparison.
        mine.emplace_back(price ? price(printing).value_or(0) : 0, printing);
    }
    // Stable, so prints with equal prices, unpriced ones among them, keep the set-name order of
    // `working`.
    std::stable_sort(mine.begin(), mine.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (auto &[p, printing] : mine)
        split.mine << std::move(printing);
    return split;
}

std::optional<QString> foilOnlyTag(const QStringList &finishes, const QString &finish)
{
    if (finish == u"nonfoil"_s)
        return std::nullopt;
    const std::optional<QString> only = card_lookup::foilOnlyFinish(finishes);
    // The size check makes "only" literal: {"foil"} with "foil" gives the tag, while {"foil",
    // "etched"} gives none, whatever foilOnlyFinish answers for it.
    return only && *only == finish && finishes.size() == 1 ? only : std::nullopt;
}

std::optional<QString> printingNote(const QString &game, const QString &language, std::optional<qint64> pcCents)
{
    // The note explains a PriceCharting price, so without one there is nothing to say, whatever
    // the language.
    if (!pcCents || !card_languages::sharesEnglishRow(game, language))
        return std::nullopt;
    return u"Price typically includes tariff and shipping markup."_s;
}

QString printingPcLine(std::optional<qint64> pcCents, bool loading)
{
    // Cents win over `loading`: a price already known stays on the line while the file is read
    // again.
    if (pcCents)
        return u"PriceCharting  "_s + price_proto::protoMoney(*pcCents);
    return loading ? u"PriceCharting  …"_s : u"PriceCharting  not available"_s;
}

// There are three outcomes: a price not from PriceCharting is the headline; a PriceCharting price,
// or no price under a shared English row, leaves a dash; with neither, the caption gives the
// reason. Exactly one of headline and caption is set.
PricePart printingPricePart(std::optional<double> price, bool pcPriced, bool sharesEnglish,
    const std::optional<QString> &foilTag, const std::optional<nlohmann::ordered_json> &magicRow, const QString &finish)
{
    if (price && !pcPriced) {
        // Rounded to whole cents first: 0.125 becomes 13 cents and reads "$0.13".
        QString text = dollars(std::round(*price * 100) / 100);
        if (foilTag)
            text += u' ' + *foilTag;
        return {text, std::nullopt};
    }
    if (price || sharesEnglish)
        return {u"—"_s, std::nullopt};
    return {std::nullopt, card_lookup::unpricedPrintingCaption(magicRow, finish)};
}

QString mineKicker(qsizetype count, bool request)
{
    return (request ? u"IN THIS BINDER  ·  "_s : u"YOURS  ·  "_s) + QString::number(count);
}

QString othersKicker(qsizetype count)
{
    return count == 1 ? u"OTHER PRINTING"_s : u"OTHER PRINTINGS  ·  "_s + QString::number(count);
}

QString noSetMatches(const QString &query)
{
    return u"No set matches '"_s + query.trimmed() + u"'."_s;
}

QString showingText(qsizetype shown, qsizetype total)
{
    return u"showing "_s + QString::number(shown) + u" of "_s + QString::number(total);
}

QString browseText(bool canAdd)
{
    return canAdd ? u"Not in your binders — open a printing below to add a copy."_s : u"Not in your binders."_s;
}

QString stackSummary(qint64 qty, const QString &money)
{
    return u"×"_s + QString::number(qty) + u"  ·  "_s + money;
}

double carouselOpacity(double d)
{
    d = std::clamp(d, -1.0, 1.0);
    return std::clamp(1.0 - 0.55 * std::abs(d), 0.3, 1.0);
}

// Keeps the sign of the distance, unlike the opacity, so the neighbours on either side turn in
// opposite directions: 0.5 gives 0.05 and -1 gives -0.1.
double carouselTurn(double d)
{
    return 0.1 * std::clamp(d, -1.0, 1.0);
}

// --- print tiles, adding and selling printings ---

QString copyLinePrintTag(const QString &number, const QString &setCode, const QString &setName, bool named)
{
    const QString cn = number.trimmed();
    const QString code = setCode.trimmed();
    if (named) {
        const QString name = setName.trimmed();
        const QString head = name.isEmpty() ? code.toUpper() : name;
        // The outer trim removes the blank left over when the name and code, or the number, are
        // empty.
        return (head + u' ' + cn).trimmed();
    }
    // Compared in small letters, so code "op01" is found in "OP01-001" and the number stands
    // alone, while "123" under "mh3" becomes "MH3 123".
    if (code.isEmpty() || cn.toLower().startsWith(code.toLower()))
        return cn;
    return code.toUpper() + u' ' + cn;
}

std::optional<QString> stampLabel(const std::optional<QString> &stampKind)
{
    // An empty kind counts as no stamp; any other text than "prerelease" reads as a promo pack
    // stamp.
    if (!stampKind || stampKind->isEmpty())
        return std::nullopt;
    return *stampKind == u"prerelease"_s ? u"prerelease stamp"_s : u"promo pack stamp"_s;
}

QString tilePriceText(std::optional<double> price, const std::optional<QString> &tag)
{
    // Without a price the tag is dropped too, so the chip never reads "— foil".
    if (!price)
        return u"—"_s;
    QString text = dollars(*price);
    if (tag)
        text += u" "_s + *tag;
    return text;
}

QString panelTitle(const Printing &printing, std::optional<int> year)
{
    QString title = printing.setName.isEmpty() ? printing.set.toUpper() : printing.setName;
    if (year)
        title += u"  ·  "_s + QString::number(*year);
    return title;
}

QString panelNumberLine(const Printing &printing)
{
    QString line = u"#"_s + printing.cn;
    if (const auto stamp = stampLabel(printing.stampKind))
        line += u"  ·  "_s + *stamp;
    return line;
}

// The counterpart of printingOfCopy. The printing's price and stamp kind are not carried into the
// card; the price for the new copy comes from addedPrice.
CardResult addedCard(const Printing &printing)
{
    return CardResult(printing.name, printing.set.toUpper(), printing.setName, printing.cn, printing.id, QString(),
        u"detail-add"_s, printing.img, std::nullopt, printing.finishes, u"en"_s, printing.mark);
}

// Ask this before addedPrice, whose `finish` decides which sheet price is read. It matches what
// rowLangFinish answers when no copy is held.
QString addedFinish(const Printing &printing)
{
    return card_lookup::foilOnlyFinish(printing.finishes).value_or(u"nonfoil"_s);
}

// The first two steps of priceOf, without the fallback to held copies: what another copy cost is
// not recorded as this one's price.
std::optional<double> addedPrice(const Printing &printing, const QString &finish, const Lookups &lookups)
{
    if (printing.price)
        return printing.price;
    return sheetPrice(lookups, printing.id, finish);
}

QString addedText(const Printing &printing, const std::optional<QString> &otherBinder)
{
    QString text = printing.name + u" ("_s + printing.set.toUpper() + u") added"_s;
    if (otherBinder)
        text += u" to "_s + *otherBinder;
    return text;
}

QString printSellLabel(const QString &cardName, const Printing &printing)
{
    return cardName + u" ("_s + printing.set.toUpper() + u" "_s + printing.cn + u")"_s;
}

QString requestAddedText(qint64 added)
{
    if (added <= 0)
        return u"Already asking for every copy listed"_s;
    return u"Added "_s + QString::number(added) + u" to your request"_s;
}

}  // namespace tandrel::card_detail
