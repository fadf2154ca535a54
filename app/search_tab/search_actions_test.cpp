// The search result rules: where a new copy goes, which row an owned card opens on and puts in the
// Tray, the printing an unowned card shows and its copy, and the typed share code.
#include "app/search_tab/search_actions.h"

#include "app/market/cart/tray_test_rows.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Exercises the search result rules on hand-built binders, rows and printings, with no window,
// store or service behind them. The two builders make the inputs: a binder whose name equals its
// id, and a printing whose id is derived from its set and number, so an expectation can name
// either by a short string. Each test builds its own inputs and shares nothing with the others, so
// their order does not matter. Picked binders and rows are compared by pointer, which tells the
// one that must be kept from an equal one after it.
std::shared_ptr<Binder> binderOf(const QString &id, const QString &game, BinderRows rows = {})
{
    return std::make_shared<Binder>(id, id, std::move(rows), game);
}

Printing printing(const QString &set, const QString &cn, std::optional<QString> img, std::optional<double> price = {})
{
    Printing p;
    p.set = set;
    p.setName = set + u" set"_s;
    p.cn = cn;
    // Set and number joined by a hyphen: m10 and 146 give "m10-146", the id the price sheet must
    // be asked for.
    p.id = set + u'-' + cn;
    p.img = std::move(img);
    p.price = price;
    p.finishes = {u"nonfoil"_s, u"foil"_s};
    return p;
}

TEST(SearchActions, TheAddTargetCountsTheBindersOfTheGame)
{
    const std::vector<std::shared_ptr<Binder>> binders {binderOf(u"a"_s, u"mtg"_s), binderOf(u"b"_s, u"pokemon"_s),
        binderOf(u"c"_s, u"mtg"_s), binderOf(u"d"_s, u"lorcana"_s)};
    // The binders hold two mtg, one pokemon and no fab, so the three cases reach the counts 2, 1
    // and 0.
    const std::pair<QString, AddTarget> cases[]
        = {{u"mtg"_s, AddTarget::ask}, {u"pokemon"_s, AddTarget::only}, {u"fab"_s, AddTarget::throwaway}};
    for (const auto &[game, target] : cases)
        EXPECT_EQ(search_screen::addTargetFor(binders, game), target) << game.toStdString();
    const auto magic = search_screen::bindersOfGame(binders, u"mtg"_s);
    ASSERT_EQ(magic.size(), 2u);
    EXPECT_EQ(magic[0]->id(), u"a"_s) << "store order";
    EXPECT_EQ(magic[1]->id(), u"c"_s);
    const auto temporary = search_screen::temporaryBinder(u"pokemon"_s);
    EXPECT_EQ(temporary->id(), u"search-tmp"_s);
    EXPECT_EQ(temporary->name(), u"Search"_s);
    EXPECT_EQ(temporary->game(), u"pokemon"_s);
}

TEST(SearchActions, AnOwnedCardOpensInTheBinderHoldingMostOnItsDearestRowAndTraysTheDearestOfAll)
{
    // Three binders: Bulk holds 4 copies at $1 and $2, Trade 2 at $9, Deck 4 more but later.
    auto bulkCheap = test::trayRow(u"Bolt"_s, 3, u"nonfoil"_s, 1.0);
    auto bulkDear = test::trayRow(u"Bolt"_s, 1, u"foil"_s, 2.0);
    // Quantity 0 leaves Bulk at 3 + 1 + 0 = 4 copies, while the price ties with bulkDear; the row
    // is there for the tie alone.
    auto bulkTie = test::trayRow(u"Bolt"_s, 0, u"etched"_s, 2.0);
    auto tradeRow = test::trayRow(u"Bolt"_s, 2, u"foil"_s, 9.0);
    auto deckRow = test::trayRow(u"Bolt"_s, 4, u"nonfoil"_s, std::nullopt);
    auto bulk = binderOf(u"Bulk"_s, u"mtg"_s);
    auto trade = binderOf(u"Trade"_s, u"mtg"_s);
    auto deck = binderOf(u"Deck"_s, u"mtg"_s);
    SearchOwned owned;
    // Trade comes first with 2 copies, so taking the first binder would fail: Bulk's 4 replaces
    // it, then Deck's 4 is equal and does not.
    owned.byBinder = {{trade, {tradeRow}}, {bulk, {bulkCheap, bulkDear, bulkTie}}, {deck, {deckRow}}};
    owned.quantity = 10;

    const search_screen::OwnedOpen pick = search_screen::ownedOpenPick(owned);
    EXPECT_EQ(pick.binder, bulk) << "4 copies; the later binder with 4 does not replace it";
    EXPECT_EQ(pick.row, bulkDear) << "the dearest row; the equal one after it does not replace it";

    // The search for the Tray's row runs over all binders, so Trade's $9 wins although the card
    // page opens in Bulk.
    const std::shared_ptr<BinderEntry> tray = search_screen::ownedCartEntry(owned);
    ASSERT_TRUE(tray);
    EXPECT_NE(tray, tradeRow) << "a fresh copy, never the binder's row";
    EXPECT_EQ(tray->qty(), 1);
    EXPECT_EQ(tray->finish(), u"foil"_s);
    EXPECT_EQ(tray->unitPriceUsd(), 9.0);
    // The copy's quantity was set to 1; a shared row would have dropped from 2 as well.
    EXPECT_EQ(tradeRow->qty(), 2) << "the binder's row is untouched";

    EXPECT_FALSE(search_screen::ownedCartEntry(SearchOwned {}));
    EXPECT_FALSE(search_screen::ownedOpenPick(SearchOwned {}).binder);
}

TEST(SearchActions, TheFacePrintingOfMagicAndOfAPackGame)
{
    // The first has no image value and the second an empty one; both must count as having no
    // picture.
    const QList<Printing> magic {printing(u"lea"_s, u"1"_s, std::nullopt), printing(u"leb"_s, u"2"_s, u""_s),
        printing(u"m10"_s, u"3"_s, u"https://img/m10.jpg"_s), printing(u"m11"_s, u"4"_s, u"https://img/m11.jpg"_s)};
    EXPECT_EQ(search_screen::facePrinting(magic, true)->set, u"m10"_s) << "the first with a picture";
    EXPECT_EQ(search_screen::facePrinting(magic.mid(0, 2), true)->set, u"lea"_s) << "none has one: the first";
    EXPECT_FALSE(search_screen::facePrinting({}, true));

    // Walked in order: no price counts 0, 3.0 replaces it, the second 3.0 is not higher, and 1.0
    // is lower, so "b" stays.
    const QList<Printing> pack {printing(u"a"_s, u"1"_s, std::nullopt), printing(u"b"_s, u"2"_s, std::nullopt, 3.0),
        printing(u"c"_s, u"3"_s, std::nullopt, 3.0), printing(u"d"_s, u"4"_s, std::nullopt, 1.0)};
    EXPECT_EQ(search_screen::facePrinting(pack, false)->set, u"b"_s) << "the dearest, the first of equals";
    // A lone unpriced printing is still the answer, since the first one is kept until a higher
    // price turns up.
    EXPECT_EQ(search_screen::facePrinting(pack.mid(0, 1), false)->set, u"a"_s);
    EXPECT_FALSE(search_screen::facePrinting({}, false));
}

TEST(SearchActions, AnUnownedCardsCopyIsOneNearMintNonFoilOfItsFacePrinting)
{
    const SearchDoc doc(u"mtg"_s, u"Lightning Bolt"_s, u"lightning bolt"_s, {}, u"mtg:lightning bolt"_s);
    const QList<Printing> prints {
        printing(u"lea"_s, u"161"_s, std::nullopt), printing(u"m10"_s, u"146"_s, u"https://img/bolt.jpg"_s)};
    // Collects the ids the sheet is asked for, to show that the face printing's id is looked up
    // once and the skipped one's not at all.
    QStringList asked;
    const search_screen::SheetPrice sheet = [&asked](const QString &id) -> std::optional<double> {
        asked << id;
        return 2.25;
    };
    const std::shared_ptr<BinderEntry> entry = search_screen::unownedFaceEntry(doc, u"mtg"_s, prints, true, sheet);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->card().name(), u"Lightning Bolt"_s);
    // The set code comes out in capitals, while the id two checks below keeps the printing's own
    // "m10-146".
    EXPECT_EQ(entry->card().set(), u"M10"_s);
    EXPECT_EQ(entry->card().setName(), u"m10 set"_s);
    EXPECT_EQ(entry->card().cn(), u"146"_s);
    EXPECT_EQ(entry->card().id(), u"m10-146"_s);
    EXPECT_EQ(entry->card().img(), u"https://img/bolt.jpg"_s);
    EXPECT_EQ(entry->card().matched(), u"search"_s);
    EXPECT_EQ(entry->card().tells(), QString());
    EXPECT_EQ(entry->card().lang(), u"en"_s);
    EXPECT_EQ(entry->card().finishes(), (QStringList {u"nonfoil"_s, u"foil"_s}));
    EXPECT_EQ(entry->game(), u"mtg"_s);
    EXPECT_EQ(entry->qty(), 1);
    EXPECT_EQ(entry->cond(), u"nm"_s);
    EXPECT_EQ(entry->finish(), u"nonfoil"_s);
    EXPECT_EQ(entry->unitPriceUsd(), 2.25) << "priced from the day's sheet";
    EXPECT_EQ(asked, QStringList {u"m10-146"_s});

    // A printing's own price wins over the sheet; no sheet and no price leave it unpriced.
    const QList<Printing> priced {printing(u"sv1"_s, u"7"_s, std::nullopt, 4.5)};
    const SearchDoc pika(u"pokemon"_s, u"Pikachu"_s, u"pikachu"_s, {u"sv1/7"_s}, u"pokemon:pikachu"_s);
    // Emptied so that the next check sees just the lookups of the priced printing, of which there
    // must be none.
    asked.clear();
    EXPECT_EQ(search_screen::unownedFaceEntry(pika, u"pokemon"_s, priced, false, sheet)->unitPriceUsd(), 4.5);
    EXPECT_TRUE(asked.isEmpty());
    // An empty price function has to be tested before use, as calling an empty std::function
    // throws; the copy is still made, without a price.
    EXPECT_FALSE(search_screen::unownedFaceEntry(doc, u"mtg"_s, prints.mid(0, 1), true, {})->unitPriceUsd());
    EXPECT_FALSE(search_screen::unownedFaceEntry(doc, u"mtg"_s, {}, true, sheet)) << "no printing, no copy";
}

TEST(SearchActions, TheSharedBinderSheetTakesACodeOrALinkAndHintsOtherwise)
{
    struct Case {
        QString text;
        std::optional<QString> code;
        bool hint;
    };
    // Blank text gives neither a code nor a hint; the hint needs text that is there but gives no
    // code, such as the seven letters of "abcd-efg".
    const Case cases[] = {
        {u""_s, std::nullopt, false}, {u"   "_s, std::nullopt, false}, {u"abcd-efg"_s, std::nullopt, true},
        {u"abcd-efgh"_s, u"ABCDEFGH"_s, false}, {u"ABCD EFGH"_s, u"ABCDEFGH"_s, false},
        {u"https://share.example/s/abcd-efgh"_s, u"ABCDEFGH"_s, false},
        {u"ABCD-EFG1"_s, std::nullopt, true},  // 1 is no code letter
    };
    for (const Case &c : cases) {
        OpenSharedBinderSheetState state;
        state.setText(c.text);
        EXPECT_EQ(state.code(), c.code) << c.text.toStdString();
        EXPECT_EQ(state.canOpen(), c.code.has_value()) << c.text.toStdString();
        EXPECT_EQ(
            state.hint(), c.hint ? std::optional<QString>(u"That doesn't look like a share code yet."_s) : std::nullopt)
            << c.text.toStdString();
    }
    OpenSharedBinderSheetState scanned;
    // The scan hands over the bare eight letters: the text gains the hyphen and the code stays
    // without it.
    scanned.setScanned(u"ABCDEFGH"_s);
    EXPECT_EQ(scanned.text(), u"ABCD-EFGH"_s);
    EXPECT_EQ(scanned.code(), u"ABCDEFGH"_s);
    EXPECT_EQ(OpenSharedBinderSheetState::typedForm(u"abcd-efg"_s), u"ABCD-EFG"_s);
    EXPECT_EQ(OpenSharedBinderSheetState::typedForm(u"https://x/s/abcd"_s), u"https://x/s/abcd"_s)
        << "a link keeps its case";
}

}  // namespace
}  // namespace tandrel
