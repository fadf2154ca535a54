// The binder menus' rules: the stack note for each first sort key, the rows of both menus in order,
// and the name a rename keeps.
#include "app/binders/rules/binder_menu_rules.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace binder_menu_rules;

TEST(BinderMenuRules, TheStackNoteFollowsTheFirstSortKeyOnly)
{
    // Written out again here, so a change of the wording in the rules fails this test.
    const QString note = u"Set and Rarity sorts always show each print."_s;
    struct Case {
        BinderSortQueue queue;
        std::optional<QString> note;
    };
    // The price and rarity cases also set the entry's second member, which must not affect the
    // note: only the sort of the first entry counts.
    const std::vector<Case> cases {
        {{}, std::nullopt},
        {{{BinderSort::newest}}, std::nullopt},
        {{{BinderSort::name}}, std::nullopt},
        {{{BinderSort::price, true}}, std::nullopt},
        {{{BinderSort::gain}}, std::nullopt},
        {{{BinderSort::set_}}, note},
        {{{BinderSort::rarity, true}}, note},
        {{{BinderSort::set_}, {BinderSort::name}}, note},
        // A set key further down the queue does not make the prints show one by one.
        {{{BinderSort::name}, {BinderSort::set_}, {BinderSort::rarity}}, std::nullopt},
    };
    for (const Case &c : cases) {
        // Names the failing case by its first key; front() is read only when the queue has an
        // entry.
        const QString first = c.queue.isEmpty() ? u"empty"_s : c.queue.front().token();
        EXPECT_EQ(stackNote(c.queue), c.note) << first.toStdString();
    }
}

TEST(BinderMenuRules, RowsComeInMenuOrderAndNewGroupNeedsRows)
{
    // Key and title are joined so that a title paired with the wrong key fails too. Icons are not
    // part of the text and are looked at separately below.
    const auto keys = [](const std::vector<MenuRow> &rows) {
        QStringList out;
        for (const MenuRow &row : rows)
            out << row.key + u"="_s + row.title;
        return out;
    };
    // Whole lists are compared, so a missing, extra or moved row fails. The list without rows
    // differs from this one by "newgroup" alone.
    EXPECT_EQ(keys(ownMenuRows(true)),
        (QStringList {u"rename=Rename"_s, u"newgroup=New group"_s, u"merge=Merge with..."_s, u"export=Export..."_s,
            u"sell=Sell this binder"_s, u"import=Import CSV"_s, u"share=Share this binder"_s,
            u"shared=Shared binders"_s, u"cost=Purchase cost…"_s, u"delete=Delete binder"_s}));
    EXPECT_EQ(keys(ownMenuRows(false)),
        (QStringList {u"rename=Rename"_s, u"merge=Merge with..."_s, u"export=Export..."_s, u"sell=Sell this binder"_s,
            u"import=Import CSV"_s, u"share=Share this binder"_s, u"shared=Shared binders"_s, u"cost=Purchase cost…"_s,
            u"delete=Delete binder"_s}));
    EXPECT_EQ(keys(sharedMenuRows()),
        (QStringList {u"add=Add to a binder..."_s, u"export=Export..."_s, u"delete=Delete binder"_s}));
    // Uses the menu with rows because it holds every row an own binder can have.
    for (const MenuRow &row : ownMenuRows(true))
        EXPECT_FALSE(row.icon.isEmpty()) << row.key.toStdString();
}

TEST(BinderMenuRules, ARenameKeepsTheTrimmedNameAndNothingBlank)
{
    EXPECT_EQ(renamedTo(u"  Trades  "_s), u"Trades"_s);
    EXPECT_EQ(renamedTo(u"Trade binder"_s), u"Trade binder"_s);
    // Trimming takes tabs and line breaks as well as spaces, while the space inside "Trade binder"
    // above stays.
    EXPECT_EQ(renamedTo(u"\tNew\n"_s), u"New"_s);
    EXPECT_EQ(renamedTo(u"   "_s), std::nullopt);
    // A null string is still an answer and is dropped as blank after trimming; the nullopt below
    // leaves at the earlier check.
    EXPECT_EQ(renamedTo(QString()), std::nullopt);
    EXPECT_EQ(renamedTo(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tandrel
