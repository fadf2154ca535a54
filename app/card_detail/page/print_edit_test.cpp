// The rules of printings lists without painting: how a print tile looks, the Change print sheet's
// list, sorts, chosen printing, footer and texts, and the motion of a print's panel as it changes.
#include "app/card_detail/page/panel_slot.h"
#include "app/card_detail/page/print_controls.h"
#include "app/card_detail/page/print_edit.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Frame = PrintTileLook::Frame;

// The fields are filled by position, so their order must follow PrintTileData's. The defaults give
// the plainest tile: no picture, no stamp, no copies, not owned.
PrintTileData tileData(std::optional<QString> image = {}, qint64 count = 0, bool owned = false,
    std::optional<QString> stamp = {}, QString setName = u"Core Set 2021"_s)
{
    return {u"m21/12"_s, u"m21"_s, std::move(setName), u"12"_s, std::move(image), std::move(stamp), u"$0.25"_s, count,
        owned};
}

// The strong frame answers to current or selected and wins over the thin one of an owned tile:
// "owned and current" is strong, yet keeps its fill, accent chip and "×1".
TEST(PrintTileLookTest, FramesChipsAndMarksFollowTheTilesState)
{
    // After the data come two inputs, then the look expected from them. An empty count means no
    // badge at all, not "×0".
    struct Case {
        const char *what;
        PrintTileData data;
        bool current, selected;
        bool picture, fill;
        Frame frame;
        bool caret, check, accentSet;
        std::optional<QString> count;
    };
    const QString pic = u"https://cards.example/m21-12.png"_s;
    // The empty address is passed as an optional that holds a value, so the look has to test the
    // text and not only whether an image was given.
    const std::vector<Case> cases {
        {"plain, no picture", tileData(), false, false, false, false, Frame::none, false, false, false, {}},
        {"an empty address is no picture", tileData(u""_s), false, false, false, false, Frame::none, false, false,
            false, {}},
        {"current and selected", tileData(pic), true, true, true, false, Frame::strong, true, true, false, {}},
        {"current only", tileData(pic), true, false, true, false, Frame::strong, true, false, false, {}},
        {"selected only", tileData(pic), false, true, true, false, Frame::strong, false, true, false, {}},
        {"owned only", tileData(pic, 2, true), false, false, true, true, Frame::thin, false, false, true, u"×2"_s},
        {"owned and current", tileData(pic, 1, true), true, false, true, true, Frame::strong, true, false, true,
            u"×1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PrintTileLook look = print_controls::printTileLook(c.data, c.current, c.selected);
        EXPECT_EQ(look.picture, c.picture);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.frame, c.frame);
        EXPECT_EQ(look.caret, c.caret);
        EXPECT_EQ(look.check, c.check);
        EXPECT_EQ(look.setChipAccent, c.accentSet);
        EXPECT_EQ(look.countBadge, c.count);
        EXPECT_EQ(look.setChip, u"M21"_s);
    }
}

TEST(PrintTileLookTest, CaptionAndSpokenLabel)
{
    PrintTileLook look = print_controls::printTileLook(tileData({}, 0, false, u"prerelease stamp"_s), false, false);
    EXPECT_EQ(look.setLine, u"Core Set 2021"_s);
    EXPECT_EQ(look.numberLine, u"#12"_s);
    EXPECT_EQ(look.stamp, std::optional<QString>(u"prerelease stamp"_s));
    EXPECT_EQ(look.spoken, u"Core Set 2021, #12, $0.25"_s);
    EXPECT_EQ(look.priceChip, std::optional<QString>(u"$0.25"_s));
    // No set name: the code in capitals, read out the same way; no price text, no price chip.
    PrintTileData bare = tileData({}, 0, false, {}, QString());
    // The price part of the label goes blank but its separator stays, so the text ends in a comma
    // and a space.
    bare.priceText.clear();
    look = print_controls::printTileLook(bare, false, false);
    EXPECT_EQ(look.setLine, u"M21"_s);
    EXPECT_EQ(look.spoken, u"M21, #12, "_s);
    EXPECT_FALSE(look.priceChip);
    EXPECT_FALSE(look.stamp);
}

// Without an id the printing gets "<set>-<number>", such as "m21-12", the form the fixture's price
// table is keyed by. Pass an id to make two printings that share a set and number. The footer
// texts expect the fixed name.
Printing printing(const QString &set, const QString &setName, const QString &cn, const QString &id = {})
{
    Printing p;
    p.set = set;
    p.setName = setName;
    p.cn = cn;
    p.id = id.isEmpty() ? set + u"-"_s + cn : id;
    p.name = u"Sol Ring"_s;
    return p;
}

// Reduces a list to its ids in order, so one comparison checks both which printings are shown and
// how they are sorted.
QStringList ids(const QList<Printing> &list)
{
    QStringList out;
    for (const Printing &p : list)
        out << p.id;
    return out;
}

// Six printings: three Commander sets, one with no price, a Core set and a set without a name.
class ChangePrintStateTest : public ::testing::Test {
protected:
    ChangePrintState::Args args(bool dates = true)
    {
        // Static, so the resolver's lambda can read it without a capture after args() has
        // returned. xyz has no entry and keeps an unset year: it is the undated set.
        static const QHash<QString, int> years {
            {u"c13"_s, 2013}, {u"cmr"_s, 2020}, {u"m21"_s, 2020}, {u"lea"_s, 1993}, {u"c21"_s, 2021}};
        PrintSetResolver resolver = dates ? PrintSetResolver(
                                        [](const QString &code, const QString &) {
                                            PrintSetResolver::Release r;
                                            if (years.contains(code))
                                                r.year = years.value(code);
                                            return r;
                                        },
                                        true)
                                          : PrintSetResolver::none();
        // c21-263 is left out, which makes it the unpriced printing. The lambda below copies the
        // table because this local is gone once args() returns.
        const QHash<QString, double> prices {
            {u"c13-1"_s, 1.5}, {u"cmr-472"_s, 0.75}, {u"m21-12"_s, 3.0}, {u"lea-270"_s, 900.0}, {u"xyz-5"_s, 2.0}};
        ChangePrintState::Args a;
        a.game = u"mtg"_s;
        a.nowLabel = u"Commander Legends #472"_s;
        a.resolver = std::move(resolver);
        a.offered = {printing(u"m21"_s, u"Core Set 2021"_s, u"12"_s), printing(u"c13"_s, u"Commander 2013"_s, u"1"_s),
            printing(u"cmr"_s, u"Commander Legends"_s, u"472"_s),
            printing(u"lea"_s, u"Limited Edition Alpha"_s, u"270"_s), printing(u"c21"_s, u"Commander 2021"_s, u"263"_s),
            printing(u"xyz"_s, QString(), u"5"_s)};
        // Counts its calls through `this`, so a state made from these arguments must not ask for a
        // price after the fixture is gone.
        a.price = [this, prices](const Printing &p) -> std::optional<double> {
            ++priceCalls;
            return prices.contains(p.id) ? std::optional(prices.value(p.id)) : std::nullopt;
        };
        a.notes = [](const Printing &p) { return QStringList {u"Moves 2 copies to "_s + p.setName + u"."_s}; };
        return a;
    }
    int priceCalls = 0;
};

TEST_F(ChangePrintStateTest, OpensBySetNameAndNumberWithNothingChosen)
{
    int redraws = 0;
    ChangePrintState state(args(), [&] { ++redraws; });
    EXPECT_EQ(ids(state.rows()),
        (QStringList {u"c13-1"_s, u"c21-263"_s, u"cmr-472"_s, u"m21-12"_s, u"lea-270"_s, u"xyz-5"_s}));
    EXPECT_FALSE(state.picked());
    EXPECT_FALSE(state.canChange());
    EXPECT_FALSE(state.footer());
    EXPECT_TRUE(state.pickedNotes().isEmpty());
    EXPECT_EQ(redraws, 0);
    // The one rows() call worked out the list; reading the pick, the footer and the notes
    // afterwards adds nothing to the count.
    EXPECT_EQ(state.computes(), 1);
    EXPECT_TRUE(state.hasDates());
    EXPECT_FALSE(ChangePrintState(args(false)).hasDates());
}

// "cmr" fits only a code, and "2020" is a release year that brings in m21 although its name says
// 2021. Case is ignored, and a query of blanks keeps the whole list.
TEST_F(ChangePrintStateTest, TheQueryKeepsSetsWhoseNameCodeOrYearHoldIt)
{
    struct Case {
        QString query;
        QStringList kept;
    };
    const std::vector<Case> cases {
        {u"commander"_s, {u"c13-1"_s, u"c21-263"_s, u"cmr-472"_s}},
        {u"COMMANDER 2013"_s, {u"c13-1"_s}},
        {u"cmr"_s, {u"cmr-472"_s}},
        {u"2020"_s, {u"cmr-472"_s, u"m21-12"_s}},
        {u"xyz"_s, {u"xyz-5"_s}},
        {u"legends commander"_s, {}},  // terms in order
        {u"   "_s, {u"c13-1"_s, u"c21-263"_s, u"cmr-472"_s, u"m21-12"_s, u"lea-270"_s, u"xyz-5"_s}},
    };
    ChangePrintState state(args());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        state.setQuery(c.query);
        EXPECT_EQ(ids(state.rows()), c.kept);
    }
    // Typed one key at a time, as the field reports it: each key is one list.
    state.setQuery(QString());
    // Read after the query was emptied, so that change is already counted. No rows() call stands
    // between the keys below, so the count grows only if setQuery works out the list itself:
    // "commander" has 9 letters and must add 9.
    const int before = state.computes();
    const QString word = u"commander"_s;
    for (qsizetype i = 1; i <= word.size(); ++i)
        state.setQuery(word.left(i));
    EXPECT_EQ(state.computes(), before + int(word.size()));
    EXPECT_EQ(state.rows().size(), 3);
    state.setQuery(u"qqq  "_s);
    EXPECT_TRUE(state.rows().isEmpty());
    EXPECT_EQ(state.noMatchText(), u"No set matches 'qqq'."_s);
}

// Price starts highest first: 900, 3, 2, 1.5, 0.75, then c21 without a price. The flip turns round
// the five priced ones only; a plain reversal of the whole list would put c21 first.
TEST_F(ChangePrintStateTest, PriceAndItsArrowKeepUnpricedLastAndDateStartsNewest)
{
    ChangePrintState state(args());
    state.tapSort(PrintSort::price);
    EXPECT_EQ(ids(state.rows()),
        (QStringList {u"lea-270"_s, u"m21-12"_s, u"xyz-5"_s, u"c13-1"_s, u"cmr-472"_s, u"c21-263"_s}));
    state.flipSort();
    EXPECT_TRUE(state.reversed());
    EXPECT_EQ(state.sort(), PrintSort::price);
    EXPECT_EQ(ids(state.rows()),
        (QStringList {u"cmr-472"_s, u"c13-1"_s, u"xyz-5"_s, u"m21-12"_s, u"lea-270"_s, u"c21-263"_s}));
    EXPECT_EQ(state.priceText(state.rows().back()), u"—"_s);
    EXPECT_EQ(state.priceText(state.rows().front()), u"$0.75"_s);
    // Date after a reversed price starts newest first; undated sets last.
    state.tapSort(PrintSort::date);
    EXPECT_EQ(state.sort(), PrintSort::date);
    EXPECT_FALSE(state.reversed());
    EXPECT_EQ(ids(state.rows()).first(), u"c21-263"_s);
    EXPECT_EQ(ids(state.rows()).last(), u"xyz-5"_s);
    // The active chip's text tapped again clears the sort.
    state.tapSort(PrintSort::date);
    EXPECT_EQ(state.sort(), PrintSort::none);
    EXPECT_EQ(ids(state.rows()).first(), u"c13-1"_s);
    // Every price was asked once, when first needed, however often the list was sorted.
    EXPECT_EQ(priceCalls, 6);
}

TEST_F(ChangePrintStateTest, AChosenPrintingHiddenByTheQueryStaysChosen)
{
    ChangePrintState state(args());
    // Taken by value: rows() returns a reference to the kept list, and the query and sort below
    // replace that list.
    const Printing alpha = state.rows()[4];
    ASSERT_EQ(alpha.id, u"lea-270"_s);
    state.pick(alpha);
    EXPECT_TRUE(state.canChange());
    EXPECT_TRUE(state.isPicked(alpha));
    EXPECT_FALSE(state.isPicked(state.rows()[0]));
    EXPECT_EQ(state.footer(), std::optional<QString>(u"Sol Ring  ·  Limited Edition Alpha #270  ·  $900.00"_s));
    EXPECT_EQ(state.pickedNotes(), QStringList {u"Moves 2 copies to Limited Edition Alpha."_s});
    // Two changes in a row, both with lea left out of the rows. The pick is held apart from them,
    // so the footer keeps its text and its price.
    state.setQuery(u"commander"_s);
    state.tapSort(PrintSort::price);
    EXPECT_FALSE(ids(state.rows()).contains(u"lea-270"_s));
    EXPECT_TRUE(state.canChange());
    EXPECT_EQ(state.picked()->id, u"lea-270"_s);
    EXPECT_EQ(state.footer(), std::optional<QString>(u"Sol Ring  ·  Limited Edition Alpha #270  ·  $900.00"_s));
}

// The tile keys are worked out on a worker while the sheet opens: asked at once they are the keys of
// the offered list (two identities under one set and number included), and a state gone before its
// worker ends leaves the worker its own copies.
TEST_F(ChangePrintStateTest, TileKeysComeFromTheOfferedListAndAStateGoneFirstIsSafe)
{
    ChangePrintState::Args a = args();
    // Shares set and number with the c21 printing already offered; only the id differs, so a key
    // made of set and number alone would give both the same tile.
    a.offered << printing(u"c21"_s, u"Commander 2021"_s, u"263"_s, u"c21-263-etched"_s);
    const PrintingTiles expected(a.game, a.offered);
    ChangePrintState state(a);
    QSet<QString> keys;
    for (const Printing &p : a.offered) {
        EXPECT_EQ(state.tileKey(p), expected.keyOf(p.cn, p.id, p.mark, p.set)) << p.id.toStdString();
        keys.insert(state.tileKey(p));
    }
    EXPECT_EQ(keys.size(), a.offered.size()) << "the two printings of c21 #263 have a tile each";
    // Each state is destroyed as soon as it is built, so its worker may still be running. Nothing
    // is compared here: the loop passes by getting to its end without a crash.
    for (int i = 0; i < 20; ++i)
        ChangePrintState gone(a);
}

TEST(PrintEditRules, FooterAndWrenchTexts)
{
    Printing bare = printing(u"xyz"_s, QString(), u"5"_s);
    EXPECT_EQ(print_edit::footerText(bare, u"—"_s), u"Sol Ring  ·  XYZ #5  ·  —"_s);
    EXPECT_EQ(
        print_edit::wrenchSubtitle(u"Commander Legends"_s, u"146"_s, 1), u"Commander Legends  ·  #146  ·  1 copy"_s);
    EXPECT_EQ(
        print_edit::wrenchSubtitle(u"Commander Legends"_s, u"146"_s, 3), u"Commander Legends  ·  #146  ·  3 copies"_s);
    EXPECT_EQ(
        print_edit::wrenchSubtitle(u"Commander Legends"_s, u"146"_s, 0), u"Commander Legends  ·  #146  ·  0 copies"_s);

    // A price that is not a number is no price.
    ChangePrintState::Args a;
    a.game = u"mtg"_s;
    a.offered = {bare};
    // The optional does hold a value, NaN, so checking only that a price was given would let it
    // through to the text.
    a.price = [](const Printing &) { return std::optional<double>(std::nan("")); };
    ChangePrintState state(a);
    EXPECT_FALSE(state.priceOf(bare));
    EXPECT_EQ(state.priceText(bare), u"—"_s);
    EXPECT_EQ(state.tileKey(bare), u"xyz/5"_s);
}

// The times are milliseconds handed in by the caller, so no clock is involved and moments can be
// asked about out of order.
TEST(PanelMotionTest, HeightAndFadesMoveLinearlyOver180MsFromWhereTheyAre)
{
    PanelMotion motion;
    motion.jump(120);
    EXPECT_FALSE(motion.moving(0));
    EXPECT_EQ(motion.height(0), 120);
    EXPECT_EQ(motion.incoming(0), 1.0) << "nothing fades after a jump";

    // A panel opening from nothing: its height and its fade together.
    motion.jump(0);
    motion.moveTo(1000, 200);
    motion.fade(1000);
    struct Case {
        qint64 at;
        int height;
        double in;
    };
    // 45 of 180 ms is a quarter: the height is 200 × 0.25 = 50 and the fade 0.25. From 1180 on
    // both stay at their end values, as 1400 shows.
    for (const Case &c :
        {Case {1000, 0, 0}, Case {1045, 50, 0.25}, Case {1090, 100, 0.5}, Case {1180, 200, 1}, Case {1400, 200, 1}}) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(motion.height(c.at), c.height);
        EXPECT_DOUBLE_EQ(motion.incoming(c.at), c.in);
        EXPECT_DOUBLE_EQ(motion.leaving(c.at), 1 - c.in);
    }
    // The end is not part of the motion: 1000 + 180 = 1180 is already at rest.
    EXPECT_TRUE(motion.moving(1179));
    EXPECT_FALSE(motion.moving(1180));

    // Closed half-way: it shrinks from the height it shows, never jumping back to the full one.
    motion.moveTo(1090, 0);
    EXPECT_EQ(motion.height(1090), 100);
    EXPECT_EQ(motion.height(1180), 50);
    EXPECT_EQ(motion.height(1270), 0);
    EXPECT_EQ(motion.target(), 0);
    // A height change alone does not fade again.
    motion.jump(80);
    // From 80 to 140 the height is half-way after 90 ms, 80 + 30 = 110. No fade() goes with this
    // move, so incoming stays at 1.
    motion.moveTo(2000, 140);
    EXPECT_EQ(motion.incoming(2000), 1.0);
    EXPECT_EQ(motion.height(2090), 110);
}

}  // namespace
}  // namespace tandrel
