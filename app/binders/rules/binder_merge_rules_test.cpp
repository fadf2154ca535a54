// The merge's sentence, refusal and undo lines, name and sheet details, candidates and strip fit.
#include "app/binders/rules/binder_merge_rules.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace binder_merge;

// The number cn goes into the card's name and id as well, so rows with different numbers are
// different cards. A nullopt price makes an unpriced row.
std::shared_ptr<BinderEntry> mergeRow(const QString &cn, std::optional<double> price, qint64 qty = 1)
{
    BinderEntryInit init;
    init.qty = qty;
    init.addedAt = 1000;
    return std::make_shared<BinderEntry>(CardResult(u"Card "_s + cn, u"dmu"_s, u"Set"_s, cn, u"dmu-"_s + cn, {},
                                             u"binder"_s, std::nullopt, std::nullopt, CardResult::defaultFinishes()),
        u"mtg"_s, price, init);
}

std::shared_ptr<Binder> binderOf(
    const QString &id, const QString &name, BinderRows rows, const QString &game = u"mtg"_s)
{
    return std::make_shared<Binder>(id, name, std::move(rows), game);
}

TEST(BinderMergeRules, SentenceCountsCopies)
{
    // One destination serves every case, while each case gets its own source binder.
    auto into = binderOf(u"b"_s, u"Trade"_s, {});
    struct Case {
        BinderRows rows;
        QString want;
    };
    // The second case has two rows of 2 and 1 copies and wants 3, so copies are counted and not
    // rows. The first case checks the singular "1 card moves".
    const Case cases[] = {
        {{mergeRow(u"1"_s, 1)}, u"Merge Bulk into Trade? 1 card moves into Trade. Bulk is removed."_s},
        {{mergeRow(u"1"_s, 1, 2), mergeRow(u"2"_s, 3)},
            u"Merge Bulk into Trade? 3 cards move into Trade. Bulk is removed."_s},
        {{}, u"Merge Bulk into Trade? Bulk is empty, so nothing moves. Bulk is removed."_s},
    };
    for (const Case &c : cases) {
        auto source = binderOf(u"a"_s, u"Bulk"_s, c.rows);
        EXPECT_EQ(mergeSentence(*source, *into), c.want);
    }
}

TEST(BinderMergeRules, EachRefusalAndUndoOutcomeHasItsLine)
{
    // The same two binders go with every value, whatever state they are in: the source is empty
    // even for foreignRows. The line therefore has to follow the value passed in. The second
    // binder is a Pokémon one so that differentGame can name two games.
    auto source = binderOf(u"a"_s, u"Bulk"_s, {});
    auto into = binderOf(u"b"_s, u"Pika"_s, {}, u"pokemon"_s);
    using R = BinderMergeRefusal;
    const std::pair<R, QString> refusals[] = {
        {R::missing, u"That binder is no longer there, so nothing was merged."_s},
        {R::self, u"Pick a different binder to merge with."_s},
        {R::differentGame, u"Can't merge: Bulk holds Magic and Pika holds Pokémon. A binder holds one game."_s},
        {R::foreignRows, u"Can't merge: Bulk holds cards that Pika cannot take."_s},
        {R::failed, u"Couldn't merge Bulk into Pika. Nothing was changed, so both binders are as they were."_s},
        {R::empty, u"Bulk has no cards to add."_s},
    };
    for (const auto &[refusal, line] : refusals)
        EXPECT_EQ(mergeRefusalLine(refusal, *source, *into), line);
    using U = BinderMergeUndoOutcome;
    const std::pair<U, QString> outcomes[] = {
        {U::restored, u"Bulk is back."_s},
        {U::spent, u"Already undone."_s},
        {U::gone, u"Can't undo: Pika is no longer there."_s},
        {U::destEdited, u"Can't undo: Pika was changed after the merge, and undoing now would lose that."_s},
    };
    for (const auto &[outcome, line] : outcomes)
        EXPECT_EQ(mergeUndoLine(outcome, *source, *into), line);
}

TEST(BinderMergeRules, DetailsCandidatesAndStripFit)
{
    // Two copies at 12.40 make $24.80. The unpriced row adds a third card but no money, which is
    // what the "+" after the sum shows.
    auto a = binderOf(u"a"_s, u"Bulk"_s, {mergeRow(u"1"_s, 12.4, 2), mergeRow(u"2"_s, std::nullopt)});
    EXPECT_EQ(nameLineDetail(*a), u"Magic  ·  3 cards"_s);
    EXPECT_EQ(sheetRowDetail(*a), u"3 cards  ·  $24.80+"_s);
    // With every row priced the sum has no "+", and a single copy reads "card".
    auto one = binderOf(u"o"_s, u"One"_s, {mergeRow(u"1"_s, 1.5)});
    EXPECT_EQ(sheetRowDetail(*one), u"1 card  ·  $1.50"_s);

    // Another object with the id of a, so only the comparison of ids can drop it.
    auto sameId = binderOf(u"a"_s, u"Copy"_s, {});
    auto b = binderOf(u"b"_s, u"Trade"_s, {});
    auto p = binderOf(u"p"_s, u"Pika"_s, {}, u"pokemon"_s);
    auto c = binderOf(u"c"_s, u"Deck"_s, {});
    // a goes as the binder itself, sameId by its id and p by its game. b and c stay in the order
    // given.
    const BinderList got = mergeCandidates({a, sameId, b, p, c}, a);
    EXPECT_EQ(got, (BinderList {b, c}));
    EXPECT_TRUE(mergeCandidates({p}, p).empty());

    // 5 tiles take 5 * 58 - 8 = 282 px, so 282 just fits and 281 does not.
    EXPECT_TRUE(binderStripFits(5, 282));
    EXPECT_FALSE(binderStripFits(5, 281));
    // The loop runs over full tiles, last gap included: 5 * 58 / 24 is 12.0833 s, cut to whole
    // microseconds, and 6 * 58 / 24 is exactly 14.5 s.
    EXPECT_EQ(stripPeriodMicros(5), 12083333);
    EXPECT_EQ(stripPeriodMicros(6), 14500000);
}

}  // namespace
}  // namespace tandrel
