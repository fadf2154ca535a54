// The card page's pile: print groups of a stack, their order and tags, and the part the page shows.
#include "app/market/cart/print_pile.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

struct Copy {
    QString set = u"mh3"_s;
    QString setName = u"Horizons"_s;
    QString cn = u"1"_s;
    qint64 qty = 1;
    std::optional<double> price = {};
    QString cond = u"nm"_s;
};

std::shared_ptr<BinderEntry> copyOf(const Copy &c)
{
    BinderEntryInit init;
    init.qty = c.qty;
    init.cond = c.cond;
    return std::make_shared<BinderEntry>(CardResult(u"Ral"_s, c.set, c.setName, c.cn, c.set + u"-"_s + c.cn, QString(),
                                             QString(), std::nullopt, std::nullopt),
        u"mtg"_s, c.price, init);
}

QString keyOf(const BinderEntry &copy)
{
    return copy.card().set().toLower() + u"/"_s + copy.card().cn();
}

// The binder's copies of the card by tile key, as the page keeps them.
QHash<QString, BinderRows> mineOf(const BinderRows &rows)
{
    QHash<QString, BinderRows> mine;
    for (const auto &row : rows)
        mine[keyOf(*row)].push_back(row);
    return mine;
}

QStringList labels(const QList<card_detail::PrintGroup> &groups)
{
    QStringList out;
    for (const auto &group : groups)
        out << group.label + (group.isCurrent ? u"*"_s : QString());
    return out;
}

TEST(PrintPile, GroupsTheirOrderAndTags)
{
    struct Case {
        const char *what;
        std::vector<Copy> stack;
        size_t current;
        QStringList expected;  // labels in order, "*" marks the current group
    };
    const std::vector<Case> cases = {
        {"one print", {{.cn = u"123"_s}, {.cn = u"123"_s, .cond = u"lp"_s}}, 1, {u"MH3 123*"_s}},
        {"the current print first though cheaper",
            {{.cn = u"123"_s, .price = 9.0},
                {.set = u"m10"_s, .setName = u"Magic 2010"_s, .cn = u"146"_s, .price = 1.0}},
            1, {u"M10 146*"_s, u"MH3 123"_s}},
        {"the others by their dearest copy, ties in stack order",
            {{.cn = u"1"_s, .price = 1.0}, {.cn = u"2"_s, .price = 3.0}, {.cn = u"3"_s}, {.cn = u"4"_s, .price = 3.0},
                {.cn = u"5"_s, .price = 8.0}},
            0, {u"MH3 1*"_s, u"MH3 5"_s, u"MH3 2"_s, u"MH3 4"_s, u"MH3 3"_s}},
        {"a number that starts with the set code stands alone",
            {{.set = u"op01"_s, .setName = u"Romance Dawn"_s, .cn = u"OP01-001"_s}}, 0, {u"OP01-001*"_s}},
        {"the same print on two shelves is told by its set names",
            {{.setName = u"Horizons"_s, .cn = u"7"_s}, {.setName = u"Horizons Promos"_s, .cn = u"7"_s}}, 0,
            {u"Horizons 7*"_s, u"Horizons Promos 7"_s}},
        {"copies at 0 are in no group", {{.cn = u"1"_s, .qty = 0}, {.cn = u"2"_s}}, 1, {u"MH3 2*"_s}},
        {"a current copy at 0 still marks its print's group",
            {{.cn = u"1"_s, .qty = 0}, {.cn = u"1"_s}, {.cn = u"2"_s}}, 0, {u"MH3 1*"_s, u"MH3 2"_s}},
        {"all at 0: no groups", {{.qty = 0}, {.cn = u"2"_s, .qty = 0}}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BinderRows stack;
        for (const Copy &copy : c.stack)
            stack.push_back(copyOf(copy));
        const auto groups = card_detail::pileGroups(stack, keyOf, mineOf(stack), *stack[c.current]);
        EXPECT_EQ(labels(groups), c.expected);
    }
}

TEST(PrintPile, HeldCopiesOfTheStacksPrintsJoinTheirShelfsGroup)
{
    // The stack holds one copy; the binder holds two more of that print: one on the same shelf, one
    // filed under another set name (another shelf), and one at 0.
    const auto inStack = copyOf({.cn = u"5"_s});
    const auto sameShelf = copyOf({.cn = u"5"_s, .cond = u"lp"_s});
    const auto otherShelf = copyOf({.setName = u"Horizons Promos"_s, .cn = u"5"_s, .cond = u"mp"_s});
    const auto empty = copyOf({.cn = u"5"_s, .qty = 0, .cond = u"hp"_s});
    const auto groups
        = card_detail::pileGroups({inStack}, keyOf, mineOf({sameShelf, inStack, otherShelf, empty}), *inStack);
    ASSERT_EQ(groups.size(), 1);
    // The binder's order of the print's copies, not the stack's.
    EXPECT_EQ(groups[0].copies, (BinderRows {sameShelf, inStack}));
    EXPECT_TRUE(groups[0].isCurrent);
}

TEST(PrintPile, WhatThePageShows)
{
    BinderRows stack;
    for (int i = 1; i <= 10; ++i)
        stack.push_back(copyOf({.cn = QString::number(i), .qty = i == 10 ? 2 : 1, .price = 20.0 - i}));
    const auto groups = card_detail::pileGroups(stack, keyOf, mineOf(stack), *stack[0]);
    ASSERT_EQ(groups.size(), 10);

    const auto shown = card_detail::shownPile(groups, false);
    ASSERT_EQ(shown.groups.size(), card_detail::kPileGroupsShown);
    EXPECT_EQ(shown.groups.back().label, u"MH3 8"_s);
    // The Your Value counts all ten prints; only the eight shown leave the YOURS row.
    EXPECT_EQ(shown.valueCopies.size(), 10u);
    EXPECT_EQ(shown.members, BinderRows(stack.begin(), stack.begin() + 8));
    // Browsing keeps the pile only when its first group is the current one.
    EXPECT_EQ(card_detail::shownPile(groups, true).groups.size(), card_detail::kPileGroupsShown);

    // Browsing a print the binder does not hold: the groups have no current one.
    const auto foreign = copyOf({.set = u"lea"_s, .cn = u"1"_s});
    const auto unheld = card_detail::pileGroups(stack, keyOf, mineOf(stack), *foreign);
    EXPECT_TRUE(card_detail::shownPile(unheld, true).groups.isEmpty());
    // One group is shown only when it is the current one, and never with pile copies.
    const auto one = card_detail::pileGroups({stack[3]}, keyOf, mineOf(stack), *stack[3]);
    const auto single = card_detail::shownPile(one, false);
    EXPECT_EQ(single.groups.size(), 1);
    EXPECT_TRUE(single.valueCopies.empty());
    EXPECT_TRUE(single.members.empty());
    EXPECT_TRUE(card_detail::shownPile(card_detail::pileGroups({stack[3]}, keyOf, mineOf(stack), *foreign), false)
                    .groups.isEmpty());
}

}  // namespace
}  // namespace tandrel
