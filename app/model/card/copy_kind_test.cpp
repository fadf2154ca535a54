/*
 * Checks the grade rules, the price tiers, the copy-kind key and the labels of copy_kind. The
 * first two tests run tables of UTF-16 literals in which a null pointer stands for an absent
 * value, and opt turns each into the optional the functions take. Each table row is checked
 * against two functions, so that validity and tier, or the key and its yes-or-no twin, cannot
 * drift apart unnoticed.
 */
#include "app/model/card/copy_kind.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace tandrel::copy_kind;

namespace {

// A null pointer becomes nullopt, while u"" becomes a present but empty string, so the tables can
// express both.
std::optional<QString> opt(const char16_t *s)
{
    return s ? std::optional<QString>(QString::fromUtf16(s)) : std::nullopt;
}

struct GradeCase {
    const char16_t *company;
    const char16_t *grade;
    bool valid;
    const char16_t *tier;  // nullptr: none
};

TEST(CopyKind, ValidGradeAndTier)
{
    // Besides the plain cases, the rows cover the special 10s under the wrong company, an
    // upper-case company code, a grade off the list, and each half of the pair missing. The 8.5
    // and 8 rows expect the same tier, as do 7.5 and 7.
    const GradeCase cases[] = {
        {u"psa", u"10", true, u"psa10"},
        {u"ace", u"10", true, u"ace10"},
        {u"tag", u"10", true, u"tag10"},
        {u"bgs", u"10b", true, u"bgs10b"},
        {u"cgc", u"10p", true, u"cgc10p"},
        {u"bgs", u"10p", false, nullptr},
        {u"psa", u"10b", false, nullptr},
        {u"PSA", u"10", false, nullptr},
        {u"psa", u"11", false, nullptr},
        {u"psa", nullptr, false, nullptr},
        {nullptr, u"9", false, nullptr},
        {u"sgc", u"9.5", true, u"g9_5"},
        {u"psa", u"9", true, u"g9"},
        {u"cgc", u"8.5", true, u"g8"},
        {u"bgs", u"8", true, u"g8"},
        {u"sgc", u"7.5", true, u"g7"},
        {u"tag", u"7", true, u"g7"},
        {u"psa", u"6", true, u"g6"},
        {u"ace", u"1", true, u"g1"},
        {u"xyz", u"9", false, nullptr},
    };
    for (const GradeCase &c : cases) {
        // Names the failing row in the output, with "-" for an absent company or grade.
        SCOPED_TRACE(QString(opt(c.company).value_or(u"-"_s) + u' ' + opt(c.grade).value_or(u"-"_s)).toStdString());
        EXPECT_EQ(validGrade(opt(c.company), opt(c.grade)), c.valid);
        EXPECT_EQ(gradeTierOf(opt(c.company), opt(c.grade)), opt(c.tier));
    }
}

TEST(CopyKind, KeyConditionWinsOnlyWithoutAValidGrade)
{
    struct Case {
        const char16_t *condition;
        const char16_t *company;
        const char16_t *grade;
        const char16_t *key;
    };
    // "hp" with "bgs" and "10p" shows an invalid grade giving way to the condition. "nm" with
    // "psa" but no grade gets past the early return of copyKindKey and must still end with no key.
    const Case cases[] = {
        {u"nm", nullptr, nullptr, u""},
        {u"dmg", nullptr, nullptr, u"c:dmg"},
        {u"lp", u"psa", u"9", u"g:psa9"},
        {u"nm", u"bgs", u"10b", u"g:bgs10b"},
        {u"nm", u"cgc", u"9.5", u"g:cgc9.5"},
        {u"hp", u"bgs", u"10p", u"c:hp"},
        {u"mint", nullptr, nullptr, u""},
        {u"LP", nullptr, nullptr, u""},
        {u"nm", u"psa", nullptr, u""},
        {u"lp", u"psa", nullptr, u"c:lp"},
        {u"nm", nullptr, u"9", u""},
        {u"", nullptr, nullptr, u""},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromUtf16(c.key);
        SCOPED_TRACE(QString::fromUtf16(c.condition).toStdString() + ' ' + key.toStdString());
        EXPECT_EQ(copyKindKey(QString::fromUtf16(c.condition), opt(c.company), opt(c.grade)), key);
        // hasKindKey has no expected column of its own: it must be true exactly when the expected
        // key is not empty.
        EXPECT_EQ(hasKindKey(QString::fromUtf16(c.condition), opt(c.company), opt(c.grade)), !key.isEmpty());
    }
}

TEST(CopyKind, Labels)
{
    EXPECT_EQ(gradeLabel(u"psa"_s, u"10"_s), u"PSA 10"_s);
    EXPECT_EQ(gradeLabel(u"bgs"_s, u"10b"_s), u"BGS Black Label"_s);
    EXPECT_EQ(gradeLabel(u"cgc"_s, u"10p"_s), u"CGC Pristine 10"_s);
    EXPECT_EQ(gradeLabel(u"tag"_s, u"7.5"_s), u"TAG 7.5"_s);
    EXPECT_FALSE(gradeIsAnyCompany(u"10"_s));
    EXPECT_FALSE(gradeIsAnyCompany(u"10b"_s));
    EXPECT_FALSE(gradeIsAnyCompany(u"10p"_s));
    EXPECT_TRUE(gradeIsAnyCompany(u"9.5"_s));
    EXPECT_TRUE(validCondition(u"dmg"_s));
    EXPECT_FALSE(validCondition(u"NM"_s));
}

}  // namespace
