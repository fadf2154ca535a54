// Small rules over Magic index rows, price rows and printings that many screens apply alike: live copy
// prices, finish prices and default finishes, why a printing shows no price, stamped-promo words and
// sibling keys, and the marketplace product id of a Magic printing.
#pragma once

#include "app/model/json/packed_map_view.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel {

class CardResult;

// The print details a copy's live price may depend on (empty when not known).
struct CopyPrint {
    QString set = {};
    QString cn = {};
    QString tells = {};
    QString mark = {};
};

// The process-wide price hooks of the card lookup. Everything runs on the UI thread.
class CardLookup final {
public:
    // Magic card id -> its row of the day's price sheet ({"usd", "usd_foil", "usd_etched"}), or none.
    using PriceRowHook = std::function<std::optional<ordered_json>(const QString &id)>;
    // The game packs' live price of a printing: (cn, finish, game, row id, language, mark, set, label).
    using PackLivePrice
        = std::function<std::optional<double>(const QString &cn, const QString &finish, const QString &game,
            const QString &id, const QString &lang, const QString &mark, const QString &set, const QString &label)>;
    // Whether the game packs' price comes from the price-guide lane:
    // (cn, finish, game, row id, printed key, dollars, language, mark, set, label).
    using PackPriceIsPc = std::function<bool(const QString &cn, const QString &finish, const QString &game,
        const QString &id, const QString &printedKey, double usd, const QString &lang, const QString &mark,
        const QString &set, const QString &label)>;

    CardLookup() = delete;

    // Installs the Magic price-sheet hook and the live copy prices into the binder store's price hooks,
    // so that every cached copy price is worked out afresh.
    static void setPriceFor(PriceRowHook hook);
    static const PriceRowHook &priceFor();

    // The Magic resolver of the loaded card index: (set code, collector number, language) -> that
    // printing, or none. The scanner page installs it while it runs; unset until then.
    using MagicResolveHook
        = std::function<std::optional<CardResult>(const QString &set, const QString &cn, const QString &lang)>;
    static void setMtgResolve(MagicResolveHook hook);
    static const MagicResolveHook &mtgResolve();

    // The marketplace product number of a Magic printing (set code, collector number, finish) in the
    // loaded card index. The scanner page installs it once its index has loaded; unset until then.
    using TcgplayerIdHook
        = std::function<std::optional<qint64>(const QString &set, const QString &number, const QString &finish)>;
    static void setTcgplayerIdHook(TcgplayerIdHook hook);
    static const TcgplayerIdHook &tcgplayerIdHook();

    // The game packs store answers pack-game prices through these; unset, pack games have no price.
    static void setPackPrices(PackLivePrice livePrice, PackPriceIsPc priceIsPc);

    // Whether a pack game's price of the print comes from the price-guide lane; false for Magic,
    // slabs and an empty id.
    static bool pcPriced(const QString &game, const QString &id, const QString &cn, const QString &finish,
        const QString &printedKey, const QString &lang, double usd, const QString &mark, const QString &set,
        const QString &tells);

    // The text after the first ":" of a result's matched text; "" when it has none.
    static QString printedKeyOf(const QString &matched);

    // Drops every hook (tests).
    static void resetForTest();
};

namespace card_lookup {

// The live US-dollar price of one copy: Magic from the price sheet at the finish (language and print
// details play no part), none for slabs, the game packs' live price for every other game.
std::optional<double> liveCopyPriceUsd(
    const QString &game, const QString &id, const QString &lang, const QString &finish, const CopyPrint &print = {});
// The same with the print details positional.
std::optional<double> liveCopyPriceUsdOf(const QString &game, const QString &id, const QString &lang,
    const QString &finish, const QString &set, const QString &cn, const QString &tells, const QString &mark);

// The price row's member for the finish ("usd_etched", "usd_foil", else "usd"); none for no row, a
// null member or one that is not a number.
std::optional<double> sheetPriceForFinish(const std::optional<ordered_json> &row, const QString &finish);

// "foil" or "etched" when a printing comes only in that finish; none when it has "nonfoil" or nothing.
std::optional<QString> foilOnlyFinish(const QStringList &finishes);
QString defaultPrintingFinish(const QStringList &finishes);
// The price of the default finish with exactly two decimals; none without one.
std::optional<QString> indexPriceString(const std::optional<ordered_json> &row, const QStringList &finishes);

// "no <Foil|Etched|Non-foil> price on file" when only this finish lacks a price, else "no price on file".
QString unpricedReason(const std::optional<ordered_json> &row, const QString &finish);
QString unpricedPrintingCaption(const std::optional<ordered_json> &row, const QString &finish);

// "prerelease", "promopack" or none, from a row's tells text.
std::optional<QString> stampKindOf(const QString &tells);
// The note that tells a stamped promo's kind apart, for the index row "<set lower>/<cn>"; none when
// the row is not a stamped promo.
std::optional<QString> stampNoteFor(const JsonMap &index, const QString &set, const QString &cn);
QString stampTell(const QString &kind, const QString &setName);
QString stampPlainTell(const QString &setName, bool plain);
// "p<set>/<number>" with "p", "s" and "★" for a key with a plain numeric number; else empty.
QStringList stampedSiblingKeys(const QString &key);
// The stamp kind of a sibling row of the card `name`, "star" for a star twin without a stamp; none
// when the row is not such a sibling.
std::optional<QString> stampedSiblingKindOf(const QString &key, const ordered_json &row, const QString &name);

// The marketplace product id of a Magic index row for the finish; none when the row carries none.
std::optional<qint64> tcgplayerIdFromIndexRow(const ordered_json &row, const QString &finish);
// The row with cells 8 and 9 set to the product ids (nulls fill up to ten cells) when it is a
// non-empty array whose id (cell 0) is `sid`; otherwise the row as it is.
ordered_json withProductIds(ordered_json row, const QString &sid, qint64 tid, qint64 eid);

// The index row under the key with the card-ids patch's product ids put in when the patch names that
// very printing. `patches` is a hash of key -> record with `sid`, `tid` and `eid` (the patch as the
// card-data updates keep it).
template <typename Patches>
ordered_json patchedIndexRow(const JsonMap &index, const Patches &patches, const QString &key)
{
    const auto patch = patches.constFind(key);
    if (patch == patches.constEnd())
        return index[key];
    return withProductIds(index[key], patch->sid, patch->tid, patch->eid);
}

}  // namespace card_lookup
}  // namespace tandrel
