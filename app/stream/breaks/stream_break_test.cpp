// The break model: formats, routing, the draft clock, every operation's limits, the file's JSON and
// its tolerant reading, the board and stage views and both CSVs.
#include "app/stream/breaks/stream_break.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Number and finish label have no parameter here; tests that need them set the fields afterwards.
BreakCard card(const QString &name, std::optional<QString> set = std::nullopt, std::optional<double> usd = std::nullopt,
    QStringList chars = {}, QStringList kinds = {})
{
    BreakCard c;
    c.name = name;
    c.set = std::move(set);
    c.usd = usd;
    c.chars = std::move(chars);
    c.kinds = std::move(kinds);
    return c;
}

// The buyer stays empty; tests that want one set it on the definition or through setBuyer.
SpotDef def(const QString &label, QStringList chars = {}, QStringList kinds = {}, QStringList images = {})
{
    return SpotDef {label, {}, std::move(chars), std::move(kinds), std::move(images)};
}

TEST(BreakFormat, ById)
{
    EXPECT_EQ(break_format::byId(Json("snake")), BreakFormat::snakeDraft);
    EXPECT_EQ(break_format::byId(Json("pack")), BreakFormat::packBreak);
    // Ids match by exact case, and a number or null must fall back without throwing.
    for (const Json &other : {Json("Snake"), Json("zz"), Json(3), Json(nullptr)})
        EXPECT_EQ(break_format::byId(other), BreakFormat::randomSpots) << other.dump();
    EXPECT_EQ(stream_break::breakFormatsJson().size(), 5u);
    // Index 3 is the hit draft, so this pins the order of the list as well as the keys and their
    // order.
    EXPECT_EQ(stream_break::breakFormatsJson()[3].dump(),
        R"({"id":"draft","label":"Hit draft","description":"Everything is opened first; then buyers pick hits in spot order, one pick per round.","spotWord":"Pick"})");
}

TEST(StreamBreak, CreateClampsSpotsLabelsBuyersAndTitle)
{
    QList<SpotDef> many;
    for (int i = 0; i < 250; ++i)
        many.append(def(u"S"_s + QString::number(i)));
    // The count of 3 is ignored because definitions are given, and 250 of them are cut to 200.
    EXPECT_EQ(StreamBreak::create(3, many, BreakFormat::randomSpots, {}).spots().size(), 200);
    // Without definitions a count of 0 is raised to one spot, named with the word of the pack
    // format.
    const StreamBreak one = StreamBreak::create(0, {}, BreakFormat::packBreak, {});
    ASSERT_EQ(one.spots().size(), 1);
    EXPECT_EQ(one.spots()[0].label, u"Pack 1"_s);
    EXPECT_EQ(StreamBreak::create(999, {}, BreakFormat::hitDraft, {}).spots().back().label, u"Pick 200"_s);

    // Shows that trimming comes before cutting: cut first, the two leading blanks would leave only
    // 38 of the letters.
    SpotDef big = def(u"  "_s + QString(45, u'L') + u" "_s);
    // The "@" and its blank must go before the cut as well, so that 40 letters remain.
    big.buyer = u"@ "_s + QString(50, u'b');
    for (int i = 0; i < 70; ++i)
        big.chars.append(u"c"_s + QString::number(i));
    for (int i = 0; i < 25; ++i)
        big.kinds.append(u"k"_s + QString::number(i));
    // The title opens with U+FEFF, which the trimming has to treat as white space. The count of 1
    // plays no part beside a definition.
    const StreamBreak made = StreamBreak::create(1, {big}, BreakFormat::randomSpots, u"\ufeff  "_s + QString(70, u't'));
    const BreakSpot &spot = made.spots()[0];
    EXPECT_EQ(spot.label, QString(40, u'L'));
    EXPECT_EQ(spot.buyer, QString(40, u'b'));
    EXPECT_EQ(spot.chars.size(), 60);
    EXPECT_EQ(spot.kinds.size(), 20);
    EXPECT_EQ(made.title(), QString(60, u't'));
    EXPECT_TRUE(made.counting);
    EXPECT_TRUE(made.pictures);
    EXPECT_TRUE(made.cycle);
    EXPECT_EQ(made.current(), 0);
}

TEST(StreamBreak, BuyersAreCleaned)
{
    struct Case {
        QString in;
        QString out;
    };
    // The last case has 39 letters and an emoji of two UTF-16 units, 41 units in all. A plain cut
    // at 40 would split the pair, so the whole emoji goes and 39 letters stay.
    const Case cases[] = {
        {u"  @@ jo  hn "_s, u"jo hn"_s},
        {u"@"_s, QString()},
        {u"\ufeff@\u00a0ann"_s, u"ann"_s},
        {QString(50, u'z'), QString(40, u'z')},
        {QString(39, u'z') + QString::fromUtf8("😀"), QString(39, u'z')},
    };
    StreamBreak b = StreamBreak::create(2, {}, BreakFormat::randomSpots, {});
    for (const Case &c : cases) {
        EXPECT_EQ(stream_break::cleanBuyer(c.in), c.out) << c.in.toStdString();
        // The same inputs go through setBuyer, on one spot again and again, to show that it cleans
        // and that each call replaces the handle before.
        b.setBuyer(1, c.in);
        EXPECT_EQ(b.spots()[1].buyer, c.out);
    }
    // A lone "@" cleans to nothing, which unsells spot 1, and index 5 is no spot and is ignored.
    // Only spot 0 counts as sold.
    b.setBuyer(1, u"@"_s);
    b.setBuyer(0, u"ann"_s);
    b.setBuyer(5, u"ghost"_s);
    EXPECT_EQ(b.soldCount(), 1);
}

TEST(StreamBreak, APlainBreakRoutesBySetLabelElseTheCurrentSpot)
{
    // The second label has two blanks inside and the third has blanks around it, to tell inner
    // white space from outer.
    StreamBreak b = StreamBreak::create(
        0, {def(u"Other"_s), def(u"surging  sparks"_s), def(u" surging sparks "_s)}, BreakFormat::randomSpots, {});
    EXPECT_FALSE(b.routed());
    // Goes to index 2: outer blanks and case are ignored, but the double blank keeps index 1 from
    // matching.
    EXPECT_EQ(b.addCard(card(u"A"_s, u"Surging Sparks"_s)), 2);
    // No label fits, so the card lands on the current spot, still 0.
    EXPECT_EQ(b.addCard(card(u"B"_s, u"Paldea"_s)), 0);
    // Three steps from spot 0 of three: the third has nowhere to go and stays at 2.
    b.next();
    b.next();
    b.next();
    EXPECT_EQ(b.current(), 2);
    b.previous();
    EXPECT_EQ(b.addCard(card(u"C"_s)), 1);
    // A set of blanks only is treated like a missing one, not looked up as a label.
    EXPECT_EQ(b.addCard(card(u"D"_s, u"  "_s)), 1);
    b.setCurrent(9);
    EXPECT_EQ(b.current(), 1);
    b.counting = false;
    // This set would match spot 2; the counts below show that the card was stored nowhere.
    EXPECT_EQ(b.addCard(card(u"E"_s, u"Surging Sparks"_s)), std::nullopt);
    EXPECT_EQ(b.spots()[2].cards.size(), 1);
    // Cards C and D, both placed by the current spot.
    EXPECT_EQ(b.spots()[1].cards.size(), 2);
    EXPECT_TRUE(b.unclaimed().isEmpty());
}

TEST(StreamBreak, ARoutedBreakGivesEachCardToItsOwnerThenItsSetThenUnclaimed)
{
    // Two spots own a character, two own a kind, and "Paldea" owns nothing, so it can be reached
    // only by its label.
    StreamBreak b = StreamBreak::create(0,
        {def(u"Pika"_s, {u"Pikachu"_s}), def(u"Char"_s, {u"Charizard"_s}), def(u"Fire"_s, {}, {u"Fire"_s}),
            def(u"Paldea"_s), def(u"Water"_s, {}, {u"water"_s})},
        BreakFormat::pickYourSpot, {});
    ASSERT_TRUE(b.routed());
    // A character of spot 1 (index 1) beats the kind of a later spot.
    EXPECT_EQ(b.addCard(card(u"a"_s, {}, 1.0, {u" charizard "_s}, {u"WATER"_s})), 1);
    // The character has no owner, but the kind matches index 2 once blanks and case are set aside.
    EXPECT_EQ(b.addCard(card(u"b"_s, {}, 1.0, {u"Nobody"_s}, {u"  fire"_s})), 2);
    // Nobody owns the card, so its set decides, and "paldea" is the label of index 3.
    EXPECT_EQ(b.addCard(card(u"c"_s, u"paldea"_s, {}, {u"Nobody"_s})), 3);
    EXPECT_EQ(b.addCard(card(u"d"_s, u"Elsewhere"_s, {}, {u"Nobody"_s})), -2);
    ASSERT_EQ(b.unclaimed().size(), 1);
    // One card is unclaimed and there are five spots, so the first call fails on the card and the
    // second on the spot. The claim after them still finds the card in place.
    EXPECT_FALSE(b.claim(1, 0));
    EXPECT_FALSE(b.claim(0, 7));
    EXPECT_TRUE(b.claim(0, 0));
    EXPECT_EQ(b.spots()[0].cards.back().name, u"d"_s);
    // In a routed break a card with neither owner nor set waits as unclaimed; the current spot is
    // not used.
    EXPECT_EQ(b.addCard(card(u"e"_s)), -2);
    EXPECT_TRUE(b.dropUnclaimed(0));
    EXPECT_FALSE(b.dropUnclaimed(0));

    // Spot 0 holds only the claimed card, so there is no index 3.
    EXPECT_FALSE(b.moveCard(0, 3, 1));
    // A move by hand ignores ownership: the card goes to the water spot although its character
    // belongs to index 1.
    EXPECT_TRUE(b.moveCard(1, 0, 4));
    EXPECT_EQ(b.spots()[4].cards.back().name, u"a"_s);
    // Without a target the card leaves the break altogether.
    EXPECT_TRUE(b.moveCard(4, 0, std::nullopt));
    EXPECT_TRUE(b.spots()[4].cards.isEmpty());
}

// The routing table must send every card where asking the spots one by one would: the first owner by
// kind or character, then the spot named like the card's set, else unclaimed.
TEST(StreamBreak, RoutingAgreesWithAskingEachSpotInOrder)
{
    // Built for collisions: "Mew" is owned by index 0 and index 2, and "Alpha" and "alpha " are
    // the same label once trimmed and lowered.
    const QList<SpotDef> defs {def(u"Alpha"_s, {u"Mew"_s, u"Mewtwo"_s}),
        def(u"Beta"_s, {}, {u"Psychic"_s, u"  Fire "_s}), def(u"Gamma"_s, {u"mew"_s, u"Eevee"_s}, {u"Water"_s}),
        def(u"Delta"_s), def(u"alpha "_s, {u"Onix"_s})};
    const struct {
        BreakCard card;
        int spot;
    } cases[] = {
        {card(u"a"_s, {}, 1.0, {u" MEW "_s}), 0},  // the earlier of two owners
        {card(u"b"_s, {}, 1.0, {u"Eevee"_s}, {u"psychic"_s}), 1},  // a kind of an earlier spot beats a character
        {card(u"c"_s, {}, 1.0, {u"Onix"_s}, {u"water"_s}), 2}, {card(u"d"_s, {}, 1.0, {u"Nobody"_s}, {u"fire"_s}), 1},
        {card(u"e"_s, u" DELTA"_s, 1.0, {u"Nobody"_s}), 3},  // by set
        {card(u"f"_s, u"Alpha"_s), 0},  // the first spot of that label
        {card(u"g"_s, u"Elsewhere"_s, 1.0, {u"Mew Two"_s}), -2},
        {card(u"h"_s, {}, 1.0, {}, {u"Mew"_s}), -2},  // a character named as a kind owns nothing
    };
    // Never given a card, so its spots are only asked through owns and stay a reference
    // independent of the routing table.
    const StreamBreak fresh = StreamBreak::create(0, defs, BreakFormat::randomSpots, {});
    StreamBreak routed = fresh;
    for (const auto &c : cases) {
        // -2 doubles as "not found yet", so the walk ends at the first owner.
        int walked = -2;
        for (qsizetype i = 0; i < fresh.spots().size() && walked == -2; ++i) {
            if (fresh.spots()[i].owns(c.card))
                walked = int(i);
        }
        SCOPED_TRACE(c.card.name.toStdString());
        // owns knows nothing of set labels. When the walk finds no owner, the expected spot comes
        // from the set or is -2, and only addCard can confirm it.
        if (walked != -2) {
            EXPECT_EQ(walked, c.spot) << "the table of cases is wrong";
        }
        EXPECT_EQ(routed.addCard(c.card), c.spot);
    }
    // A copy made after routing began, and the break read back from its file, route alike.
    StreamBreak copy = routed;
    // Comes without a routing table and builds its own at its first card, while the copy shares
    // the existing one.
    StreamBreak reread = *StreamBreak::fromJson(routed.toJson());
    EXPECT_EQ(copy, routed);
    EXPECT_EQ(copy.addCard(cases[1].card), 1);
    EXPECT_EQ(reread.addCard(cases[2].card), 2);
    // The copy has gained a card that the break it came from must not have.
    EXPECT_NE(copy, routed);
}

TEST(StreamBreak, TheDraftClockSnakesAndPicksUndoBackIntoThePool)
{
    StreamBreak snake = StreamBreak::create(3, {}, BreakFormat::snakeDraft, {});
    // As many cards as picks below, two full rounds of three and one more, so the order is seen
    // turning twice.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(snake.addCard(card(u"p"_s + QString::number(i))), -1);
    QList<int> clock;
    for (int i = 0; i < 7; ++i) {
        // Read before the pick, since picking moves the clock on.
        clock.append(snake.onTheClock());
        // Three picks are made by now, one full round: 3 / 3 + 1 gives round 2, and the next pick
        // is number 4.
        if (i == 3) {
            EXPECT_EQ(snake.round(), 2);
            EXPECT_EQ(snake.pickNumber(), 4);
        }
        ASSERT_TRUE(snake.pick(0));
    }
    EXPECT_EQ(clock, (QList<int> {0, 1, 2, 2, 1, 0, 0}));
    // Spot 0 does hold cards here, so the refusal comes from the format alone.
    EXPECT_FALSE(snake.moveCard(0, 0, 1));
    // All seven cards are picked and the pool is empty.
    EXPECT_FALSE(snake.pick(0));

    // With a single spot every pick ends a round, so the clock stays at 0 while the round rises by
    // one each time.
    StreamBreak draft = StreamBreak::create(1, {}, BreakFormat::hitDraft, {});
    for (int i = 0; i < 4; ++i)
        draft.addCard(card(u"q"_s + QString::number(i)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draft.onTheClock(), 0);
        EXPECT_EQ(draft.round(), i + 1);
        draft.pick(0);
    }

    StreamBreak undo = StreamBreak::create(2, {}, BreakFormat::hitDraft, {});
    for (int i = 0; i < 4; ++i)
        undo.addCard(card(u"u"_s + QString::number(i)));
    const QList<BreakCard> before = undo.pool();
    // Picked from the middle, so that comparing the whole pool after the undo proves the old place
    // and not just the return of the card.
    ASSERT_TRUE(undo.pick(2));
    ASSERT_TRUE(undo.undoPick());
    EXPECT_EQ(undo.pool(), before);
    EXPECT_EQ(undo.onTheClock(), 0);
    // The one pick has been undone, so there is nothing left to take back.
    EXPECT_FALSE(undo.undoPick());
    // The pool got shorter meanwhile: the card comes back at its end.
    ASSERT_TRUE(undo.pick(3));
    // The pick left three cards and these calls leave one. The recorded place 3 is now past the
    // end, so the card is put in at 1.
    ASSERT_TRUE(undo.removeFromPool(0));
    ASSERT_TRUE(undo.removeFromPool(0));
    ASSERT_TRUE(undo.undoPick());
    EXPECT_EQ(undo.pool().back().name, u"u3"_s);
    EXPECT_FALSE(undo.removeFromPool(5));
    // Pack breaks have no picking, whatever the index.
    EXPECT_FALSE(StreamBreak::create(2, {}, BreakFormat::packBreak, {}).pick(0));
}

TEST(StreamBreak, AnUndoWhoseSpotHoldsNoCardDropsThePickAlone)
{
    // The file records a pick by spot 1 without listing a card there; no operation on a fresh
    // draft leads to this state.
    const auto b = StreamBreak::fromJson(Json::parse(
        R"({"format":"draft","spots":[{"label":"A"},{"label":"B"}],"pool":[{"name":"x"}],"picks":[{"spot":1,"pool":0}]})"));
    ASSERT_TRUE(b);
    StreamBreak edited = *b;
    EXPECT_EQ(edited.onTheClock(), 1);
    // The undo still succeeds: the pick goes and the clock returns to 0, while the pool keeps just
    // the card it had.
    ASSERT_TRUE(edited.undoPick());
    EXPECT_TRUE(edited.picks().isEmpty());
    EXPECT_EQ(edited.pool().size(), 1);
    EXPECT_EQ(edited.onTheClock(), 0);
}

TEST(StreamBreak, TheFileWritesItsKeysInOrderAndOnlyThePresentOnes)
{
    // Spot A owns a character, which makes the break routed; spot B owns nothing.
    StreamBreak b = StreamBreak::create(0, {def(u"A"_s, {u"Hero"_s}, {}, {u"https://x.test/h.png"_s}), def(u"B"_s)},
        BreakFormat::randomSpots, u"Night"_s);
    BreakCard full = card(u"Full"_s, u"Set"_s, 2.0, {u"Hero"_s}, {u"Fire"_s});
    full.number = u"12"_s;
    full.label = u"Holo"_s;
    b.addCard(full);
    b.setCurrent(1);
    // Spot B is current, yet the card ends up in "unclaimed", because a routed break does not fall
    // back on the current spot.
    b.addCard(card(u"Bare"_s));
    // Empty optional members are left out, such as set and price of "Bare" or the characters of B,
    // while buyer, cards and the break's own lists are written even when empty.
    EXPECT_EQ(b.toJson().dump(),
        R"({"format":"random","title":"Night","current":1,"counting":true,"pictures":true,"cycle":true,"spots":[)"
        R"({"label":"A","buyer":"","cards":[{"name":"Full","set":"Set","number":"12","label":"Holo","usd":2.0,)"
        R"("kinds":["Fire"],"chars":["Hero"]}],"chars":["Hero"],"images":["https://x.test/h.png"]},)"
        R"({"label":"B","buyer":"","cards":[]}],"pool":[],"unclaimed":[{"name":"Bare"}],"picks":[]})");
    // Goes through the text, not just the JSON value, so number and string formatting are covered
    // too.
    EXPECT_EQ(StreamBreak::fromJson(Json::parse(b.toJson().dump())), b);

    // Adds what the first break lacks: a pool, a recorded pick and counting switched off.
    StreamBreak d = StreamBreak::create(3, {}, BreakFormat::snakeDraft, {});
    d.addCard(card(u"x"_s));
    d.addCard(card(u"y"_s));
    d.pick(1);
    d.counting = false;
    EXPECT_EQ(StreamBreak::fromJson(Json::parse(d.toJson().dump())), d);
}

TEST(StreamBreak, ReadingSkipsWhatIsMalformedOneByOne)
{
    struct Case {
        const char *json;
        std::function<bool(const std::optional<StreamBreak> &)> holds;
    };
    // The first three give no break at all: not an object, spots that are no list, and a list
    // without one usable spot. For the current spot, both 5 and 1.0 read as 0: the first is
    // outside the two spots, the second is not an integer.
    const Case cases[] = {
        {R"([])", [](const auto &b) { return !b; }},
        {R"({"spots":{}})", [](const auto &b) { return !b; }},
        {R"({"spots":[1,{"label":2},{"buyer":"x"}]})", [](const auto &b) { return !b; }},
        {R"({"spots":[{"label":" A "}],"counting":0,"pictures":null,"cycle":false})",
            [](const auto &b) {
                // 0 and null are not booleans, so those two switches keep their default of true,
                // while a real false is taken. The label keeps its blanks, since reading does not
                // trim it.
                return b && b->counting && b->pictures && !b->cycle && b->spots()[0].label == u" A "_s;
            }},
        {R"({"spots":[{"label":"A"},{"label":"B"}],"current":5})",
            [](const auto &b) { return b && b->current() == 0; }},
        {R"({"spots":[{"label":"A"},{"label":"B"}],"current":1.0})",
            [](const auto &b) { return b && b->current() == 0; }},
        {R"({"spots":[{"label":"A"},{"label":"B"}],"current":1})",
            [](const auto &b) { return b && b->current() == 1; }},
        {R"({"spots":[{"label":"A","cards":[{"name":"a","usd":-1},{"name":"b","usd":"5"},{"name":"c","usd":1.5},{"nm":1}]}]})",
            [](const auto &b) {
                // A bad price costs only the price: the negative and the text one are dropped and
                // their cards stay. The entry without a name is skipped whole.
                const auto &cards = b->spots()[0].cards;
                return cards.size() == 3 && !cards[0].usd && !cards[1].usd && cards[2].usd == 1.5;
            }},
        {R"({"spots":[{"label":"A","buyer":" @ann ","chars":[" x ","",3,"  "],"images":["ftp://a/b","https://h/p.png","http:///nohost"]}]})",
            [](const auto &b) {
                const BreakSpot &s = b->spots()[0];
                // Characters are trimmed, and blank or non-text ones dropped. Of the pictures, the
                // ftp address and the one without a host go.
                return s.buyer == u"ann"_s && s.chars == QStringList {u"x"_s}
                && s.images == QStringList {u"https://h/p.png"_s};
            }},
        {R"({"spots":[{"label":"A","cards":[{"name":"k","kind":"Fire"},{"name":"l","kinds":["a","b","c","d","e","f","g","h","i"],"kind":"x"}]}]})",
            [](const auto &b) {
                const auto &cards = b->spots()[0].cards;
                // A single "kind" is read as a list of one, and a list of nine kinds is cut to
                // eight.
                return cards[0].kinds == QStringList {u"Fire"_s} && cards[1].kinds.size() == 8;
            }},
        {R"({"format":"draft","spots":[{"label":"A"}],"picks":[{"spot":0,"pool":0},{"spot":1,"pool":0},{"spot":0,"pool":-1},{"spot":0},5]})",
            [](const auto &b) { return b->picks().size() == 1 && b->format() == BreakFormat::hitDraft; }},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds(StreamBreak::fromJson(Json::parse(c.json)))) << c.json;

    // The limit of 200 spots holds for files as it does for create.
    Json big = Json::object();
    big["spots"] = Json::array();
    for (int i = 0; i < 260; ++i)
        big["spots"].push_back(Json {{"label", "S" + std::to_string(i)}});
    EXPECT_EQ(StreamBreak::fromJson(big)->spots().size(), 200);
}

TEST(StreamBreak, ResultsAndSpotsCsvQuoteWhatTheyMust)
{
    // The second spot owns a character and a kind, so the break is routed and cards without either
    // stay unclaimed. The labels hold a comma and a bare carriage return to test quoting.
    StreamBreak b = StreamBreak::create(0,
        {def(u"Spot 1"_s), SpotDef {u"Red, Blue"_s, u"ann"_s, {u"Ash"_s, u"Misty"_s}, {u"Fire"_s}, {}},
            def(u"Line\rBreak"_s)},
        BreakFormat::randomSpots, {});
    BreakCard quoted = card(u"Say \"hi\""_s, u"Base"_s, 3.456);
    quoted.number = u"4/102"_s;
    quoted.label = u"foil"_s;
    // Owned by nobody: given to the second spot by hand.
    for (const BreakCard &c : {quoted, card(u"Plain"_s)}) {
        // Each card is claimed at once, so the next one is again at index 0.
        ASSERT_EQ(b.addCard(c), -2);
        ASSERT_TRUE(b.claim(0, 1));
    }
    // The price is rounded to two places (3.456 to 3.46), inner quotes are doubled, and a spot
    // without cards still gets its line. The label with the carriage return stands unquoted here.
    EXPECT_EQ(b.toCsv().toStdString(),
        u"Spot,Buyer,Card,Set,Number,Finish,Market USD\n"
        u"Spot 1,,,,,,\n"
        u"\"Red, Blue\",ann,\"Say \"\"hi\"\"\",Base,4/102,foil,3.46\n"
        u"\"Red, Blue\",ann,Plain,,,,\n"
        u"Line\rBreak,,,,,,\n"_s.toStdString());
    // The spot list ends its lines with CR LF, and here the label holding a carriage return is
    // quoted.
    EXPECT_EQ(b.spotsCsv().toStdString(),
        u"Spot,Buyer,Characters,Type or color,Pictures\r\n"
        u"Spot 1,,,,\r\n"
        u"\"Red, Blue\",ann,Ash | Misty,Fire,\r\n"
        u"\"Line\rBreak\",,,,\r\n"_s.toStdString());
}

TEST(StreamBreak, TheBoardAndStageViews)
{
    // A has a picture for each character, B has two pictures for one character, and C owns nothing
    // and gets no card.
    StreamBreak b = StreamBreak::create(0,
        {def(u"A"_s, {u"Ash"_s, u"Misty"_s}, {}, {u"https://h/a.png"_s, u"https://h/m.png"_s}),
            def(u"B"_s, {u"Brock"_s}, {u"Rock"_s}, {u"https://h/b.png"_s, u"https://h/c.png"_s}), def(u"C"_s)},
        BreakFormat::randomSpots, u"T"_s);
    b.setBuyer(0, u"ann"_s);
    b.addCard(card(u"Top"_s, u"S"_s, 10.0, {u"ash"_s}));
    b.addCard(card(u"Low"_s, {}, 1.0, {u"misty"_s}));
    b.addCard(card(u"Free"_s, {}, {}, {u"brock"_s}));
    const Json board = stream_break::breakControlJson(&b);
    // The board shows market prices as they are, with null for what a card lacks, and gives
    // pictures only as a count.
    EXPECT_EQ(board["spots"][0].dump(),
        R"({"label":"A","buyer":"ann","cards":[{"name":"Top","set":"S","number":null,"price":"$10.00"},)"
        R"({"name":"Low","set":null,"number":null,"price":"$1.00"}],"value":"$11.00","owns":"Ash, Misty","images":2})");
    // B holds a card, but none with a price, so there is no value to show.
    EXPECT_EQ(board["spots"][1]["value"], nullptr);
    // Kinds are listed before characters.
    EXPECT_EQ(board["spots"][1]["owns"], "Rock, Brock");
    EXPECT_EQ(board["clock"], nullptr);
    EXPECT_EQ(board["routed"], true);
    // Only the opening is compared; 39 characters reach just into the first entry of the format
    // list.
    EXPECT_EQ(
        stream_break::breakControlJson(nullptr).dump().substr(0, 39), R"({"type":"break","on":false,"formats":[{)");
    std::string keys;
    // ordered_json walks its keys in the order they were added, so this pins the order of the
    // message.
    for (const auto &[key, value] : board.items())
        keys += key + ",";
    EXPECT_EQ(keys,
        "type,on,formats,format,formatLabel,draft,title,counting,current,clock,pick,round,picks,sold,total,"
        "routed,pictures,cycle,spots,pool,unclaimed,");

    const auto money = [](double v) { return u"$"_s + QString::number(v, 'f', 2); };
    // Doubling makes it visible where the stream price is applied: the cards' 11.00 must appear as
    // $22.00.
    const auto doubled = [](double v) { return v * 2; };
    const Json stage = b.stageJson(money, doubled);
    // In this routed break no spot is being opened, so none is marked as the current one either.
    EXPECT_EQ(stage["opening"], nullptr);
    EXPECT_EQ(stage["spots"][0].dump(),
        R"({"label":"A","buyer":"ann","cards":2,"value":"$22.00","top":"Top","now":false,)"
        R"("images":["https://h/a.png","https://h/m.png"],"names":["Ash","Misty"]})");
    // Fewer characters than pictures: the pictures without names.
    EXPECT_EQ(stage["spots"][1].dump(),
        R"({"label":"B","buyer":"","cards":1,"value":"—","top":null,"now":false,"images":["https://h/b.png","https://h/c.png"]})");
    // Null means no card at all, unlike the dash of B, which has a card without a price.
    EXPECT_EQ(stage["spots"][2]["value"], nullptr);
    // With pictures off the key is missing, not an empty list.
    b.pictures = false;
    EXPECT_FALSE(b.stageJson(money, doubled)["spots"][0].contains("images"));

    StreamBreak d = StreamBreak::create(2, {}, BreakFormat::snakeDraft, u"D"_s);
    d.setBuyer(1, u"bo"_s);
    d.addCard(card(u"x"_s, {}, 3.0));
    d.addCard(card(u"y"_s));
    // Takes the unpriced card and leaves "x" in the pool, whose 3.00 shows as $6.00; the clock
    // moves on to spot 1.
    d.pick(1);
    const Json ds = d.stageJson(money, doubled);
    EXPECT_EQ(ds["clock"].dump(), R"({"pick":2,"round":1,"label":"Pick 2","buyer":"bo"})");
    EXPECT_EQ(ds["pool"].dump(), R"([{"name":"x","price":"$6.00"}])");
    EXPECT_EQ(ds["spots"][1]["now"], true);
    // The board gets the bare spot index, where the stage gets a record with pick, round, label
    // and buyer.
    EXPECT_EQ(stream_break::breakControlJson(&d)["clock"], 1);
    // Neither routed nor a draft, so the current spot is named as the one being opened.
    const Json plain = StreamBreak::create(2, {}, BreakFormat::packBreak, {}).stageJson(money, doubled);
    EXPECT_EQ(plain["opening"], "Pack 1");
    EXPECT_EQ(plain["spots"][0]["now"], true);
}

}  // namespace
}  // namespace tandrel
