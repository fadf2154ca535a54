// The add page's rules: the index key and the missing-pack test, the pins of a set and number, the
// ranked and capped results with their count and heading, the row facts from damaged pack rows, and the
// row a found card opens on; a pack's documents made beside the UI thread, kept or dropped with their
// screen.
#include "app/search/binder_add_index.h"
#include "app/search/search_docs_build.h"

#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "tests/support/qstring_print.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the binder_add rules and the sliced building of pack documents against small hand-made
// inputs. mtgDoc and packOf build the catalogues and packs, the functions under test turn them
// into documents, query runs, row looks or binder rows, and namesOf reduces documents to names so
// that order can be compared. Several tests walk a table of cases and print a label or input with
// a failure. The tests share no state with each other, but cases inside one test may share an
// index or a pack.
SearchDoc mtgDoc(const QString &name)
{
    const QString folded = search_core::searchFold(name);
    return SearchDoc(u"mtg"_s, name, folded, {}, u"mtg|"_s + folded);
}

// Keeps order and duplicates, so a comparison also fails on wrong ranking or on a document listed
// twice.
QStringList namesOf(const std::vector<SearchDoc> &docs)
{
    QStringList out;
    for (const SearchDoc &doc : docs)
        out << doc.name();
    return out;
}

// Converts the JSON to its packed form first, so the rules read rows through the JsonMap interface
// and not from the ordered_json the test wrote.
std::shared_ptr<const JsonMap> packOf(const ordered_json &map)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(map));
}

TEST(PackDocsSliced, TheWorkersDocumentsFollowTheOnesBeforeOrAreDroppedWithAScreenClosedBeforeTheyLand)
{
    // Four keys give two documents: TFC/1 and TFC/3 name the same card and merge into one, and
    // "bad" holds no list, so it adds none.
    const auto map = packOf(ordered_json::parse(R"({
        "TFC/1": [["x", "Mickey Mouse"]], "TFC/2": [["x", "Goblin Guide Lookalike"]],
        "TFC/3": [["x", "Mickey Mouse"]], "bad": "not a list"})"));
    // The build in one go is the reference; the sliced build must give the same ids and keys in
    // the same order.
    const std::vector<SearchDoc> oneGo = search_core::buildPackDocs(u"lorcana"_s, *map);
    ASSERT_EQ(oneGo.size(), 2U);
    struct Case {
        const char *what;
        bool closed;
    };
    for (const Case &c :
        {Case {"the screen stays", false}, Case {"the screen closes before the documents land", true}}) {
        std::vector<SearchDoc> docs {mtgDoc(u"Lightning Bolt"_s)};
        // Resetting this pointer plays the part of the screen closing. The task may hold it only
        // weakly, or the reset would go unnoticed.
        auto alive = std::make_shared<bool>(true);
        // Runs up to the worker's hand-back, which lands in a later turn: the screen may close before.
        QCoro::Task<bool> building = search_docs::addPackDocsSliced(docs, u"lorcana"_s, map, alive);
        // The reset has to sit between starting the task and running it to its end, because the
        // hand-back lands only inside test::run.
        if (c.closed)
            alive.reset();
        // The task's result tells whether the documents were added, so it is false for the closed
        // screen.
        const bool done = test::run(std::move(building));
        EXPECT_EQ(done, !c.closed) << c.what;
        if (c.closed) {
            // A gone screen's catalogue is never touched.
            EXPECT_EQ(namesOf(docs), QStringList {u"Lightning Bolt"_s}) << c.what;
            continue;
        }
        // One document was there before and two come from the pack.
        ASSERT_EQ(docs.size(), 3U) << c.what;
        EXPECT_EQ(docs[0].id(), mtgDoc(u"Lightning Bolt"_s).id()) << c.what;
        for (size_t i = 0; i < oneGo.size(); ++i) {
            // The offset of one skips Lightning Bolt, which must stay first. Keys are compared as
            // well as ids, since a merged card carries several pack keys.
            EXPECT_EQ(docs[i + 1].id(), oneGo[i].id()) << c.what;
            EXPECT_EQ(docs[i + 1].keys(), oneGo[i].keys()) << c.what;
        }
    }
}

TEST(BinderAddRules, TheIndexKeyFollowsTheGenerationAndTheInstallStampAndOnlyTableGamesMissTheirPack)
{
    struct Case {
        QString game;
        qint64 generation;
        QString stamp;
        QString key;
    };
    // For Magic the key takes the generation and leaves out the stamp, so 7 gives "mtg|g7"
    // although a stamp is passed. The other games here do the opposite, and an empty stamp turns
    // into "0".
    const Case keys[] = {
        {u"mtg"_s, 7, u"ignored"_s, u"mtg|g7"_s},
        {u"pokemon"_s, 7, u"812@1700000000000|-"_s, u"pokemon|812@1700000000000|-"_s},
        // A refreshed pack of as many entries as before has another stamp, so another key.
        {u"pokemon"_s, 7, u"812@1700000009999|-"_s, u"pokemon|812@1700000009999|-"_s},
        {u"pokemon"_s, 7, QString(), u"pokemon|0"_s},
        {u"slab"_s, 7, QString(), u"slab|0"_s},
    };
    for (const Case &c : keys)
        EXPECT_EQ(binder_add::indexKey(c.game, c.generation, c.stamp), c.key) << c.game.toStdString();

    struct Missing {
        QString game;
        bool hasPack;
        bool missing;
    };
    // A pack counts as missing only for a game that is expected to have one. Slab, pokemonjp and
    // an empty game therefore answer false even though hasPack is false.
    const Missing missing[] = {
        {u"pokemon"_s, false, true},
        {u"pokemon"_s, true, false},
        {u"riftbound"_s, false, true},
        {u"slab"_s, false, false},
        {u"pokemonjp"_s, false, false},
        {QString(), false, false},
    };
    for (const Missing &m : missing)
        EXPECT_EQ(binder_add::packMissing(m.game, m.hasPack), m.missing) << m.game.toStdString();
}

TEST(BinderAddRules, ResultsAreCappedCountedRankedOwnedFirstAndPinnedOnTop)
{
    // The catalogue holds 252 documents: 250 raiders, the plain Goblin and one elf. "goblin" thus
    // matches 251 and "goblin raider" 250, both well over the 100 that are shown.
    std::vector<SearchDoc> docs;
    for (int i = 0; i < 250; ++i)
        docs.push_back(mtgDoc(u"Goblin Raider "_s + QString::number(i)));
    docs.push_back(mtgDoc(u"Goblin"_s));
    docs.push_back(mtgDoc(u"Llanowar Elves"_s));
    UniversalIndex index(docs);
    // Raiders 0 to 99 have shorter names and would fill all 100 places by themselves. Number 200
    // can only appear if owned cards are ranked before the list is cut.
    const auto owned = [](const SearchDoc &doc) { return doc.name() == u"Goblin Raider 200"_s; };

    struct Case {
        const char *what;
        QString query;
        std::vector<SearchDoc> pinned;
        // The total counts hits and pins before the cap, while shown is the length of the list
        // after it.
        qsizetype total;
        qsizetype shown;
        // Only the start of the list is compared, so a case names just the leading results that
        // matter to it.
        QStringList first;
        // An empty heading means the heading is not checked for that case.
        QString heading;
    };
    const Case cases[] = {
        {"no terms", u"  "_s, {}, 0, 0, {}, {}},
        {"punctuation only", u"-- !"_s, {}, 0, 0, {}, {}},
        {"owned first, then the exact name, then shorter names", u"goblin"_s, {}, 251, 100,
            {u"Goblin Raider 200"_s, u"Goblin"_s, u"Goblin Raider 0"_s}, u"RESULTS · 251 · SHOWING FIRST 100"_s},
        {"250 raiders", u"goblin raider"_s, {}, 250, 100, {u"Goblin Raider 200"_s, u"Goblin Raider 0"_s},
            u"RESULTS · 250 · SHOWING FIRST 100"_s},
        // A pinned card the terms do not name raises the count, never the number shown.
        {"a pin that is no hit", u"goblin raider"_s, {mtgDoc(u"Llanowar Elves"_s)}, 251, 100,
            {u"Llanowar Elves"_s, u"Goblin Raider 200"_s}, u"RESULTS · 251 · SHOWING FIRST 100"_s},
        // A pin that is a hit is counted once and shown once.
        {"a pin that is a hit", u"goblin raider 249"_s, {mtgDoc(u"Goblin Raider 249"_s)}, 1, 1,
            {u"Goblin Raider 249"_s}, u"RESULTS · 1"_s},
        {"nothing found", u"zzz"_s, {}, 0, 0, {}, {}},
    };
    for (const Case &c : cases) {
        // One index serves every case, so it is reset before each query to keep a case independent
        // of the one before it.
        index.reset();
        const binder_add::Run run = binder_add::runQuery(index, c.query, c.pinned, owned);
        EXPECT_EQ(run.total, c.total) << c.what;
        EXPECT_EQ(qsizetype(run.results.size()), c.shown) << c.what;
        EXPECT_EQ(namesOf(run.results).mid(0, c.first.size()), c.first) << c.what;
        if (!c.heading.isEmpty()) {
            EXPECT_EQ(binder_add::resultsHeading(run.total, qsizetype(run.results.size())), c.heading) << c.what;
        }
        // A document listed twice would make the set smaller than the list. This matters most for
        // a pin that is also an ordinary hit.
        QSet<QString> ids;
        for (const SearchDoc &doc : run.results)
            ids.insert(doc.id());
        EXPECT_EQ(ids.size(), qsizetype(run.results.size())) << c.what << ": each result once";
    }
}

TEST(BinderAddRules, SetAndNumberPinsTheCardsPrintedThereAndDamagedRowsPinNothing)
{
    // Magic: "fdn 3" names the card printed as number 3 of FDN, whatever its name.
    UniversalIndex magic({mtgDoc(u"Sire of Seven Deaths"_s), mtgDoc(u"Fountain Drifter"_s)});
    // The lookup also returns a name the index does not hold. Such a name must be dropped, so only
    // one of the two comes back as a pin.
    const auto namesAt = [](const QString &set, const QString &cn) {
        return set == u"fdn"_s && cn == u"3"_s ? QStringList {u"Sire of Seven Deaths"_s, u"Not Indexed"_s}
                                               : QStringList();
    };
    EXPECT_EQ(namesOf(binder_add::pinnedDocs(u"mtg"_s, u"fdn 3"_s, magic, namesAt, nullptr)),
        QStringList {u"Sire of Seven Deaths"_s});
    // A set code without a number pins nothing.
    EXPECT_TRUE(binder_add::pinnedDocs(u"mtg"_s, u"fdn"_s, magic, namesAt, nullptr).empty());

    // Two rows under SVI/003 are valid and name the same card, so Pikachu may be pinned only once.
    // The three damaged rows between and after them must be skipped without losing the valid ones.
    ordered_json map = ordered_json::object();
    map["SVI/003"] = ordered_json::array({
        ordered_json::array({"svi-3", "Pikachu", "Scarlet & Violet", "https://img/pika.png", 1.5, "svi-3"}),
        ordered_json::array({"short"}),  // too short to name a card
        ordered_json::array({"x", 42, "Set", "", 0, "x"}),  // a name that is no text
        ordered_json::array({"svi-3b", "Pikachu", "Scarlet & Violet", "", 0, "svi-3b"}),  // the same card again
        "not a row",
    });
    map["SVI/004"] = "not a list of rows";
    // Both halves of this key are numbers, so the query "3 198" shows that a set code need not
    // contain letters.
    map["3/198"] = ordered_json::array({ordered_json::array({"a", "Raichu", "S", "", 0, "a"})});
    // The calls below get a raw pointer, so this shared pointer has to live until the last of
    // them.
    const std::shared_ptr<const JsonMap> pack = packOf(map);
    UniversalIndex pokemon(search_core::buildPackDocs(u"pokemon"_s, *pack));
    // Gives no names at all, so the Pokémon pins can only come from the pack's rows.
    const auto noNames = [](const QString &, const QString &) { return QStringList(); };
    struct Case {
        QString query;
        QStringList pinned;
    };
    // "svi 3" and "svi 003" both reach the key SVI/003, so leading zeros make no difference. "svi
    // 4" finds a key whose value is no list, and "pikachu" has no number, so neither pins
    // anything.
    const Case cases[] = {
        {u"svi 3"_s, {u"Pikachu"_s}},
        {u"svi 003"_s, {u"Pikachu"_s}},
        {u"svi 4"_s, {}},
        {u"3 198"_s, {u"Raichu"_s}},
        {u"pikachu"_s, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(namesOf(binder_add::pinnedDocs(u"pokemon"_s, c.query, pokemon, noNames, pack.get())), c.pinned)
            << c.query.toStdString();
    // Without the pack nothing is routed.
    EXPECT_TRUE(binder_add::pinnedDocs(u"pokemon"_s, u"svi 3"_s, pokemon, noNames, nullptr).empty());
}

TEST(BinderAddRules, RowFactsComeFromPrintingsOrTheirPackRowsAndDamagedRowsGiveNoPicture)
{
    using binder_add::rowLook;
    const QList<Printing> none;
    Printing plain;
    plain.set = u"lea"_s;
    Printing pictured;
    pictured.set = u"m21"_s;
    pictured.img = u"https://img/bolt.jpg"_s;
    // The first printing has no picture, so the second supplies it. The set label follows the
    // printing that gave the picture, hence m21 and not lea.
    const binder_add::RowLook magic = rowLook(mtgDoc(u"Lightning Bolt"_s), {plain, pictured}, nullptr, {});
    EXPECT_EQ(magic.picture, std::optional<QString>(u"https://img/bolt.jpg"_s));
    EXPECT_EQ(magic.setLabel, u"m21"_s);
    EXPECT_EQ(magic.printings, 2);

    // No printing has a picture: the first printing's set, and the picture of an owned copy.
    BinderEntryInit three;
    three.qty = 3;
    auto held = std::make_shared<BinderEntry>(CardResult(u"Lightning Bolt"_s, u"LEA"_s, u"Alpha"_s, u"161"_s, u"id"_s,
                                                  {}, {}, u"https://img/mine.jpg"_s, std::nullopt),
        u"mtg"_s, 2.0, three);
    // The same row of three copies is passed twice, and quantities are summed over the rows: 3 + 3
    // = 6.
    const binder_add::RowLook bare = rowLook(mtgDoc(u"Lightning Bolt"_s), {plain}, nullptr, {held, held});
    EXPECT_EQ(bare.setLabel, u"lea"_s);
    EXPECT_EQ(bare.picture, std::optional<QString>(u"https://img/mine.jpg"_s));
    EXPECT_EQ(bare.owned, 6);
    // One printing takes the singular and zero the plural. The binder part is left out when
    // nothing is owned.
    EXPECT_EQ(binder_add::printingsLine(bare.printings, bare.owned), u"1 printing — ×6 in this binder"_s);
    EXPECT_EQ(binder_add::printingsLine(0, 0), u"0 printings"_s);
    EXPECT_TRUE(rowLook(mtgDoc(u"Nothing"_s), none, nullptr, {}).setLabel.isEmpty());

    ordered_json map = ordered_json::object();
    // The five rows before the good one each fail in a different way, so the search must go on
    // past every one of them to reach pika.png. The name is read from the second item and the
    // picture from the fourth.
    map["SVI/003"] = ordered_json::array({
        ordered_json::array({"a", "Pikachu", "S", "https://img/short.png", 1}),  // five items: too short
        ordered_json::array({"b", 7, "S", "https://img/numbername.png", 1, "b"}),  // name no text
        ordered_json::array({"c", "Raichu", "S", "https://img/other.png", 1, "c"}),  // another card
        ordered_json::array({"d", "Pikachu", "S", 12, 1, "d"}),  // picture no text
        ordered_json::array({"e", "Pikachu", "S", "", 1, "e"}),  // empty picture
        ordered_json::array({"f", "Pikachu", "S", "https://img/pika.png", 1, "f"}),
    });
    // A valid picture under the card's second key must not win, because SVI/003 comes first in the
    // document's keys.
    map["SVI/004"] = ordered_json::array({ordered_json::array({"g", "Pikachu", "S", "https://img/later.png", 1, "g"})});
    const std::shared_ptr<const JsonMap> pack = packOf(map);
    const SearchDoc pika(u"pokemon"_s, u"Pikachu"_s, u"pikachu"_s, {u"SVI/003"_s, u"SVI/004"_s}, u"pokemon|pikachu"_s);
    // None of the three printings has a picture, so picture and label come from the pack: the
    // label is the part of the key before the slash. The count of 3 still comes from the
    // printings, not from the rows.
    const binder_add::RowLook look = rowLook(pika, {plain, plain, plain}, pack.get(), {});
    EXPECT_EQ(look.picture, std::optional<QString>(u"https://img/pika.png"_s));
    EXPECT_EQ(look.setLabel, u"SVI"_s);
    EXPECT_EQ(look.printings, 3);

    ordered_json damaged = ordered_json::object();
    // No entry here is a complete row, so the look has no picture, just as it has none without a
    // pack.
    damaged["SVI/003"] = ordered_json::array({ordered_json::array({"a", "Pikachu"}), "row", 5});
    const std::shared_ptr<const JsonMap> broken = packOf(damaged);
    EXPECT_FALSE(rowLook(pika, none, broken.get(), {}).picture);
    EXPECT_FALSE(rowLook(pika, none, nullptr, {}).picture);
}

TEST(BinderAddRules, AHeldCardOpensItsDearestRowAndANewCardItsChosenPrinting)
{
    auto row = [](double price) {
        return std::make_shared<BinderEntry>(
            CardResult(u"Bolt"_s, u"M21"_s, u"Core"_s, u"1"_s, u"id"_s, {}, {}, std::nullopt, std::nullopt), u"mtg"_s,
            price);
    };
    auto cheap = row(0.5);
    auto dear = row(3.0);
    auto alsoDear = row(3.0);
    // Built without the price argument, so this row has no price, which is not the same as a price
    // of zero.
    auto unpriced = std::make_shared<BinderEntry>(
        CardResult(u"Bolt"_s, u"M21"_s, u"Core"_s, u"1"_s, u"id"_s, {}, {}, std::nullopt, std::nullopt), u"mtg"_s);
    // These compare pointers, so the very same row must come back. Of two rows at 3.0 the first
    // listed wins.
    EXPECT_EQ(binder_add::dearestRow({cheap, dear, alsoDear}), dear);
    // A priced row beats an unpriced one, but an unpriced row is still returned when it is the
    // only one. Only an empty list gives null.
    EXPECT_EQ(binder_add::dearestRow({unpriced, cheap}), cheap);
    EXPECT_EQ(binder_add::dearestRow({unpriced}), unpriced);
    EXPECT_EQ(binder_add::dearestRow({}), nullptr);

    Printing a;
    a.id = u"a"_s;
    a.price = 1.0;
    Printing b;
    b.id = u"b"_s;
    b.price = 4.0;
    b.img = u"https://img/b.png"_s;
    Printing c;
    c.id = u"c"_s;
    c.price = 4.0;
    Printing unpricedPrint;
    unpricedPrint.id = u"u"_s;
    // For Pokémon the dearest printing wins: b and c both cost 4.0 and beat a at 1.0, and of these
    // two b is taken. The result may be dereferenced because the list is not empty.
    EXPECT_EQ(binder_add::chosenPrinting(u"pokemon"_s, {a, b, c})->id, u"b"_s);
    EXPECT_EQ(binder_add::chosenPrinting(u"pokemon"_s, {unpricedPrint, a})->id, u"a"_s);
    // For Magic the price does not decide: b is taken as the one printing with a picture. Without
    // a picture in the list the first printing wins, so a comes before the dearer c.
    EXPECT_EQ(binder_add::chosenPrinting(u"mtg"_s, {a, b, c})->id, u"b"_s);
    EXPECT_EQ(binder_add::chosenPrinting(u"mtg"_s, {a, c})->id, u"a"_s);
    EXPECT_FALSE(binder_add::chosenPrinting(u"mtg"_s, {}));

    Printing magic;
    magic.set = u"m21"_s;
    magic.setName = u"Core Set 2021"_s;
    magic.cn = u"199"_s;
    magic.id = u"uuid-1"_s;
    magic.img = u"https://img/m21.png"_s;
    magic.finishes = {u"nonfoil"_s, u"foil"_s};
    // Answers for this one id only, so the expected 2.25 also proves that the lookup is asked with
    // the printing's id.
    const auto live = [](const QString &id) { return id == u"uuid-1"_s ? std::optional<double>(2.25) : std::nullopt; };
    const std::shared_ptr<BinderEntry> fresh = binder_add::candidateRow(u"Lightning Bolt"_s, magic, u"mtg"_s, live);
    EXPECT_EQ(fresh->card().name(), u"Lightning Bolt"_s);
    // The set code is put in upper case on the way from printing to card: m21 becomes M21.
    EXPECT_EQ(fresh->card().set(), u"M21"_s);
    EXPECT_EQ(fresh->card().setName(), u"Core Set 2021"_s);
    EXPECT_EQ(fresh->card().cn(), u"199"_s);
    EXPECT_EQ(fresh->card().matched(), u"search"_s);
    EXPECT_TRUE(fresh->card().tells().isEmpty());
    EXPECT_EQ(fresh->card().lang(), u"en"_s);
    EXPECT_EQ(fresh->card().finishes(), (QStringList {u"nonfoil"_s, u"foil"_s}));
    EXPECT_EQ(fresh->priceUsd(), std::optional<double>(2.25));
    EXPECT_EQ(fresh->qty(), 1);
    EXPECT_EQ(fresh->cond(), u"nm"_s);
    EXPECT_EQ(fresh->finish(), u"nonfoil"_s);
    EXPECT_EQ(fresh->owner(), nullptr);
    // The printing's own price wins over the live one; no lookup at all leaves none.
    magic.price = 9.0;
    EXPECT_EQ(binder_add::candidateRow(u"Bolt"_s, magic, u"mtg"_s, live)->priceUsd(), std::optional<double>(9.0));
    magic.price.reset();
    EXPECT_EQ(binder_add::candidateRow(u"Bolt"_s, magic, u"mtg"_s, {})->priceUsd(), std::nullopt);
    // The query is trimmed before it is quoted.
    EXPECT_EQ(binder_add::noMatchLine(u"Slab"_s, u"  bolt "_s), u"No Slab card matches \"bolt\"."_s);
}

}  // namespace
}  // namespace tandrel
