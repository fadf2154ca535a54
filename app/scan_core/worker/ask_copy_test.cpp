/*
 * Checks askTells against a table of whole sentences that covers each AskCopy value with a count
 * of one and with another count.
 */
#include "app/scan_core/worker/ask_copy.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The row with count 0 pins the rule that only exactly 1 gets the singular sentence: 0 gives "0
// cards print that text".
TEST(AskCopy, ChipTexts)
{
    const struct {
        AskCopy copy;
        int count;
        QString text;
    } cases[] = {
        {AskCopy::gameVersions, 1, u"One version found — tap to check the card"_s},
        {AskCopy::gameVersions, 3, u"3 versions — tap to choose"_s},
        {AskCopy::oldPrintings, 1, u"1 old printing fits — tap to check the card"_s},
        {AskCopy::oldPrintings, 12, u"12 old printings — tap the one in hand"_s},
        {AskCopy::artGroupCard, 1, u"One printing of that card — checking the art"_s},
        {AskCopy::artGroupCard, 2, u"2 printings share that card — checking the art"_s},
        {AskCopy::textPrint, 1, u"One card prints that text — tap to check it"_s},
        {AskCopy::textPrint, 0, u"0 cards print that text — tap to choose"_s},
    };
    // The count is added to a failure message to help tell the rows apart.
    for (const auto &c : cases)
        EXPECT_EQ(askTells(c.copy, c.count), c.text) << c.count;
}

}  // namespace
}  // namespace tandrel
