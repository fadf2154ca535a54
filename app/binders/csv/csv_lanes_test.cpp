// Pack lanes against the small packs of tests/fixtures/csv_lanes/packs.json: the key shapes a row's
// edition and number are looked up under, the narrowing of several rows, and the language and price
// of the card answered.
#include "app/binders/csv/csv_lanes.h"
#include "tests/support/fixture_packs.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

using test::fixturePacks;

// Each member has a default, so a case names only the cells it is about. Designated initializers
// must follow the declaration order, so moving a member breaks the cases that name it.
struct Row {
    QString game {};
    QString language = u"en"_s;
    QString edition {};
    QString number {};
    QString name {};
    // Has to be "nonfoil" and not empty, because resolve treats any other text as a foil copy.
    QString finish = u"nonfoil"_s;
    std::optional<double> price {};
    QString id {};
    QString mark {};
};

// Builds a new lane on each call, so no index carries over between cases. A missing lane and an
// unresolved row both come back as nullopt, and a case expecting no answer cannot tell them apart.
std::optional<CardResult> resolveRow(const binder_io::InstalledPacks &packs, const Row &row)
{
    auto lane = binder_io::csvLaneFor(row.game, row.language, packs);
    if (!lane)
        return std::nullopt;
    // resolve takes number first and edition near the end, all as QString, so swapped arguments
    // would still compile.
    return lane->resolve(row.number, row.finish, row.language, row.name, row.price, row.id, row.edition, row.mark);
}

TEST(PackCsvLane, FindsTheRowUnderEveryKeyShapeOrAnswersNothing)
{
    const auto packs = fixturePacks();
    // With no packs loaded, the cases that expect no answer would pass without testing anything.
    ASSERT_FALSE(packs.isEmpty());
    const struct {
        const char *why;
        Row row;
        // Empty: no answer.
        QString matched;
        // The key alone does not say which row was chosen: both Pawmi cases match "SV1-4", and
        // only the ids sv1-4a and sv1-4b tell them apart.
        QString id;
    } cases[] = {
        {"set code, dash, number", {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"1"_s}, u"pokemon:SV1-1"_s,
            u"sv1-1"_s},
        {"Yu-Gi-Oh! region inserted", {.game = u"yugioh"_s, .edition = u"lob"_s, .number = u"001"_s},
            u"yugioh:LOB-EN001"_s, u"ygo:89631139"_s},
        {"old-style Pokémon key from its set code and number",
            {.game = u"pokemon"_s, .edition = u"bs"_s, .number = u"4"_s}, u"pokemon:4/102"_s, u"base1-4"_s},
        {"the old-style key of another set is not taken", {.game = u"pokemon"_s, .edition = u"fo"_s, .number = u"4"_s},
            {}, {}},
        {"set code glued to the number", {.game = u"fab"_s, .edition = u"wtr"_s, .number = u"001"_s}, u"fab:WTR001"_s,
            u"fab:WTR001-rf"_s},
        {"the reprint code's mark", {.game = u"yugioh"_s, .edition = u"mrd"_s, .number = u"001"_s, .mark = u"EN"_s},
            u"yugioh:MRD-EN001"_s, u"ygo:46986414"_s},
        {"the base code, found before its region twin of the same id",
            {.game = u"yugioh"_s, .edition = u"mrd"_s, .number = u"001"_s}, u"yugioh:MRD-001"_s, u"ygo:46986414"_s},
        {"a mark the code does not carry",
            {.game = u"yugioh"_s, .edition = u"lob"_s, .number = u"001"_s, .mark = u"FR"_s}, {}, {}},
        {"two rows that differ only by name and id stay open",
            {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"4"_s}, {}, {}},
        {"the name (in any case and spacing) settles them",
            {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"4"_s, .name = u"  PAWMI "_s}, u"pokemon:SV1-4"_s,
            u"sv1-4a"_s},
        {"so does the id", {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"4"_s, .id = u"sv1-4b"_s},
            u"pokemon:SV1-4"_s, u"sv1-4b"_s},
        {"an id no row has leaves the rows as they were",
            {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"4"_s, .name = u"pawmi promo"_s, .id = u"nope"_s},
            u"pokemon:SV1-4"_s, u"sv1-4b"_s},
        {"nothing under any key", {.game = u"pokemon"_s, .edition = u"sv9"_s, .number = u"1"_s}, {}, {}},
        {"Japanese Pokémon uses its own keys",
            {.game = u"pokemon"_s, .language = u"ja"_s, .edition = u"sv1a"_s, .number = u"001"_s},
            u"pokemon:SV1A-001"_s, u"sv1a-001"_s},
        {"German has no lane", {.game = u"pokemon"_s, .language = u"de"_s, .edition = u"sv1"_s, .number = u"1"_s}, {},
            {}},
        {"Magic has no lane", {.game = u"mtg"_s, .edition = u"sv1"_s, .number = u"1"_s}, {}, {}},
        {"a game whose pack is not installed", {.game = u"lorcana"_s, .edition = u"tfc"_s, .number = u"1"_s}, {}, {}},
    };
    for (const auto &c : cases) {
        // Adds the case's description to a failure message, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.why);
        const auto card = resolveRow(packs, c.row);
        if (c.matched.isEmpty()) {
            // The streamed text is evaluated only when the expectation fails, which is when the
            // card has a value, so reading it there never touches an empty optional.
            EXPECT_FALSE(card.has_value()) << card->matched().toStdString();
            continue;
        }
        // Stops the whole test, later cases included, because the next lines read the card.
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->matched(), c.matched);
        EXPECT_EQ(card->id(), c.id);
    }
}

// Finish and price are tested together because the finish is used twice: to choose among rows, and
// then to decide whether the chosen row's price may be shown. In the 0.95 case the foil test fits
// neither row and leaves both, 95 cents picks Alternate, and its price is then dropped for want of
// a foil label.
TEST(PackCsvLane, FinishAndPriceNarrowTheRowsAndGuardTheFoilPrice)
{
    const auto packs = fixturePacks();
    const struct {
        const char *why;
        Row row;
        QString tells;  // empty: no answer
        // A nullopt here is an expected result, "resolved but without a price", and differs from
        // an empty `tells`, which expects no card at all.
        std::optional<QString> price;
    } cases[] = {
        {"foil copy: the foil-label row",
            {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"2"_s, .finish = u"foil"_s},
            u"Standard · Reverse Holofoil"_s, u"0.30"_s},
        {"plain copy: the plain row", {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"2"_s}, u"Standard"_s,
            u"0.30"_s},
        {"no foil label: both stay", {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"3"_s, .finish = u"foil"_s},
            {}, {}},
        {"a price tells them apart; a foil copy of a plain Pokémon row gets no price",
            {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"3"_s, .finish = u"foil"_s, .price = 0.95},
            u"Alternate"_s, std::nullopt},
        {"the price is compared in whole cents",
            {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"3"_s, .price = 0.4000001}, u"Standard"_s,
            u"0.40"_s},
        {"an empty label reads Standard", {.game = u"pokemon"_s, .edition = u"sv1"_s, .number = u"1"_s}, u"Standard"_s,
            u"0.25"_s},
        {"a price of 0 is no price", {.game = u"fab"_s, .edition = u"wtr"_s, .number = u"001"_s, .finish = u"foil"_s},
            u"Rainbow Foil"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto card = resolveRow(packs, c.row);
        if (c.tells.isEmpty()) {
            EXPECT_FALSE(card.has_value());
            continue;
        }
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->tells(), c.tells);
        // Compares the optionals themselves, so a card priced "0.00" would fail where no price is
        // expected.
        EXPECT_EQ(card->price(), c.price);
    }
}

TEST(PackCsvLane, TheCardCarriesThePacksFieldsAndTheLanguageItsPriceCameFrom)
{
    // Kept const and shared: the English copy and the missing-pack check below reuse this row, so
    // the language or the installed packs are the only difference.
    const Row zoroJa = {.game = u"onepiece"_s, .language = u"ja"_s, .edition = u"op01"_s, .number = u"001"_s};

    // Japanese One Piece: the English pack's row, in Japanese, at the Japanese pack's price.
    const auto packs = fixturePacks();
    auto lane = binder_io::csvLaneFor(u"onepiece"_s, u"ja"_s, packs);
    ASSERT_TRUE(lane.has_value());
    // The lane keeps the English pack's id because Japanese One Piece uses the same keys; the
    // Japanese pack serves only for prices.
    EXPECT_EQ(lane->game, u"onepiece"_s);
    EXPECT_FALSE(lane->jp());
    const auto zoro = resolveRow(packs, zoroJa);
    ASSERT_TRUE(zoro.has_value());
    EXPECT_EQ(zoro->name(), u"Roronoa Zoro"_s);
    EXPECT_EQ(zoro->set(), u"OP01"_s);
    EXPECT_EQ(zoro->cn(), u"001"_s);
    EXPECT_EQ(zoro->setName(), u"Romance Dawn"_s);
    EXPECT_EQ(zoro->id(), u"op:OP01-001"_s);
    // The matched text is the game, a colon and the pack key. The set and number above are the two
    // parts of that key.
    EXPECT_EQ(zoro->matched(), u"onepiece:OP01-001"_s);
    EXPECT_EQ(zoro->img(), u"https://img.example/op01-001.png"_s);
    EXPECT_EQ(zoro->finishes(), QStringList {u"nonfoil"_s});
    EXPECT_EQ(zoro->lang(), u"ja"_s);
    // The language and the price must change together: 9.00 goes with "ja" here and 1.50 with "en"
    // below, for the same row id.
    EXPECT_EQ(zoro->price(), u"9.00"_s);

    // The English copy keeps the English price.
    Row zoroEn = zoroJa;
    zoroEn.language = u"en"_s;
    const auto english = resolveRow(packs, zoroEn);
    ASSERT_TRUE(english.has_value());
    EXPECT_EQ(english->lang(), u"en"_s);
    EXPECT_EQ(english->price(), u"1.50"_s);
    EXPECT_EQ(english->img(), u"https://img.example/op01-001.png"_s);

    // Without the Japanese pack the card still resolves, with no price rather than the English one.
    const auto withoutJp = resolveRow(fixturePacks({u"onepiecejp"_s}), zoroJa);
    ASSERT_TRUE(withoutJp.has_value());
    EXPECT_EQ(withoutJp->lang(), u"ja"_s);
    EXPECT_EQ(withoutJp->price(), std::nullopt);

    // Japanese Pokémon has its own pack and keys.
    auto jpLane = binder_io::csvLaneFor(u"pokemon"_s, u"ja"_s, packs);
    ASSERT_TRUE(jpLane.has_value());
    EXPECT_EQ(jpLane->game, u"pokemonjp"_s);
    EXPECT_TRUE(jpLane->jp());
    // The pack id and the game differ only for this lane, so matched texts begin with "pokemon:"
    // and not "pokemonjp:".
    EXPECT_EQ(jpLane->packGame(), u"pokemon"_s);
    // The three empty arguments are name, price and id. Edition and number alone lead to the key
    // "SV1A-001".
    const auto jpCard = jpLane->resolve(u"001"_s, u"nonfoil"_s, u"ja"_s, {}, {}, {}, u"sv1a"_s);
    ASSERT_TRUE(jpCard.has_value());
    EXPECT_EQ(jpCard->lang(), u"ja"_s);
    EXPECT_EQ(jpCard->price(), u"0.50"_s);
    EXPECT_EQ(jpCard->img(), std::nullopt);
    // Contrast with One Piece above: a game whose Japanese cards have their own keys has nothing
    // to look them up in without that pack, so there is no lane, not just no price.
    EXPECT_FALSE(binder_io::csvLaneFor(u"pokemon"_s, u"ja"_s, fixturePacks({u"pokemonjp"_s})).has_value());

    // A Yu-Gi-Oh! reprint code answers with its mark; an empty language code is English.
    const auto marked = resolveRow(
        packs, {.game = u"yugioh"_s, .language = {}, .edition = u"MRD"_s, .number = u"001"_s, .mark = u"EN"_s});
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->mark(), u"EN"_s);
    EXPECT_EQ(marked->set(), u"MRD"_s);
    // The number comes without the region, which is reported as the mark, although the key was
    // "MRD-EN001".
    EXPECT_EQ(marked->cn(), u"001"_s);
    EXPECT_EQ(marked->lang(), u"en"_s);
    EXPECT_EQ(marked->price(), u"3.10"_s);
}

TEST(PackCsvLane, OldStylePokemonKeysAreIndexedOnceAndOnlyForEnglish)
{
    const auto packs = fixturePacks();
    // One lane serves the whole test, since the index belongs to the lane and a new one would
    // start without it.
    auto lane = binder_io::csvLaneFor(u"pokemon"_s, u"en"_s, packs);
    ASSERT_TRUE(lane.has_value());
    // The direct lookup alone cannot see "4/102" from the set code.
    EXPECT_TRUE(lane->directRows(u"bs"_s, u"4"_s).isEmpty());
    // The first round builds the index and the second reads the one already there; both must give
    // the same single row.
    for (int round = 0; round < 2; ++round) {
        const QList<LaneRow> rows = lane->rowsFor(u"bs"_s, u"4"_s);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front().first, u"4/102"_s);
        // The key "4/102" holds rows of more than one set, so the id in cell 5 shows that the row
        // of set BS was kept.
        EXPECT_EQ(rows.front().second[5], "base1-4");
    }
    // Under its printed key the number finds both rows once each.
    EXPECT_EQ(lane->directRows(u"x"_s, u"4/102"_s).size(), 2);
}

// Names are compared only in this form, so a change to it changes which rows resolve keeps. The
// cases cover outer spaces, inner runs, a tab, and text of white space alone, which becomes empty.
TEST(BinderIoNormName, FoldsCaseAndWhiteSpace)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u"  Blue-Eyes   White\tDragon "_s, u"blue-eyes white dragon"_s},
        {u"PIKACHU"_s, u"pikachu"_s},
        {u"\n"_s, u""_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(binder_io::_normName(c.in), c.out) << c.in.toStdString();
}

}  // namespace
}  // namespace tandrel
