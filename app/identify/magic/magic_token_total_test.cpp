/*
 * Runs the token-sheet check on a table of reads for one set, m10, and compares both flags and the
 * trace note. The first two rows differ just in whether the token printing exists, which turns a
 * reroute into a refusal with a longer note.
 */
#include "app/identify/magic/magic_token_total.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
namespace msp = tandrel::magic_solver_policy;

namespace {

TEST(MagicTokenTotal, Verdicts)
{
    const QString note = u"m10/3 — printed total /12 fits the token sheet (tm10 tops at #12), not m10 (tops at #280)"_s;
    const struct {
        QString number;
        std::optional<int> total;
        bool rarity;
        // Totals up to 10 away from this top still fit, so 22 passes against 12 and 23 does not.
        int tokenTop;
        bool tokenRow;
        bool reroute;
        bool refuse;
        QString note;
    } cases[] = {
        {u"3"_s, 12, false, 12, true, true, false, note},
        {u"3"_s, 12, false, 12, false, false, true, note + u"; no tm10/3 row to offer"_s},
        {u"3"_s, 12, true, 12, true, false, false, {}},  // tokens print no rarity letter
        {u"13"_s, 12, false, 12, true, false, false, {}},  // number above the total
        {u"3"_s, 22, false, 12, true, true, false,
            u"m10/3 — printed total /22 fits the token sheet (tm10 tops at #12), not m10 (tops at #280)"_s},
        {u"3"_s, 23, false, 12, true, false, false, {}},
        {u"3"_s, 12, false, 0, true, false, false, {}},  // no token set
        {u"3"_s, std::nullopt, false, 12, true, false, false, {}},
        {u"3"_s, 0, false, 12, true, false, false, {}},
        {u"x"_s, 12, false, 12, true, false, false, {}},
    };
    for (const auto &c : cases) {
        // A main top of 280 is far from the totals in the table, so the main-sheet rule decides
        // none of these cases; the check after the loop covers it with a top of 20.
        const auto v = msp::tokenTotalVerdict(c.number, 280, c.total, c.rarity, u"m10"_s, c.tokenTop, c.tokenRow);
        // Printing -1 keeps a missing total apart from a total read as 0.
        EXPECT_EQ(v.reroute, c.reroute) << c.number.toStdString() << " " << c.total.value_or(-1);
        EXPECT_EQ(v.refuse, c.refuse) << c.number.toStdString() << " " << c.total.value_or(-1);
        EXPECT_EQ(v.note, c.note);
    }
    // A total close to the main sheet is the main set's, whatever the token sheet.
    EXPECT_FALSE(msp::tokenTotalVerdict(u"3"_s, 20, 12, false, u"m10"_s, 12, true).reroute);
}

}  // namespace
