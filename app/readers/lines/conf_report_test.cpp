// The number line and number token confidences, code digit confidences, repaired fields and the
// report lines.
#include "app/readers/lines/conf_report.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// A line whose characters carry the given confidences, one per character ("" gives none).
LineConf line(const QString &text, std::vector<double> perChar = {}, std::optional<double> mean = std::nullopt,
    std::optional<double> min = std::nullopt)
{
    LineConf l;
    l.text = text;
    l.mean = mean;
    l.min = min;
    if (!perChar.empty())
        l.perChar = perChar;
    return l;
}

// Confidence 0.9 for every character but those in `low` (index -> value).
std::vector<double> confs(const QString &text, std::map<int, double> low = {})
{
    std::vector<double> c(std::size_t(text.size()), 0.9);
    for (const auto &[i, v] : low)
        c[std::size_t(i)] = v;
    return c;
}

TEST(ConfReport, NumberScoresPlainAndCode)
{
    struct Case {
        QString text, number;
        std::vector<int> plain, code;
    };
    for (const Case &c : std::vector<Case> {
             {u"Set 7/350"_s, u"007"_s, {3}, {3}},
             {u"x7 +7 7+ 7 × 2"_s, u"7"_s, {0, 0, 0, 0}, {0, 0, 0, 0}},
             {u"ABC-007"_s, u"007"_s, {0}, {4}},
             {u"ABC-007/350"_s, u"007"_s, {0}, {0}},
             {u"-007"_s, u"7"_s, {0}, {0}},  // no letter before the dash
             {u"No 007"_s, u"7"_s, {2}, {2}},
             {u"No 7"_s, u"7"_s, {1}, {1}},
             {u"170 71 17"_s, u"7"_s, {}, {}},
             {u"Set 7/350"_s, u"000"_s, {}, {}},
         }) {
        EXPECT_EQ(conf_report::numberScores(c.text, c.number, false), c.plain) << c.text.toStdString();
        EXPECT_EQ(conf_report::numberScores(c.text, c.number, true), c.code) << c.text.toStdString();
    }
}

TEST(ConfReport, NumberLineKeepsTheEarlierLineOnATie)
{
    const std::vector<LineConf> lines {line(u"Pikachu"_s), line(u"x7 damage"_s), line(u"7 A"_s), line(u"7 B"_s),
        line(u"Basic 7/102"_s), line(u"7/102 again"_s)};
    EXPECT_EQ(conf_report::numberLineFor(lines, u"007"_s)->text, u"Basic 7/102"_s);
    EXPECT_EQ(conf_report::numberLineFor({lines[0], lines[2], lines[3]}, u"7"_s)->text, u"7 A"_s);
    // A modifier-only occurrence still names a line; a line without it never does.
    EXPECT_EQ(conf_report::numberLineFor({lines[0], lines[1]}, u"7"_s)->text, u"x7 damage"_s);
    EXPECT_FALSE(conf_report::numberLineFor({lines[0]}, u"7"_s).has_value());
    EXPECT_FALSE(conf_report::numberLineFor(lines, u"000"_s).has_value());
    EXPECT_FALSE(conf_report::numberLineFor(lines, u"-"_s).has_value());
}

TEST(ConfReport, NumberTokenTakesTheLaterOfEqualOccurrences)
{
    const QString text = u"7 ABC-007 7"_s;
    // Occurrences: "7" (1), "007" after a dash (4), "7" (1): the code one wins, zeros included.
    auto t = conf_report::numberTokenConf(line(text, confs(text, {{6, 0.5}, {8, 0.8}})), u"7"_s);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(t->first, (0.5 + 0.9 + 0.8) / 3, 1e-12);
    EXPECT_DOUBLE_EQ(t->second, 0.5);
    const QString pairFirst = u"7/1 x7"_s;  // the pair (3) beats the later modifier (0)
    t = conf_report::numberTokenConf(line(pairFirst, {0.2, 0.9, 0.9, 0.9, 0.9, 0.6}), u"7"_s);
    ASSERT_TRUE(t.has_value());
    EXPECT_DOUBLE_EQ(t->second, 0.2);
    const QString tie = u"7 and 7"_s;
    t = conf_report::numberTokenConf(line(tie, confs(tie, {{0, 0.3}, {6, 0.6}})), u"7"_s);
    ASSERT_TRUE(t.has_value());
    EXPECT_DOUBLE_EQ(t->first, 0.6);

    EXPECT_FALSE(conf_report::numberTokenConf(line(tie), u"7"_s).has_value());
    EXPECT_FALSE(conf_report::numberTokenConf(line(tie, {0.9, 0.9}), u"7"_s).has_value());
    EXPECT_FALSE(conf_report::numberTokenConf(line(tie, confs(tie)), u"000"_s).has_value());
    EXPECT_FALSE(conf_report::numberTokenConf(line(tie, confs(tie)), u"8"_s).has_value());
    EXPECT_FALSE(conf_report::numberTokenConf(line(tie, confs(tie, {{6, std::nan("")}})), u"7"_s).has_value());
}

TEST(ConfReport, CodeDigitsAreTakenOnlyWhereReadAsPrinted)
{
    const QString text = u"op01-017 Nami"_s;
    const LineConf l = line(text, confs(text, {{2, 0.4}, {7, 0.7}}));
    const auto c = conf_report::codeDigitsConf(l, u"OP01-017"_s, u"OP01-017"_s);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->text, text);
    EXPECT_NEAR(*c->mean, (0.4 + 0.9 + 0.9 + 0.9 + 0.7) / 5, 1e-12);
    EXPECT_DOUBLE_EQ(*c->min, 0.4);
    EXPECT_EQ(c->perChar, l.perChar);
    // A differing letter does not matter; a repaired digit does.
    EXPECT_FALSE(conf_report::codeDigitsConf(l, u"OP01-017"_s, u"0P01-017"_s).has_value());  // 0 where O was read
    const QString read = u"OPO1-017"_s;
    EXPECT_FALSE(conf_report::codeDigitsConf(line(read, confs(read)), read, u"OP01-017"_s).has_value());
    const QString letters = u"OQ01-017"_s;
    EXPECT_TRUE(conf_report::codeDigitsConf(line(letters, confs(letters)), letters, u"OP01-017"_s).has_value());
    EXPECT_FALSE(conf_report::codeDigitsConf(l, u"OP01-018"_s, u"OP01-018"_s).has_value());  // absent
    EXPECT_FALSE(conf_report::codeDigitsConf(l, u"OP01-01"_s, u"OP01-017"_s).has_value());
    EXPECT_FALSE(conf_report::codeDigitsConf(line(text, {0.9}), u"OP01-017"_s, u"OP01-017"_s).has_value());
    EXPECT_FALSE(conf_report::codeDigitsConf(line(u"ABC x"_s, confs(u"ABC x"_s)), u"ABC"_s, u"ABC"_s).has_value());
    const QString sharp = u"straße 12"_s;  // upper-casing changes the length
    EXPECT_FALSE(conf_report::codeDigitsConf(line(sharp, confs(sharp)), u"12"_s, u"12"_s).has_value());
}

TEST(ConfReport, RepairedFieldsInOrder)
{
    struct Case {
        bool set, healed, inferred;
        QString note;
        QStringList fields;
    };
    for (const Case &c : std::vector<Case> {
             {false, false, false, u""_s, {}},
             {false, false, false, u"Strokes read as 1"_s, {u"number"_s}},
             {true, true, false, u"strokes read as 1"_s, {u"set"_s, u"number"_s, u"healed"_s}},
             {false, false, false, u"set FUZZY-REPAIRED; code inferred"_s, {u"set"_s, u"code"_s}},
             {false, false, true, u"number (repaired 0->O)"_s, {u"number"_s, u"code"_s}},
             {false, false, false, u"peeled a prefix, code unresolved"_s, {u"number"_s, u"code"_s}},
             {false, false, false, u"one extra letter"_s, {u"number"_s}},
             {false, false, false, u"guessed"_s, {u"number"_s}},
         })
        EXPECT_EQ(conf_report::repairedFieldsOf(c.set, c.healed, c.inferred, c.note), c.fields) << c.note.toStdString();
}

TEST(ConfReport, ReportLines)
{
    EXPECT_EQ(conf_report::confLogLine(u"58"_s, false, std::nullopt, std::nullopt, {}, u"base1"_s, u"no second clue"_s),
        u"conf: base1 #58 num=-/- name=- repaired=none -> second look (no second clue)"_s);
    EXPECT_EQ(
        conf_report::confLogLine(u"58"_s, true, line(u"Pikachu"_s, {}, 0.991, 0.9), line(u"58/102"_s, {}, 0.99, 0.804),
            {u"set"_s, u"title"_s}, u"base1"_s, u"number 0.99/0.80, title confirms"_s),
        u"conf: base1 #58 num=0.99/0.80 name=0.99/0.90 repaired=set,title -> one frame (number 0.99/0.80, title "
        u"confirms)"_s);
    EXPECT_EQ(conf_report::confPair(line(u"x"_s, {}, 0.5)), u"0.50/-"_s);
    EXPECT_EQ(conf_report::two(std::nan("")), u"-"_s);

    ConfidentRead r;
    EXPECT_EQ(r.nameText(), u"-"_s);
    EXPECT_EQ(r.traceLine(u"Nami"_s, u"OP01"_s, u"017"_s, u"second look (no number line on this frame)"_s),
        u"confident read: Nami [OP01 #017] num=-/- name=- -> second look (no number line on this frame)"_s);
    const QString text = u"OP01-017"_s;
    r.ok = true;
    r.numberLine = line(text, confs(text, {{5, 0.5}}), 0.95, 0.5);
    r.nameConf = 0.976;
    EXPECT_EQ(r.traceLine(u"Nami"_s, u"OP01"_s, u"017"_s, u"committed on this frame"_s),
        u"confident read: Nami [OP01 #017] num=0.95/0.50 numtok=0.77/0.50 name=0.98 -> committed on this frame"_s);
    r.numberLine->perChar.reset();  // no token answer: the piece is left out
    EXPECT_EQ(r.traceLine(u"Nami"_s, u"OP01"_s, u"017"_s, u"x"_s),
        u"confident read: Nami [OP01 #017] num=0.95/0.50 name=0.98 -> x"_s);
}

}  // namespace
}  // namespace tandrel
