/*
 * Checks the small pieces around the resolver without running a resolution: the lane text of a
 * vouch, the badge of a row, the shape of an ask, the empty results of a new resolver and the
 * reordering of candidates. Cards and rows are built by hand, so no pack is needed. The tests
 * share no state, but within FloatFirst the later checks rely on the order left by the first.
 */
#include "app/identify/pack/pack_resolver.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

TEST(ResolverRecords, VouchLanes)
{
    // Only the two flags vary: with neither set the text is empty, with both the names are joined
    // by a plus, clearance first.
    EXPECT_EQ((FrameVouch {u"a"_s, false, false}).lanes(), QString());
    EXPECT_EQ((FrameVouch {u"a"_s, true, false}).lanes(), u"clearance"_s);
    EXPECT_EQ((FrameVouch {u"a"_s, false, true}).lanes(), u"badge"_s);
    EXPECT_EQ((FrameVouch {u"a"_s, true, true}).lanes(), u"clearance+badge"_s);
}

TEST(ResolverRecords, RowBadges)
{
    // The first five rows have a badge, with or without text after the separator. The last four
    // have none: a word gundam lacks, a game with no badge for Rare, a bare string and a first
    // cell that is a number.
    const struct {
        const char *game;
        ordered_json row;
        std::optional<QString> badge;
    } cases[] = {
        {"gundam", ordered_json::array({"Legend Rare · Booster", "X"}), u"LR"_s},
        {"gundam", ordered_json::array({"LR+ · Booster", "X"}), u"LR+"_s},
        {"dbzmasters", ordered_json::array({"Special Rare", "X"}), u"SPR"_s},
        {"fusionworld", ordered_json::array({"Secret Rare · Promo", "X"}), u"SCR"_s},
        {"onepiece", ordered_json::array({"SEC", "X"}), u"SEC"_s},
        {"gundam", ordered_json::array({"Mythic · Booster", "X"}), std::nullopt},
        {"lorcana", ordered_json::array({"Rare", "X"}), std::nullopt},
        {"gundam", ordered_json("Rare"), std::nullopt},
        {"gundam", ordered_json::array({5, "X"}), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PackCandidateResolver::rowBadge(QString::fromUtf8(c.game), c.row), c.badge) << c.row.dump();
}

TEST(ResolverRecords, AskResultAndEmptyResults)
{
    // Only the first row has an image and the prices differ, so the checks below can tell whose
    // facts the ask took.
    const std::vector<CardResult> offered = {CardResult(u"Pikachu"_s, u"sv1"_s, u"Scarlet"_s, u"45"_s, u"sv1:45:n"_s,
                                                 u"Rare"_s, u"pokemon:45/198"_s, u"https://img/1"_s, u"1.25"_s),
        CardResult(u"Pikachu"_s, u"sv1"_s, u"Scarlet"_s, u"45"_s, u"sv1:45:r"_s, u"Rare · Reverse Holofoil"_s,
            u"pokemon:45/198"_s, std::nullopt, u"3.00"_s)};
    const auto askText = [](int n) { return n == 1 ? u"one"_s : QString::number(n) + u" of them"_s; };
    const CardResult ask
        = PackCandidateResolver::askResult(u"pick:pokemon:45/198"_s, u"pokemon"_s, u"45/198"_s, offered, askText);
    EXPECT_EQ(ask.id(), u"pick:pokemon:45/198"_s);
    EXPECT_EQ(ask.name(), u"Pikachu"_s);
    EXPECT_EQ(ask.setName(), u"Scarlet"_s);
    EXPECT_EQ(ask.cn(), u"45"_s);
    EXPECT_EQ(ask.img(), u"https://img/1"_s);
    EXPECT_EQ(ask.tells(), u"2 of them"_s);
    EXPECT_EQ(ask.matched(), u"pokemon:45/198"_s);
    EXPECT_EQ(ask.price(), std::nullopt);
    // askResult passes neither finishes nor language, so these values come from CardResult itself.
    EXPECT_EQ(ask.finishes(), QStringList {u"nonfoil"_s});
    EXPECT_EQ(ask.lang(), u"en"_s);

    // The pack and the index may be null here because construction only stores them.
    const PackCandidateResolver resolver({u"title"_s}, ReadClues {}, u"Pikachu"_s, nullptr, nullptr, PackClues());
    EXPECT_EQ(resolver.heldTitle(), u"Pikachu"_s);
    EXPECT_TRUE(resolver.disabledLanes().contains(u"title"_s));
    EXPECT_TRUE(resolver.trace.isEmpty());
    EXPECT_TRUE(resolver.finishFamilies.isEmpty());
    EXPECT_FALSE(resolver.vouch.has_value());
    EXPECT_FALSE(resolver.titleWanted);
}

TEST(ResolverRecords, FloatFirst)
{
    std::vector<CardResult> cards;
    for (const char *id : {"a", "b", "c", "d"})
        cards.emplace_back(
            u"X"_s, u"s"_s, u"S"_s, u"1"_s, QString::fromLatin1(id), QString(), u"g:k"_s, std::nullopt, std::nullopt);
    const auto ids = [&] {
        QStringList out;
        for (const CardResult &c : cards)
            out.append(c.id());
        return out;
    };
    EXPECT_TRUE(PackCandidateResolver::floatFirst(cards, [](qsizetype i) { return i == 1 || i == 3; }));
    EXPECT_EQ(ids(), (QStringList {u"b"_s, u"d"_s, u"a"_s, u"c"_s}));
    // All pass, then none pass: both calls report false, and the order b, d, a, c from the first
    // call stays.
    EXPECT_FALSE(PackCandidateResolver::floatFirst(cards, [](qsizetype) { return true; }));
    EXPECT_FALSE(PackCandidateResolver::floatFirst(cards, [](qsizetype) { return false; }));
    EXPECT_EQ(ids(), (QStringList {u"b"_s, u"d"_s, u"a"_s, u"c"_s}));
}

}  // namespace
}  // namespace tandrel
