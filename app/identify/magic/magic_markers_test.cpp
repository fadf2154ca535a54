/*
 * Checks the marker table, the rules that seat a marker after a set code, the glued patterns and
 * the set lookup for lines with a franchise token. Short sample lines are split into tokens by a
 * local helper and passed to the functions under test with an index. Rows pair inputs that differ
 * in one detail, so a changed rule shows up as a single failing line.
 */
#include "app/identify/magic/magic_markers.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;

namespace {

msp::CornerTokens tokens(const QString &line)
{
    msp::CornerTokens out;
    qsizetype at = 0;
    for (const QString &text : line.split(u' ', Qt::SkipEmptyParts)) {
        // The end offset is exclusive, and the next token starts one past it for the space. This
        // holds for lines with single spaces, as used here.
        out.push_back({text, at, at + text.size()});
        at += text.size() + 1;
    }
    return out;
}

TEST(MtgMarkers, Table)
{
    // The order follows the table, so moving its rows breaks this check.
    EXPECT_EQ(msp::resolvedMtgMarkers(), (QStringList {u"EN"_s, u"JP"_s, u"PH"_s}));
    EXPECT_EQ(msp::mtgMarkerLang(u"JP"_s), u"ja"_s);
    EXPECT_EQ(msp::mtgMarkerLang(u"CS"_s), u"zhs"_s);
    EXPECT_FALSE(msp::mtgMarkerLang(u"XX"_s));
    EXPECT_TRUE(msp::isResolvedMtgMarker(u"PH"_s));
    EXPECT_FALSE(msp::isResolvedMtgMarker(u"SP"_s));
    EXPECT_TRUE(msp::isUnsupportedMtgMarker(u"KO"_s));
    EXPECT_FALSE(msp::isUnsupportedMtgMarker(u"EN"_s));
    EXPECT_FALSE(msp::isUnsupportedMtgMarker(u"XX"_s));
    EXPECT_EQ(msp::_unsupportedLangLine(u"KO"_s), u"Korean print — not supported yet"_s);
    EXPECT_EQ(msp::_unsupportedLangLine(u"CT"_s), u"Chinese not supported yet"_s);
    EXPECT_EQ(msp::_unsupportedLangLine(u"RU"_s), u"Russian print — not supported yet"_s);
}

TEST(MtgMarkers, Seating)
{
    // DMU alone seats EN but not PH or SP, which need a number two or three tokens back. The last
    // rows fail earlier: no token before the marker, a six-letter code, and a slash where a set
    // code belongs.
    const struct {
        QString line;
        qsizetype index;
        bool seated;
    } cases[] = {
        {u"DMU EN"_s, 1, true},
        {u"DMU PH"_s, 1, false},
        {u"DMU SP"_s, 1, false},
        {u"0123 R DMU PH"_s, 3, true},
        {u"2023 DMU SP"_s, 2, false},  // a bare year is no number under the seat rule
        {u"0123 DMU SP"_s, 2, true},
        {u"12 DMU FR"_s, 2, false},
        {u"12/280 DMU FR"_s, 2, true},
        {u"012 DMU FR"_s, 2, true},
        {u"EN DMU"_s, 0, false},
        {u"DOMINA EN"_s, 1, false},
        {u"12/280 EN"_s, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(msp::_markerSeated(tokens(c.line), c.index), c.seated);
    }
}

TEST(MtgMarkers, GluedPatterns)
{
    const auto resolved = msp::kGluedResolvedMarkerPattern().match(u"DMUEN"_s);
    ASSERT_TRUE(resolved.hasMatch());
    EXPECT_EQ(resolved.captured(1), u"DMU"_s);
    EXPECT_EQ(resolved.captured(2), u"EN"_s);
    EXPECT_TRUE(msp::kGluedResolvedMarkerPattern().match(u"MKMJP"_s).hasMatch());
    // PH does not count as glued here although it is resolved, because its record is not glueable;
    // KO below is left out of the refused pattern for the same reason.
    EXPECT_FALSE(msp::kGluedResolvedMarkerPattern().match(u"ONEPH"_s).hasMatch());
    EXPECT_TRUE(msp::kGluedRefusedMarkerPattern().match(u"DMUSP"_s).hasMatch());
    EXPECT_FALSE(msp::kGluedRefusedMarkerPattern().match(u"DMUKO"_s).hasMatch());
}

TEST(MtgMarkers, FinalFantasySet)
{
    const struct {
        QString line;
        std::optional<QString> set;
        qsizetype index;
    } cases[] = {
        {u"FIN FFVII EN"_s, u"FIN"_s, 0},
        {u"FFVII FJN EN"_s, u"FIN"_s, 1},
        {u"FFX IN EN"_s, u"FIN"_s, 1},
        {u"FFX JC EN"_s, u"FIC"_s, 1},
        {u"XLN FFVII EN"_s, std::nullopt, 0},
        {u"DMU EN"_s, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto t = tokens(c.line);
        // Each line ends in its marker, so two from the end is the token before it. The expected
        // index is where the set code was found, which is that token or the one before it.
        const auto at = msp::finalFantasySetAt(t, qsizetype(t.size()) - 2);
        // Stops the row on a mismatch, so the expected set is only dereferenced when it exists.
        ASSERT_EQ(at.has_value(), c.set.has_value());
        if (at) {
            EXPECT_EQ(at->set, *c.set);
            EXPECT_EQ(at->index, c.index);
        }
    }
}

}  // namespace
