// The three store files, byte for byte against small piles, and the title and product-id rules.
#include "app/market/sale/store_catalogue.h"
#include "app/market/sale/store_file_test_support.h"
#include "app/market/sale/storefront_export.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::entry;
using test::EntrySpec;

// A lookup that knows no set and hands back the code in upper case. Any fuller set name in the
// expected text must therefore come from the catalogue or from the pile's own rows, not from here.
QString noLookup(const QString &code)
{
    return code.toUpper();
}

// The store catalogue is state shared by the whole process, and two tests below install one of
// their own. Clearing it both before and after each test keeps a replaced table from changing the
// ids and titles another test expects.
class StoreFiles : public ::testing::Test {
protected:
    void SetUp() override { store_catalogue::setForTest(std::nullopt); }
    void TearDown() override { store_catalogue::setForTest(std::nullopt); }
};

TEST_F(StoreFiles, MassEntryMergesFinishesAndNamesSetsTheWayTheBoxReadsThem)
{
    // The two Baneslayer Angel rows differ in finish alone, so they must merge to 1 + 2 = 3
    // copies. The padded " DD1 " checks that a code is trimmed before it is looked up, and the
    // List card, the empty number and the token each change the shape of their line.
    const QList<ScanEntry> pile = {
        entry({.name = u"Baneslayer Angel"_s, .set = u"m10"_s, .cn = u"1"_s, .finish = u"foil"_s, .qty = 1}),
        entry({.name = u"Baneslayer Angel"_s, .set = u"m10"_s, .cn = u"1"_s, .qty = 2}),
        entry({.name = u"Llanowar Elves"_s, .set = u" DD1 "_s, .cn = u"3"_s}),
        entry({.name = u"Ajani"_s, .set = u"plst"_s, .cn = u"KTK-34"_s}),
        entry({.name = u"Pikachu"_s, .set = u"sv1"_s, .cn = u"063"_s, .game = u"pokemon"_s}),
        entry({.name = u"Island"_s, .set = u"m10"_s, .cn = u""_s}),
        entry({.name = u"Goblin"_s, .set = u"m10"_s, .cn = u"T1"_s, .setName = u"Magic 2010 Tokens"_s}),
    };
    // Each line ends in CRLF, the last one included. A List card is written by name alone, without
    // set or number, and a row with no number keeps its set. The token stays here, unlike in the
    // two sell files, which drop it.
    EXPECT_EQ(storefront_export::buildTcgMassEntryText(pile),
        u"3 Baneslayer Angel [M10] 1\r\n"
        "1 Llanowar Elves [EVG] 3\r\n"
        "1 Ajani\r\n"
        "1 Pikachu [SV1] 063\r\n"
        "1 Island [M10]\r\n"
        "1 Goblin [M10] T1\r\n"_s);
    // This format has no header, so an empty pile gives empty text, while both CSV writers still
    // return their header line.
    EXPECT_EQ(storefront_export::buildTcgMassEntryText({}), QString());
}

TEST_F(StoreFiles, CardKingdomCsvQuotesTitlesMergesFoilishCopiesAndDropsTokens)
{
    EXPECT_EQ(
        storefront_export::buildCardKingdomSellCsv({}, noLookup), u"\"Title\",\"Edition\",\"Foil\",\"Quantity\"\r\n"_s);
    // Foil and etched share one foil flag, so their 1 + 2 copies become a row of 3, while the 4
    // plain copies stay a row of their own. The "zzz" row has only its own set name to go by, and
    // its card name holds both a comma and quotes.
    const QList<ScanEntry> pile = {
        entry({.name = u"Lightning Bolt"_s, .set = u"m10"_s, .cn = u"146"_s, .finish = u"foil"_s}),
        entry({.name = u"Lightning Bolt"_s, .set = u"m10"_s, .cn = u"146"_s, .finish = u"etched"_s, .qty = 2}),
        entry({.name = u"Lightning Bolt"_s, .set = u"m10"_s, .cn = u"146"_s, .qty = 4}),
        entry({.name = u"Forest"_s, .set = u"10e"_s, .cn = u"382"_s}),
        entry({.name = u"Kongming, \"Sleeping Dragon\""_s,
            .set = u"zzz"_s,
            .cn = u"1"_s,
            .setName = u"Portal Three Kingdoms"_s}),
        entry({.name = u"Soldier"_s, .set = u"m10"_s, .cn = u"T2"_s, .setName = u"Magic 2010 Tokens"_s}),
    };
    // Rows keep the order in which each title was first met. Quotes inside a field are doubled as
    // CSV requires, the two numeric columns stand unquoted, and the token row is gone.
    EXPECT_EQ(storefront_export::buildCardKingdomSellCsv(pile, noLookup),
        u"\"Title\",\"Edition\",\"Foil\",\"Quantity\"\r\n"
        "\"Lightning Bolt\",\"2010 Core Set\",1,3\r\n"
        "\"Lightning Bolt\",\"2010 Core Set\",0,4\r\n"
        "\"Forest (382 C)\",\"10th Edition\",0,1\r\n"
        "\"Kongming, \"\"Sleeping Dragon\"\"\",\"Portal Three Kingdoms\",0,1\r\n"_s);
}

// Covers the order of sources for an edition name once the catalogue has none: a name carried by
// another row of the same code, then the lookup, then the bare code in upper case.
TEST_F(StoreFiles, SetNamesFallBackToTheFileThenTheLookupThenTheCode)
{
    // Knows "abc" alone, so the second case can show the lookup winning after the pile's names
    // disagree, and the third shows the upper-case code it returns for a set it does not know.
    const auto lookup = [](const QString &code) { return code == u"abc"_s ? u"Alphabet Set"_s : code.toUpper(); };
    struct Case {
        const char *name;
        // The first row of each pile is the nameless card under test; later rows exist to lend it
        // a set name. In the first case the codes "xyz" and "XYZ" must count as the same set for
        // that to work.
        QList<ScanEntry> pile;
        QString edition;
    } cases[] = {
        {"another row of the code names it",
            {entry({.name = u"A"_s, .set = u"xyz"_s, .cn = u"1"_s}),
                entry({.name = u"B"_s, .set = u"XYZ"_s, .cn = u"2"_s, .setName = u"Xyzzy"_s})},
            u"Xyzzy"_s},
        {"two names for one code name nothing",
            {entry({.name = u"A"_s, .set = u"abc"_s, .cn = u"1"_s}),
                entry({.name = u"B"_s, .set = u"abc"_s, .cn = u"2"_s, .setName = u"One"_s}),
                entry({.name = u"C"_s, .set = u"abc"_s, .cn = u"3"_s, .setName = u"Two"_s})},
            u"Alphabet Set"_s},
        {"nothing knows it", {entry({.name = u"A"_s, .set = u"qqq"_s, .cn = u"1"_s})}, u"QQQ"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Element 0 is the header and element 1 the row of card A, as rows follow pile order. The
        // size check comes first because indexing a shorter list would end the test run rather
        // than fail one case.
        const QStringList lines = storefront_export::buildCardKingdomSellCsv(c.pile, lookup).split(u"\r\n"_s);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[1], u"\"A\",\""_s + c.edition + u"\",0,1"_s);
    }
}

// Walks the title rules from a listed suffix down to the bare name. Angel of Mercy in 10e shows
// the middle of that path: number 2 may go out bare, number 9 may not and becomes "Angel of Mercy
// (9)".
TEST_F(StoreFiles, CardKingdomTitlesFollowTheCatalogueTables)
{
    // Only name, set and number vary between cases; the other arguments are fixed fillers for the
    // constructor.
    const auto card = [](const QString &name, const QString &set, const QString &cn) {
        return CardResult(name, set, QString(), cn, u"id"_s, QString(), u"mtg:id"_s, std::nullopt, std::nullopt);
    };
    struct Case {
        const char *name;
        CardResult card;
        // The edition passed in, which may come back changed: Emrakul 575 enters as "Double
        // Masters 2022" and, when foil, leaves as "Double Masters 2022 Variants". The same card
        // without foil keeps its edition and loses the suffix.
        QString edition;
        bool foil;
        QString wantEdition, wantTitle;
    } cases[] = {
        {"basic land suffix", card(u"Forest"_s, u"10e"_s, u"382"_s), u"10th Edition"_s, false, u"10th Edition"_s,
            u"Forest (382 C)"_s},
        {"foil-only suffix, non-foil copy falls to the bare title",
            card(u"Emrakul, the Aeons Torn"_s, u"2x2"_s, u"575"_s), u"Double Masters 2022"_s, false,
            u"Double Masters 2022"_s, u"Emrakul, the Aeons Torn"_s},
        {"foil-only suffix in the Variants edition", card(u"Emrakul, the Aeons Torn"_s, u"2x2"_s, u"575"_s),
            u"Double Masters 2022"_s, true, u"Double Masters 2022 Variants"_s,
            u"Emrakul, the Aeons Torn (Textured Foil - 575)"_s},
        {"four fields: non-foil third", card(u"Abrade"_s, u"sld"_s, u"1425"_s), u"Secret Lair"_s, false,
            u"Secret Lair"_s, u"Abrade (1425 - Non-Foil)"_s},
        {"four fields: foil fourth", card(u"Abrade"_s, u"sld"_s, u"1425"_s), u"Secret Lair"_s, true, u"Secret Lair"_s,
            u"Abrade (1425 - Foil)"_s},
        {"variant table only", card(u"Adult Gold Dragon"_s, u"afr"_s, u"297"_s),
            u"Adventures In The Forgotten Realms"_s, false, u"Adventures In The Forgotten Realms Variants"_s,
            u"Adult Gold Dragon (Borderless)"_s},
        {"single face refused bare keeps its printed number", card(u"Angel of Mercy"_s, u"10e"_s, u"9"_s),
            u"10th Edition"_s, false, u"10th Edition"_s, u"Angel of Mercy (9)"_s},
        {"bare title allowed at its number", card(u"Angel of Mercy"_s, u"10e"_s, u"2"_s), u"10th Edition"_s, false,
            u"10th Edition"_s, u"Angel of Mercy"_s},
        {"a star trimmed in 10th Edition counts as its number", card(u"Angel of Mercy"_s, u"10e"_s, u"2★"_s),
            u"10th Edition"_s, false, u"10th Edition"_s, u"Angel of Mercy"_s},
        {"a star elsewhere leaves the number unreadable", card(u"Rowan Kenrith"_s, u"bbd"_s, u"2★"_s), u"Battlebond"_s,
            false, u"Battlebond"_s, u"Rowan Kenrith (2★)"_s},
        {"refused everywhere, no number: the bare name", card(u"Rowan Kenrith"_s, u"bbd"_s, u""_s), u"Battlebond"_s,
            false, u"Battlebond"_s, u"Rowan Kenrith"_s},
        {"two faces listed whole", card(u"Commit // Memory"_s, u"akh"_s, u"211"_s), u"Amonkhet"_s, false, u"Amonkhet"_s,
            u"Commit // Memory"_s},
        {"two faces, front face only", card(u"Fire // Ice"_s, u"mh2"_s, u"290"_s), u"Modern Horizons 2"_s, false,
            u"Modern Horizons 2"_s, u"Fire"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pair holds the edition first and the title second. Swapping them would still
        // compile, since both are strings.
        const auto [edition, title] = storefront_export::ckTitleAndEdition(c.card, c.edition, c.foil, noLookup);
        EXPECT_EQ(edition, c.wantEdition);
        EXPECT_EQ(title, c.wantTitle);
    }
}

TEST_F(StoreFiles, ListCardsAreTitledByTheSetTheyComeFrom)
{
    // Works on a copy of the current catalogue, adds two entries and installs the result, so the
    // other tables keep their usual content for this test.
    store_catalogue::Catalogue catalogue = store_catalogue::current();
    // Keyed by the lower-case card name, with one label per line. A label is either a set name or
    // "Foil - " followed by one, which is how the same card can have a foil title for one set and
    // a plain title for another.
    catalogue.ckListOrigins.insert(u"ajani's pridemate"_s, u"Khans of Tarkir\nFoil - Magic 2014\n"_s);
    catalogue.ckBareTitles.insert(u"Mystery Booster/the List"_s, u"ajani's pridemate\n"_s);
    store_catalogue::setForTest(catalogue);
    // Answers lower-case codes, the form in which StoreFilePlan::buildOffThread also collects
    // them, so the "KTK" at the start of "KTK-34" has to be lowered before it is asked.
    const auto lookup = [](const QString &code) {
        return code == u"ktk"_s ? u"Khans of Tarkir"_s : code == u"m14"_s ? u"Magic 2014"_s : code.toUpper();
    };
    const auto list = [](const QString &cn) {
        return CardResult(u"Ajani's Pridemate"_s, u"plst"_s, QString(), cn, u"id"_s, QString(), u"mtg:id"_s,
            std::nullopt, std::nullopt);
    };
    const QString edition = u"Mystery Booster/the List"_s;
    // The part before the dash gives the origin: KTK leads to Khans of Tarkir, which matches a
    // plain label, so that name goes in the brackets in place of the number.
    EXPECT_EQ(storefront_export::ckTitleAndEdition(list(u"KTK-34"_s), edition, false, lookup).second,
        u"Ajani's Pridemate (Khans of Tarkir)"_s);
    EXPECT_EQ(storefront_export::ckTitleAndEdition(list(u"M14-5"_s), edition, true, lookup).second,
        u"Ajani's Pridemate (Foil - Magic 2014)"_s);
    // Not foil: the foil label does not fit, and the bare-title rules decide.
    EXPECT_EQ(storefront_export::ckTitleAndEdition(list(u"M14-5"_s), edition, false, lookup).second,
        u"Ajani's Pridemate (M14-5)"_s);
    // With the dash in first place there is no set code before it, so no origin can be found and
    // the whole number lands in the brackets.
    EXPECT_EQ(storefront_export::ckTitleAndEdition(list(u"-34"_s), edition, false, lookup).second,
        u"Ajani's Pridemate (-34)"_s);
}

TEST_F(StoreFiles, StarCityGamesCsvNamesProductIdsAndFoldsNames)
{
    // Unlike the other two files this one ends its lines in a plain LF, and it quotes every
    // column, quantities included.
    EXPECT_EQ(storefront_export::buildScgSellCsv({}, noLookup),
        u"\"quantity\",\"productid\",\"name\",\"set_name\",\"language\",\"finish\"\n"_s);
    // Two rows can be given a product id; the Japanese copy and the Pokémon card cannot but are
    // still written, and the token is dropped altogether.
    const QList<ScanEntry> pile = {
        entry({.name = u"Hypnotic Specter"_s, .set = u"10e"_s, .cn = u"151"_s, .qty = 2}),
        entry({.name = u"Lim-Dûl's Vault"_s, .set = u"all"_s, .cn = u"100a"_s, .setName = u"Alliances"_s}),
        entry({.name = u"Shivan Dragon"_s, .set = u"10e"_s, .cn = u"230"_s, .lang = u"ja"_s}),
        entry({.name = u"Goblin"_s, .set = u"10e"_s, .cn = u"T1"_s, .setName = u"Tenth Edition Tokens"_s}),
        entry({.name = u"Pikachu"_s,
            .set = u"sv1"_s,
            .cn = u"63"_s,
            .game = u"pokemon"_s,
            .setName = u"Scarlet & Violet"_s}),
    };
    // An empty product id leaves the row in the file with its name and set to identify it. The
    // letter in "100a" survives into the id, while the û in the name is folded to a plain u.
    EXPECT_EQ(storefront_export::buildScgSellCsv(pile, noLookup),
        u"\"quantity\",\"productid\",\"name\",\"set_name\",\"language\",\"finish\"\n"
        "\"2\",\"SGL-MTG-10E-151-ENN1\",\"Hypnotic Specter\",\"10th Edition\",\"en\",\"Non-foil\"\n"
        "\"1\",\"SGL-MTG-ALL-100a-ENN1\",\"Lim-Dul's Vault\",\"Alliances\",\"en\",\"Non-foil\"\n"
        "\"1\",\"\",\"Shivan Dragon\",\"10th Edition\",\"ja\",\"Non-foil\"\n"
        "\"1\",\"\",\"Pikachu\",\"Scarlet & Violet\",\"en\",\"Non-foil\"\n"_s);
    // Counts rows, not copies: Hypnotic Specter has a quantity of 2 yet adds one. The token is
    // left out of the total, so five rows give 2 named out of 4.
    EXPECT_EQ(storefront_export::scgNamingCounts(pile), std::make_pair(qint64(2), qint64(4)));
}

TEST_F(StoreFiles, ProductIdsFromRangesAndExactRows)
{
    const auto card = [](const QString &set, const QString &cn) {
        return CardResult(u"X"_s, set, QString(), cn, u"id"_s, QString(), u"mtg:id"_s, std::nullopt, std::nullopt);
    };
    // An empty sku means no id could be made. The width belongs to the matching range, not to the
    // printed number: in 6ed "14" gains a zero and becomes 014, while "016" loses its zero and
    // becomes 16.
    struct Case {
        const char *name;
        QString set, cn;
        bool foil;
        QString sku;
    } cases[] = {
        {"one digit", u"10e"_s, u"7"_s, true, u"SGL-MTG-10E-7-ENF1"_s},
        {"three digits", u"10e"_s, u"151"_s, false, u"SGL-MTG-10E-151-ENN1"_s},
        {"a range of width three pads", u"6ed"_s, u"14"_s, false, u"SGL-MTG-6ED-014-ENN1"_s},
        {"a padded number in a width-2 range", u"6ed"_s, u"016"_s, false, u"SGL-MTG-6ED-16-ENN1"_s},
        {"a padded number in a width-3 range", u"6ed"_s, u"015"_s, false, u"SGL-MTG-6ED-015-ENN1"_s},
        {"a second SKU set", u"2xm"_s, u"333"_s, false, u"SGL-MTG-2XM2-333-ENN1"_s},
        {"exact row", u"8ed"_s, u"S3"_s, false, u"SGL-MTG-8ED-S3-ENN1"_s},
        {"7a matches only an exact row", u"10e"_s, u"7a"_s, false, QString()},
        {"foil of a non-foil-only set", u"6ed"_s, u"14"_s, true, QString()},
        {"a set the store does not name", u"zzz"_s, u"1"_s, false, QString()},
        {"the List by exact row", u"plst"_s, u"10E-211"_s, true, u"SGL-MTG-PWSB-10E_211-ENF1"_s},
        {"empty number", u"10e"_s, u""_s, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The foil flag picks the ending, ENF1 or ENN1, and can also rule an id out, as with 6ed
        // number 14, which has one in non-foil alone. For the List the dash of "10E-211" turns
        // into an underscore.
        EXPECT_EQ(scg_sku::scgSku(card(c.set, c.cn), c.foil), c.sku);
    }
}

TEST_F(StoreFiles, StarCityGamesNamesFoldTheStoresWay)
{
    EXPECT_EQ(storefront_export::scgCardName(u"Lim-Dûl's Vault"_s), u"Lim-Dul's Vault"_s);
    // One character may fold to two, as with Æ and Œ, the long dash becomes a hyphen, and the
    // trademark sign disappears without leaving a space.
    EXPECT_EQ(storefront_export::scgCardName(u"Æther Vial — Œuvre™"_s), u"Aether Vial - Oeuvre"_s);
    EXPECT_EQ(storefront_export::scgCardName(u"Brand®"_s), u"Brand"_s);
    // Folding does not trim, so outer spaces pass through; a caller who wants them gone has to
    // remove them.
    EXPECT_EQ(storefront_export::scgCardName(u"  Plain  "_s), u"  Plain  "_s);
    // Characters outside the folded ones stay as they are: the ö loses its dots, but the star
    // remains.
    EXPECT_EQ(storefront_export::scgCardName(u"Jötun Grunt ★"_s), u"Jotun Grunt ★"_s);
}

TEST_F(StoreFiles, AnEtchedCopyIsFoilForStarCityGames)
{
    // Etched has to count as foil in both places, in the F of the product id and in the finish
    // column, or the row would contradict itself.
    const QString text = storefront_export::buildScgSellCsv(
        {entry({.name = u"Grizzly Bears"_s, .set = u"10e"_s, .cn = u"268"_s, .finish = u"etched"_s})}, noLookup);
    EXPECT_TRUE(text.endsWith(u"\"1\",\"SGL-MTG-10E-268-ENF1\",\"Grizzly Bears\",\"10th Edition\",\"en\",\"Foil\"\n"_s))
        << text.toStdString();
}

TEST_F(StoreFiles, AReplacementCatalogueParsesAndABadOneIsRefused)
{
    QString error;
    // In a raw string the \n pairs reach the parser as JSON escapes. One table mixes a name, a
    // null and a number, and the list has a leading space and a blank line, to show what is kept
    // and what is passed over.
    const auto read = store_catalogue::parse(
        R"({"scgSets":{"abc":"Alpha Beta","xyz":null,"bad":3},"ckStarTrim":" a/1★\n\n"})", &error);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->scgSets.value(u"abc"_s), std::optional<QString>(u"Alpha Beta"_s));
    // A null is a real entry, a known set without a name, so the key must be present. The number
    // under "bad" is skipped without refusing the rest of the file.
    EXPECT_TRUE(read->scgSets.contains(u"xyz"_s));
    EXPECT_FALSE(read->scgSets.contains(u"bad"_s));
    EXPECT_EQ(read->ckStarTrim, QSet<QString>({u"a/1★"_s}));
    // A single bad value is skipped, but a whole table of the wrong type makes the parse fail, and
    // the message names that table.
    EXPECT_FALSE(store_catalogue::parse("{\"ckEditions\": []}", &error));
    EXPECT_EQ(error, u"\"ckEditions\" is not an object"_s);
    EXPECT_FALSE(store_catalogue::parse("{nope", &error));
    // The shipped sample holds every set the product ids are gated on.
    EXPECT_EQ(store_catalogue::current().scgSets.size(), 340);
    // The rows are keyed by set and there are 309 entries against 340 sets, so at least 31 named
    // sets have no entry in this table.
    EXPECT_EQ(store_catalogue::current().scgSkuRows.size(), 309);
}

TEST_F(StoreFiles, ACatalogueInTheCardDataFolderReplacesTheShippedOne)
{
    const auto card
        = CardResult(u"X"_s, u"abc"_s, QString(), u"5"_s, u"id"_s, QString(), u"mtg:id"_s, std::nullopt, std::nullopt);
    test::TempDir dir;
    QDir().mkpath(dir.path() + u"/carddata"_s);
    // A lambda coroutine reads its captures from the lambda object itself, so data has to stay
    // alive until both loads below have finished. Keeping it in a named local ensures that.
    const auto data = [path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; };

    // Valid JSON with a table of the wrong type, so the load gets past the syntax and fails on the
    // content.
    test::writeAll(dir.path() + u"/carddata/store_catalogue.json"_s, "{\"scgSets\": [1]}");
    QStringList log;
    test::captureLog(log);
    test::run(store_catalogue::ensureLoaded(data));
    test::stopCapturingLog();
    EXPECT_TRUE(log.contains(u"stores: catalogue unreadable (\"scgSets\" is not an object); using the shipped one"_s))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(store_catalogue::current().scgSets.size(), 340);

    // Clears the outcome of the first load, so that the second one starts afresh and reads the new
    // file.
    store_catalogue::setForTest(std::nullopt);
    test::writeAll(dir.path() + u"/carddata/store_catalogue.json"_s,
        "{\"scgSets\": {\"abc\": \"Alphabet\"}, \"scgSkuRows\": {\"abc\": \"R|N|1|9|ABC|2\\n\"}}");
    test::run(store_catalogue::ensureLoaded(data));
    // Number 5 lies in the row's range of 1 to 9, and its width of 2 pads it to 05.
    EXPECT_EQ(scg_sku::scgSku(card, false), u"SGL-MTG-ABC-05-ENN1"_s);
    // The file replaces the shipped catalogue as a whole and is not merged into it, hence 1 set
    // and not 341.
    EXPECT_EQ(store_catalogue::current().scgSets.size(), 1);
}

}  // namespace
}  // namespace tandrel
