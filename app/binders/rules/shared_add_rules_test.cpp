// The shared add's sentences, refusal, undo and toast lines, the unfollow question, the sheet's intro,
// its candidates and the drop hover.
#include "app/binders/rules/shared_add_rules.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace shared_add;

// The one argument `cn` gives the card its name, number and id, so "1" makes "Card 1" with the id
// "dmu-1". Rows made with different numbers are therefore different cards, and `qty` is the only
// other thing a test chooses.
std::shared_ptr<BinderEntry> row(const QString &cn, qint64 qty)
{
    BinderEntryInit init;
    init.qty = qty;
    return std::make_shared<BinderEntry>(CardResult(u"Card "_s + cn, u"dmu"_s, u"Set"_s, cn, u"dmu-"_s + cn, {},
                                             u"shared"_s, std::nullopt, std::nullopt),
        u"mtg"_s, std::nullopt, init);
}

// Magic is the default game, so a test names a game only when it needs two binders that do not
// match.
std::shared_ptr<Binder> binderOf(
    const QString &id, const QString &name, BinderRows rows, const QString &game = u"mtg"_s)
{
    return std::make_shared<Binder>(id, name, std::move(rows), game);
}

TEST(SharedAddRules, SentenceForExistingAndNewBinders)
{
    struct Case {
        BinderRows rows;
        bool newBinder;
        QString want;
    };
    // The rows of 2 and 1 copies must read "3 cards": that tells a count of copies from a count of
    // rows, which would say 2. Each form of the sentence is tried with one card and with several,
    // since both the noun and the verb change.
    const Case cases[] = {
        {{row(u"1"_s, 1)}, false,
            u"Add Swap to Trade? 1 card is added to Trade. The shared binder stays under Shared with you."_s},
        {{row(u"1"_s, 2), row(u"2"_s, 1)}, false,
            u"Add Swap to Trade? 3 cards are added to Trade. The shared binder stays under Shared with you."_s},
        {{row(u"1"_s, 2), row(u"2"_s, 1)}, true,
            u"Add Swap as a new binder? 3 cards go into a new Magic binder called Trade. The shared binder stays "
            u"under Shared with you."_s},
        {{row(u"1"_s, 1)}, true,
            u"Add Swap as a new binder? 1 card goes into a new Magic binder called Trade. The shared binder stays "
            u"under Shared with you."_s},
    };
    // One destination serves every case because the sentence only reads its name; the shared
    // binder is made anew each time, as its rows are what varies.
    auto into = binderOf(u"b"_s, u"Trade"_s, {});
    for (const Case &c : cases) {
        auto shared = binderOf(u"shared:ABCD1234"_s, u"Swap"_s, c.rows);
        EXPECT_EQ(sharedAddSentence(*shared, *into, c.newBinder), c.want);
    }
}

// The two binders hold different games so that the line for `differentGame` shows two labels. The
// same pair serves the other refusals: the function words the refusal it is given and does not
// check that it fits the binders.
TEST(SharedAddRules, EachRefusalHasItsLine)
{
    auto shared = binderOf(u"shared:ABCD1234"_s, u"Swap"_s, {});
    auto into = binderOf(u"b"_s, u"Pika"_s, {}, u"pokemon"_s);
    using R = BinderMergeRefusal;
    const std::pair<R, QString> cases[] = {
        {R::missing, u"That binder is no longer there, so nothing was added."_s},
        {R::self, u"Pick one of your binders to add it to."_s},
        {R::differentGame, u"Can't add: Swap holds Magic and Pika holds Pokémon. A binder holds one game."_s},
        {R::foreignRows, u"Can't add: Swap holds cards that Pika cannot take."_s},
        {R::failed, u"Couldn't add Swap to Pika. Nothing was changed."_s},
        {R::empty, u"Swap has no cards to add."_s},
    };
    for (const auto &[refusal, line] : cases)
        EXPECT_EQ(sharedAddRefusalLine(refusal, *shared, *into), line);
}

// The outcome picks the line, and the two flags may alter it only when the undo worked.
TEST(SharedAddRules, UndoLineByOutcomeNewBinderAndShareBack)
{
    auto shared = binderOf(u"shared:ABCD1234"_s, u"Swap"_s, {});
    auto into = binderOf(u"b"_s, u"Trade"_s, {});
    using O = BinderMergeUndoOutcome;
    struct Case {
        O outcome;
        bool madeNew;
        bool back;
        QString want;
    };
    // The four `restored` rows cover every combination of the flags. The later rows set a flag on
    // purpose where it must have no effect: `destEdited` with the share back still says nothing of
    // Swap, and `gone` with a new binder does not say it was removed.
    const Case cases[] = {
        {O::restored, false, false, u"Undone. Trade is as it was."_s},
        {O::restored, false, true, u"Undone. Trade is as it was, and Swap is back."_s},
        {O::restored, true, false, u"Undone. Trade was removed."_s},
        {O::restored, true, true, u"Undone. Trade was removed, and Swap is back."_s},
        {O::destEdited, false, true,
            u"Can't undo: Trade was changed after the cards were added, and undoing now would lose that."_s},
        {O::gone, true, false, u"Can't undo: Trade is no longer there."_s},
        {O::spent, false, false, u"Already undone."_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sharedUndoLine(c.outcome, *shared, *into, c.madeNew, c.back), c.want);
}

// These lines share one pair of binders, because none of the functions changes what it is given.
TEST(SharedAddRules, ToastUnfollowQuestionAndIntro)
{
    auto shared = binderOf(u"shared:ABCD1234"_s, u"Swap"_s, {});
    auto into = binderOf(u"b"_s, u"Trade"_s, {});
    // One card without unfollowing and three with it cover both nouns and both endings in two
    // calls.
    EXPECT_EQ(sharedAddedLine(1, *into, *shared, false), u"Added 1 card to Trade"_s);
    EXPECT_EQ(sharedAddedLine(3, *into, *shared, true), u"Added 3 cards to Trade and unfollowed Swap"_s);
    EXPECT_EQ(unfollowSentence(*into, *shared, false),
        u"Its cards are in Trade now. Unfollowing takes Swap off Shared with you on this PC. The sharer keeps it, "
        u"and Undo brings it back."_s);
    // The only difference from the line above is the request clause, which has to land before the
    // full stop of the second sentence.
    EXPECT_EQ(unfollowSentence(*into, *shared, true),
        u"Its cards are in Trade now. Unfollowing takes Swap off Shared with you on this PC, with the request you "
        u"have not sent. The sharer keeps it, and Undo brings it back."_s);
    EXPECT_EQ(sharedAddIntro(u"mtg"_s, true),
        u"Pick a Magic binder. The cards are copied into it, and the shared binder stays."_s);
    // The same game id with no candidate gives a different sentence, not the first one shortened.
    EXPECT_EQ(sharedAddIntro(u"mtg"_s, false), u"No Magic binders yet. Start one with these cards:"_s);
}

// The list and the drop hover must agree: a binder offered as a candidate shows ok, and one of
// another game shows blocked.
TEST(SharedAddRules, CandidatesAndHoverFollowTheGame)
{
    auto shared = binderOf(u"shared:ABCD1234"_s, u"Swap"_s, {});
    auto a = binderOf(u"a"_s, u"A"_s, {});
    auto pika = binderOf(u"p"_s, u"Pika"_s, {}, u"pokemon"_s);
    auto c = binderOf(u"c"_s, u"C"_s, {});
    // The Pokémon binder stands between the two Magic ones, so the result shows both that it is
    // left out and that the rest keep their order.
    const BinderList got = sharedAddCandidates({a, pika, c}, *shared);
    // Stops the test on a short list, since the next two checks read elements 0 and 1.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], c);
    EXPECT_EQ(sharedDropHover(*shared, *a), BinderMergeHover::ok);
    EXPECT_EQ(sharedDropHover(*shared, *pika), BinderMergeHover::blocked);
}

}  // namespace
}  // namespace tandrel
