/*
 * Builds a two-card pack from JSON, puts it into the process-wide store and checks that the card
 * lookup functions answer from it. The order matters: a lookup is made before the store exists,
 * then come the options, the instance, the hooks and the hand-inserted pack and mark set. The case
 * table then compares the lookup's answers with fixed values and with the store's own price.
 */
#include "app/packs/install/game_packs.h"

#include "app/index/card_lookup.h"
#include "app/shell/window/app_services.h"
#include "tests/support/game_packs_test_seam.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The copy prices of the pack games come from the process-wide store once it exists: a binder's
// pokemon copy is priced from the loaded pack, and its price-guide flag from the store's mark set.
TEST(GamePacksInstance, CopyPricesOfPackGamesComeFromTheStore)
{
    test::TempDir dir;
    const QString path = dir.file(u"pokemon.src.json"_s);
    ASSERT_TRUE(test::writeAll(path, R"({"cards": {"SVI/001": [["", "P", "S", "i", 1235, "pk:1", ""]],
                                                  "SVI/002": [["", "Q", "S", "i", 0, "pk:2", ""]]}})"));
    const LoneAsks asks;
    const BuildOutcome outcome = pack_build::buildGameSync(u"pokemon"_s, path, std::nullopt, asks);
    ASSERT_TRUE(outcome.built) << outcome.error.toStdString();

    // Before the store exists nothing prices a pack game.
    EXPECT_EQ(card_lookup::liveCopyPriceUsd(u"pokemon"_s, u"pk:1"_s, u"en"_s, u"nonfoil"_s), std::nullopt);

    GamePacks::setInstanceOptions({.gamesDir = dir.path()});
    GamePacks &packs = GamePacks::instance();
    app_services::wirePackHooks(packs);
    packs.packs.insert(u"pokemon"_s, outcome.built->cards);
    // A mark is the pack key, an empty middle part and the row id, joined by bars. Only pk:1 gets
    // one.
    GamePacksTestSeam::pcPriced(packs).insert(
        u"pokemon"_s, std::make_shared<const QSet<QString>>(QSet<QString> {u"SVI/001||pk:1"_s}));

    struct Case {
        const char *name;
        QString game, id, set, cn;
        // Row prices are in cents: the cell 1235 is expected as 12.35, and the cell 0 as no price.
        std::optional<double> usd;
        bool pc;
    } cases[] = {
        {"priced row", u"pokemon"_s, u"pk:1"_s, u"SVI"_s, u"001"_s, 12.35, true},
        {"price 0 is none", u"pokemon"_s, u"pk:2"_s, u"SVI"_s, u"002"_s, std::nullopt, false},
        {"unknown id", u"pokemon"_s, u"pk:9"_s, u"SVI"_s, u"009"_s, std::nullopt, false},
        {"slabs never ask the store", u"slab"_s, u"pk:1"_s, u"SVI"_s, u"001"_s, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto usd = card_lookup::liveCopyPriceUsd(
            c.game, c.id, u"en"_s, u"nonfoil"_s, {.set = c.set, .cn = c.cn, .tells = u"Standard"_s});
        // Ends the test on a mismatch, so c.usd holds a value wherever it is read below.
        ASSERT_EQ(usd.has_value(), c.usd.has_value());
        if (usd) {
            EXPECT_DOUBLE_EQ(*usd, *c.usd);
            EXPECT_EQ(usd, packs.livePriceUsd(c.cn, u"nonfoil"_s, c.game, c.id, u"en"_s, u""_s, c.set, u"Standard"_s));
        }
        // Rows without a price still pass 12.35, so a false flag cannot come from a missing price.
        EXPECT_EQ(CardLookup::pcPriced(c.game, c.id, c.cn, u"nonfoil"_s, u""_s, u"en"_s, usd.value_or(12.35), u""_s,
                      c.set, u"Standard"_s),
            c.pc);
    }
}

}  // namespace
}  // namespace tandrel
