// What the walk's sheets show: the binder offer's tiles in their order for one game, several games,
// slabs and a single row; the duplicate question's buttons with and without fresh copies; the pile
// question with and without "Next group".
#include "app/scan_screen/page/scan_screen_test_rows.h"
#include "app/scan_screen/sheets/filing_sheets_state.h"

#include "app/binders/store/binders.h"

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

ScanEntry row(const QString &key, int qty)
{
    return test::plainRow(key, qty);
}

// Flattens each tile to one string, so a single list comparison checks order, title, card count
// and key together. A tile with a detail reads "Spare | 0 cards @offer-binder"; one without a
// detail drops the bar, as in "New binder… @offer-new-binder".
QStringList tileTexts(const BinderOfferSheetState &sheet)
{
    QStringList out;
    for (const OfferTile &t : sheet.tiles)
        out << t.title + (t.detail.isEmpty() ? QString() : u" | "_s + t.detail) + u" @"_s + t.key;
    return out;
}

TEST(FilingSheetsTest, OfferTilesInTheirOrder)
{
    // Only this row's result goes into the binders. Its quantity of 3 plays no part, because each
    // entry takes its quantity from init.
    const ScanEntry one = row(u"mtg:m1"_s, 3);
    const auto copies = [&one](qint64 qty) {
        BinderEntryInit init;
        init.qty = qty;
        return std::make_shared<BinderEntry>(one.result, u"mtg"_s, std::nullopt, init);
    };
    // The three binders cover the count's plural, zero and singular wording: 3 cards, 0 cards and
    // 1 card. Both adds are asserted, so a failed add stops here instead of showing up as wrong
    // tile text in every case.
    auto deck = std::make_shared<Binder>(u"b1"_s, u"Deck with a long name"_s, BinderRows {}, u"mtg"_s);
    ASSERT_TRUE(deck->add(copies(3)));
    auto empty = std::make_shared<Binder>(u"b2"_s, u"Spare"_s, BinderRows {}, u"mtg"_s);
    auto single = std::make_shared<Binder>(u"b3"_s, u"Single"_s, BinderRows {}, u"mtg"_s);
    ASSERT_TRUE(single->add(copies(1)));

    struct Case {
        const char *name;
        QString game;
        bool trash, soldTo;
        QString currentGame;
        QStringList tiles;
        QString newBinderGame;
    };
    // The first case sets the scanner's game to pokemon while the group is mtg, which shows that
    // the group's game wins for a new binder. In the slab case the group's game is no card game,
    // so the expected value is the scanner's lorcana.
    const std::vector<Case> cases {
        {"one game", u"mtg"_s, false, false, u"pokemon"_s,
            {u"Deck with a long name | 3 cards @offer-binder"_s, u"Spare | 0 cards @offer-binder"_s,
                u"Single | 1 card @offer-binder"_s, u"New binder… @offer-new-binder"_s},
            u"mtg"_s},
        {"several games", u"mtg"_s, true, false, u"mtg"_s,
            {u"Deck with a long name | 3 cards @offer-binder"_s, u"Spare | 0 cards @offer-binder"_s,
                u"Single | 1 card @offer-binder"_s, u"New binder… @offer-new-binder"_s,
                u"Trash these 5 cards @offer-trash"_s},
            u"mtg"_s},
        {"slabs: a new binder is of the scanner's game", u"slab"_s, true, false, u"lorcana"_s,
            {u"Deck with a long name | 3 cards @offer-binder"_s, u"Spare | 0 cards @offer-binder"_s,
                u"Single | 1 card @offer-binder"_s, u"New binder… @offer-new-binder"_s,
                u"Trash these 5 cards @offer-trash"_s},
            u"lorcana"_s},
        {"a single row with the buyer tile", u"mtg"_s, false, true, u"mtg"_s,
            {u"Deck with a long name | 3 cards @offer-binder"_s, u"Spare | 0 cards @offer-binder"_s,
                u"Single | 1 card @offer-binder"_s, u"New binder… @offer-new-binder"_s,
                u"New binder for a buyer… @offer-sold-to"_s},
            u"mtg"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScannerPageState::GroupOffer offer;
        offer.group.game = c.game;
        // Two rows of 2 and 3 copies make the trash tile say 5 cards, so the tile has to add up
        // copies and not count rows.
        offer.group.rows = {row(c.game + u":a"_s, 2), row(c.game + u":b"_s, 3)};
        offer.title = u"Title"_s;
        offer.subtitle = u"Subtitle"_s;
        offer.binders = {deck, empty, single};
        offer.trashTile = c.trash;
        offer.soldTo = c.soldTo;
        const BinderOfferSheetState sheet = binderOfferSheet(offer, c.currentGame);
        EXPECT_EQ(sheet.title, u"Title"_s);
        EXPECT_EQ(sheet.subtitle, u"Subtitle"_s);
        EXPECT_EQ(tileTexts(sheet), c.tiles);
        EXPECT_EQ(sheet.newBinderGame, c.newBinderGame);
        // Binder tiles follow the order of offer.binders, so index 1 is the empty binder.
        // Comparing the pointers shows that the tile carries the offered object itself and not a
        // copy of it.
        EXPECT_EQ(sheet.tiles[1].binder, empty);
    }

    // A one-card trash tile, and no binders: only the new binder and the trash.
    ScannerPageState::GroupOffer offer;
    offer.group.game = u"pokemon"_s;
    offer.group.rows = {row(u"pokemon:p"_s, 1)};
    offer.trashTile = true;
    EXPECT_EQ(tileTexts(binderOfferSheet(offer, u"mtg"_s)),
        (QStringList {u"New binder… @offer-new-binder"_s, u"Trash these 1 card @offer-trash"_s}));
}

TEST(FilingSheetsTest, DuplicateAndPileButtons)
{
    // The parameter is generic because the two questions have different button types, one
    // answering with DupChoice and the other with PileChoice. The suffix lets one list comparison
    // also prove which button is the primary one.
    const auto labels = [](const auto &buttons) {
        QStringList out;
        for (const auto &b : buttons)
            out << b.label + (b.primary ? u" (primary)"_s : QString());
        return out;
    };
    const QDateTime now = QDateTime::currentDateTime();
    // The split is filled by hand, so the card total has to be kept in step with the rows: one row
    // of 2 copies gives alreadyCards 2.
    GroupFileSplit again;
    again.already = {row(u"mtg:a"_s, 2)};
    again.alreadyCards = 2;
    const DuplicateAskState a = duplicateAsk(again, u"Deck"_s, now);
    EXPECT_EQ(a.title, u"Add them again?"_s);
    EXPECT_EQ(a.body,
        u"These 2 cards are already in Deck — you filed them there this session. Adding them again "
        u"stacks the quantities."_s);
    EXPECT_EQ(labels(a.buttons), (QStringList {u"Cancel"_s, u"Add again (primary)"_s}));
    EXPECT_EQ(a.buttons[0].answer, DupChoice::cancel);
    EXPECT_EQ(a.buttons[1].answer, DupChoice::addAll);

    // Adding one fresh copy to the 2 filed ones gives 2 + 1 = 3 for "Add all 3", and the primary
    // button moves from adding everything to adding only the new one.
    GroupFileSplit some = again;
    some.fresh = {row(u"mtg:b"_s, 1)};
    some.freshCards = 1;
    const DuplicateAskState s = duplicateAsk(some, u"Deck"_s, now);
    EXPECT_EQ(s.title, u"Some are already in there"_s);
    EXPECT_EQ(labels(s.buttons), (QStringList {u"Cancel"_s, u"Add all 3"_s, u"Add only the 1 new one (primary)"_s}));
    EXPECT_EQ(s.buttons[2].answer, DupChoice::onlyNew);

    // The flag only inserts "Next group" between the two other buttons; keeping the pile stays
    // last and primary either way.
    const PileAskState last = pileAsk(u"body"_s, false, u"Saved to Deck."_s);
    EXPECT_EQ(labels(last.buttons), (QStringList {u"Clear it"_s, u"Keep the pile (primary)"_s}));
    const PileAskState more = pileAsk(u"body"_s, true, u"Saved to Deck."_s);
    EXPECT_EQ(labels(more.buttons), (QStringList {u"Clear it"_s, u"Next group"_s, u"Keep the pile (primary)"_s}));
    EXPECT_EQ(more.buttons[1].answer, PileChoice::next);
    EXPECT_EQ(more.buttons[2].answer, PileChoice::keep);
}

}  // namespace
}  // namespace tandrel
