/*
 * Checks the text search rules from the fold up to the ranked result, mostly with tables of inputs
 * and expected answers. Card maps are parsed from JSON literals and packed, so routing and
 * document building read them through the same map interface as real packs. Ranking tests make
 * their documents directly, with ids in the shape the builders use. The last test compares the
 * bounded heap with a plain full sort, so a change to the ranking order has to be made in both
 * places.
 */
#include "app/index/search_core.h"

#include "app/model/json/packed_map_view.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel::search_core;

namespace {

TEST(SearchCore, Fold)
{
    // The cases cover separators at both ends and in runs, letters that fold to two, and text of
    // which nothing stays. In the last one the unknown first character leaves no space behind,
    // because nothing was kept before it.
    const std::pair<QString, QString> cases[] = {
        {u"Brökk Shard"_s, u"brokk shard"_s}, {u"  Æther--Flash! "_s, u"aether flash"_s},
        {u"Frost // Ember"_s, u"frost ember"_s}, {u"★"_s, u""_s}, {u"Straße Œuvre Þorn"_s, u"strasse oeuvre thorn"_s},
        {u"a\U0001F600b"_s, u"a b"_s},  // an astral character is one separator
        {u"ＡBC"_s, u"bc"_s},  // fullwidth letters are not in the table
    };
    for (const auto &[text, folded] : cases) {
        EXPECT_EQ(searchFold(text), folded) << text.toStdString();
    }
}

// Terms may match inside words: "li" is found at 0 and "ea" at 11, within "leak". In the reversed
// query "leak" ends at 14, the end of the text, which leaves no room for "light".
TEST(SearchCore, TermsAndOrderedMatch)
{
    EXPECT_TRUE(searchTerms(u"   "_s).isEmpty());
    EXPECT_EQ(searchTerms(u"Li, EA"_s), (QStringList {u"li"_s, u"ea"_s}));
    EXPECT_TRUE(matchesOrdered(u"lightning leak"_s, {u"li"_s, u"ea"_s}));
    EXPECT_FALSE(matchesOrdered(u"lightning leak"_s, {u"leak"_s, u"light"_s}));
    EXPECT_FALSE(matchesOrdered(u"abab"_s, {u"aba"_s, u"ba"_s}));  // the next term starts after the previous one
    EXPECT_TRUE(matchesOrdered(u"x"_s, {}));
}

}  // namespace

namespace {

using tandrel::GameCardMaps;
using tandrel::ordered_json;
using tandrel::PackedJsonMap;
using tandrel::PackedMapView;
using tandrel::PackRoute;
using tandrel::SearchDoc;

// The literal has to be valid JSON, since parse throws otherwise. Callers that put the view into
// GameCardMaps must keep it in a variable, because that list stores bare pointers.
PackedMapView cardsOf(const char *json)
{
    return PackedMapView(PackedJsonMap::fromMap(ordered_json::parse(json)));
}

QStringList namesOf(const std::vector<SearchDoc> &docs)
{
    QStringList out;
    for (const SearchDoc &d : docs)
        out.append(d.name());
    return out;
}

// The names come back as given, accents included, although the match runs on their folds: "Líght
// Élf" is compared as "light elf". There "elf" stands at 6 with no "light" after it, so the last
// query finds nothing.
TEST(SearchCore, FilterByNameKeepsOrderAndTakesEverythingWithoutTerms)
{
    const std::vector<QString> items {u"Lightning Leak"_s, u"Bolt"_s, u"Líght Élf"_s};
    const auto same = [](const QString &s) { return s; };
    EXPECT_EQ(filterByName(items, same, u"   "_s), items);
    EXPECT_EQ(filterByName(items, same, u"li e"_s), (std::vector<QString> {u"Lightning Leak"_s, u"Líght Élf"_s}));
    EXPECT_TRUE(filterByName(items, same, u"elf light"_s).empty());
}

// Each limit is tried from just outside: codes of one and seven characters, five digits, four
// trailing letters, and one or three terms where two are needed. Refused queries leave the
// remaining columns empty, as they are not compared.
TEST(SearchCore, SetNumberShape)
{
    struct Case {
        QString query;
        bool parses;
        QString code, number, digits, suffix;
    };
    const Case cases[] = {
        {u"m21 125"_s, true, u"m21"_s, u"125"_s, u"125"_s, u""_s},
        {u"SV3 EN045a"_s, true, u"sv3"_s, u"en045a"_s, u"45"_s, u"a"_s},
        {u"op01 000"_s, true, u"op01"_s, u"000"_s, u"0"_s, u""_s},
        {u"bt1-12abc"_s, true, u"bt1"_s, u"12abc"_s, u"12"_s, u"abc"_s},  // the dash separates
        {u"2021 125"_s, false, {}, {}, {}, {}},  // the code needs a letter
        {u"m21 12345"_s, false, {}, {}, {}, {}},  // five digits
        {u"m21 12abcd"_s, false, {}, {}, {}, {}},  // four letters after the digits
        {u"x 12"_s, false, {}, {}, {}, {}},  // one-character code
        {u"abcdefg 12"_s, false, {}, {}, {}, {}},  // seven-character code
        {u"m21 125 extra"_s, false, {}, {}, {}, {}},
        {u"m21"_s, false, {}, {}, {}, {}},
        {u"m21 en"_s, false, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        const auto q = parseSetNum(c.query);
        // An assertion rather than an expectation, so that a case which wrongly fails to parse
        // ends the test before `q` is dereferenced.
        ASSERT_EQ(q.has_value(), c.parses) << c.query.toStdString();
        if (!q)
            continue;
        EXPECT_EQ(q->code, c.code);
        EXPECT_EQ(q->number, c.number);
        EXPECT_EQ(q->digits(), c.digits) << c.query.toStdString();
        EXPECT_EQ(q->suffix(), c.suffix) << c.query.toStdString();
    }
}

// The number 5 has four distinct spellings, 5, 05, 005 and EN005, and each yields four keys, hence
// the 16 expected. Changing the order in packKeyCandidates breaks this list even if the same keys
// come out.
TEST(SearchCore, PackKeyCandidatesInOrderEachOnce)
{
    const QStringList expected {u"OP01-5"_s, u"op01-5"_s, u"OP01/5"_s, u"op01/5"_s, u"OP01-05"_s, u"op01-05"_s,
        u"OP01/05"_s, u"op01/05"_s, u"OP01-005"_s, u"op01-005"_s, u"OP01/005"_s, u"op01/005"_s, u"OP01-EN005"_s,
        u"op01-EN005"_s, u"OP01/EN005"_s, u"op01/EN005"_s};
    EXPECT_EQ(packKeyCandidates(u"op01 5"_s), expected);

    // The query is folded first, so the padded form gives the same keys, led by its own spelling.
    const QStringList padded = packKeyCandidates(u"OP01 005"_s);
    EXPECT_EQ(padded.first(), u"OP01-005"_s);
    EXPECT_EQ(QSet<QString>(padded.begin(), padded.end()), QSet<QString>(expected.begin(), expected.end()));
    // The sets above would hide a repeated key, so the length is compared as well.
    EXPECT_EQ(padded.size(), expected.size());

    // A suffix rides along on every padded form; the literal number keeps its "en".
    const QStringList withSuffix = packKeyCandidates(u"sv3 en045a"_s);
    // The literal "en045a" leads with its four forms, and its number turns upper case just in the
    // one that joins an upper-case code with a dash.
    EXPECT_EQ(withSuffix.mid(0, 4), (QStringList {u"SV3-EN045A"_s, u"sv3-en045a"_s, u"SV3/en045a"_s, u"sv3/en045a"_s}));
    // Here the digits are 45, so padding to two changes nothing and padding to three gives 045;
    // the "a" follows both.
    EXPECT_TRUE(withSuffix.contains(u"sv3-045a"_s));
    EXPECT_TRUE(withSuffix.contains(u"sv3/45a"_s));

    EXPECT_TRUE(packKeyCandidates(u"lightning bolt"_s).isEmpty());
}

TEST(SearchCore, RoutingFindsOnlyKeysWithRows)
{
    // "OP01-5" is a candidate with an empty list and "op01/005" one with a string, so "OP01-005"
    // is the only route this map may give.
    const PackedMapView onepiece = cardsOf(R"({"OP01-005": [["", "Uta"]], "OP01-5": [], "op01/005": "not rows"})");
    const PackedMapView other = cardsOf(R"({"op01/05": [["", "Zoro"]], "OP01-EN005": [["", "Nami"]]})");
    const PackedMapView pokemon = cardsOf(R"({"25/102": [["", "Pikachu"]], "26/102": []})");
    // Holds the very key that the Pokémon map answers to, so an empty result under another game
    // can come only from the game id.
    const PackedMapView noPokemonKey = cardsOf(R"({"25/102": [["", "Not a Pokemon"]]})");

    const GameCardMaps packs {{u"onepiece"_s, &onepiece}, {u"gundam"_s, &other}, {u"pokemon"_s, &pokemon}};
    // Games come in list order, and within the second one "op01/05" precedes "OP01-EN005" because
    // the two-digit spelling is tried before the EN one.
    EXPECT_EQ(routePacks(packs, u"op01 5"_s),
        (std::vector<PackRoute> {
            {u"onepiece"_s, u"OP01-005"_s}, {u"gundam"_s, u"op01/05"_s}, {u"gundam"_s, u"OP01-EN005"_s}}));
    EXPECT_TRUE(routePacks(packs, u"bolt"_s).empty());

    struct Case {
        QString query;
        std::vector<PackRoute> hits;
    };
    // The refusals have different causes: an empty list, an absent key, a number that is all
    // zeros, a third term and a total of five digits.
    const Case cases[] = {
        {u"25 102"_s, {{u"pokemon"_s, u"25/102"_s}}},
        {u"025 0102"_s, {{u"pokemon"_s, u"25/102"_s}}},
        {u"26 102"_s, {}},  // the key holds no rows
        {u"27 102"_s, {}},
        {u"0 102"_s, {}},
        {u"25 102 1"_s, {}},
        {u"25 10234"_s, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(routeNumTotal(packs, c.query), c.hits) << c.query.toStdString();
    // Only Pokémon prints a number over a total.
    EXPECT_TRUE(routeNumTotal({{u"lorcana"_s, &noPokemonKey}}, u"25 102"_s).empty());

    const auto q = parseNumTotal(u"025 198"_s);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->number, u"25"_s);
    EXPECT_EQ(q->total, u"198"_s);
    EXPECT_FALSE(parseNumTotal(u"0 12"_s).has_value());
}

TEST(SearchCore, PackDocsOnePerFoldedNameWithItsKeys)
{
    // "A-1" names one card twice under different spellings, and "A-4" repeats it with other case
    // and punctuation. "A-2" holds the rows to be skipped: a string, a list that is too short, a
    // numeric name and a name that folds to "".
    const PackedMapView cards = cardsOf(R"({
        "A-1": [["", "Brökk Shard"], ["Alt Art", "Brokk Shard"], ["", "Ash"]],
        "A-2": [["", "Ember"], "not a row", [""], ["", 12], ["", "★"]],
        "A-3": "not a list",
        "A-4": [["", "BROKK SHARD!"]]
    })");
    const std::vector<SearchDoc> docs = buildPackDocs(u"riftbound"_s, cards);
    ASSERT_EQ(namesOf(docs), (QStringList {u"Brökk Shard"_s, u"Ash"_s, u"Ember"_s}));
    EXPECT_EQ(docs[0].folded(), u"brokk shard"_s);
    EXPECT_EQ(docs[0].id(), u"riftbound|brokk shard"_s);
    // A key joins once however many of its rows carry the name.
    EXPECT_EQ(docs[0].keys(), (QStringList {u"A-1"_s, u"A-4"_s}));
    EXPECT_EQ(docs[2].keys(), (QStringList {u"A-2"_s}));
    EXPECT_EQ(docs[0].game(), u"riftbound"_s);

    std::vector<SearchDoc> all = docs;
    QSet<QString> seen;
    addMtgDocs(all, seen, {u"Lightning Bolt"_s, u"lightning  bolt"_s, u"!!"_s, u"Brökk Shard"_s});
    // The second call gets the same `seen`, so its "LIGHTNING BOLT" is dropped and one document is
    // added. With three from the pack and two from the first call that makes six.
    addMtgDocs(all, seen, {u"LIGHTNING BOLT"_s, u"Æther Flash"_s});
    ASSERT_EQ(all.size(), 6U);
    EXPECT_EQ(all[3].id(), u"mtg|lightning bolt"_s);
    EXPECT_EQ(all[3].name(), u"Lightning Bolt"_s);
    EXPECT_TRUE(all[3].keys().isEmpty());
    EXPECT_EQ(all[4].id(), u"mtg|brokk shard"_s);  // the seen set is Magic's own, apart from the packs
    EXPECT_EQ(all[5].id(), u"mtg|aether flash"_s);
}

// Composes the id as the builders do, since the ranking falls back to it on ties. The keys stay
// empty because orderResults does not read them.
SearchDoc doc(const QString &game, const QString &name)
{
    const QString folded = searchFold(name);
    return SearchDoc(game, name, folded, {}, game + u'|' + folded);
}

TEST(SearchCore, OrderResultsRanksEqualPrefixContains)
{
    const std::vector<SearchDoc> docs {doc(u"mtg"_s, u"Lightning Bolt"_s), doc(u"mtg"_s, u"Bolt of Fire"_s),
        doc(u"mtg"_s, u"Boltwood"_s), doc(u"mtg"_s, u"Bolt"_s), doc(u"mtg"_s, u"Unrelated"_s)};
    const auto nobody = [](const SearchDoc &) { return false; };
    // Both "Boltwood" and "Bolt of Fire" start with the query, so the shorter fold goes first.
    // "Unrelated" comes last but is still returned, as ranking does not filter.
    EXPECT_EQ(namesOf(orderResults(docs, u"Bolt"_s, nobody)),
        (QStringList {u"Bolt"_s, u"Boltwood"_s, u"Bolt of Fire"_s, u"Lightning Bolt"_s, u"Unrelated"_s}));
    // Owned beats every match rank; the same name in two games falls back to the id.
    std::vector<SearchDoc> more = docs;
    more.push_back(doc(u"lorcana"_s, u"Bolt"_s));
    const auto ownsWood = [](const SearchDoc &d) { return d.name() == u"Boltwood"_s; };
    const std::vector<SearchDoc> ranked = orderResults(more, u"bolt"_s, ownsWood);
    EXPECT_EQ(ranked[0].name(), u"Boltwood"_s);
    // The "lorcana" document was added last, yet it precedes the "mtg" one: ids decide here, not
    // input order.
    EXPECT_EQ(ranked[1].id(), u"lorcana|bolt"_s);
    EXPECT_EQ(ranked[2].id(), u"mtg|bolt"_s);
    EXPECT_TRUE(orderResults({}, u"bolt"_s, nobody).empty());
}

TEST(SearchCore, OrderResultsKeepsTheBestHundred)
{
    // 250 matches, every seventh owned (36 owned): exactly 100 come back, the owned ones first.
    std::vector<SearchDoc> docs;
    // 7919 shares no factor with 1000, so the 250 numbers are all different and no two documents
    // tie completely.
    for (int i = 0; i < 250; ++i)
        docs.push_back(doc(u"pokemon"_s, u"Card "_s + QString::number((i * 7919) % 1000)));
    // Skips the five characters of "Card " to read the number.
    const auto owned = [](const SearchDoc &d) { return d.name().mid(5).toInt() % 7 == 0; };
    const std::vector<SearchDoc> kept = orderResults(docs, u"card"_s, owned);
    ASSERT_EQ(kept.size(), 100U);
    const auto ownedCount = std::count_if(docs.begin(), docs.end(), owned);
    // With fewer owned documents than places, the result must also contain some that are not
    // owned, which the loop below needs to check the boundary.
    ASSERT_LT(ownedCount, 100);
    for (qsizetype i = 0; i < 100; ++i)
        EXPECT_EQ(owned(kept[static_cast<size_t>(i)]), i < ownedCount) << i;

    // The heap answers what a full sort of every document would: pseudo-random names with many ties.
    std::vector<SearchDoc> pool;
    // The fixed seed and the wrapping 32-bit arithmetic give the same names on each run. Three
    // beginnings, 40 numbers and two games allow 240 different ids at most, so 2000 documents must
    // repeat many of them.
    quint32 seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245U + 12345U;
        const QString name = (seed % 3 == 0          ? u"ab"_s
                                     : seed % 3 == 1 ? u"x ab"_s
                                                     : u"abz"_s)
            + QString::number((seed >> 8) % 40);
        pool.push_back(doc(seed % 2 == 0 ? u"mtg"_s : u"lorcana"_s, name));
    }
    // Ownership by odd length cuts across the match ranks: "ab5" and "x ab5" are owned, while
    // "ab12" and "abz5" are not.
    const auto ownedOdd = [](const SearchDoc &d) { return d.folded().size() % 2 == 1; };
    std::vector<SearchDoc> sorted = pool;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const SearchDoc &a, const SearchDoc &b) {
        const auto rank = [&](const SearchDoc &d) {
            const QString &f = d.folded();
            const int m = f == u"ab"_s ? 0 : f.startsWith(u"ab"_s) ? 1 : f.contains(u"ab"_s) ? 2 : 3;
            // A tuple compares its members from left to right, so their order has to mirror
            // compareRanked. The query is written out as its fold "ab", while orderResults gets
            // "AB" and has to fold it itself.
            return std::make_tuple(ownedOdd(d) ? 0 : 1, m, f.size(), f, d.id());
        };
        return rank(a) < rank(b);
    });
    const std::vector<SearchDoc> best = orderResults(pool, u"AB"_s, ownedOdd);
    ASSERT_EQ(best.size(), 100U);
    // Comparing ids is enough: documents with the same id have the same game and fold here, so it
    // does not matter which copy was kept.
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(best[i].id(), sorted[i].id()) << i;
}

}  // namespace
