/*
 * Turns a filing offer, a duplicate split or a pile question into plain data: texts, tiles and
 * buttons, each with its key and its answer. No widget is touched, so the choice of what appears,
 * and in which order, can be checked without a display. The sheets draw the lists in the order
 * they are built here.
 */
#include "app/scan_screen/sheets/filing_sheets_state.h"

#include "app/binders/store/binders.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QString sheetCardsText(qint64 n)
{
    return QString::number(n) + (n == 1 ? u" card"_s : u" cards"_s);
}

}  // namespace

BinderOfferSheetState binderOfferSheet(const ScannerPageState::GroupOffer &offer, const QString &currentGame)
{
    BinderOfferSheetState sheet;
    sheet.title = offer.title;
    sheet.subtitle = offer.subtitle;
    // "slab" is not used as a new binder's game: a slab group with "lorcana" current makes a
    // Lorcana binder, while a "pokemon" group keeps its own game whatever is current.
    sheet.newBinderGame = offer.group.game == u"slab"_s ? currentGame : offer.group.game;
    for (const auto &binder : offer.binders) {
        // A null entry would crash at name() below, so it gets no tile.
        if (!binder)
            continue;
        OfferTile tile;
        tile.kind = OfferTile::Kind::binder;
        tile.title = binder->name();
        tile.detail = sheetCardsText(binder->cardCount());
        tile.key = u"offer-binder"_s;
        tile.binder = binder;
        sheet.tiles.push_back(tile);
    }
    sheet.tiles.push_back({OfferTile::Kind::newBinder, u"New binder…"_s, {}, u"offer-new-binder"_s, nullptr});
    if (offer.soldTo)
        sheet.tiles.push_back({OfferTile::Kind::soldTo, u"New binder for a buyer…"_s, {}, u"offer-sold-to"_s, nullptr});
    if (offer.trashTile) {
        sheet.tiles.push_back({OfferTile::Kind::trash, u"Trash these "_s + sheetCardsText(offer.group.cards()), {},
            u"offer-trash"_s, nullptr});
    }
    return sheet;
}

DuplicateAskState duplicateAsk(const GroupFileSplit &split, const QString &binderName, const QDateTime &now)
{
    DuplicateAskState ask;
    ask.title = session_store::duplicateFilingTitle(split);
    ask.body = session_store::duplicateFilingBody(split, binderName, now);
    ask.buttons.push_back({u"Cancel"_s, false, DupChoice::cancel, u"duplicate-cancel"_s});
    // With fresh cards in the split there are three buttons and "only new" is the primary one.
    // With none, that choice would add nothing, so it is left out and "add all" becomes primary.
    if (split.anyFresh()) {
        ask.buttons.push_back(
            {session_store::duplicateFilingAddAllLabel(split), false, DupChoice::addAll, u"duplicate-add-all"_s});
        ask.buttons.push_back(
            {session_store::duplicateFilingOnlyNewLabel(split), true, DupChoice::onlyNew, u"duplicate-only-new"_s});
    } else {
        ask.buttons.push_back(
            {session_store::duplicateFilingAddAllLabel(split), true, DupChoice::addAll, u"duplicate-add-all"_s});
    }
    return ask;
}

PileAskState pileAsk(const QString &body, bool showNext, const QString &title)
{
    PileAskState ask;
    ask.title = title;
    ask.body = body;
    ask.buttons.push_back({u"Clear it"_s, false, PileChoice::clear, u"pile-clear"_s});
    if (showNext)
        ask.buttons.push_back({u"Next group"_s, false, PileChoice::next, u"pile-next"_s});
    // Keeping is the primary button, so the emphasis is on the answer that discards nothing.
    ask.buttons.push_back({u"Keep the pile"_s, true, PileChoice::keep, u"pile-keep"_s});
    return ask;
}

}  // namespace tandrel
