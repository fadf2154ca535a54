// The alerts screens' words: money and percent texts, the settings summary, the moves section's title
// and empty text in each state, the hot section's texts, the tile labels, the split of the moves, the
// badge and the sheet's live line.
#include "app/alerts/movers_screen_text.h"

#include "app/binders/store/binders.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

// Comps are written with only the figures a case needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

// Feeds fixed amounts, dates and rows to the text functions and compares the exact strings, so a
// change of wording must be made here as well. Most cases are plain calls; those about a section's
// text also need a MoverKnobs, which the fixture points at a temporary folder through folderOf.
// Rows come from moveOf, which puts the name into the mover's key so that the split can be checked
// by listing keys. No window or running service is involved.
QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

// Builds a row with no binder, enough for functions that read only the entry and the mover. The
// name is also the mover's key, and the amounts are cents, earlier price first.
MoverRow moveOf(const QString &name, const QString &game, qint64 then, qint64 now, const QString &finish = u"nonfoil"_s)
{
    BinderEntryInit init;
    init.finish = finish;
    auto entry = std::make_shared<BinderEntry>(CardResult(name, u"set"_s, u"Set"_s, u"1"_s, name, QString(),
                                                   u"binder"_s, std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}),
        game, std::nullopt, init);
    return MoverRow {nullptr, entry, Mover {name, then, now}};
}

TEST(MoversScreenText, MoneyPercentAndCounts)
{
    using namespace movers_screen;
    EXPECT_EQ(_usd(1250), u"$12.50"_s);
    // Cents below ten need the leading zero: 5 % 100 is 5, padded to "05".
    EXPECT_EQ(_usd(5), u"$0.05"_s);
    EXPECT_EQ(_usd(-250), u"$-2.50"_s);
    EXPECT_EQ(knobMoney(2500), u"$25"_s);
    EXPECT_EQ(knobMoney(100), u"$1"_s);
    // 25 is not a multiple of 100, so knobMoney hands over to _usd, while 2500 above stays without
    // decimals.
    EXPECT_EQ(knobMoney(25), u"$0.25"_s);
    EXPECT_EQ(knobMoney(50), u"$0.50"_s);
    EXPECT_EQ(knobPct(0.05), u"5%"_s);
    EXPECT_EQ(knobPct(1.0), u"100%"_s);
    EXPECT_EQ(_daysLabel(1), u"1 day"_s);
    EXPECT_EQ(_daysLabel(3), u"3 days"_s);
    EXPECT_EQ(_count(12345), u"12,345"_s);
    EXPECT_EQ(_count(999), u"999"_s);
    // A rise and a fall of the same size give the same number, because moverPct drops the sign.
    EXPECT_EQ(moverPct(1000, 1250), 25);
    EXPECT_EQ(moverPct(1000, 750), 25);
    EXPECT_EQ(moverPct(200, 201), 1);  // 0.5 % rounds away from zero
    EXPECT_EQ(moverDeltaLine(1000, 1250), u"+$2.50"_s);
    EXPECT_EQ(moverDeltaLine(1000, 750), u"-$2.50"_s);
    EXPECT_EQ(moverDayLabel(u"2026-10-05"_s), u"Oct 5"_s);
    // A key that does not parse as a day comes back as it was, so the label is never blank for it.
    EXPECT_EQ(moverDayLabel(u"soon"_s), u"soon"_s);
    EXPECT_EQ(badgeText(150), u"99+"_s);
    // 99 is the last number shown in full; the cap starts at 100.
    EXPECT_EQ(badgeText(99), u"99"_s);
    EXPECT_EQ(bellLabel(0), u"Price alerts"_s);
    EXPECT_EQ(bellLabel(150), u"Price alerts, 150 new"_s);
    // 84 at the default scale of 1.0, plus the fixed 158.
    EXPECT_EQ(bellRowHeight(), 242);
    // One takes the singular and zero the plural, both in the same sentence.
    EXPECT_EQ(liveLine(1, 0), u"Showing 1 move and 0 hot listings with these settings."_s);
    EXPECT_EQ(liveLine(2, 1), u"Showing 2 moves and 1 hot listing with these settings."_s);
}

// Gives each test its own settings over a fresh temporary folder, so an update in one test cannot
// reach another.
class MoversSectionTextTest : public ::testing::Test {
protected:
    // The settings file lives in the carddata subfolder, so that is made before a test calls
    // update().
    void SetUp() override { QDir().mkpath(data.path() + u"/carddata"_s); }
    // Must stay above `knobs`: members are initialised in order of declaration, and the
    // initialiser of `knobs` reads this path.
    test::TempDir data;
    // The lambda holds its own copy of the path, so each call can pass it on without reaching back
    // into the fixture.
    MoverKnobs knobs {[d = data.path()] { return folderOf(d); }};
};

TEST_F(MoversSectionTextTest, TheMovesSectionSaysWhyItIsEmpty)
{
    using movers_screen::moverSectionText;
    const std::optional<QString> since = u"2026-10-14"_s;
    struct Case {
        const char *name;
        bool todayHeld;
        qint64 owned;
        std::optional<QString> since;
        bool within;
        QString title, text;
    };
    // Each row gets past the checks before the one it aims at. "Nothing owned" has a baseline and
    // prices for today, so only the count can pick its text, and "no prices today" has both cards
    // and a baseline.
    const std::vector<Case> defaults = {
        {"nothing owned", true, 0, since, true, u"Price moves"_s,
            u"Add cards to a binder and the bell watches their prices."_s},
        {"no baseline", true, 3, std::nullopt, false, u"Price moves"_s,
            u"Price moves show up once Tandrel has an earlier price to compare: it saves your cards' prices each day you open it."_s},
        {"no prices today", false, 3, since, true, u"Price moves"_s,
            u"Your cards have no prices loaded yet today, so there is nothing to compare."_s},
        {"within the week", true, 3, since, true, u"Price moves · 7 days"_s,
            u"Nothing you own moved 20% (and $1) this week."_s},
    };
    for (const Case &c : defaults) {
        const auto text = moverSectionText(c.todayHeld, knobs, c.owned, c.since, c.within);
        // The case's name is added to a failure, since all rows share these two lines.
        EXPECT_EQ(text.title, c.title) << c.name;
        EXPECT_EQ(text.emptyText, c.text) << c.name;
    }
    // Any setting off its default switches to the wording that spells out the thresholds. The card
    // value is not given here, which is why the summary further down still says $1+.
    test::run(knobs.update({.minCents = 200, .minPct = 0.3, .windowDays = 3}));
    // With the same settings, `withinWindow` alone moves the title between "since Oct 14" and "3
    // days".
    auto text = moverSectionText(true, knobs, 3, since, false);
    EXPECT_EQ(text.title, u"Price moves · since Oct 14"_s);
    EXPECT_EQ(text.emptyText, u"Nothing you own moved 30% and $2 or more since Oct 14."_s);
    text = moverSectionText(true, knobs, 3, since, true);
    EXPECT_EQ(text.title, u"Price moves · 3 days"_s);
    EXPECT_EQ(text.emptyText, u"Nothing you own moved 30% and $2 or more in 3 days."_s);
    EXPECT_EQ(movers_screen::knobsSummary(knobs), u"Your settings: 30% and $2, 3 days, cards worth $1+."_s);
    EXPECT_EQ(movers_screen::moverWindowLabel(since, 3, false), u"since Oct 14"_s);
    // The day count is used only inside the window: the line above passes 3 and still gets the
    // date.
    EXPECT_EQ(movers_screen::moverWindowLabel(since, 1, true), u"1 day"_s);
    // Without a baseline there is no label, even when the window flag is true.
    EXPECT_EQ(movers_screen::moverWindowLabel(std::nullopt, 3, true), std::nullopt);
}

TEST_F(MoversSectionTextTest, TheHotSectionSaysWhatWasChecked)
{
    EXPECT_EQ(movers_screen::knobsSummary(knobs), u"Your settings: 20% and $1, 7 days, cards worth $1+."_s);
    // Five cards owned and none checked means that the prices are missing, not that nothing runs
    // hot.
    auto hot = movers_screen::hotSectionText(knobs, 0, 5);
    EXPECT_EQ(hot.emptyText, u"No listing prices are loaded for your cards yet, so there is nothing to check."_s);
    EXPECT_EQ(hot.note, std::nullopt);
    // Nothing owned and nothing checked takes the general sentence instead. There is no note
    // either, since 0 is not less than 0.
    hot = movers_screen::hotSectionText(knobs, 0, 0);
    EXPECT_EQ(hot.emptyText, u"No card you own worth $1 or more has listings asking well over what it sells for."_s);
    EXPECT_EQ(hot.note, std::nullopt);
    // Both counts are grouped by thousands, and the note shows because fewer were checked than are
    // owned.
    hot = movers_screen::hotSectionText(knobs, 1234, 12345);
    EXPECT_EQ(hot.note, u"Checked the 1,234 of your 12,345 printings that have listing prices loaded."_s);
}

TEST(MoversScreenText, TilesAndTheSplitOfTheMoves)
{
    const MoverRow up = moveOf(u"Ral"_s, u"mtg"_s, 1000, 1250);
    EXPECT_EQ(movers_screen::moverTileSemantics(up), u"Ral, $12.50, up 25% from $10.00"_s);
    // The finish sits between name and price, and only when there is a tag: the nonfoil row above
    // has none.
    const MoverRow foilDown = moveOf(u"Pika"_s, u"pokemon"_s, 1000, 750, u"foil"_s);
    EXPECT_EQ(movers_screen::moverTileSemantics(foilDown), u"Pika, Foil, $7.50, down 25% from $10.00"_s);
    // The middle figure of 140 against a Market of 100 gives the 1.4 in the spoken text.
    HotRow hot {nullptr, up.entry, u"k"_s, {.marketCents = 100, .lowCents = 90, .midCents = 140, .highCents = 200}};
    EXPECT_EQ(movers_screen::hotTileSemantics(hot), u"Ral, Market $1.00, Listings run hot: asking 1.4 times Market"_s);
    EXPECT_EQ(movers_screen::finishTag(u"etched"_s), u"Etched"_s);
    // A finish the function does not know passes through with its spelling kept.
    EXPECT_EQ(movers_screen::finishTag(u"Holofoil"_s), u"Holofoil"_s);
    EXPECT_EQ(movers_screen::finishTag(u"nonfoil"_s), std::nullopt);

    // Rising Pokémon first in the list, then Magic, an unknown game and a flat one: Magic's group leads.
    const QList<MoverRow> moves = {moveOf(u"p1"_s, u"pokemon"_s, 100, 200), moveOf(u"m1"_s, u"mtg"_s, 100, 300),
        moveOf(u"z1"_s, u"zzz"_s, 100, 300), moveOf(u"f1"_s, u"mtg"_s, 300, 100), moveOf(u"e1"_s, u""_s, 100, 300),
        moveOf(u"p2"_s, u"pokemon"_s, 100, 150), moveOf(u"s1"_s, u"mtg"_s, 200, 200)};
    // The row e1 has an empty game and must land with m1 under "mtg". The list opens with a
    // Pokémon row, so the expected order can only come from the sort by the game table, with the
    // unknown "zzz" last.
    const movers_screen::SplitMoves split = movers_screen::splitMoves(moves);
    QStringList order;
    for (const auto &group : split.rising) {
        QStringList ids;
        for (const MoverRow &row : group.rows) {
            ids << row.mover.key;
        }
        // Flattens each group to "game:keys", so one comparison covers the order of the groups and
        // of the rows inside them.
        order << group.game + u':' + ids.join(u',');
    }
    EXPECT_EQ(order, (QStringList {u"mtg:m1,e1"_s, u"pokemon:p1,p2"_s, u"zzz:z1"_s}));
    // Both f1, which drops from 300 to 100, and s1, which stays at 200, belong here, in the order
    // they had in the list.
    ASSERT_EQ(split.falling.size(), 2);
    EXPECT_EQ(split.falling[0].mover.key, u"f1"_s);
    EXPECT_EQ(split.falling[1].mover.key, u"s1"_s);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
