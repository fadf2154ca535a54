// The art and artist lanes and the art question id.
#include "app/identify/narrow/narrow_art.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {
namespace {

// Year, code and rarity stay unset; the lanes tested here work from the id, name, set and number.
NarrowCandidate row(const QString &id, const QString &name, const QString &set, const QString &number)
{
    NarrowCandidate c;
    c.id = id;
    c.name = name;
    c.set = set;
    c.number = number;
    return c;
}

// Turns none into an empty list, so tests that expect none check the optional itself instead of
// using this helper.
QStringList ids(const std::optional<QList<NarrowCandidate>> &list)
{
    QStringList out;
    for (const NarrowCandidate &c : list.value_or(QList<NarrowCandidate>()))
        out << c.id;
    return out;
}

// The id "z" belongs to no candidate and must not disturb the match on "b". Matching all three or
// nothing gives none in both cases.
TEST(NarrowArt, ArtLane)
{
    const QList<NarrowCandidate> three {
        row(u"a"_s, u"X"_s, u"s"_s, u"1"_s), row(u"b"_s, u"X"_s, u"s"_s, u"2"_s), row(u"c"_s, u"X"_s, u"s"_s, u"3"_s)};
    EXPECT_EQ(ids(artNarrow(three, ArtField {{u"b"_s, u"z"_s}, u"alt"_s})), QStringList {u"b"_s});
    EXPECT_FALSE(artNarrow(three, ArtField {{u"a"_s, u"b"_s, u"c"_s}, u"alt"_s}));
    EXPECT_FALSE(artNarrow(three, ArtField {{}, u"alt"_s}));
    EXPECT_EQ(
        artProfileLine(u"pick:x"_s, 1, 3, u"alt"_s), u"narrow: profile read pick:x keeps 1 of 3 printings (art alt)"_s);
    EXPECT_EQ(artAskId(u"mtg"_s, u"m20/123"_s, 12), u"pick:mtg:m20/123#art12"_s);
    EXPECT_TRUE(pickArtIsTheQuestion(artAskId(u"mtg"_s, u"c"_s, 1)));
    EXPECT_FALSE(pickArtIsTheQuestion(u"mtg:c#art1"_s));
    EXPECT_FALSE(pickArtIsTheQuestion(u"pick:mtg:c"_s));
}

TEST(NarrowArt, ArtistLaneNeedsOneCleanWinnerPerGroup)
{
    // "plst" M20-123 and "m20" 123 share a name and must land in one twin group, though their set
    // and number differ as text. "Opt" has no twin.
    const NarrowCandidate list = row(u"l"_s, u"Shock"_s, u"plst"_s, u"M20-123"_s);
    const NarrowCandidate plain = row(u"p"_s, u"Shock"_s, u"m20"_s, u"123"_s);
    const NarrowCandidate other = row(u"o"_s, u"Opt"_s, u"m20"_s, u"59"_s);
    // Only the mean varies. With the minimum fixed at 0.9, a mean of 0.99 passes the default bars
    // and 0.5 does not.
    const auto credit = [](double mean) { return NarrowCredit {u"artist"_s, LineConf {u"Illus. A"_s, mean, 0.9, {}}}; };
    const auto creditsFor = [&](QSet<QString> clean, QSet<QString> murky) -> TwinCreditsFn {
        // Captures by copy because the returned function outlives the two sets, which are
        // parameters of creditsFor.
        return [=](const NarrowCandidate &c, const QList<NarrowCandidate> &group) -> QList<NarrowCredit> {
            // Also proves that the lone "Opt" is never asked about, since its group would have
            // size 1.
            EXPECT_EQ(group.size(), 2);
            if (clean.contains(c.id))
                return {credit(0.99)};
            if (murky.contains(c.id))
                return {credit(0.5)};
            return {};
        };
    };
    // The murky twin is cut and the unrelated card survives in its place. The extra parentheses
    // keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ids(artistNarrow({other, list, plain}, creditsFor({u"p"_s}, {u"l"_s}))), (QStringList {u"o"_s, u"p"_s}));
    // Two clean credits are as undecided as none, so nothing is cut.
    EXPECT_FALSE(artistNarrow({list, plain}, creditsFor({u"p"_s, u"l"_s}, {})));
    EXPECT_FALSE(artistNarrow({list, plain}, creditsFor({}, {u"p"_s})));
    EXPECT_FALSE(artistNarrow({list, plain}, TwinCreditsFn()));
    EXPECT_FALSE(artistNarrow(
        {list, plain}, [](const NarrowCandidate &, const QList<NarrowCandidate> &) { return QList<NarrowCredit>(); }));
}

}  // namespace
}  // namespace tandrel::narrow
