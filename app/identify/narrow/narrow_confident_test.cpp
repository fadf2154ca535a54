// The set token, the padded number, suffix siblings, clean codes and the confident read.
#include "app/identify/narrow/narrow_confident.h"

#include "app/identify/solver/single_read.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {
namespace {

// Checks the helpers with short hand-written lines and candidates, mostly as tables of input and
// expected answer. The small builders supply values that pass the bars, so a case needs to state
// only what it changes. The confident read table takes one fixed candidate through the checks and
// compares the exact reason text, which pins both the order of the checks and the wording.
LineConf line(const QString &text, std::optional<double> mean = 0.99, std::optional<double> min = 0.9)
{
    return LineConf {text, mean, min, std::nullopt};
}

// Without a code argument the candidate has no code at all, which the clean code and plate checks
// treat as a refusal.
NarrowCandidate cand(const QString &id, const QString &name, const QString &set, const QString &number,
    std::optional<QString> code = std::nullopt)
{
    NarrowCandidate c;
    c.id = id;
    c.name = name;
    c.set = set;
    c.number = number;
    c.code = code;
    return c;
}

TEST(NarrowConfident, SetTokenBoundsAndMarkers)
{
    struct Case {
        QString set, text;
        bool holds;
    };
    // "10EEN" and "10EJP" hold because a language marker may directly follow the set code, while
    // "10EDE" and "10E5" fail as DE is not among the resolved markers and 5 is a digit. The "a.b"
    // and "(x" rows show that punctuation in a set code is matched literally.
    const Case cases[] = {
        {u"10E"_s, u"123/383 10e"_s, true},
        {u"10E"_s, u"C 10E"_s, true},
        {u"10E"_s, u"10EEN"_s, true},
        {u"10E"_s, u"10EJP Foo"_s, true},
        {u"10E"_s, u"A10E"_s, false},
        {u"10E"_s, u"10E5"_s, false},
        {u"10E"_s, u"10EDE"_s, false},
        {u"m20"_s, u"M20 EN"_s, true},
        {u"m20"_s, u"m20"_s, false},
        {u"a.b"_s, u"AXB"_s, false},
        {u"a.b"_s, u"A.B"_s, true},
        {u"(x"_s, u"(X "_s, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(setToken(c.set).match(c.text).hasMatch(), c.holds)
            << c.set.toStdString() << " in " << c.text.toStdString();
    // Unescaped, these characters would open a class and a group that never close, and the
    // expression would be invalid.
    EXPECT_TRUE(setToken(u"[(*"_s).isValid());
}

TEST(NarrowConfident, SetLine)
{
    // Two lines carry the set code: the earlier one has a mean of 0.90, the later one the default
    // 0.99.
    const QList<LineConf> lines {line(u"Lightning Bolt"_s), line(u"141/280 M20 EN"_s, 0.9), line(u"M20"_s)};
    ASSERT_TRUE(setLineFor(lines, u"m20"_s));
    // The earlier line is returned although the later one was read with more confidence, as the
    // search stops at the first match.
    EXPECT_EQ(setLineFor(lines, u"m20"_s)->text, u"141/280 M20 EN"_s);
    EXPECT_FALSE(setLineFor(lines, QString()));
    EXPECT_FALSE(setLineFor(lines, u"xln"_s));
    EXPECT_FALSE(setLineAgrees(lines[1], u"m20"_s));  // under the bars
    // The bare "M20" matches through the end-of-text branch of the token, and the default scores
    // count as clean.
    EXPECT_TRUE(setLineAgrees(lines[2], u"m20"_s));
    EXPECT_FALSE(setLineAgrees(std::nullopt, u"m20"_s));
    EXPECT_FALSE(setLineAgrees(lines[2], QString()));
}

TEST(NarrowConfident, NumberPadded)
{
    struct Case {
        QString text, number;
        bool padded;
    };
    // A slash lowers the needed length from four to three, which is why "007/280" passes and "007"
    // does not; spaces before the slash are allowed. Number "0" has nothing left once its zeros
    // are stripped and "x" has no digits, so both give false.
    const Case cases[] = {
        {u"007/280"_s, u"7"_s, true},
        {u"7/280"_s, u"7"_s, false},
        {u"0007"_s, u"7"_s, true},
        {u"123/280"_s, u"123"_s, true},
        {u"007"_s, u"7"_s, false},
        {u"007 / 280"_s, u"007"_s, true},
        {u"1007/280"_s, u"7"_s, false},
        {u"0/280"_s, u"0"_s, false},
        {u"12a"_s, u"x"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(numberPadded(c.text, c.number), c.padded) << c.text.toStdString() << " " << c.number.toStdString();
}

TEST(NarrowConfident, SuffixSiblingsAndCleanCodes)
{
    EXPECT_EQ(suffixSiblingCodes(u"riftbound"_s, u"OGN-012a"_s), QStringList {u"OGN-012"_s});
    EXPECT_EQ(
        suffixSiblingCodes(u"riftbound"_s, u"OGN-012"_s), (QStringList {u"OGN-012a"_s, u"OGN-012b"_s, u"OGN-012c"_s}));
    // "x" is neither a suffix letter nor a digit, so there is no sibling to build. The next check
    // is empty for another reason: that game has no suffix letters.
    EXPECT_TRUE(suffixSiblingCodes(u"riftbound"_s, u"OGN-012x"_s).isEmpty());
    EXPECT_TRUE(suffixSiblingCodes(u"yugioh"_s, u"LOB-012"_s).isEmpty());

    // Zero padding and a capital suffix are both accepted for "12a". The refusals that follow are
    // a missing letter, a longer number, a second letter after the suffix, a tail that is not
    // letters then digits, and no line at all.
    EXPECT_TRUE(lineShowsSuffix(u"riftbound"_s, u"OGN/12a"_s, u"OGN 012a/298"_s));
    EXPECT_TRUE(lineShowsSuffix(u"riftbound"_s, u"OGN/12a"_s, u"12A"_s));
    EXPECT_FALSE(lineShowsSuffix(u"riftbound"_s, u"OGN/12a"_s, u"12/298"_s));
    EXPECT_FALSE(lineShowsSuffix(u"riftbound"_s, u"OGN/12a"_s, u"112a"_s));
    EXPECT_FALSE(lineShowsSuffix(u"riftbound"_s, u"OGN/12a"_s, u"12ab"_s));
    EXPECT_FALSE(lineShowsSuffix(u"riftbound"_s, u"OGN/1-2a"_s, u"1-2a"_s));
    EXPECT_FALSE(lineShowsSuffix(u"riftbound"_s, u"OGN/12a"_s, std::nullopt));

    // The pack lists only the base code "OGN/12", so "OGN/12a" has a listed sibling while "OGN/12"
    // and "OGN/40" have none.
    const PackNamesFn names
        = [](const QString &code) { return code == u"OGN/12"_s ? QStringList {u"Jinx"_s} : QStringList(); };
    const NarrowCandidate suffixed = cand(u"r1"_s, u"Jinx"_s, u"ogn"_s, u"12a"_s, u"OGN/12a"_s);
    const NarrowCandidate plain = cand(u"r2"_s, u"Jinx"_s, u"ogn"_s, u"12"_s, u"OGN/12"_s);
    const NarrowCandidate lone = cand(u"r3"_s, u"Vi"_s, u"ogn"_s, u"40"_s, u"OGN/40"_s);
    // The sibling "OGN/12" exists, but the line shows "12a", which settles the variant. In the
    // next check the line shows a plain "12", so the same candidate is refused.
    EXPECT_TRUE(cleanCodeCounts(suffixed, u"riftbound"_s, u"OGN 12a/298"_s, names, false, true));
    EXPECT_FALSE(cleanCodeCounts(suffixed, u"riftbound"_s, u"OGN 12/298"_s, names, false, true));
    EXPECT_TRUE(cleanCodeCounts(plain, u"riftbound"_s, u"OGN 12/298"_s, names, false, true));
    EXPECT_TRUE(cleanCodeCounts(lone, u"riftbound"_s, u"OGN 40/298"_s, names, false, true));
    // Nothing but the vouched flag changed from the check before. The pokemon check then fails
    // because that game has no clean code row.
    EXPECT_FALSE(cleanCodeCounts(lone, u"riftbound"_s, u"OGN 40/298"_s, names, true, false));
    EXPECT_FALSE(cleanCodeCounts(lone, u"pokemon"_s, u"40/298"_s, names, true, true));
    const NarrowCandidate ygo = cand(u"y1"_s, u"Dark Magician"_s, u"lob"_s, u"005"_s, u"LOB-005"_s);
    // This game's row is marked onePrinting, so the same code and line are refused or accepted by
    // oneRow alone.
    EXPECT_FALSE(cleanCodeCounts(ygo, u"yugioh"_s, u"LOB-005"_s, names, false, true));
    EXPECT_TRUE(cleanCodeCounts(ygo, u"yugioh"_s, u"LOB-005"_s, names, true, true));
    EXPECT_FALSE(cleanCodeCounts(cand(u"y2"_s, u"X"_s, u"lob"_s, u"1"_s), u"yugioh"_s, u"1"_s, names, true, true));
    EXPECT_FALSE(cleanCodeCounts(lone, u"riftbound"_s, u"40"_s, PackNamesFn(), false, false));

    // The set is given in capitals to show that it is folded to lower case before the lookup.
    EXPECT_TRUE(printsNoNumber(u"mtg"_s, cand(u"m"_s, u"X"_s, u"LEA"_s, u""_s)));
    EXPECT_FALSE(printsNoNumber(u"mtg"_s, cand(u"m"_s, u"X"_s, u"m20"_s, u"1"_s)));
    EXPECT_FALSE(printsNoNumber(u"pokemon"_s, cand(u"m"_s, u"X"_s, u"lea"_s, u"1"_s)));
}

// numMin and title1 are not set here, so cases that need them change a copy.
ConfidentSpec spec(ConfidentLane lane, bool onePrinting = false, std::optional<double> digits = std::nullopt)
{
    ConfidentSpec s;
    s.on = true;
    s.lane = lane;
    s.numMean = 0.95;
    s.nameMean = 0.95;
    s.onePrinting = onePrinting;
    s.digitMin = digits;
    return s;
}

TEST(NarrowConfident, ConfidentReadReasons)
{
    // The code "1/41" is also the one plate code passed to every table case, so the plate rows
    // match it.
    const NarrowCandidate elsa = cand(u"l1"_s, u"Elsa - Snow Queen"_s, u"1"_s, u"41"_s, u"1/41"_s);
    // The mean 0.97 clears the 0.95 bar, while the minimum 0.80 fails only against the 0.85 set in
    // withMin. The line has no per-character scores, which is what the digit score case relies on.
    const LineConf number = line(u"41/204 EN 1"_s, 0.97, 0.8);
    struct Case {
        const char *what;
        QStringList repairs;
        std::optional<LineConf> numberLine;
        QList<LineConf> names;
        ConfidentSpec spec;
        bool oneRow, shared;
        bool ok;
        QString reason;
    };
    ConfidentSpec withMin = spec(ConfidentLane::contained);
    withMin.numMin = 0.85;
    ConfidentSpec first = spec(ConfidentLane::contained);
    first.title1 = true;
    // Each refused row passes the checks ahead of the one it is named for. In "first line only",
    // title1 keeps just the "Elsa" line at 0.5, which is then skipped for its low mean, and the
    // good second line is already gone.
    const Case cases[] = {
        {"several rarities", {}, number, {line(u"Elsa"_s)}, spec(ConfidentLane::contained, true), false, false, false,
            u"several rarities of one card"_s},
        {"no number line", {}, std::nullopt, {}, spec(ConfidentLane::contained), true, false, false,
            u"no number line on this frame"_s},
        {"repaired", {u"set"_s, u"number"_s}, number, {}, spec(ConfidentLane::contained), true, false, false,
            u"number repaired (set,number)"_s},
        {"mean", {}, line(u"41/204"_s, 0.90, 0.9), {}, spec(ConfidentLane::contained), true, false, false,
            u"number mean 0.90 under 0.95"_s},
        {"mean missing", {}, line(u"41/204"_s, std::nullopt, 0.9), {}, spec(ConfidentLane::contained), true, false,
            false, u"number mean - under 0.95"_s},
        {"min", {}, number, {}, withMin, true, false, false, u"number min 0.80 under 0.85"_s},
        {"no digit scores", {}, number, {}, spec(ConfidentLane::contained, false, 0.9), true, false, false,
            u"no per-character scores for the number"_s},
        {"contradicts", {}, number, {line(u"Anna - Heir"_s)}, spec(ConfidentLane::contained), true, false, false,
            u"name contradicts Anna - Heir"_s},
        {"under the name bar is skipped", {}, number, {line(u"Anna - Heir"_s, 0.9)}, spec(ConfidentLane::contained),
            true, false, false, u"no name line at 0.95 agrees"_s},
        {"contained lane", {}, number, {line(u"Elsa"_s, 0.96)}, spec(ConfidentLane::contained), true, false, true, {}},
        {"exact lane ignores contained", {}, number, {line(u"Elsa"_s, 0.96)}, spec(ConfidentLane::exact), true, false,
            false, u"no name line at 0.95 agrees"_s},
        {"shared", {}, number, {line(u"Elsa"_s, 0.96)}, spec(ConfidentLane::contained), true, true, false,
            u"name shared with a look-alike"_s},
        {"first line only", {}, number, {line(u"Elsa"_s, 0.5), line(u"Elsa Snow Queen"_s)}, first, true, false, false,
            u"no name line at 0.95 agrees"_s},
        {"plate", {}, number, {}, spec(ConfidentLane::plate), true, false, true, {}},
        {"plate shared", {}, number, {}, spec(ConfidentLane::plate), true, true, false,
            u"name shared with a look-alike"_s},
    };
    for (const Case &c : cases) {
        const auto r = confidentRead(
            c.repairs, elsa, true, u"lorcana"_s, c.names, c.numberLine, c.oneRow, {u"1/41"_s}, c.shared, c.spec);
        // The result is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->ok, c.ok) << c.what;
        EXPECT_EQ(r->reason, c.reason) << c.what;
        EXPECT_EQ(r->numberLine.has_value(), c.numberLine.has_value()) << c.what;
    }
    EXPECT_FALSE(
        confidentRead({}, elsa, false, u"lorcana"_s, {}, number, true, {}, false, spec(ConfidentLane::contained)));
    // The candidate has no code, so the reason falls back to the words "this card".
    const auto noPlate = confidentRead({}, cand(u"g"_s, u"Zaku"_s, u"gd01"_s, u"1"_s), true, u"gundam"_s, {}, number,
        true, {}, false, spec(ConfidentLane::plate));
    EXPECT_EQ(noPlate->reason, u"no plate names this card"_s);
    // Both lines are contained in the full name and clear the bar, and the higher mean, 0.99, is
    // the one reported whatever their order.
    const auto best = confidentRead({}, elsa, true, u"lorcana"_s, {line(u"Elsa"_s, 0.96), line(u"Elsa Snow"_s, 0.99)},
        number, true, {}, false, spec(ConfidentLane::contained));
    ASSERT_TRUE(best && best->nameConf);
    EXPECT_DOUBLE_EQ(*best->nameConf, 0.99);

    // The six scores line up with the characters of "41/204". The number 41 covers the first two,
    // 0.99 and 0.60, so the minimum of 0.60 falls under the digit bar of 0.90. The line minimum of
    // 0.5 plays no part, as this spec sets no numMin.
    LineConf scored = line(u"41/204"_s, 0.99, 0.5);
    scored.perChar = std::vector<double> {0.99, 0.6, 0.99, 0.99, 0.99, 0.99};
    const auto digits = confidentRead({}, elsa, true, u"lorcana"_s, {line(u"Elsa"_s)}, scored, true, {}, false,
        spec(ConfidentLane::contained, false, 0.9));
    EXPECT_EQ(digits->reason, u"number digits min 0.60 under 0.90"_s);
}

}  // namespace
}  // namespace tandrel::narrow
