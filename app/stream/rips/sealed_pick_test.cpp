// The sealed box line: the pulled money before the rip's box line, and none without that line.
#include "app/stream/rips/sealed_pick.h"

#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(SealedBoxLine, PutsThePulledMoneyBeforeTheRipsBoxLine)
{
    const SealedProduct priced {u"mtg"_s, u"Play Booster Box"_s, u"FDN"_s, 10000, false};
    const SealedProduct unpriced {u"mtg"_s, u"Play Booster Box"_s, u"FDN"_s, std::nullopt, false};
    RipTotals some;
    some.cards = 12;
    some.value = 105.0;
    some.anyPriced = true;
    RipTotals partly = some;
    partly.anyUnpriced = true;
    const struct {
        const char *name;
        SealedProduct product;
        RipTotals totals;
        std::optional<QString> line;
    } cases[] = {
        {"up against the box", priced, some, u"Pulled this session $105.00  ·  up $5.00"_s},
        {"unpriced copies mark both", priced, partly, u"Pulled this session $105.00+  ·  up $5.00+"_s},
        {"no cards pulled yet", priced, RipTotals {}, std::nullopt},
        {"a box without a price", unpriced, some, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sealed_pick::sealedBoxLine(c.product, c.totals), c.line) << c.name;
        // Never a line where the rip has none.
        EXPECT_EQ(sealed_pick::sealedBoxLine(c.product, c.totals).has_value(),
            rip::ripBoxLine(c.product, c.totals).has_value());
    }
}

}  // namespace
}  // namespace tandrel
