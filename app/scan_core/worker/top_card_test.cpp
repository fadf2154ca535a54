/*
 * Checks how the newest session entry is reduced to a card identity, and how that identity decides
 * which rescan questions are refused. Small helpers build rows that differ in id, name or language
 * while the other fields stay fixed, so a failing case points at one of those three. The tests
 * first build and match the identity, then compare and hash it. A table of pick questions follows,
 * each with its rows, its recorded answer and the expected verdict, and a last test pins one chip
 * text.
 */
#include "app/scan_core/worker/ask_copy.h"
#include "app/scan_core/worker/top_card.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Set, number and finishes are the same for every card made here, so two of them differ for
// TopCard by id and language alone.
CardResult card(const QString &id, const QString &name = u"Long Ahead"_s, const QString &lang = u"en"_s)
{
    return CardResult(name, u"dmu"_s, u"Dominaria United"_s, u"212"_s, id, QString(), u"dmu/212"_s, std::nullopt,
        std::nullopt, CardResult::defaultFinishes(), lang);
}

// The top of a session whose newest entry keeps a non-foil and a foil row of its card.
TopCard longAhead()
{
    // The second entry, `older`, is there to show that only the first one of the list is taken.
    ScanEntry entry(card(u"n"_s), ScanEntry::Named {.finishRows = {card(u"n"_s), card(u"f"_s)}});
    const std::optional<TopCard> top = TopCard::of({entry, ScanEntry(card(u"older"_s))});
    EXPECT_TRUE(top);
    // EXPECT_TRUE does not stop the test, so an empty result becomes a default TopCard here
    // instead of throwing.
    return top.value_or(TopCard {});
}

TEST(TopCard, OfTheNewestEntry)
{
    EXPECT_FALSE(TopCard::of({}));
    const TopCard top = longAhead();
    // The id n appears twice: as the entry's own card and again as its first finish row.
    EXPECT_EQ(top, (TopCard {u"n"_s, u"en"_s, {u"n"_s, u"f"_s}}));

    // A Japanese card on top keeps its language; an entry without finish rows has no finish ids.
    ScanEntry jp(card(u"jp1"_s, u"Long Ahead"_s, u"ja"_s));
    EXPECT_EQ(TopCard::of({jp}), (TopCard {u"jp1"_s, u"ja"_s, {}}));
}

TEST(TopCard, RescansTheSameCardInItsLanguageOnly)
{
    const TopCard top = longAhead();
    const struct {
        CardResult result;
        bool rescans;
    } cases[] = {
        {card(u"n"_s), true},
        {card(u"f"_s), true},  // the foil row of the same card
        {card(u"n"_s, u"Long Ahead"_s, u"ja"_s), false},
        {card(u"f"_s, u"Long Ahead"_s, u"de"_s), false},
        {card(u"older"_s), false},
        {card(u"N"_s), false},
    };
    // The last two cases find no match because an older entry's id is not kept and because ids
    // compare case-sensitively, so N is not n.
    for (const auto &c : cases)
        EXPECT_EQ(top.rescans(c.result), c.rescans) << qPrintable(c.result.id() + u" "_s + c.result.lang());

    EXPECT_FALSE(top.rescansAny({}));
    // Id and language must match in the same row: x has the right language and n the right id, but
    // neither has both.
    EXPECT_FALSE(top.rescansAny({card(u"x"_s), card(u"n"_s, u"Long Ahead"_s, u"ja"_s)}));
    EXPECT_TRUE(top.rescansAny({card(u"x"_s), card(u"f"_s)}));
}

TEST(TopCard, EqualityAndHashTakeEveryField)
{
    const TopCard top = longAhead();
    // These differ from `top` in one field apiece: the id, the language, the order of the finish
    // ids, and their absence.
    const TopCard others[] = {
        {u"m"_s, u"en"_s, {u"n"_s, u"f"_s}},
        {u"n"_s, u"ja"_s, {u"n"_s, u"f"_s}},
        {u"n"_s, u"en"_s, {u"f"_s, u"n"_s}},
        {u"n"_s, u"en"_s, {}},
    };
    // An equal card built by hand adds nothing to the set, which needs both the hash and the
    // comparison to agree.
    QSet<TopCard> set {top, TopCard {u"n"_s, u"en"_s, {u"n"_s, u"f"_s}}};
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(qHash(top), qHash(TopCard {u"n"_s, u"en"_s, {u"n"_s, u"f"_s}}));
    for (const TopCard &other : others) {
        EXPECT_NE(top, other) << qPrintable(other.id + other.lang + other.finishIds.join(u','));
        set.insert(other);
    }
    // One for `top` and its equal, plus the four that differ.
    EXPECT_EQ(set.size(), 5);
}

TEST(TopCard, RescanQuestionsItRefuses)
{
    const std::optional<TopCard> top = longAhead();
    const CardResult bolt = card(u"bolt"_s, u"Lightning Bolt"_s);
    const CardResult otherPrint = card(u"other"_s);
    // This id is used with two kinds of rows. Next to Lightning Bolt the names differ, so the
    // question stays allowed even though the answer is the top card; with another print of the
    // same name, the recorded answer decides.
    const QString nearId = u"pick:mtg:titlenear:long ahead"_s;
    const QString familyId = u"pick:mtg:family:long ahead"_s;
    const struct Case {
        const char *what;
        QString pickId;
        std::optional<TopCard> top;
        std::vector<CardResult> rows;
        std::optional<QString> answer;
        bool refused;
    } cases[] = {
        {"one row, the top card", u"pick:pokemon:sv1:45"_s, top, {card(u"n"_s)}, std::nullopt, true},
        {"one row, the top card's foil row", u"pick:pokemon:sv1:45"_s, top, {card(u"f"_s)}, std::nullopt, true},
        {"no rows", u"pick:pokemon:sv1:45"_s, top, {}, std::nullopt, false},
        {"no top card", u"pick:pokemon:sv1:45"_s, std::nullopt, {card(u"n"_s)}, std::nullopt, false},
        {"the top card in another language", u"pick:pokemon:sv1:45"_s, top, {card(u"n"_s, u"Long Ahead"_s, u"ja"_s)},
            std::nullopt, false},
        {"the top card among new ones", u"pick:mtg:set:dmu"_s, top, {otherPrint, card(u"n"_s)}, std::nullopt, true},
        {"new cards only", u"pick:mtg:set:dmu"_s, top, {otherPrint, bolt}, std::nullopt, false},
        {"an art question", u"pick:gundam:GD01-001#art3"_s, top, {card(u"n"_s)}, std::nullopt, false},
        {"a title-near list of different cards", nearId, top, {card(u"n"_s), bolt}, u"n"_s, false},
        {"a name question answered with the top card", nearId, top, {otherPrint, card(u"n"_s)}, u"n"_s, true},
        {"a name question answered with another row", nearId, top, {otherPrint, card(u"n"_s)}, u"other"_s, false},
        {"a name question not answered", nearId, top, {card(u"n"_s)}, std::nullopt, false},
        {"a family question answered with the foil row", familyId, top, {card(u"f"_s), bolt}, u"f"_s, true},
        {"a family question answered with another card", familyId, top, {card(u"f"_s), bolt}, u"bolt"_s, false},
        {"an answer that is no row of the question", familyId, top, {card(u"f"_s)}, u"n"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pickRescanRefusesTop(c.pickId, c.top, c.rows, c.answer), c.refused) << c.what;
}

TEST(TopCard, VersionsChip)
{
    EXPECT_EQ(askTells(AskCopy::gameVersions, 3), u"3 versions — tap to choose"_s);
}

}  // namespace
}  // namespace tandrel
