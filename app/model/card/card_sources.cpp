// Card picture and data sources and the credit line.
#include "app/model/card/card_sources.h"

using namespace Qt::Literals::StringLiterals;

#ifndef TANDREL_ONEPIECE_CARD_HOST
// Used only when the build did not define the macro itself, so a definition passed to the compiler
// takes precedence.
#define TANDREL_ONEPIECE_CARD_HOST ""
#endif

namespace tandrel::card_sources {

QString defaultOnePieceHost()
{
    // TANDREL_ONEPIECE_CARD_HOST when set and not blank, else the host fixed when the program was built.
    static const QString host = [] {
        // An unset variable reads as an empty string, and trimming makes a value of only spaces
        // count as unset too. The lambda runs on the first call alone, so a later change to the
        // environment has no effect until the program restarts.
        const QString fromEnv = qEnvironmentVariable("TANDREL_ONEPIECE_CARD_HOST").trimmed();
        return fromEnv.isEmpty() ? QString::fromUtf8(TANDREL_ONEPIECE_CARD_HOST) : fromEnv;
    }();
    return host;
}

QList<CardSource> cardSources(const QString &onePieceHost)
{
    // Without a configured host the source is described rather than named.
    const QString onePiece = onePieceHost.isEmpty() ? u"a One Piece card API"_s : onePieceHost;
    // cardDataCredit prints the entries in this order. A game may stand under several sources:
    // "pokemon" appears in three of them. An empty host list still leaves the source in the credit
    // line.
    return {
        {u"Scryfall"_s, {u"mtg"_s}, {u"cards.scryfall.io"_s}},
        {u"the TCGplayer image CDN"_s,
            {u"gundam"_s, u"riftbound"_s, u"dbzmasters"_s, u"fusionworld"_s, u"pokemonjp"_s, u"pokemon"_s, u"yugioh"_s,
                u"lorcana"_s, u"fab"_s, u"onepiece"_s},
            {u"tcgplayer-cdn.tcgplayer.com"_s, u"product-images.tcgplayer.com"_s}},
        {u"YGOPRODeck"_s, {u"yugioh"_s}, {u"images.ygoprodeck.com"_s}},
        {u"the Pokémon TCG API"_s, {u"pokemon"_s}, {u"images.pokemontcg.io"_s}},
        {u"Legend Story Studios"_s, {u"fab"_s}, {}},
        {onePiece, {u"onepiece"_s}, onePieceHost.isEmpty() ? QStringList {} : QStringList {onePieceHost}},
        {u"Ravensburger"_s, {u"lorcana"_s}, {}},
        {u"Scrydex"_s, {u"pokemon"_s}, {u"images.scrydex.com"_s}},
    };
}

QString cardSourceGameLabel(const QString &id, const GameNames &names)
{
    // Either function may be empty, and calling an empty std::function throws, so each is tested
    // first. An id that neither one knows comes back unchanged.
    if (names.companionLabel) {
        if (const auto label = names.companionLabel(id)) {
            return *label;
        }
    }
    if (names.displayName) {
        if (const auto name = names.displayName(id)) {
            return *name;
        }
    }
    return id;
}

QString cardDataCredit(const GameNames &names, const QString &onePieceHost)
{
    QStringList parts;
    for (const CardSource &source : cardSources(onePieceHost)) {
        QStringList labels;
        for (const QString &game : source.games) {
            labels.append(cardSourceGameLabel(game, names));
        }
        parts.append(source.name + u" ("_s + labels.join(u", "_s) + u')');
    }
    // last() needs a non-empty list, which holds because cardSources returns a fixed set of
    // entries. Parts A, B and C become "A, B and C"; a single part would stand alone.
    QString joined = parts.last();
    if (parts.size() > 1) {
        joined = parts.mid(0, parts.size() - 1).join(u", "_s) + u" and "_s + parts.last();
    }
    return u"Card pictures and card data come from "_s + joined
        + u" — all given away free, and Tandrel charges for its own work, never for theirs."_s
        + u" Tandrel is made by its own small independent team."_s;
}

}  // namespace tandrel::card_sources
