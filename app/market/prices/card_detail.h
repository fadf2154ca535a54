// The card page's rules that need no page: which price a printing shows, a copy's near-mint price,
// the copy line's texts, how the printings split into the held and the other ones, and the carousel's
// page transform. The lookups they read are passed in, so the rules are tested without the hooks.
#pragma once

#include "app/binders/store/binders.h"
#include "app/index/card_detail.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tandrel::card_detail {

// What the rules look prices up in.
struct Lookups {
    // The Magic price-sheet row of a printing id; empty or answering none: no sheet.
    std::function<std::optional<nlohmann::ordered_json>(const QString &id)> priceRow;
    // The live price of one copy (game, id, language, finish, set, number, tells, mark); empty: none.
    std::function<std::optional<double>(const BinderEntry &copy)> livePrice;
    // The hooks installed in this run (CardLookup's price row, card_lookup's live copy price).
    static Lookups installed();
};

// The price a printing shows for a finish, in US dollars: its own price, else its Magic sheet price
// for the finish, else the unit price of the first of `held` (the copies under its tile key) that is
// raw near mint in that finish; none when none of these is known.
std::optional<double> priceOf(
    const Printing &printing, const QString &finish, const BinderRows &held, const Lookups &lookups);
// The near-mint price of a copy's print: a raw near-mint copy's own unit price; any other copy the
// live copy price when above 0, else its Magic sheet price for its finish; none without one.
std::optional<double> nmUsd(BinderEntry &copy, const Lookups &lookups);
// The language and finish a printing is priced in: those of the first held copy, else "en" and the
// printing's only finish ("foil" or "etched" when it lacks "nonfoil"), else "nonfoil".
std::pair<QString, QString> rowLangFinish(const Printing &printing, const BinderRows &held);
// The finish chips given, or only the current finish when none are.
QStringList finishChipsFor(const QStringList &chips, const QString &currentFinish);

// "Slab", the grade's label for a graded copy, else "NM", "LP", "MP", "HP", "DMG" ("NM" for any
// other condition).
QString kindLabel(const BinderEntry &copy);
// "$3.50", with " ea" from 2 copies; unpriced, the language tag ("JP") or "—".
QString linePrice(BinderEntry &copy);
// The spoken label of a copy line's trash button.
QString trashLabel(const BinderEntry &copy, const std::optional<QString> &printTag = std::nullopt);
// The right side of the sold line: "$1.50, $2.00  ($3.50)"; one record has no sum; empty for none.
QString soldText(const QList<double> &sold);

// A printing made from a copy's card, priced `price`, without a stamp.
Printing printingOfCopy(const BinderEntry &copy, std::optional<double> price);

// The two sections of the printings: the held prints (dearest first) and the other prints, both
// from `working`, which is in set-name order.
struct PrintSplit {
    QList<Printing> mine;
    QList<Printing> others;
};
// `keyOf`: a printing's tile key. `tally`: held copies per tile key. `allOnTop`: the print's copies are
// all shown in the pile view. `price`: the price a held print is ordered by (none counts 0).
PrintSplit splitPrintings(const QList<Printing> &working, const std::function<QString(const Printing &)> &keyOf,
    const QHash<QString, qint64> &tally, const std::function<bool(const Printing &)> &allOnTop,
    const std::function<std::optional<double>(const Printing &)> &price);
// The printings in plain set-name order (equal names keep their order).
QList<Printing> bySetName(QList<Printing> printings);

// --- the printing panel ---

// The finish when it is not "nonfoil" and the printing comes in that one finish only; else none.
std::optional<QString> foilOnlyTag(const QStringList &finishes, const QString &finish);
// "Price typically includes tariff and shipping markup." for a print of a language filed under the
// English rows whose record holds a PriceCharting price; else none.
std::optional<QString> printingNote(const QString &game, const QString &language, std::optional<qint64> pcCents);
// "PriceCharting  $12.34"; without cents "PriceCharting  …" while the card's file loads, else
// "PriceCharting  not available".
QString printingPcLine(std::optional<qint64> pcCents, bool loading);

// The price beside the buy plate: a headline with the source badge, or a small caption without one.
struct PricePart {
    std::optional<QString> headline;  // "$4.00 foil", "—"
    std::optional<QString> caption;  // "no price on file for this printing"
};
// `price` in dollars; `pcPriced`: the price is PriceCharting's (shown on its own line then);
// `magicRow`: the printing's Magic price row, for the caption's reason.
PricePart printingPricePart(std::optional<double> price, bool pcPriced, bool sharesEnglish,
    const std::optional<QString> &foilTag, const std::optional<nlohmann::ordered_json> &magicRow,
    const QString &finish);

// "YOURS  ·  <n>" or, serving a request cart, "IN THIS BINDER  ·  <n>".
QString mineKicker(qsizetype count, bool request);
// "OTHER PRINTING" for one, else "OTHER PRINTINGS  ·  <n>".
QString othersKicker(qsizetype count);
// "No set matches '<trimmed query>'."
QString noSetMatches(const QString &query);
// "showing <shown> of <total>".
QString showingText(qsizetype shown, qsizetype total);
// The browse bar's line.
QString browseText(bool canAdd);
// The stack summary's right side: "×<qty>  ·  <money>".
QString stackSummary(qint64 qty, const QString &money);

// --- print tiles, adding and selling printings ---

// "MH3 123"; the number alone when there is no set code or the number already starts with it
// ("OP01-001"); named: the set name (or the upper-case code when it has none), a blank and the number.
QString copyLinePrintTag(const QString &number, const QString &setCode, const QString &setName, bool named = false);
// What a tile and a panel say of a stamp kind: none without one, "prerelease stamp" for
// "prerelease", else "promo pack stamp".
std::optional<QString> stampLabel(const std::optional<QString> &stampKind);
// A tile's price chip: "—" without a price, else "$4.00" and, with a foil-only tag, " foil".
QString tilePriceText(std::optional<double> price, const std::optional<QString> &tag);
// The panel's title: the set name (the code in capitals when empty) and "  ·  <year>" when known.
QString panelTitle(const Printing &printing, std::optional<int> year);
// "#12" and "  ·  prerelease stamp" with a stamp.
QString panelNumberLine(const Printing &printing);
// The card of a copy added from a printing: its name, set code in capitals and facts, English,
// matched as "detail-add".
CardResult addedCard(const Printing &printing);
// The finish a copy added from a printing gets: its only foil finish, else "nonfoil".
QString addedFinish(const Printing &printing);
// The captured price of a copy added from a printing: its own price, else its Magic sheet price for
// the finish; none without one.
std::optional<double> addedPrice(const Printing &printing, const QString &finish, const Lookups &lookups);
// "<name> (<SET>) added", or "… added to <binder name>" when it went to another binder than the page's.
QString addedText(const Printing &printing, const std::optional<QString> &otherBinder);
// "<card name> (<SET> <number>)": the label a print's copies go to the Tray under.
QString printSellLabel(const QString &cardName, const Printing &printing);
// The request cart's answer to a print's copies: "Added <n> to your request", or
// "Already asking for every copy listed" for none.
QString requestAddedText(qint64 added);

// The carousel page at distance d (pages from the current one, clamped to -1..1).
double carouselOpacity(double d);
double carouselTurn(double d);
// A graded copy's picture in its slab.
inline constexpr double kSlabAspect = 0.5923669290005924;
// How far past its top the list is pulled before the page closes.
inline constexpr double kPullClose = 96;

}  // namespace tandrel::card_detail
