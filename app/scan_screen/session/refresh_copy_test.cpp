/*
 * Checks the wording of the lines that announce new cards and sets, including the random choice
 * among three templates, the count of further sets and the singular form.
 */
#include "app/scan_screen/session/refresh_copy.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(RefreshCopy, NewSetLineUsesEveryTemplateWithTheGameAndTheFirstSet)
{
    const QSet<QString> expected = {
        u"Grabbing the newest Lorcana set: Azurite Sea +2 more!"_s,
        u"New Lorcana set just dropped: Azurite Sea +2 more!"_s,
        u"Fresh off the press: Azurite Sea +2 more (Lorcana)"_s,
    };
    QSet<QString> seen;
    // Enough draws that missing one of three equally likely templates is practically impossible:
    // about 3 × (2/3)^300.
    for (int i = 0; i < 300; ++i) {
        const QString line = refresh_copy::newSetLine(u"Lorcana"_s, {u"Azurite Sea"_s, u"B"_s, u"C"_s});
        ASSERT_TRUE(expected.contains(line)) << line.toStdString();
        seen.insert(line);
    }
    EXPECT_EQ(seen, expected);

    // A set name that itself contains "{game}" must come through unchanged, not be filled in as a
    // template.
    const QString one = refresh_copy::newSetLine(u"Pokémon"_s, {u"Surging {game}"_s});
    EXPECT_TRUE(one.contains(u"Surging {game}"_s)) << one.toStdString();
    EXPECT_FALSE(one.contains(u" more"_s));
}

TEST(RefreshCopy, MagicNewCardsLine)
{
    // A count of zero gives no line, even when a set is named.
    EXPECT_FALSE(refresh_copy::magicNewCardsLine(0, {u"X"_s}));
    EXPECT_EQ(refresh_copy::magicNewCardsLine(1, {}), u"1 new Magic card added"_s);
    EXPECT_EQ(refresh_copy::magicNewCardsLine(7, {}), u"7 new Magic cards added"_s);
    EXPECT_TRUE(refresh_copy::magicNewCardsLine(7, {u"Foundations"_s})->contains(u"Foundations"_s));
}

}  // namespace
}  // namespace tandrel
