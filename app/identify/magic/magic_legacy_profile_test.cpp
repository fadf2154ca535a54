/*
 * Runs the legacy solve against a small in-memory card era and checks both the keys offered and
 * the exact trace text. Era supplies the lookups that the solver takes as callbacks, and profile()
 * builds the reads, so a case states only what differs. The first test covers each narrowing and
 * refusing stage, the second the limit on offered keys, and the third how a corner is turned into
 * a profile. Since traces are compared word for word, a change to a step's wording in the solver
 * must be matched here.
 */
#include "app/identify/magic/magic_legacy_profile.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;
using msp::ChipSource;

namespace {

// A small made-up old era: key -> name, credit, release year; set -> highest plain number.
struct Era {
    QHash<QString, QString> names {{u"lea/161"_s, u"lightningbolt"_s}, {u"leb/161"_s, u"lightningbolt"_s},
        {u"4ed/208"_s, u"lightningbolt"_s}, {u"ice/54"_s, u"counterspell"_s}, {u"mir/70"_s, u"counterspell"_s}};
    QHash<QString, QString> credits {{u"lea/161"_s, u"Christopher Rush"_s}, {u"leb/161"_s, u"Christopher Rush"_s},
        {u"4ed/208"_s, u"Christopher Rush"_s}, {u"ice/54"_s, u"Amy Weber"_s}, {u"mir/70"_s, u"Amy Weber"_s}};
    // The window 1995..1997 admits only 4ed among the three bolt sets, yet the year cases expect
    // all three bolts to stay.
    QHash<QString, int> released {
        {u"lea"_s, 1993}, {u"leb"_s, 1993}, {u"4ed"_s, 1995}, {u"ice"_s, 1995}, {u"mir"_s, 1996}};
    // These serve twice: as a set's highest plain number for the nearness test, and as the list of
    // real set sizes.
    QHash<QString, int> tops {{u"lea"_s, 295}, {u"leb"_s, 302}, {u"4ed"_s, 378}, {u"ice"_s, 383}, {u"mir"_s, 350}};

    msp::LegacySolution solve(const msp::LegacyProfile &profile, const QStringList &pool) const
    {
        // A missing key yields an empty credit or name and a missing set a top of 0. The empty
        // name is what makes the solver report an unnamed key.
        return msp::solveLegacyProfile([&](const QString &k) { return credits.value(k); },
            [&](const QString &k) { return names.value(k); }, profile, pool,
            [&](const QString &set, const QString &cn) { return names.contains(set + u'/' + cn); },
            [&](const QString &set) { return tops.value(set); },
            [&](const QString &k) -> std::optional<int> {
                // Release years are stored by set, so the part before the slash is the lookup key.
                const QString set = k.section(u'/', 0, 0);
                return released.contains(set) ? std::optional<int>(released.value(set)) : std::nullopt;
            },
            [&](int total) { return std::any_of(tops.cbegin(), tops.cend(), [&](int top) { return top == total; }); });
    }
};

// The single source argument applies to number and total alike, as legacyProfileOf does. The year
// source stays read and yearTop stays empty unless a test sets them afterwards.
msp::LegacyProfile profile(QString artist, QStringList cns = {}, ChipSource cnSource = ChipSource::read,
    std::optional<int> year = std::nullopt, QList<int> totals = {})
{
    msp::LegacyProfile p;
    p.label = u"vocab"_s;
    p.titles = {u"lightningbolt"_s};
    p.artist = std::move(artist);
    p.cns = std::move(cns);
    p.cnSource = cnSource;
    p.totalSource = cnSource;
    p.year = year;
    p.totals = std::move(totals);
    return p;
}

TEST(MagicLegacyProfile, Solve)
{
    const Era era;
    const QStringList pool {u"lea/161"_s, u"leb/161"_s, u"4ed/208"_s, u"ice/54"_s, u"mir/70"_s};
    const QStringList bolts {u"lea/161"_s, u"leb/161"_s, u"4ed/208"_s};
    // The text stops at "next=" because the distance of the runner-up family is not pinned. A
    // distance of 0 means that the title read equals the family name.
    const QString title = u"vocab · title \"lightningbolt\" → lightningbolt (3 of 5, d=0 next="_s;
    // Each row adds one read to the same title: artist alone, a five-letter artist, an artist
    // nobody matches, then numbers, years and totals. An empty key list means that a refusal is
    // expected.
    const struct {
        msp::LegacyProfile profile;
        QStringList rows;
        QString tail;  // the trace after the title step
    } cases[] = {
        {profile(u"Christopher Rush"_s), bolts, u" · artist vouches: 3 of 3 → ask[3] lea/161 leb/161 4ed/208"_s},
        {profile(u"Rushh"_s), {}, u" → title chose lightningbolt and nothing corroborates it"_s},
        {profile(u"Quinton Hoover"_s), {},
            u" · artist names none: 3 of 3 → title chose lightningbolt and nothing corroborates it"_s},
        {profile(u""_s, {u"208"_s}), {u"4ed/208"_s}, u" · number 208: 1 of 3 → ask[1] 4ed/208"_s},
        {profile(u""_s, {u"208"_s}, ChipSource::reconstructed), {},
            u" · number 208 (repaired): 1 of 3 → title chose lightningbolt and nothing corroborates it"_s},
        {profile(u""_s, {u"7"_s}), {},
            u" · number 7 names none: 3 of 3 → title chose lightningbolt and nothing corroborates it"_s},
        {profile(u"Christopher Rush"_s, {}, ChipSource::read, 1996), bolts,
            u" · artist vouches: 3 of 3 · year 1995..1997: 3 of 3 → ask[3] lea/161 leb/161 4ed/208"_s},
        {profile(u"Christopher Rush"_s, {}, ChipSource::read, 2001), {},
            u" · artist vouches: 3 of 3 · year 2000..2002 admits none of 3 → the © year 2000..2002 admits no printing of lightningbolt"_s},
        // 350 is a real set size (mir) but fits none of the bolts; a repaired one never vetoes
        {profile(u"Christopher Rush"_s, {}, ChipSource::read, std::nullopt, {350}), {},
            u" · artist vouches: 3 of 3 · total /350 admits none of 3 → the printed total /350 admits no printing of lightningbolt"_s},
        {profile(u"Christopher Rush"_s, {}, ChipSource::reconstructed, std::nullopt, {350}), bolts,
            u" · artist vouches: 3 of 3 · total /350 (repaired): vouches for nothing, narrows nothing → ask[3] lea/161 leb/161 4ed/208"_s},
        {profile(u"Christopher Rush"_s, {}, ChipSource::read, std::nullopt, {300}), bolts,
            u" · artist vouches: 3 of 3 · total /300: vouches for nothing, narrows nothing → ask[3] lea/161 leb/161 4ed/208"_s},
    };
    for (const auto &c : cases) {
        const auto s = era.solve(c.profile, pool);
        EXPECT_EQ(s.rows, c.rows) << c.tail.toStdString();
        EXPECT_EQ(s.isAsk(), !c.rows.isEmpty());
        const QString trace = s.trace();
        // A fatal assertion, because the next check cuts the trace at its first closing bracket,
        // which is the right place only if the title step came out as expected.
        ASSERT_TRUE(trace.startsWith(title)) << trace.toStdString();
        // The first bracket closes the title step, so cutting there skips the unpinned "next"
        // value and compares everything after it.
        EXPECT_EQ(trace.mid(trace.indexOf(u')')), u")"_s + c.tail) << trace.toStdString();
    }

    // Folded range end widens the window.
    auto folded = profile(u"Christopher Rush"_s, {}, ChipSource::read, 1996);
    folded.yearTop = 1998;
    folded.yearSource = ChipSource::reconstructed;
    // The window runs from 1996 - 1 to 1998 + 1. Without the range end it would stop at 1997.
    EXPECT_TRUE(era.solve(folded, pool).trace().contains(u"year 1995..1999 (folded): 3 of 3"_s));

    // One family needs no title read; dead ends say why.
    auto untitled = profile(u"Amy Weber"_s);
    untitled.titles.clear();
    EXPECT_EQ(era.solve(untitled, {u"ice/54"_s, u"mir/70"_s}).trace(),
        u"vocab · title: pool is already one family (counterspell) · artist vouches: 2 of 2 → ask[2] ice/54 mir/70"_s);
    // The same profile fails on the full pool, since two card names are present and no title can
    // choose between them.
    EXPECT_EQ(era.solve(untitled, pool).outcome, u"no title read — 2 card names in 5 candidates"_s);
    auto garbled = profile(u"Amy Weber"_s);
    garbled.titles = {u"xqzvvwk"_s};
    EXPECT_EQ(era.solve(garbled, pool).outcome, u"title \"xqzvvwk\" selected no family from 2"_s);
    // A title read is shown as read, even when it holds what looks like a place marker.
    garbled.titles = {u"xq%1zv%2"_s};
    EXPECT_EQ(era.solve(garbled, pool).outcome, u"title \"xq%1zv%2\" selected no family from 2"_s);
    garbled.titles = {u"lightningbolt%3"_s};
    // The two extra characters give a distance of 2, which still selects the family. The "%3" must
    // survive in the trace although later markers are filled in the same string.
    EXPECT_TRUE(era.solve(garbled, pool)
                    .trace()
                    .startsWith(u"vocab · title \"lightningbolt%3\" → lightningbolt (3 of 5, d=2 next="_s))
        << era.solve(garbled, pool).trace().toStdString();
    // An empty pool is refused before any title is considered.
    EXPECT_EQ(era.solve(garbled, {}).outcome, u"no candidate"_s);
    // The key zzz/1 has no name in the era, and one such key is enough to refuse the whole pool,
    // even with a named key beside it.
    EXPECT_EQ(era.solve(garbled, {u"zzz/1"_s, u"ice/54"_s}).outcome, u"pool holds an unnamed key"_s);
}

TEST(MagicLegacyProfile, SeventeenPrintingsAreAmbiguous)
{
    Era era;
    // Both sides of the limit are tried: 16 keys are offered in pool order and 17 are refused.
    for (const int n : {16, 17}) {
        QStringList pool;
        for (int i = 0; i < n; ++i) {
            // Every key has its own set but shares one name and one artist, so neither title nor
            // artist can reduce the count. No year or total is given, so the made-up sets need no
            // entry in the other tables.
            const QString key = u"s%1/9"_s.arg(i);
            pool.append(key);
            era.names.insert(key, u"plains"_s);
            era.credits.insert(key, u"Jesper Myrfors"_s);
        }
        // The profile's title still says lightningbolt, which does no harm because a pool of one
        // family skips the title.
        const auto s = era.solve(profile(u"Jesper Myrfors"_s), pool);
        if (n == 16)
            EXPECT_EQ(s.rows, pool);
        else
            EXPECT_EQ(s.outcome, u"ambiguous 17 printings of plains"_s);
    }
}

TEST(MagicLegacyProfile, ProfileOfCorner)
{
    tandrel::Corner corner;
    corner.cn = u"12"_s;
    corner.cnAlts = {u"112"_s};
    corner.total = 350;
    corner.year = 1996;
    corner.artist = u"Amy Weber"_s;
    // The corner has its own artist and year, so "ignored" and 1990 must not show up in the
    // profile.
    auto p = msp::legacyProfileOf(corner, u"ignored"_s, u"label"_s, {u"t"_s}, 1990);
    EXPECT_EQ(p.artist, u"Amy Weber"_s);
    EXPECT_EQ(p.year, 1996);
    EXPECT_EQ(p.cns, (QStringList {u"12"_s, u"112"_s}));
    EXPECT_EQ(p.totals, QList<int> {350});
    EXPECT_EQ(p.cnSource, ChipSource::read);
    EXPECT_EQ(p.yearSource, ChipSource::read);

    // The corner keeps cn, cnAlts and total from above, so the expectations below also prove that
    // pair alternatives displace them: 112 is gone.
    corner.pairAlts = {u"12/350"_s, u"13/35"_s};
    corner.yearMax = 1998;
    corner.year.reset();
    corner.artist.clear();
    p = msp::legacyProfileOf(corner, u"ignored"_s, u"label"_s, {}, 1990);
    // A cleared corner artist stays empty and does not fall back to the credit argument, whereas
    // the missing year does fall back to 1990.
    EXPECT_TRUE(p.artist.isEmpty());
    EXPECT_EQ(p.year, 1990);
    EXPECT_EQ(p.yearTop, 1998);
    EXPECT_EQ(p.yearSource, ChipSource::reconstructed);
    EXPECT_EQ(p.cns, (QStringList {u"12"_s, u"13"_s}));
    EXPECT_EQ(p.totals, (QList<int> {350, 35}));
    EXPECT_EQ(p.cnSource, ChipSource::reconstructed);
    EXPECT_EQ(p.totalSource, ChipSource::reconstructed);

    // With no corner at all, the credit and year arguments become the profile's artist and year.
    p = msp::legacyProfileOf(std::nullopt, u"Ron Spencer"_s, u"label"_s, {u"t"_s}, 1995);
    EXPECT_EQ(p.artist, u"Ron Spencer"_s);
    EXPECT_EQ(p.year, 1995);
    EXPECT_TRUE(p.cns.isEmpty() && p.totals.isEmpty());
    EXPECT_EQ(p.label, u"label"_s);
    EXPECT_EQ(p.titles, QStringList {u"t"_s});
}

}  // namespace
