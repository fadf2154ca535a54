// Gundam SP rows, premium rows and art groups, over the rows of the fixture pack
// (tests/fixtures/packs/gundam.json) and a few names the pack does not print.
#include "app/readers/gundam/gundam_rows.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using nlohmann::ordered_json;

// Tests the SP, premium and art group rules, partly on fixture rows and partly on tables of
// made-up names. The rows of one code are split into parallel lists, where one position means the
// same row in each list. These lists go straight into the rules, which work by position as well.
// The expected groups and flags rely on the order of the rows in the pack.
struct Rows {
    QStringList matched, names, labels, sets;
};

// The rows of one code of the fixture pack, as a question would offer them.
Rows fixtureRows(const char *code)
{
    QFile file(u"" TANDREL_FIXTURES "/packs/gundam.json"_s);
    // EXPECT does not stop the function, so after a failed open the empty text goes on to the
    // parser and is reported there a second time.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value that the
    // check below can report.
    const ordered_json pack = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    Rows out;
    if (pack.is_discarded()) {
        ADD_FAILURE() << "the Gundam fixture pack does not parse";
        return out;
    }
    // The pack is const, so the lookup cannot add a missing key: callers must pass a code that the
    // fixture has.
    for (const ordered_json &row : pack["cards"][code]) {
        out.matched << u"gundam:"_s + QString::fromLatin1(code);
        out.labels << QString::fromStdString(row[0].get<std::string>());
        out.names << QString::fromStdString(row[1].get<std::string>());
        out.sets << QString::fromStdString(row[2].get<std::string>());
    }
    return out;
}

TEST(GundamRows, PremiumRowsComeAfterTheBaseRows)
{
    // GD01-003: LR, LR+ · Parallel, SP, LR in a promotional set.
    const Rows rows = fixtureRows("GD01-003");
    // The expected flags below are for exactly four rows, so the test stops here if the fixture
    // has changed.
    ASSERT_EQ(rows.names.size(), 4);
    QList<bool> premium;
    for (qsizetype i = 0; i < rows.names.size(); ++i)
        premium << gundam_rows::gundamPremiumRow(rows.names[i], rows.labels[i], rows.sets[i]);
    EXPECT_EQ(premium, (QList<bool> {false, true, true, true}));
    // Both halves keep their order: the base rows 1 and 3 come first, then the premium rows 0 and
    // 2.
    EXPECT_EQ(gundam_rows::gundamBaseFirst({true, false, true, false}), (QList<qsizetype> {1, 3, 0, 2}));
    EXPECT_EQ(gundam_rows::gundamBaseFirst({true, true}), (QList<qsizetype> {0, 1}));
    EXPECT_TRUE(gundam_rows::gundamBaseFirst({}).isEmpty());

    struct Case {
        QString name, label, set;
        bool premium;
    };
    // "Promo" counts only as the whole tier, so "LR · Promo card" is a base row, while
    // "Promotional" counts anywhere in the label. The set "Sleeve Promotion" does not contain that
    // longer word, and its card is one of the two names exempt from the SP rule.
    for (const Case &c : std::vector<Case> {
             {u"Sazabi"_s, u"LR"_s, u"Newtype Rising"_s, false},
             {u"Sazabi"_s, u" LR+ "_s, u"Newtype Rising"_s, true},
             {u"Sazabi"_s, u"Promo · Event"_s, u"Newtype Rising"_s, true},
             {u"Sazabi"_s, u"LR · Promotional"_s, u"Newtype Rising"_s, true},
             {u"Sazabi"_s, u"LR · Promo card"_s, u"Newtype Rising"_s, false},
             {u"Sazabi"_s, u"C · LR+"_s, u"Newtype Rising"_s, false},
             {u"Sazabi SP"_s, u"LR"_s, u"Newtype Rising"_s, true},
             {u"SP Conversion Chips"_s, u"C"_s, u"Sleeve Promotion"_s, false},
         })
        EXPECT_EQ(gundam_rows::gundamPremiumRow(c.name, c.label, c.set), c.premium)
            << c.name.toStdString() << " / " << c.label.toStdString();
}

TEST(GundamRows, SpPrintsAndNameWords)
{
    struct Sp {
        QString name;
        bool sp;
    };
    // "SPECIAL" has no word boundary after "SP", and lower-case "sp" fails because the match is
    // case-sensitive.
    for (const Sp &c : std::vector<Sp> {{u"Zaku II SP"_s, true}, {u"SP Conversion Chips"_s, false},
             {u"Gundam AGE 2 Normal SP Ver"_s, false}, {u"Gundam SPECIAL"_s, false}, {u"Gundam sp"_s, false}})
        EXPECT_EQ(gundam_rows::spIsSpPrint(c.name), c.sp) << c.name.toStdString();

    struct Words {
        QString name;
        QStringList words;
    };
    // In the "Zaku II" case the bracket and the apostrophe are stripped, so "(Char's" becomes
    // "chars", while "EXR" and "Cplusplus" are dropped as rarity words.
    for (const Words &c : std::vector<Words> {
             {u"RX-78-2 Gundam"_s, {u"gundam"_s}},
             {u"MSN-04 Sazabi SP"_s, {u"sazabi"_s}},
             {u"ν Gundam LRplus"_s, {u"nu"_s, u"gundam"_s}},
             {u"∀ Gundam"_s, {u"turn"_s, u"gundam"_s}},
             {u"Zaku II (Char's Custom) EXR Cplusplus"_s, {u"zaku"_s, u"ii"_s, u"chars"_s, u"custom"_s}},
             // "ZERO-CUSTOM" has the shape of a model code.
             {u"Wing Gundam Zero-Custom"_s, {u"wing"_s, u"gundam"_s}},
             {u"Gundam Heavyarms-Kai"_s, {u"gundam"_s, u"heavyarmskai"_s}},
         })
        EXPECT_EQ(gundam_rows::spNameWords(c.name), c.words) << c.name.toStdString();
}

TEST(GundamRows, ArtGroups)
{
    // GD01-003: two base rows of one name, an SP row, and a row whose name keeps its printing word.
    const Rows rows = fixtureRows("GD01-003");
    using Groups = QList<QList<qsizetype>>;
    // Rows 0 and 1 share a group although their labels differ, because labels are no part of the
    // key.
    EXPECT_EQ(gundam_rows::spArtGroups(rows.matched, rows.names), (Groups {{0, 1}, {2}, {3}}));
    EXPECT_TRUE(gundam_rows::spSameArtSibling(rows.matched, rows.names, 1));
    EXPECT_FALSE(gundam_rows::spSameArtSibling(rows.matched, rows.names, 2));
    // Position 9 is past the last row, which gives false and not an error.
    EXPECT_FALSE(gundam_rows::spSameArtSibling(rows.matched, rows.names, 9));

    // EXBP-010: a base row and an SP row of one name are two groups.
    const Rows zaku = fixtureRows("EXBP-010");
    EXPECT_EQ(gundam_rows::spArtGroups(zaku.matched, zaku.names), (Groups {{0}, {1}}));

    struct Case {
        const char *what;
        QStringList matched, names;
        Groups groups;
    };
    // "Gouf LRplus" and "Gouf EXR" both reduce to "gouf" and join the plain "Gouf". An equal name
    // on another code stays apart, since the matched key comes first in the comparison.
    for (const Case &c : std::vector<Case> {
             {"nu written two ways", {u"gundam:GD01-007"_s, u"gundam:GD01-007"_s}, {u"ν Gundam"_s, u"Nu Gundam"_s},
                 {{0, 1}}},
             {"names apart by a rarity word or a code", {u"gundam:A"_s, u"gundam:A"_s, u"gundam:A"_s},
                 {u"Gouf LRplus"_s, u"Gouf"_s, u"Gouf EXR"_s}, {{0, 1, 2}}},
             {"one name on two codes", {u"gundam:A"_s, u"gundam:B"_s}, {u"Gouf"_s, u"Gouf"_s}, {{0}, {1}}},
             {"unequal lists", {u"gundam:A"_s, u"gundam:A"_s}, {u"Gouf"_s}, {}},
             {"nothing", {}, {}, {}},
         })
        EXPECT_EQ(gundam_rows::spArtGroups(c.matched, c.names), c.groups) << c.what;
    // Lists of unequal length form no groups, so even position 0 has no sibling.
    EXPECT_FALSE(gundam_rows::spSameArtSibling({u"gundam:A"_s}, {u"Gouf"_s, u"Gouf"_s}, 0));
    EXPECT_EQ(describe(SpLookOutcome::disagree), u"SpLookOutcome.disagree"_s);
}

}  // namespace
}  // namespace tandrel
