/*
 * Feeds small JSON literals to the two parsers and checks what they accept. Break tables are
 * judged one by one, so each case wraps a single table in a list and counts what comes back. The
 * hit tables document is judged as a whole, so each case damages one member of a good document and
 * expects a refusal.
 */
#include "app/packs/updates/shared_tables.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

TEST(SharedBreakTables, OnlyUsableTablesAreKept)
{
    // The first three tables are usable and show what is tolerated: an empty inner list and an
    // extra "label" member. The other seven are refused.
    struct Case {
        const char *table;
        bool usable;
    } cases[] = {
        {R"({"by": "name", "kinds": ["White", "Blue"], "names": [["A"], []]})", true},
        {R"({"by": "key", "kinds": ["Hero"], "keys": [["neo/1", 5]], "label": "Class"})", true},
        {R"({"by": "id", "kinds": ["X"], "ids": [[]]})", true},
        {R"({"by": "colour", "kinds": ["X"], "names": [[]]})", false},
        {R"({"by": "name", "kinds": [], "names": []})", false},
        {R"({"by": "name", "kinds": ["X", 2], "names": [[], []]})", false},
        {R"({"by": "name", "kinds": ["X", "Y"], "names": [[]]})", false},
        {R"({"by": "name", "kinds": ["X"], "keys": [[]]})", false},
        {R"({"by": "name", "kinds": ["X"], "names": ["A"]})", false},
        {R"(["by", "name"])", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(shared_tables::parseBreaks(Json::array({Json::parse(c.table)})).size(), c.usable ? 1 : 0);
    }
    // A bare object is not a list, so nothing is read from it.
    EXPECT_TRUE(shared_tables::parseBreaks(Json::parse(R"({"by": "name"})")).isEmpty());
}

Json hitDoc()
{
    // The pointers in the test below depend on this shape: rule 0 selects by "sets", rule 1 by
    // "codePrefix", and both name the tier list "t".
    return Json::parse(R"({"schema": 1, "version": 3, "exclude": "Promo|Starter Deck",
      "tiers": {"t": [{"name": "SR", "groups": ["Super Rare"], "perCase": 66}, {"name": "SCR", "groups": ["Secret Rare"], "perCase": null}]},
      "games": {"fusionworld": [{"sets": ["Awakened Pulse"], "tiers": "t", "source": "Counted.", "perCase": {"SCR": 8}},
                                {"codePrefix": "FB0", "tiers": "t", "source": "Estimate.", "countOnly": true}]}})");
}

// The published file is all or nothing: one broken member refuses the whole document.
TEST(PublishedHitTables, OneBrokenRuleRefusesTheWholeFile)
{
    // The undamaged document has to pass first, or the refusals below would prove nothing.
    EXPECT_TRUE(shared_tables::parseHitTables(hitDoc()));
    struct Case {
        const char *name;
        const char *pointer;  // JSON pointer of the member to replace
        const char *value;  // null: remove the member
    } cases[] = {
        {"schema 2", "/schema", "2"},
        {"no schema", "/schema", nullptr},
        {"blank exclude", "/exclude", "\"\""},
        {"bad pattern", "/exclude", "\"(\""},
        {"no tiers", "/tiers", nullptr},
        {"empty tier list", "/tiers/t", "[]"},
        {"tier without groups", "/tiers/t/0/groups", "[]"},
        {"zero rate", "/tiers/t/0/perCase", "0"},
        {"21 tiers", "/tiers/t",
            R"([{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},
            {"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},
            {"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},
            {"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},
            {"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},{"name":"a","groups":["g"]},
            {"name":"a","groups":["g"]},{"name":"a","groups":["g"]}])"},
        {"two selectors", "/games/fusionworld/0/codePrefix", "\"FB\""},
        {"no selector", "/games/fusionworld/1/codePrefix", nullptr},
        {"unknown table", "/games/fusionworld/0/tiers", "\"other\""},
        {"blank source", "/games/fusionworld/0/source", "\"  \""},
        {"rate of an unknown tier", "/games/fusionworld/0/perCase", R"({"UR": 2})"},
        {"empty rule list", "/games/fusionworld", "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each case, so that one damage does not carry over into the next.
        Json doc = hitDoc();
        const Json::json_pointer at(c.pointer);
        if (c.value) {
            // Assigning through a pointer also creates a missing member: rule 0 has no
            // "codePrefix", so the "two selectors" case adds one beside its "sets".
            doc[at] = Json::parse(c.value);
        } else {
            // Removal goes through the parent by member name, so it works for members of objects
            // but not for list elements: "/games/fusionworld/1/codePrefix" erases "codePrefix"
            // from rule 1 and leaves it without a selector.
            doc[at.parent_pointer()].erase(at.back());
        }
        EXPECT_FALSE(shared_tables::parseHitTables(doc));
    }
    // Optional members may be left out or null.
    Json doc = hitDoc();
    doc.erase("version");
    doc["games"]["fusionworld"][0]["perCase"] = nullptr;
    EXPECT_TRUE(shared_tables::parseHitTables(doc));
}

}  // namespace
}  // namespace tandrel
