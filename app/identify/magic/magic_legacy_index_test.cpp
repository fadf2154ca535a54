// The old-card solvers over the hand-made Magic index: its old sets (Ice Age to Tempest, no set code,
// number over card count or no number), a 1999 starter set read from its bottom line, and a token sheet.
#include "app/identify/magic/magic_legacy_profile.h"
#include "app/identify/magic/magic_legacy_verdict.h"
#include "app/identify/magic/magic_retro_line.h"
#include "app/identify/magic/magic_token_total.h"
#include "app/index/magic_fixture_test.h"
#include "app/readers/lines/no_year_read.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;
using tandrel::test::MagicCore;

namespace {

// The number and the printed number are the same here. The range end, the glued flag and the pair
// alternatives keep their defaults; tests that need them set them afterwards.
tandrel::Corner oldCorner(const QString &artist, const QString &cn, std::optional<int> total, std::optional<int> year)
{
    tandrel::Corner corner;
    corner.artist = artist;
    corner.cn = cn;
    corner.printedCn = cn;
    corner.total = total;
    corner.year = year;
    return corner;
}

// Follows one bottom line from its text through the index to the rows behind the question, then
// repeats the look-up without the alternative number.
TEST(MagicLegacyIndex, BottomLineToRetroAsk)
{
    MagicCore m;
    QStringList locks;
    // Collects the chips in call order, with "-" for one without detail, so the list comparison
    // further down checks their order too.
    m.core->frame.lockChip = [&locks](const QString &chip, const std::optional<QString> &detail) {
        locks.append(chip + u'=' + detail.value_or(u"-"_s));
    };
    // "I23" reads as 23 first and 123 after; only the second is by the credit read.
    const auto read = msp::parseRetroCorner(u"Illus. Douglas Shuler © 1999 I23"_s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cn, u"23"_s);
    EXPECT_EQ(read->altCns, QStringList {u"123"_s});
    const auto ask = m.index().resolveRetro(*read);
    ASSERT_TRUE(ask);
    // The id carries the number as first read, 23, while the trace, the row and the total chip
    // show that 123 was the one found.
    EXPECT_EQ(ask->id(), u"pick:retro:1999:23:douglasshuler"_s);
    EXPECT_EQ(ask->name(), u"Angelic Page"_s);
    EXPECT_EQ(m.ctx().trace, u"retro 1999|#23|#123 → s99/123 (ask)"_s);
    EXPECT_EQ(tandrel::test::ids(*m.vote().pickRows(ask->id())), QStringList {u"id-s99-123"_s});
    EXPECT_EQ(locks, (QStringList {u"year=© 1999"_s, u"total=#123"_s, u"artist=Douglas Shuler"_s}));

    // Without the second reading no printing by the credit is left.
    EXPECT_FALSE(m.index().resolveRetro({u"23"_s, u"Douglas Shuler"_s, 1999, {}}));
    // The look-up still finds one set for 1999 and fails only at the artist, since #23 is not by
    // the credit read.
    EXPECT_EQ(m.ctx().trace, u"retro 1999|#23|Douglas Shuler → 1 sets, no artist match"_s);
}

// Each case checks the verdict first and then, if it asks, the question and the rows built from
// it.
TEST(MagicLegacyIndex, VerdictsAndTheirQuestions)
{
    MagicCore m;
    const msp::CreditOf creditOf = [&m](const QString &set, const QString &cn) { return m.index().artist(set, cn); };
    // Builds the vouching test for one total and year. Both are captured by value because the
    // returned function outlives this call, and references to them would dangle. A set without a
    // release year passes -1.
    const auto vouchesFor = [&m](int total, int year) {
        return [&m, total, year](const QString &set) {
            return msp::printedTotalVouches(total, year, set, m.index().allSetMaxCn(),
                [&m](const QString &s) { return m.index().releaseYearOf(s).value_or(-1); });
        };
    };
    // Each case expects exactly one of `commit`, `askKeys` and `reason`: the verdict commits, asks
    // or refuses. In the last case only ice/12 is passed in; 120 and 112 are added by the verdict,
    // because "12" is what remains when either loses a digit at one end.
    const struct {
        const char *what;
        QString credit;
        QStringList sets;
        QString printedCn;
        bool glued;
        QStringList keys;
        int total;
        std::optional<QString> commit;
        QStringList askKeys;
        QString reason;
        QString askId;  // the question's id when askKeys are given
    } cases[] = {
        {"a surname typo is unique", u"Amy Webber"_s, {u"mir"_s}, u"40"_s, true, {u"mir/40"_s}, 350, u"mir/40"_s, {},
            {}, {}},
        {"two artists are never close to one", u"Amy Weber & Tom Wanerstrand"_s, {u"mir"_s}, u"40"_s, false,
            {u"mir/40"_s}, 350, std::nullopt, {},
            u"mir/40 artist mismatch (\"Amy Weber & Tom Wanerstrand\" vs index) → refused"_s, {}},
        {"a glued pair needs the credit", u""_s, {u"vis"_s}, u"40"_s, true, {u"vis/40"_s}, 167, std::nullopt, {},
            u"vis/40 (glued pair) — no artist agreement, refusing"_s, {}},
        // Visions alone has 167 cards; Mirage and Tempest both have 350.
        {"the exact credit commits when its set's size is its own", u"Amy Weber"_s, {u"vis"_s, u"tmp"_s}, u"40"_s,
            false, {u"vis/40"_s, u"tmp/40"_s}, 167, u"vis/40"_s, {}, {}, {}},
        {"a shared set size asks", u"Amy Weber"_s, {u"mir"_s, u"tmp"_s}, u"40"_s, false, {u"mir/40"_s, u"tmp/40"_s},
            350, std::nullopt, {u"mir/40"_s, u"tmp/40"_s}, {}, u"pick:mtg:setamb:mir/40"_s},
        {"longer numbers by the credit truncate to it", u"Amy Weber"_s, {u"ice"_s}, u"12"_s, false, {u"ice/12"_s}, 383,
            std::nullopt, {u"ice/12"_s, u"ice/120"_s, u"ice/112"_s}, {}, u"pick:mtg:trunc:ice/12"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The false goes with a pair read as printed; the block after the loop passes true for a
        // repaired one.
        const auto v = msp::legacyVerdict(
            c.credit, creditOf, c.sets, c.printedCn, c.glued, c.keys, {false, vouchesFor(c.total, 1997)});
        EXPECT_EQ(v.key, c.commit);
        EXPECT_EQ(v.askKeys, c.askKeys);
        EXPECT_EQ(v.reason, c.reason);
        if (c.askKeys.isEmpty())
            continue;
        // The question has to be built before `pickRows` can give the rows for its id.
        const auto ask = m.index().legacyAskResult(v, {}, oldCorner(c.credit, c.printedCn, c.total, 1997));
        EXPECT_EQ(ask.id(), c.askId);
        EXPECT_EQ(ask.name(), m.index().fromIndexKey(c.askKeys.first())->name());
        QStringList rowIds;
        for (const QString &key : c.askKeys)
            rowIds.append(m.index().fromIndexKey(key)->id());
        EXPECT_EQ(tandrel::test::ids(*m.vote().pickRows(ask.id())), rowIds);
    }
    // These checks read what the loop left behind: the questions are still known by their ids, and
    // the trace is that of the last case that asked. An asking case added after the truncation one
    // would change the expected trace.
    EXPECT_EQ(m.vote().pickPrintedTotalOf(u"pick:mtg:setamb:mir/40"_s), 350);
    EXPECT_EQ(m.vote().pickAsReadOf(u"pick:mtg:trunc:ice/12"_s), QSet<QString> {u"id-ice-12"_s});
    EXPECT_EQ(m.ctx().trace, u"legacy ice/12 truncation-ambiguous with ice/120,ice/112 → ask"_s);

    // The same question over a repaired pair peels the readings apart instead.
    const auto v = msp::legacyVerdict(
        u"Amy Weber"_s, creditOf, {u"mir"_s, u"tmp"_s}, u"40"_s, false, {u"mir/40"_s, u"tmp/40"_s}, {true, {}});
    // The list starts with the committed pair, as `readSlashlessRuns` leaves it. The keys are
    // those of the shared set size case, yet the question's id changes from setamb to peel.
    tandrel::Corner repaired = oldCorner(u"Amy Weber"_s, u"40"_s, 350, 1997);
    repaired.pairAlts = {u"40/350"_s, u"46/350"_s};
    EXPECT_EQ(m.index().legacyAskResult(v, {}, repaired).id(), u"pick:mtg:peel:mir/40"_s);
    EXPECT_EQ(m.ctx().trace, u"legacy 1997|350 → ask[peel] mir/40 tmp/40"_s);
}

// Each expected tail spells out the steps in order: what vouches, what narrows, what vetoes and
// how it ends. In these cases a question comes up only when something besides the title vouches.
TEST(MagicLegacyIndex, ProfileSolve)
{
    MagicCore m;
    tandrel::MagicIndex &index = m.index();
    // Three printings of one card and one other card of the same era.
    const QStringList pool {u"ice/200"_s, u"mir/190"_s, u"tmp/189"_s, u"ice/73"_s};
    const auto solve = [&](const msp::LegacyProfile &profile) {
        return msp::solveLegacyProfile([&](const QString &key) { return index.artistKey(key); },
            [&](const QString &key) { return index.indexNameKey(key); }, profile, pool,
            [&](const QString &set, const QString &cn) { return index.fromIndex(set, cn).has_value(); },
            [&](const QString &set) { return index.maxPlainCn(set); },
            [&](const QString &key) { return index.releaseYearOfKey(key); },
            [&](int total) {
                // A total counts as a real set size when some set ends on it. That lets 167, the
                // size of Visions, veto the whole pool although no set in the pool has it.
                const auto &tops = index.allSetMaxCn();
                return std::any_of(tops.cbegin(), tops.cend(), [total](int top) { return top == total; });
            });
    };
    const auto corner = [](const QString &artist, const QString &cn, std::optional<int> total,
                            std::optional<int> year) { return oldCorner(artist, cn, total, year); };
    // The year 1996 with the range end 1998 is expected to give the window 1995..1999, one year of
    // slack on each side.
    tandrel::Corner folded = corner(u"Mark Poole"_s, {}, std::nullopt, 1996);
    folded.yearMax = 1998;
    // Same number and total as the case of the read number, so the two differ only in the glued
    // flag: without it the number vouches, with it the number just narrows the choice.
    tandrel::Corner glued = corner({}, u"190"_s, 350, std::nullopt);
    glued.gluedPair = true;
    const QString title = u"old · title \"incinerate\" → incinerate (3 of 4, d=0 next="_s;
    // The year does not vouch by itself: with the five-letter credit it admits 3 of 3 printings
    // and the solve still ends without a question.
    const struct {
        const char *what;
        tandrel::Corner corner;
        QString tail;  // the trace after the title step's distance to the next family
    } cases[] = {
        {"the credit vouches and the year admits", corner(u"Mark Poole"_s, {}, std::nullopt, 1996),
            u" · artist vouches: 2 of 3 · year 1995..1997: 2 of 2 → ask[2] ice/200 mir/190"_s},
        {"a folded year range", folded,
            u" · artist vouches: 2 of 3 · year 1995..1999 (folded): 2 of 2 → ask[2] ice/200 mir/190"_s},
        {"a five-letter credit says nothing", corner(u"Poole"_s, {}, std::nullopt, 1996),
            u" · year 1995..1997: 3 of 3 → title chose incinerate and nothing corroborates it"_s},
        {"a read number narrows and vouches", corner({}, u"190"_s, 350, std::nullopt),
            u" · number 190: 1 of 3 · total /350: vouches for nothing, narrows nothing → ask[1] mir/190"_s},
        {"a repaired number only narrows", glued,
            u" · number 190 (repaired): 1 of 3 · total /350 (repaired): vouches for nothing, narrows nothing"
            u" → title chose incinerate and nothing corroborates it"_s},
        {"a real set size of no pool set vetoes", corner(u"Mark Poole"_s, {}, 167, std::nullopt),
            u" · artist vouches: 2 of 3 · total /167 admits none of 2"
            u" → the printed total /167 admits no printing of incinerate"_s},
        {"a year past the printings vetoes", corner(u"Mark Poole"_s, {}, std::nullopt, 2001),
            u" · artist vouches: 2 of 3 · year 2000..2002 admits none of 2"
            u" → the © year 2000..2002 admits no printing of incinerate"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto profile = msp::legacyProfileOf(c.corner, {}, u"old"_s, {u"incinerate"_s}, std::nullopt);
        const QString trace = solve(profile).trace();
        ASSERT_TRUE(trace.startsWith(title)) << trace.toStdString();
        // The distance to the next name stands before the closing bracket and is not pinned here;
        // the comparison starts right after that bracket.
        EXPECT_EQ(trace.mid(trace.indexOf(u')', title.size()) + 1), c.tail);
    }
}

TEST(MagicLegacyIndex, TokenTotals)
{
    MagicCore m;
    tandrel::MagicIndex &index = m.index();
    // The limits in the cases are counted from these two set tops, so a changed fixture stops the
    // test here and not with a puzzling failure in the table.
    ASSERT_EQ(index.maxPlainCn(u"m10"_s), 280);
    ASSERT_EQ(index.maxPlainCn(u"tm10"_s), 12);
    const QString sheet = u"printed total /%1 fits the token sheet (tm10 tops at #12), not m10 (tops at #280)"_s;
    // With the sheet ending at #12, a total of 22 is still taken for it and 23 is not, so the
    // tested slack is ten. Number 3 has no token row and refuses where number 1 reroutes; a read
    // rarity or a number above the total leaves the verdict silent.
    const struct {
        QString number;
        int total;
        bool rarity;
        bool reroute;
        bool refuse;
        QString note;
    } cases[] = {
        {u"1"_s, 12, false, true, false, u"m10/1 — "_s + sheet.arg(12)},
        {u"3"_s, 12, false, false, true, u"m10/3 — "_s + sheet.arg(12) + u"; no tm10/3 row to offer"_s},
        {u"1"_s, 22, false, true, false, u"m10/1 — "_s + sheet.arg(22)},
        {u"1"_s, 23, false, false, false, {}},
        {u"1"_s, 12, true, false, false, {}},
        {u"13"_s, 12, false, false, false, {}},
    };
    for (const auto &c : cases) {
        const auto v = msp::tokenTotalVerdict(c.number, index.maxPlainCn(u"m10"_s), c.total, c.rarity, u"m10"_s,
            index.maxPlainCn(u"tm10"_s), index.fromIndex(u"tm10"_s, c.number).has_value());
        EXPECT_EQ(v.reroute, c.reroute) << c.number.toStdString() << "/" << c.total;
        EXPECT_EQ(v.refuse, c.refuse) << c.number.toStdString() << "/" << c.total;
        EXPECT_EQ(v.note, c.note);
    }
}

TEST(MagicLegacyIndex, NoYearPairsByName)
{
    MagicCore m;
    namespace nyr = tandrel::no_year_read;
    // Number 40 is printed in Mirage and Tempest (350 cards each) and in Visions (167 cards).
    const auto pair = nyr::noYearPairOf(u"40/350"_s);
    ASSERT_TRUE(pair);
    const auto &rows = m.index().noYearByNumber().at(40);
    // Names are compared exactly, so no tolerance for misreadings can hide a wrong row.
    const nyr::NameTest exact = [](const QString &read, const QString &name) { return read == name; };
    const struct {
        QString name;
        QStringList keys;
        QString reason;
    } cases[] = {
        {u"Field of Souls"_s, {u"tmp/40"_s}, u"one printing"_s},
        {u"Ekundu Griffin"_s, {u"mir/40"_s}, u"one printing"_s},
        {u"Mistmoon Griffin"_s, {}, u"no printing with that name and number"_s},  // Visions is too small
    };
    // A match expects a single key although two sets of 350 cards have a number 40: the name is
    // what separates them.
    for (const auto &c : cases) {
        const auto v = nyr::noYearByName(exact, c.name, *pair, rows, &msp::titleMatches);
        EXPECT_EQ(v.keys, c.keys) << c.name.toStdString();
        EXPECT_EQ(v.reason, c.reason) << c.name.toStdString();
    }
}

}  // namespace
