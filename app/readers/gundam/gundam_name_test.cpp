// The Gundam name read's doubt flags, skipped note and its check against a printed code.
#include "app/readers/gundam/gundam_name.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Pins when a plate read may filter, how it compares with a printed code, and how skipped lines
// are reported. Reads built here start with full score, an exact match and no doubt flag set, so a
// test changes only the property it checks.
GundamNameRead named(const QString &name, const QStringList &codes)
{
    GundamNameRead r;
    r.name = name;
    r.codes = codes;
    r.score = 1.0;
    r.exact = true;
    r.line = name;
    return r;
}

// Numbers are padded to three digits: codes(2) gives GD01-001 and GD01-002.
QStringList codes(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << u"GD01-%1"_s.arg(i, 3, 10, QChar(u'0'));
    return out;
}

TEST(GundamNameRead, FiltersNeedsANameNoDoubtAndAtMostEightCodes)
{
    struct Case {
        const char *what;
        GundamNameRead read;
        bool filters;
    };
    // Two codes are well under the limit of eight, so only the partial flag can stop this read
    // from filtering.
    GundamNameRead partial = named(u"Gundam"_s, codes(2));
    partial.partial = true;
    GundamNameRead pilot = named(u"Amuro Ray"_s, codes(1));
    pilot.pilotOnly = true;
    // A score and a line do not make up for a missing name.
    GundamNameRead nameless;
    nameless.score = 0.9;
    nameless.line = u"Gundarn"_s;
    for (const Case &c : std::vector<Case> {
             {"eight codes", named(u"Zaku II"_s, codes(8)), true},
             {"nine codes", named(u"Zaku II"_s, codes(9)), false},
             {"partial", partial, false},
             {"pilot only", pilot, false},
             {"no name", nameless, false},
             {"empty read", GundamNameRead {}, false},
         })
        EXPECT_EQ(c.read.filters(), c.filters) << c.what;
}

TEST(GundamNameRead, AgainstCodeIsSilentAgreesOrRefuses)
{
    const GundamNameRead read = named(u"Zaku II"_s, {u"GD01-010"_s, u"ST02-005"_s});
    EXPECT_EQ(gundam_name::gundamNameAgainstCode(read, u"ST02-005"_s), GundamNameCheck::agrees);
    EXPECT_EQ(gundam_name::gundamNameAgainstCode(read, u"GD01-011"_s), GundamNameCheck::refuses);
    // Codes compare as exact text.
    EXPECT_EQ(gundam_name::gundamNameAgainstCode(read, u"st02-005"_s), GundamNameCheck::refuses);
    // A default read has no name to hold against the code, so the check neither agrees nor
    // refuses.
    EXPECT_EQ(gundam_name::gundamNameAgainstCode(GundamNameRead {}, u"GD01-010"_s), GundamNameCheck::silent);
    EXPECT_EQ(describe(GundamNameCheck::refuses), u"GundamNameCheck.refuses"_s);
}

TEST(GundamNameRead, SkippedNoteAndWithSkipped)
{
    // An empty list must leave the read equal to itself; the number of skipped lines then picks
    // "line" or "lines" in the note.
    const GundamNameRead read = named(u"Zaku II"_s, codes(1));
    EXPECT_EQ(read.skippedNote(), QString());
    EXPECT_EQ(read.withSkipped({}), read);
    EXPECT_EQ(read.withSkipped({u"(Zeon)"_s}).skippedNote(), u" · skipped 1 trait/link line: \"(Zeon)\""_s);
    EXPECT_EQ(read.withSkipped({u"(Zeon)"_s, u"| Char"_s}).skippedNote(),
        u" · skipped 2 trait/link lines: \"(Zeon)\" \"| Char\""_s);
    // The original stays as it was.
    EXPECT_TRUE(read.skipped.isEmpty());
}

}  // namespace
}  // namespace tandrel
