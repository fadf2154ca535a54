/*
 * Checks how pack rows are grouped into finish families, how their finishes are named and noted,
 * how Magic star twins pair up, and how the family cache trims and mirrors itself. Most checks
 * build small card rows in memory through helpers and compare whole results, so the order of
 * positions, labels and ids counts as well as their content. The cache tests depend on their
 * sequence of calls, since each step starts from what the earlier puts, clears and drains left
 * behind.
 */
#include "app/readers/stamp/finish_family.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace finish_family;

// Runs the grouping through accepted and refused lists. An empty result means that no bucket
// formed a family, not that an error occurred.
TEST(FinishFamilies, GroupsOfOneCardInSeveralFinishes)
{
    using Groups = QList<QList<qsizetype>>;
    // The expected groups hold input positions with the base first. Holofoil before Normal gives
    // {1, 0}, since the Normal row at 1 is the base. Two Normal rows repeat a finish, two foil
    // rows lack a base, and two Holofoil rows beside a Normal one spoil the whole bucket.
    const struct {
        const char *name;
        QString pack;
        QStringList labels;
        QStringList ids;
        Groups groups;
    } cases[] = {
        {"gundam base first", u"gundam"_s, {u"Rare · Holofoil"_s, u"Rare · Normal"_s}, {u"gd:p1:a"_s, u"gd:p1:b"_s},
            Groups {{1, 0}}},
        {"two plain rows", u"gundam"_s, {u"Rare · Normal"_s, u"Rare · Normal"_s}, {u"gd:p1:a"_s, u"gd:p1:b"_s},
            Groups {}},
        {"fab needs a row without a finish", u"fab"_s, {u"Rare · Rainbow Foil"_s, u"Rare · Cold Foil"_s},
            {u"f:1"_s, u"f:2"_s}, Groups {}},
        {"fab with its base", u"fab"_s, {u"Rare · Cold Foil"_s, u"Rare"_s, u"Rare · Rainbow Foil"_s},
            {u"f:1"_s, u"f:2"_s, u"f:3"_s}, Groups {{1, 0, 2}}},
        {"pokemon reverse twin", u"pokemon"_s, {u"Rare · Reverse Holofoil"_s, u"Rare"_s},
            {u"sv1:45:r"_s, u"sv1:45:n"_s}, Groups {{1, 0}}},
        {"pokemon printings apart", u"pokemon"_s, {u"Rare · Reverse Holofoil"_s, u"Rare"_s},
            {u"sv1:45:r"_s, u"sv1:46:n"_s}, Groups {}},
        {"two holofoil rows", u"gundam"_s, {u"Rare · Normal"_s, u"Rare · Holofoil"_s, u"Rare · Holofoil"_s},
            {u"gd:p1:a"_s, u"gd:p1:b"_s, u"gd:p1:c"_s}, Groups {}},
        {"products differ", u"gundam"_s, {u"Rare · Normal"_s, u"Rare · Holofoil"_s}, {u"gd:p1:a"_s, u"gd:p2:b"_s},
            Groups {}},
        {"no finish words", u"fusionworld"_s, {u"Normal"_s, u"Foil"_s}, {u"fw:p:a"_s, u"fw:p:b"_s}, Groups {}},
    };
    // The case name is printed on failure, because the loop would otherwise not show which entry
    // failed.
    for (const auto &c : cases)
        EXPECT_EQ(finishResidualGroups(c.pack, c.labels, c.ids), c.groups) << c.name;

    // Keys keep the rows of two printed codes apart.
    EXPECT_EQ(finishResidualGroups(u"gundam"_s, {u"Rare · Normal"_s, u"Rare · Holofoil"_s},
                  {u"gd:p1:a"_s, u"gd:p1:b"_s}, QStringList {u"k1"_s, u"k2"_s}),
        Groups {});
    // The product is the middle field here, while pokemon keeps "sv1:45" whole and finds nothing
    // in an id without a colon.
    EXPECT_EQ(familyProductOf(u"fusionworld"_s, u"fw:p:a"_s), u"p"_s);
    EXPECT_EQ(familyProductOf(u"pokemon"_s, u"sv1:45"_s), u"sv1:45"_s);
    EXPECT_EQ(familyProductOf(u"pokemon"_s, u"plain"_s), QString());
}

// Covers the name of a single label first, then the labels of a whole Magic list.
TEST(FinishFamilies, FinishNames)
{
    // A label with no finish word and one saying Normal both read as "Non-foil".
    EXPECT_EQ(finishNameOf(u"gundam"_s, u"Rare"_s), u"Non-foil"_s);
    EXPECT_EQ(finishNameOf(u"gundam"_s, u"Rare · Normal"_s), u"Non-foil"_s);
    EXPECT_EQ(finishNameOf(u"gundam"_s, u"Rare · Holofoil"_s), u"Holofoil"_s);
    // Both finish parts stay in the name, while the rarity in front of them is dropped.
    EXPECT_EQ(finishNameOf(u"pokemon"_s, u"Rare · 1st Edition · Holofoil"_s), u"1st Edition · Holofoil"_s);
    EXPECT_EQ(finishNameOf(u"yugioh"_s, u"Secret Rare"_s), u"Secret Rare"_s);

    // Varies the two inputs that the Magic branch reads, finishes and tells; the other fields stay
    // fixed.
    const auto card = [](QStringList finishes, QString tells) {
        return CardResult(
            u"X"_s, u"s"_s, u"S"_s, u"1"_s, u"id"_s, tells, u"mtg:x"_s, std::nullopt, std::nullopt, finishes);
    };
    // The first two cards list foil as well, which proves that nonfoil and etched are tested
    // before it. The last two differ in their tells alone, giving "Rainbow Foil" and the plain
    // "Foil" fallback.
    EXPECT_EQ(familyFinishLabels(u"mtg"_s,
                  {card({u"foil"_s, u"nonfoil"_s}, {}), card({u"etched"_s, u"foil"_s}, {}),
                      card({u"foil"_s}, u"rainbowfoil"_s), card({u"foil"_s}, {})}),
        (QStringList {u"Non-foil"_s, u"Etched"_s, u"Rainbow Foil"_s, u"Foil"_s}));
}

// Guards the parallel indexing: a row id list or key list that is too short or too long must give
// no result instead of a read past the end.
TEST(FinishFamilies, ParallelListsOfUnequalLength)
{
    using Groups = QList<QList<qsizetype>>;
    const QStringList labels = {u"Rare · Normal"_s, u"Rare · Holofoil"_s};
    const QStringList ids = {u"gd:gd01-001:a"_s, u"gd:gd01-001:b"_s};
    // The control case: the same rows do form a family when the lengths agree, so the empty
    // results below come from the lengths.
    EXPECT_EQ(finishResidualGroups(u"gundam"_s, labels, ids), (Groups {{0, 1}}));
    EXPECT_EQ(finishResidualGroups(u"gundam"_s, labels, ids.mid(0, 1)), Groups {});
    EXPECT_EQ(finishResidualGroups(u"gundam"_s, labels, ids + QStringList {u"gd:gd01-001:c"_s}), Groups {});
    EXPECT_EQ(finishResidualGroups(u"gundam"_s, labels, ids, QStringList {u"k"_s}), Groups {});
    EXPECT_EQ(finishResidualGroups(u"gundam"_s, labels, ids, QStringList {u"k"_s, u"k"_s, u"k"_s}), Groups {});
    // finishOnlyFamily makes its own length check, so it is also called directly.
    EXPECT_EQ(finishOnlyFamily(u"gundam"_s, labels, ids.mid(0, 1)), std::nullopt);
    EXPECT_EQ(finishOnlyFamily(u"gundam"_s, labels.mid(0, 1), ids), std::nullopt);
}

// A Gundam row in which id, tells and price vary; passing no price makes it unpriced.
CardResult packRow(const QString &id, const QString &tells, std::optional<QString> price)
{
    return CardResult(u"Zaku II"_s, u"GD01"_s, u"Newtype Rising"_s, u"001"_s, id, tells, u"gundam:GD01-001"_s,
        std::nullopt, std::move(price));
}

// Compares the full note text, so the labels, price format, separators and closing words are all
// fixed here.
TEST(FinishFamilies, NotesOnOtherFinishes)
{
    const std::vector<CardResult> gundam = {
        packRow(u"gd:gd01-001:a"_s, u"Rare · Normal"_s, u"0.25"_s),
        packRow(u"gd:gd01-001:b"_s, u"Rare · Holofoil"_s, u"3.10"_s),
    };
    EXPECT_EQ(hiddenFinishNote(u"gundam"_s, gundam), u"+ Holofoil $3.10 · switch with the finish button"_s);
    EXPECT_EQ(dearerFinishNote(u"gundam"_s, gundam, 0), u"+ Holofoil $3.10 · switch with the finish button"_s);
    // From the 3.10 row the other costs 0.25, so nothing is dearer. Positions 2 and -1 lie just
    // outside the two-row list and must give none as well.
    EXPECT_EQ(dearerFinishNote(u"gundam"_s, gundam, 1), std::nullopt);
    EXPECT_EQ(dearerFinishNote(u"gundam"_s, gundam, 2), std::nullopt);
    EXPECT_EQ(dearerFinishNote(u"gundam"_s, gundam, -1), std::nullopt);
    EXPECT_EQ(hiddenFinishNote(u"gundam"_s, {gundam.front()}), std::nullopt);

    const std::vector<CardResult> unpricedHolo = {gundam[0], packRow(u"gd:gd01-001:b"_s, u"Rare · Holofoil"_s, {})};
    // An unpriced finish is still named, without the dollar sign.
    EXPECT_EQ(hiddenFinishNote(u"gundam"_s, unpricedHolo), u"+ Holofoil · switch with the finish button"_s);

    const auto pokemon = [](const QString &id, const QString &tells, std::optional<QString> price) {
        return CardResult(u"Pikachu"_s, u"sv1"_s, u"Scarlet"_s, u"45"_s, id, tells, u"pokemon:sv1-45"_s, std::nullopt,
            std::move(price));
    };
    // The prices are out of order on purpose, and the last does not parse as a number, so the note
    // must both sort and leave that row out.
    const std::vector<CardResult> three = {
        pokemon(u"sv1:45:n"_s, u"Rare"_s, u"0.50"_s),
        pokemon(u"sv1:45:r"_s, u"Rare · Reverse Holofoil"_s, u"3.10"_s),
        pokemon(u"sv1:45:h"_s, u"Rare · Holofoil"_s, u"12.00"_s),
        pokemon(u"sv1:45:x"_s, u"Rare · Cosmos Holofoil"_s, u"n/a"_s),
    };
    // 12.00 comes before 3.10, although the candidates list them the other way round; comparing
    // the prices as text would put 3.10 first.
    EXPECT_EQ(dearerFinishNote(u"pokemon"_s, three, 0),
        u"+ Holofoil $12.00, Reverse Holofoil $3.10 · switch with the finish button"_s);
    // An unpriced choice: every priced candidate is dearer.
    const std::vector<CardResult> unpricedChoice = {pokemon(u"sv1:45:n"_s, u"Rare"_s, {}), three[1], three[2]};
    EXPECT_EQ(dearerFinishNote(u"pokemon"_s, unpricedChoice, 0),
        u"+ Holofoil $12.00, Reverse Holofoil $3.10 · switch with the finish button"_s);
}

// Pairs a non-foil printing with its starred foil from either side, then breaks the conditions one
// at a time.
TEST(FinishFamilies, MagicStarTwins)
{
    EXPECT_EQ(starFoilSiblingCn(u"35"_s), u"35★"_s);
    EXPECT_EQ(starFoilSiblingCn(u"35★"_s), u"35"_s);

    const auto magic
        = [](QString cn, QStringList finishes, QString id, QString name = u"Llanowar Elves"_s, QString lang = u"en"_s) {
              return CardResult(
                  name, u"DOM"_s, u"Dominaria"_s, cn, id, {}, u"title"_s, std::nullopt, std::nullopt, finishes, lang);
          };
    const CardResult plain = magic(u"168"_s, {u"nonfoil"_s}, u"a"_s);
    const CardResult star = magic(u"168★"_s, {u"foil"_s}, u"b"_s);
    // Stands in for the index. It compares the lower-cased set of the card with the set as
    // received, so a caller that passed "DOM" unchanged would find nothing.
    const auto lookupOf = [](std::vector<CardResult> cards) {
        return [cards](const QString &set, const QString &cn) -> std::optional<CardResult> {
            for (const CardResult &c : cards) {
                if (c.set().toLower() == set && c.cn() == cn)
                    return c;
            }
            return std::nullopt;
        };
    };
    // Reduces a family to its ids for comparison; no family becomes an empty list.
    const auto ids = [](const std::optional<std::vector<CardResult>> &family) {
        QStringList out;
        if (family) {
            for (const CardResult &c : *family)
                out.append(c.id());
        }
        return out;
    };
    EXPECT_EQ(ids(mtgStarFamilyOf(plain, lookupOf({star}))), (QStringList {u"a"_s, u"b"_s}));
    // Starting from the star still gives "a" before "b", as the non-foil leads.
    EXPECT_EQ(ids(mtgStarFamilyOf(star, lookupOf({plain}))), (QStringList {u"a"_s, u"b"_s}));

    // Each twin is found by set and number but fails one later condition: its finishes, name,
    // language or id.
    const struct {
        const char *name;
        CardResult twin;
    } misses[] = {
        {"twin in two finishes", magic(u"168★"_s, {u"nonfoil"_s, u"foil"_s}, u"b"_s)},
        {"another name", magic(u"168★"_s, {u"foil"_s}, u"b"_s, u"Elvish Mystic"_s)},
        {"another language", magic(u"168★"_s, {u"foil"_s}, u"b"_s, u"Llanowar Elves"_s, u"de"_s)},
        {"the same id", magic(u"168★"_s, {u"foil"_s}, u"a"_s)},
    };
    for (const auto &m : misses)
        EXPECT_EQ(mtgStarFamilyOf(plain, lookupOf({m.twin})), std::nullopt) << m.name;
    // A lookup that finds nothing and an empty lookup function must both end in none.
    EXPECT_EQ(mtgStarFamilyOf(plain, lookupOf({})), std::nullopt);
    EXPECT_EQ(mtgStarFamilyOf(plain, {}), std::nullopt);
    const CardResult pack(
        u"Zaku"_s, u"GD01"_s, u"N"_s, u"168"_s, u"p"_s, {}, u"gundam:GD01-168"_s, std::nullopt, std::nullopt);
    // The number 168 would lead to the star card, so it is the row's game that stops the pairing.
    EXPECT_EQ(mtgStarFamilyOf(pack, lookupOf({star})), std::nullopt);

    EXPECT_TRUE(finishIsAChoice(u"gundam"_s, u"gundam:GD01-001"_s, 2));
    // With the default of 0 family rows, a card of another game offers no choice.
    EXPECT_FALSE(finishIsAChoice(u"gundam"_s, u"gundam:GD01-001"_s));
    EXPECT_TRUE(finishIsAChoice(u"mtg"_s, u"title"_s));
    EXPECT_FALSE(finishIsAChoice(u"mtg"_s, u"pokemon:sv1-45"_s, 1));
}

// Rows that differ in id, and in price when one is given. The price lets a test make another
// version of a held row.
CardResult cached(const QString &id, const QString &price = u"1.00"_s)
{
    return CardResult(u"Zaku II"_s, u"GD01"_s, u"Newtype Rising"_s, u"001"_s, id, u"Rare"_s, u"gundam:GD01-001"_s,
        std::nullopt, price);
}

// Gives count ids starting at from: idsOf(34, 29) runs from "id34" to "id62".
std::vector<QString> idsOf(int from, int count)
{
    std::vector<QString> out;
    for (int i = from; i < from + count; ++i)
        out.push_back(u"id"_s + QString::number(i));
    return out;
}

// Follows one cache over its limit and checks which ids stay and in what order.
TEST(FinishFamilyCache, TrimsToTheNewest)
{
    FinishFamilyCache cache;
    // 63 families of one row stay within the limit of 64, so nothing is trimmed yet.
    for (const QString &id : idsOf(0, 63))
        cache.put({cached(id)});
    ASSERT_EQ(cache.size(), 63);
    const std::vector<CardResult> family = {cached(u"a"_s), cached(u"b"_s), cached(u"c"_s)};
    cache.put(family);
    // Three more ids make 66, which trims to the newest 32: the 29 ids from "id34" to "id62", then
    // the family of three.
    std::vector<QString> expected = idsOf(34, 29);
    expected.insert(expected.end(), {u"a"_s, u"b"_s, u"c"_s});
    EXPECT_EQ(cache.ids(), expected);
    ASSERT_TRUE(cache[u"b"_s]);
    EXPECT_EQ(cache[u"b"_s]->size(), 3u);
    EXPECT_FALSE(cache[u"id33"_s]);

    // Putting a held id again makes it the newest.
    cache.put({cached(u"id34"_s)});
    EXPECT_EQ(cache.ids().back(), u"id34"_s);
    // "id34" was the oldest and has moved to the end, so "id35" now leads.
    EXPECT_EQ(cache.ids().front(), u"id35"_s);
    EXPECT_FALSE(cache.drainDelta());  // not recording
    cache.clear();
    EXPECT_EQ(cache.size(), 0);
    // Without recording, a clear leaves no reset to drain either.
    EXPECT_FALSE(cache.drainDelta());
}

// Checks the kind of each recorded step first, then replays the drained deltas on a second cache.
TEST(FinishFamilyCache, DeltasKeepAMirrorEqual)
{
    FinishFamilyCache cache;
    cache.setRecording(true);
    const std::vector<CardResult> family = {cached(u"a"_s), cached(u"b"_s)};
    cache.put(family);
    // The second put finds identical rows, so it is recorded as a touch with the ids alone.
    cache.put(family);
    std::optional<FinishFamilyDelta> delta = cache.drainDelta();
    ASSERT_TRUE(delta);
    EXPECT_FALSE(delta->reset);
    ASSERT_EQ(delta->steps.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<FinishFamilyRows>(delta->steps[0]));
    EXPECT_EQ(std::get<FinishFamilyRows>(delta->steps[0]).rows.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<FinishFamilyTouch>(delta->steps[1]));
    EXPECT_EQ(std::get<FinishFamilyTouch>(delta->steps[1]).ids, (QStringList {u"a"_s, u"b"_s}));
    EXPECT_FALSE(cache.drainDelta());

    // A changed price is another version of the rows.
    cache.put({cached(u"a"_s), cached(u"b"_s, u"2.00"_s)});
    // One changed price is enough for the whole family to be sent as rows again.
    delta = cache.drainDelta();
    ASSERT_TRUE(delta);
    ASSERT_EQ(delta->steps.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<FinishFamilyRows>(delta->steps[0]));

    cache.clear();
    delta = cache.drainDelta();
    ASSERT_TRUE(delta);
    EXPECT_TRUE(delta->reset);
    // A clear with nothing after it still has to be drained, as a reset with no steps.
    EXPECT_TRUE(delta->steps.empty());
    EXPECT_FALSE(cache.drainDelta());

    // A mirror fed every drained delta holds the same ids in the same order, through trims and touches.
    FinishFamilyCache mirror;
    // The cache was cleared and drained above, so both sides start empty. Every third round puts
    // an older pair again: round 12 touches "f6" and "g6", which are still held. By round 35 the
    // cache reaches 66 ids and trims.
    for (int round = 0; round < 40; ++round) {
        // Clearing just before a put makes one delta carry both a reset and the rows that follow
        // it.
        if (round == 5)
            cache.clear();
        cache.put({cached(u"f"_s + QString::number(round)), cached(u"g"_s + QString::number(round))});
        if (round % 3 == 0)
            cache.put({cached(u"f"_s + QString::number(round / 2)), cached(u"g"_s + QString::number(round / 2))});
        if (const auto d = cache.drainDelta())
            mirror.applyDelta(*d);
        // Comparing after each round shows the first one in which the order drifts apart.
        ASSERT_EQ(mirror.ids(), cache.ids()) << round;
        for (const QString &id : cache.ids())
            ASSERT_TRUE(FinishFamilyCache::_sameRows(*mirror[id], *cache[id])) << id.toStdString();
    }

    // A touch of ids the mirror no longer holds changes nothing.
    const std::vector<QString> before = mirror.ids();
    // "gone" was never put, and "f0" was lost in the clear of round 5 and not put again.
    mirror.applyDelta(FinishFamilyDelta {false, {FinishFamilyTouch {{u"gone"_s, u"f0"_s}}}});
    EXPECT_EQ(mirror.ids(), before);
}

}  // namespace
}  // namespace tandrel
