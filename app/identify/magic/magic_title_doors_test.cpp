/*
 * Checks, against a small in-memory index, how a title read off a card becomes a short list of
 * printings to ask about. The tests go from the parts to the whole: matching a credit, narrowing
 * rows by band, year and credit, filling an ask up to sixteen rows, and then the doors for a title
 * that year or artist speaks against and for a title read a few letters off. Each test that needs
 * an index fills its own tables and hands them over as callables. Lists are compared in order, so
 * a changed order fails just like changed content.
 */
#include "app/identify/magic/magic_title_doors.h"

#include <QHash>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;
using msp::TitleAskName;

namespace tandrel::magic_solver_policy {
// Readable failure messages.
inline void PrintTo(const TitleAskName &n, std::ostream *out)
{
    *out << n.name.toStdString() << "(d" << n.d << "," << n.tag.toStdString() << ")";
}
}  // namespace tandrel::magic_solver_policy

namespace {

// A small hand-made index: rows per name, artists per key, release years per set.
struct Lookups {
    QHash<QString, QStringList> rows;
    // Stays empty in the near-door test, so what a door offers there comes from the rows alone.
    QHash<QString, QStringList> extras;
    QHash<QString, QString> artists;
    // The sets zzz and cei, which appear in keys below, have no entry here; they stand for an
    // unknown release year.
    QHash<QString, int> years {{u"lea"_s, 1993}, {u"leb"_s, 1993}, {u"ced"_s, 1993}, {u"3ed"_s, 1994}, {u"4ed"_s, 1995},
        {u"ice"_s, 1995}, {u"mir"_s, 1996}, {u"vis"_s, 1997}, {u"tmp"_s, 1997}};
    QStringList names;

    // The callables made here and below hold this object's address, so the Lookups must outlive
    // them. A key missing from the table gives an empty credit.
    msp::ArtistOfKey artistOf() const
    {
        return [this](const QString &key) { return artists.value(key); };
    }
    msp::ReleaseYearOfSet yearOf() const
    {
        return [this](const QString &set) -> std::optional<int> {
            // QHash::value would return 0 for a missing set, which would pass for a year. The
            // check keeps unknown apart from known.
            if (!years.contains(set))
                return std::nullopt;
            return years.value(set);
        };
    }
    msp::RowsOfName rowsOf() const
    {
        return [this](const QString &name) { return rows.value(name); };
    }
    msp::RowsOfName extrasOf() const
    {
        return [this](const QString &name) { return extras.value(name); };
    }
};

// Keys run from 1 in order: a count of 3 for ice gives ice/1, ice/2, ice/3, and a count of 0 gives
// an empty list.
QStringList keys(const QString &set, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(set + u'/' + QString::number(i));
    return out;
}

// One pair of matching words is enough: Christopher carries Rush against Moeller. One edit in a
// word is forgiven, as in Weber against Webber, but two swapped letters count as two edits, so
// Wbeer fails.
TEST(TitleDoors, CreditWordMatch)
{
    struct Case {
        QString read, index;
        bool match;
    } cases[] = {
        {u"Amy Weber"_s, u"Amy Webber"_s, true},
        {u"Christopher Rush"_s, u"Christopher Moeller"_s, true},
        {u"Kaja"_s, u"Kaja Foglio"_s, true},
        {u"Mark Poole"_s, u"Brom"_s, false},  // no word of 4 letters in the index credit
        {u"Amy"_s, u"Amy Weber"_s, false},  // nor in the read
        {u"Webers"_s, u"Web"_s, false},
        {u"Wbeer"_s, u"Weber"_s, false},  // two edits
        {u""_s, u"Amy Weber"_s, false},
        {u"Amy Weber"_s, u""_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msp::titleAskArtistWordMatch(c.read, c.index), c.match)
            << c.read.toStdString() << " / " << c.index.toStdString();
}

// A year or credit that would leave nothing is ignored and the pool stays as it was. The
// credit-only band is stricter: when no row fits it, the pool is empty and the look-alikes are not
// added either.
TEST(TitleDoors, PoolNarrowsByBandYearAndCredit)
{
    Lookups l;
    l.artists = {{u"lea/1"_s, u"Mark Poole"_s}, {u"ice/1"_s, u"Mark Poole"_s}, {u"mir/1"_s, u"Brom"_s},
        {u"tmp/1"_s, u"Mark Poole"_s}, {u"4ed/1"_s, u"Amy Weber"_s}};
    // For the year 1996 the releases of 1995 to 1997 stay: ice, mir and tmp. lea and ced are from
    // 1993 and zzz and cei have no known year, so they drop out. The credit Mark Poole then
    // removes mir/1, which is Brom's.
    const QStringList rows {u"lea/1"_s, u"ice/1"_s, u"mir/1"_s, u"tmp/1"_s, u"zzz/1"_s};
    const QStringList extras {u"ced/1"_s, u"cei/1"_s};
    struct Case {
        const char *what;
        QString credit;
        bool bare;
        QStringList rows;
        std::optional<int> year;
        QStringList pool;
    } cases[] = {
        {"everything", QString(), false, rows, std::nullopt, rows + extras},
        {"year near", QString(), false, rows, 1996, {u"ice/1"_s, u"mir/1"_s, u"tmp/1"_s}},
        {"year near nothing keeps all", QString(), false, rows, 2010, rows + extras},
        {"credit", u"Mark Poole"_s, false, rows, 1996, {u"ice/1"_s, u"tmp/1"_s}},
        {"credit matching nothing keeps all", u"Amy Weber"_s, false, rows, 1996, {u"ice/1"_s, u"mir/1"_s, u"tmp/1"_s}},
        {"credit without a long word", u"Ra X"_s, false, rows, std::nullopt, rows + extras},
        {"credit-only band", QString(), true, rows, std::nullopt, QStringList {u"lea/1"_s} + extras},
        {"credit-only band keeps nothing", QString(), true, {u"ice/1"_s}, std::nullopt, {}},
        {"core set pulls the look-alikes in", QString(), false, {u"4ed/1"_s}, std::nullopt,
            QStringList {u"4ed/1"_s} + extras},
        {"empty", u"Mark Poole"_s, false, {}, 1996, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msp::titleAskPool(c.credit, l.artistOf(), c.bare, c.rows, extras, c.year, l.yearOf()), c.pool)
            << c.what;
}

// Names are taken in order, and a name brings its rows whole or not at all. The first name that
// would pass sixteen ends the fill, even if a later, smaller one would still fit.
TEST(TitleDoors, FillStopsBeforeSixteenRows)
{
    const QHash<QString, QStringList> pools {{u"a"_s, keys(u"ice"_s, 10)}, {u"b"_s, keys(u"mir"_s, 7)},
        {u"c"_s, keys(u"vis"_s, 6)}, {u"d"_s, keys(u"tmp"_s, 17)}, {u"e"_s, {}}};
    // The names share one distance and tag, so the cases differ just in order and row counts.
    const auto fill = [&](const QStringList &names) {
        std::vector<TitleAskName> asked;
        for (const QString &n : names)
            asked.push_back({n, 1, u"R1"_s});
        return msp::titleAskFill(asked, [&](const QString &name) { return pools.value(name); });
    };
    EXPECT_EQ(fill({u"a"_s, u"b"_s, u"c"_s}), keys(u"ice"_s, 10));  // 10 + 7 > 16 stops at b
    // 10 + 6 is exactly 16 and still fits; b would make it 23 and is left out.
    EXPECT_EQ(fill({u"a"_s, u"c"_s, u"b"_s}).size(), 16);
    // A name without rows adds nothing and does not end the fill.
    EXPECT_EQ(fill({u"e"_s, u"b"_s}), keys(u"mir"_s, 7));
    // 17 rows pass the limit on their own, and b after them is not tried.
    EXPECT_TRUE(fill({u"d"_s, u"b"_s}).isEmpty());
    EXPECT_TRUE(fill({}).isEmpty());
}

// The channel tells which clue speaks against the candidates: year or artist when just that one
// does, fine when both or neither do. A candidate without a known release year or credit is not
// excluded by that clue.
TEST(TitleDoors, VetoChannelAndDoor)
{
    Lookups l;
    l.artists = {{u"ice/200"_s, u"Mark Poole"_s}, {u"mir/190"_s, u"Mark Poole"_s}, {u"lea/1"_s, u"Mark Poole"_s},
        {u"zzz/1"_s, u"Mark Poole"_s}, {u"vis/1"_s, QString()}};
    // ice is from 1995 and mir from 1996, so 1996 fits both and 2005 neither. Both rows are
    // credited to Mark Poole, so Quinton Hoover fits neither.
    const QStringList rows {u"ice/200"_s, u"mir/190"_s};
    struct Case {
        const char *what;
        QString credit;
        QStringList candidates;
        std::optional<int> year;
        QString channel;
    } cases[] = {
        {"year excludes, credit fits", u"Mark Poole"_s, rows, 2005, u"year"_s},
        {"credit excludes", u"Quinton Hoover"_s, rows, 1996, u"artist"_s},
        {"both exclude", u"Quinton Hoover"_s, rows, 2005, u"fine"_s},
        {"neither", u"Mark Poole"_s, rows, 1996, u"fine"_s},
        {"unknown release year", QString(), {u"zzz/1"_s}, 2005, u"fine"_s},
        {"uncredited row", u"Quinton Hoover"_s, {u"vis/1"_s}, std::nullopt, u"fine"_s},
        {"no candidates", u"Quinton Hoover"_s, {}, 2005, u"fine"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msp::titleVetoChannel(c.credit, l.artistOf(), c.candidates, c.year, l.yearOf()), c.channel) << c.what;
    EXPECT_EQ(msp::titleVetoNamespace(u"year"_s), u"titleveto-year"_s);

    const auto door
        = msp::titleVetoDoor(u"Mark Poole"_s, l.artistOf(), false, rows, u"incinerate"_s, {}, 2005, l.yearOf());
    ASSERT_TRUE(door);
    // The id joins the channel's namespace and the title, so the same title gets a different id
    // when another channel is at work.
    EXPECT_EQ(door->id, u"pick:mtg:titleveto-year:incinerate"_s);
    EXPECT_EQ(door->rows, rows);
    EXPECT_EQ(door->trace, u"ask[titleveto:year]"_s);

    // A credit-only band leaves Alpha alone as the candidate, which the year does not exclude.
    const auto bare = msp::titleVetoDoor(
        QString(), l.artistOf(), true, {u"lea/1"_s, u"ice/200"_s}, u"x"_s, {u"ced/1"_s}, 1993, l.yearOf());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, u"pick:mtg:titleveto-fine:x"_s);
    // The look-alike ced/1 is offered beside lea/1, while ice/200 went out with the band filter.
    EXPECT_EQ(bare->rows, (QStringList {u"lea/1"_s, u"ced/1"_s}));

    // Neither ice nor mir passes the credit-only band, so there is nothing to ask.
    EXPECT_FALSE(msp::titleVetoDoor(QString(), l.artistOf(), true, rows, u"x"_s, {}, 1996, l.yearOf()));
    // Seventeen rows give no door at all; the list is not cut down to sixteen.
    EXPECT_FALSE(msp::titleVetoDoor(QString(), l.artistOf(), false, keys(u"ice"_s, 17), u"x"_s, {}, 1996, l.yearOf()));
}

TEST(TitleDoors, NearMissClassesAndLanes)
{
    Lookups l;
    // A read of 10 letters has the bound b = 2: R1 up to 3 edits, R2 and R3 up to 7.
    l.names = {u"abcdefghij"_s, u"abcdefgxyz"_s, u"abcdefwxyz"_s, u"qrstuvwxyzabcdefgh"_s};
    // The two names without rows still come back as R1. R2 needs a row that bears the credit:
    // abcdqqqqyz is four edits from both abcdefgxyz and abcdefwxyz, and just the latter, with Amy
    // Weber on ice/1, is returned.
    l.rows = {{u"abcdefwxyz"_s, {u"ice/1"_s}}, {u"qrstuvwxyzabcdefgh"_s, {u"mir/1"_s}}};
    l.artists = {{u"ice/1"_s, u"Amy Weber"_s}, {u"mir/1"_s, u"Ron Spencer"_s}};
    struct Case {
        const char *what;
        QString read;
        QString credit;
        // A year alone helps long reads: 1995 fits ice/1 but does nothing for a read of 10
        // letters, while 1996 lets the read of 18 letters through at six edits.
        std::optional<int> year;
        // The nearest names win. abcdefgxzz is one edit from abcdefgxyz, two from abcdefwxyz and
        // three from abcdefghij, all within the R1 bound, yet the first alone is expected.
        std::vector<TitleAskName> names;
    } cases[] = {
        {"too short", u"abc"_s, u"Amy Weber"_s, 1995, {}},
        {"exact", u"abcdefghij"_s, QString(), std::nullopt, {{u"abcdefghij"_s, 0, u"R1"_s}}},
        {"b + 1 edits without clues", u"abcdefgxzz"_s, QString(), std::nullopt, {{u"abcdefgxyz"_s, 1, u"R1"_s}}},
        {"R1 at three edits", u"abcdefgqqq"_s, QString(), std::nullopt,
            {{u"abcdefghij"_s, 3, u"R1"_s}, {u"abcdefgxyz"_s, 3, u"R1"_s}}},
        {"two names at two edits", u"abcdeqqxyz"_s, QString(), std::nullopt,
            {{u"abcdefgxyz"_s, 2, u"R1"_s}, {u"abcdefwxyz"_s, 2, u"R1"_s}}},
        {"four edits need a clue", u"abcdqqqqyz"_s, QString(), std::nullopt, {}},
        {"credit at four edits", u"abcdqqqqyz"_s, u"Amy Webber"_s, std::nullopt, {{u"abcdefwxyz"_s, 4, u"R2"_s}}},
        {"credit but the year is off", u"abcdqqqqyz"_s, u"Amy Webber"_s, 2005, {}},
        {"year alone needs a long read", u"abcdqqqqyz"_s, QString(), 1995, {}},
        {"year with a long read", u"qrstuvwxyzabqqqqqq"_s, QString(), 1996, {{u"qrstuvwxyzabcdefgh"_s, 6, u"R3"_s}}},
        {"digits stripped", u"abcdefghij12"_s, QString(), std::nullopt, {{u"abcdefghij"_s, 0, u"R1/s"_s}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            msp::titleNearMissNames(c.credit, l.artistOf(), l.rowsOf(), l.names, c.read, c.year, l.yearOf()), c.names)
            << c.what;
    }
}

TEST(TitleDoors, NearDoorTiesPoolsAndTrace)
{
    Lookups l;
    // Listed out of name order with fogz first, so handing names back as found would fail. fogz
    // sorts last and is the one cut.
    l.names = {u"fogz"_s, u"fogd"_s, u"fogc"_s, u"foga"_s, u"fogb"_s, u"fogbank"_s};
    l.rows = {{u"foga"_s, keys(u"ice"_s, 10)}, {u"fogb"_s, keys(u"mir"_s, 7)}, {u"fogc"_s, keys(u"vis"_s, 1)},
        {u"fogd"_s, keys(u"tmp"_s, 1)}, {u"fogz"_s, keys(u"4ed"_s, 1)}};
    // Five names one edit from "fogx": four come back, in name order.
    const auto near
        = msp::titleNearMissNames(QString(), l.artistOf(), l.rowsOf(), l.names, u"fogx"_s, std::nullopt, l.yearOf());
    ASSERT_EQ(near.size(), 4u);
    EXPECT_EQ(near.front().name, u"foga"_s);
    EXPECT_EQ(near.back().name, u"fogd"_s);

    const auto door = msp::titleNearDoor(
        QString(), l.artistOf(), false, l.rowsOf(), l.extrasOf(), l.names, u"fogx"_s, std::nullopt, l.yearOf());
    ASSERT_TRUE(door);
    EXPECT_EQ(door->id, u"pick:mtg:titlenear:foga"_s);
    EXPECT_EQ(door->rows, keys(u"ice"_s, 10));  // 10 + 7 passes 16
    // The trace names all four near misses, also the three whose rows did not make it into the
    // ask.
    EXPECT_EQ(door->trace, u"near-miss → ask[titlenear] foga(d1,R1) fogb(d1,R1) fogc(d1,R1) fogd(d1,R1)"_s);

    EXPECT_FALSE(msp::titleNearDoor(
        QString(), l.artistOf(), false, l.rowsOf(), l.extrasOf(), l.names, u"zzzzzzzz"_s, std::nullopt, l.yearOf()));
    EXPECT_FALSE(msp::titleNearDoor(
        QString(), l.artistOf(), false, l.rowsOf(), l.extrasOf(), {}, u"fogx"_s, std::nullopt, l.yearOf()));
    // A name without rows offers nothing.
    EXPECT_FALSE(msp::titleNearDoor(QString(), l.artistOf(), false, l.rowsOf(), l.extrasOf(), {u"fogbank"_s},
        u"fogbanx"_s, std::nullopt, l.yearOf()));
}

}  // namespace
