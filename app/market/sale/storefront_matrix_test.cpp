// The store-file matrix: which copies each store takes, the plan's notices and caps, and the lines
// around a sale.
#include "app/market/sale/store_file_test_support.h"
#include "app/market/sale/storefront_matrix.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::entry;
using namespace storefront_matrix;

// Pins down the store-file matrix from the split of a pile to the texts shown around a sale.
// Entries come from small helpers, go through splitForStoreFile() or planStoreFile(), and the
// results are compared with whole sentences, so a change of wording or punctuation fails here as
// well. The cases fix which copies a store leaves out, how cards are counted in the notices, and
// the exact size at which an upload cap is passed. The last test also swaps a store's site before
// asking a plan for its address.
ScanEntry magic(const QString &name, int qty = 1, const QString &cn = u"1"_s)
{
    return entry({.name = name, .set = u"10e"_s, .cn = cn, .qty = qty});
}

TEST(StoreMatrix, SplitsLeaveOutSlabsPlayedCopiesAndOtherGames)
{
    // Two copies in one entry, so the counts below can tell copies from entries.
    ScanEntry played = magic(u"Ajani"_s, 2);
    played.condition = u"lp"_s;
    ScanEntry slab = magic(u"Bolt"_s);
    slab.gradeCompany = u"psa"_s;
    slab.grade = u"10"_s;
    const ScanEntry nm = magic(u"Cancel"_s);
    const ScanEntry pika = entry({.name = u"Pikachu"_s, .set = u"sv1"_s, .cn = u"1"_s, .game = u"pokemon"_s});

    const StoreFileSplit scg = splitForStoreFile(StoreFile::scg, {played, slab, nm});
    ASSERT_EQ(scg.rows.size(), 1);
    EXPECT_EQ(scg.rows[0].seq, nm.seq);
    // Reasons follow their first appearance and count copies: the played entry comes first with 2,
    // the slab second with 1, although each is one entry.
    EXPECT_EQ(scg.leftOut, (QList<std::pair<QString, qint64>> {{u"played"_s, 2}, {u"slab"_s, 1}}));
    // The total is 2 played + 1 slab = 3, and no game is named because the pile held Magic alone.
    EXPECT_EQ(leftOutNote(scg),
        u"3 cards were left out - Star City Games takes Near Mint Magic uploads only, not played cards or graded slabs."_s);

    // TCGplayer keeps the played copies and the Pokémon card, so two entries (three copies) stay
    // and the slab alone is left out.
    const StoreFileSplit tcg = splitForStoreFile(StoreFile::tcgplayer, {played, slab, pika});
    EXPECT_EQ(tcg.rows.size(), 2);
    EXPECT_EQ(leftOutNote(tcg), u"1 card was left out - Mass Entry lines name raw cards, not graded slabs."_s);

    // With another game as the sole reason, the sentence speaks of Magic uploads and drops the
    // Near Mint part.
    EXPECT_EQ(leftOutNote(splitForStoreFile(StoreFile::scg, {nm, pika})),
        u"1 card was left out - Star City Games takes Magic uploads only, not Pokémon."_s);
    // Nothing left out gives no note at all, not one that counts zero cards.
    EXPECT_EQ(leftOutNote(splitForStoreFile(StoreFile::cardKingdom, {nm})), std::nullopt);

    // A pile that leaves a store nothing to take gives no plan, so a caller never has to deal with
    // an empty one.
    for (StoreFile file : {StoreFile::scg, StoreFile::cardKingdom, StoreFile::tcgplayer})
        EXPECT_FALSE(planStoreFile(file, {slab})) << toString(file).toStdString();
}

TEST(StoreMatrix, StoresPerGameAndKeys)
{
    // A Pokémon pile has no store to sell to, yet the price check is still offered:
    // sellStoresFor() leaves TCGplayer out.
    EXPECT_TRUE(sellStoresFor({u"pokemon"_s}).isEmpty());
    EXPECT_TRUE(tcgplayerOfferedFor({u"pokemon"_s}));
    // One Magic entry is enough to bring both stores in; the other game beside it does not rule
    // them out.
    EXPECT_EQ(sellStoresFor({u"mtg"_s, u"pokemon"_s}), (QList<StoreFile> {StoreFile::scg, StoreFile::cardKingdom}));
    EXPECT_TRUE(storeFilesFor({}).isEmpty());
    EXPECT_FALSE(tcgplayerOfferedFor({u"madeup"_s}));
    EXPECT_TRUE(storeFileTakes(StoreFile::tcgplayer, u"pokemonjp"_s));
    // The ten games of the table plus "pokemonjp" make 11.
    EXPECT_EQ(kShippedGames().size(), 11);
    EXPECT_EQ(storeFileByKey(u"ck"_s), StoreFile::cardKingdom);
    // Keys match by exact case.
    EXPECT_EQ(storeFileByKey(u"CK"_s), std::nullopt);
    EXPECT_EQ(toString(StoreFile::cardKingdom), u"StoreFile.cardKingdom"_s);
    // The argument is a set without an order of its own, so the order has to come from the game
    // table, with the unknown "zzz" last.
    EXPECT_EQ(orderedGames({u"yugioh"_s, u"zzz"_s, u"mtg"_s}), (QStringList {u"mtg"_s, u"yugioh"_s, u"zzz"_s}));
}

TEST(StoreMatrix, LinesAroundASale)
{
    // The last label already ends in "!", so no full stop follows it; the Lorcana line below gets
    // one.
    EXPECT_EQ(noFileStoreLine({u"pokemon"_s, u"yugioh"_s}),
        u"Star City Games and Card Kingdom take Magic uploads only - nothing to send for Pokémon or Yu-Gi-Oh!"_s);
    EXPECT_EQ(noFileStoreLine({u"lorcana"_s}),
        u"Star City Games and Card Kingdom take Magic uploads only - nothing to send for Lorcana."_s);
    EXPECT_EQ(noFileStoreLine({}), u"Nothing here to sell yet."_s);
    EXPECT_EQ(sellDoorLine(std::nullopt, std::nullopt, u"t"_s), u"t"_s);
    // The absent middle text leaves no second blank behind.
    EXPECT_EQ(sellDoorLine(u"a"_s, std::nullopt, u"c"_s), u"a c"_s);
    // The price check leaves out "somewhere else too", since nothing has been sold yet; the count
    // of 1 also takes the singular.
    EXPECT_EQ(sentToStoreBody(StoreFile::tcgplayer, 1),
        u"1 card went out, and they are still in your pile - so you can save them to a binder or sell them. Only Clear deletes."_s);
    EXPECT_EQ(sentToStoreBody(StoreFile::scg, 3),
        u"3 cards went out, and they are still in your pile - so you can save them to a binder or sell them somewhere else too. Only Clear deletes."_s);
}

TEST(StoreMatrix, OverCapLinesAreStrict)
{
    // Dereferencing without a check relies on magic() making a raw Magic copy with no condition
    // set, which each of the three stores takes.
    const auto plan = [](StoreFile file, qint64 copies) { return *planStoreFile(file, {magic(u"A"_s, int(copies))}); };
    // The rows need not match the plan's entries: lines are counted from the text passed in,
    // copies from the plan.
    const auto lines = [](const QString &head, int n) {
        QString text = head;
        for (int i = 0; i < n; ++i)
            text += u"\"x\",\"y\",0,1\r\n"_s;
        return text;
    };
    const QString ckHead = u"\"Title\",\"Edition\",\"Foil\",\"Quantity\"\r\n"_s;
    // Exactly 500 titles is still within the cap; 501 is the first count that is reported.
    EXPECT_EQ(plan(StoreFile::cardKingdom, 1).overCapLine(lines(ckHead, 500)), std::nullopt);
    EXPECT_EQ(plan(StoreFile::cardKingdom, 1).overCapLine(lines(ckHead, 501)),
        u"This is 501 titles and Card Kingdom takes 500 per upload."_s);
    // The 400 titles are within their cap, so this line can come only from the 5001 copies of the
    // single entry.
    EXPECT_EQ(plan(StoreFile::cardKingdom, 5001).overCapLine(lines(ckHead, 400)),
        u"This is 5001 cards and Card Kingdom takes 5000 per upload."_s);
    EXPECT_EQ(plan(StoreFile::cardKingdom, 5000).overCapLine(lines(ckHead, 400)), std::nullopt);
    // The header is not counted: "h" and 2501 rows are reported as 2501 lines.
    EXPECT_EQ(plan(StoreFile::scg, 1).overCapLine(lines(u"h\n"_s, 2501)),
        u"This is 2501 lines and Star City Games takes 2500 per upload."_s);
    EXPECT_EQ(plan(StoreFile::scg, 1).overCapLine(lines(u"h\n"_s, 2500)), std::nullopt);
    // TCGplayer has no cap here, even with 9000 lines and 9999 copies.
    EXPECT_EQ(plan(StoreFile::tcgplayer, 9999).overCapLine(lines(QString(), 9000)), std::nullopt);
}

TEST(StoreMatrix, ThePlanCarriesTheStoresPageAndNotices)
{
    // One entry of two copies, so the notice must say 2 token cards, not 1.
    ScanEntry token
        = entry({.name = u"Goblin"_s, .set = u"10e"_s, .cn = u"T1"_s, .qty = 2, .setName = u"Tenth Edition Tokens"_s});
    const QList<ScanEntry> pile = {magic(u"Hypnotic Specter"_s, 1, u"151"_s), magic(u"Odd"_s, 1, u"7a"_s),
        magic(u"Odd Two"_s, 1, u"9b"_s), magic(u"Bear"_s, 1, u"268"_s), magic(u"Wall"_s, 1, u"100"_s), token};
    const StoreFilePlan scg = *planStoreFile(StoreFile::scg, pile);
    // The pile has six entries; the token is not among the 5 printings counted, and 5 - 3 named
    // leaves the 2 in the sentence.
    EXPECT_EQ(scg.namingNotice(),
        u"We named 3 of 5 printings in Star City Games' catalogue; for the other 2 their page asks you which printing it is."_s);
    EXPECT_EQ(scg.tokensNotice(),
        u"2 token cards were trimmed from the list for your convenience - Star City Games does not buy them right now."_s);
    EXPECT_EQ(scg.ext(), u"csv"_s);
    EXPECT_TRUE(scg.url().endsWith(u"/mtg/upload"_s));
    EXPECT_EQ(scg.screenTitle(), u"Sell to Star City Games"_s);
    EXPECT_EQ(scg.handedOver(), u"handed over our sell list - now tap START UPLOAD"_s);
    // Star City Games is offered the pile as Moxfield text, so the built file passed in has no
    // effect; TCGplayer below gets that file back unchanged.
    EXPECT_EQ(scg.pasteText(u"ignored"_s), model::buildMoxfieldText(pile));

    const StoreFilePlan tcg = *planStoreFile(StoreFile::tcgplayer, pile);
    EXPECT_EQ(tcg.tokensNotice(), std::nullopt);
    EXPECT_EQ(tcg.namingNotice(), std::nullopt);
    EXPECT_EQ(tcg.handedOver(), std::nullopt);
    EXPECT_EQ(tcg.pasteText(u"the list"_s), u"the list"_s);
    EXPECT_EQ(tcg.screenTitle(), u"Price-check on TCGplayer"_s);
    EXPECT_EQ(tcg.ext(), u"txt"_s);

    // Every row named: no notice.
    EXPECT_EQ(planStoreFile(StoreFile::scg, {magic(u"Hypnotic Specter"_s, 1, u"151"_s)})->namingNotice(), std::nullopt);

    // The site is given without a trailing slash because the page's path brings its own leading
    // one.
    setStoreSite(StoreFile::cardKingdom, u"http://127.0.0.1:9"_s);
    EXPECT_EQ(planStoreFile(StoreFile::cardKingdom, pile)->url(), u"http://127.0.0.1:9/static/csvImport"_s);
}

}  // namespace
}  // namespace tandrel
