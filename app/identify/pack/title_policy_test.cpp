// The title wait before a question opens, and the title lock policy of the vote.
#include "app/identify/pack/title_lock_policy.h"
#include "app/readers/lines/title_wait.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(TitleWait, QuestionsWithinSixSecondsShareOneThreeSecondWait)
{
    TitleWait wait;
    EXPECT_EQ(wait.waitedMs(5'000), 0);
    struct Ask {
        qint64 atMs;
        bool holds;
        qint64 waited;
    };
    for (const Ask &a : std::vector<Ask> {{0, true, 0}, {2'000, true, 2'000}, {2'999, true, 2'999},
             {4'000, false, 4'000}, {11'000, true, 0}, {17'000, false, 6'000}, {23'001, true, 0}}) {
        EXPECT_EQ(wait.holds(true, a.atMs, false), a.holds) << a.atMs;
        EXPECT_EQ(wait.waitedMs(a.atMs), a.waited) << a.atMs;
    }
    wait.reset();
    EXPECT_EQ(wait.waitedMs(30'000), 0);

    // A held title or a single name never holds, but the question still starts or joins the wait.
    TitleWait other;
    EXPECT_FALSE(other.holds(true, 1'000, true));
    EXPECT_FALSE(other.holds(false, 2'000, false));
    EXPECT_EQ(other.waitedMs(2'000), 1'000);
    EXPECT_TRUE(other.holds(true, 2'500, false));
    EXPECT_FALSE(other.holds(true, 4'000, false));
}

TEST(TitleLockPolicy, AnAgreeingVouchNeedsTheLockedTitleFreshOnThisCard)
{
    using title_lock_policy::voteVouchOf;
    using V = LockedVouch;
    struct Case {
        V vouch;
        std::optional<QString> fresh, locked;
        V answer;
    };
    for (const Case &c : std::vector<Case> {{V::agrees, u"Pikachu"_s, u" Pikachu "_s, V::agrees},
             {V::agrees, std::nullopt, u"Pikachu"_s, V::silent}, {V::agrees, u"Raichu"_s, u"Pikachu"_s, V::silent},
             {V::agrees, u"  "_s, u" "_s, V::silent}, {V::agrees, std::nullopt, std::nullopt, V::silent},
             {V::disagrees, u"Pikachu"_s, u"Pikachu"_s, V::disagrees},
             {V::silent, u"Pikachu"_s, u"Pikachu"_s, V::silent}})
        EXPECT_EQ(voteVouchOf(c.vouch, c.fresh, c.locked), c.answer) << c.fresh.value_or(u"-"_s).toStdString();

    // Over the locked-field check: the card's own locked title and year agree, but only a title locked
    // fresh on this card vouches, and a frame with a card of its own takes no late second look.
    const VouchCandidate card {u"Pikachu"_s, 1999, u"Base Set"_s};
    EXPECT_EQ(title_lock_policy::voteVouch({card}, u"Pikachu"_s, u"Pikachu"_s, u"1999"_s, 1996, 1), V::agrees);
    EXPECT_EQ(title_lock_policy::voteVouch({card}, std::nullopt, u"Pikachu"_s, u"1999"_s, 1996, 1), V::silent);
    EXPECT_TRUE(title_lock_policy::lateSecondLookCommits(card, false, u"Pikachu"_s, u"Pikachu"_s, u"1999"_s, 1996, 1));
    EXPECT_FALSE(title_lock_policy::lateSecondLookCommits(card, true, u"Pikachu"_s, u"Pikachu"_s, u"1999"_s, 1996, 1));
    EXPECT_FALSE(title_lock_policy::lateSecondLookCommits(card, false, std::nullopt, u"Pikachu"_s, u"1999"_s, 1996, 1));
}

TEST(TitleLockPolicy, OnlyAnInferredQuestionYieldsToALockedTitle)
{
    using title_lock_policy::askYieldsToLockedTitle;
    EXPECT_TRUE(askYieldsToLockedTitle(u"pick:pokemon:x"_s, u"Pikachu"_s, true));
    EXPECT_FALSE(askYieldsToLockedTitle(u"pokemon:base1:58"_s, u"Pikachu"_s, true));
    EXPECT_FALSE(askYieldsToLockedTitle(u"pick:pokemon:x"_s, u"Pikachu"_s, false));
    EXPECT_FALSE(askYieldsToLockedTitle(u"pick:pokemon:x"_s, u"  "_s, true));
    EXPECT_FALSE(askYieldsToLockedTitle(u"pick:pokemon:x"_s, std::nullopt, true));
    EXPECT_FALSE(askYieldsToLockedTitle(std::nullopt, u"Pikachu"_s, true));
}

}  // namespace
}  // namespace tandrel
