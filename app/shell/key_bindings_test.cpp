/*
 * Pins the shipped key bindings and the forms a key combo takes: the stored number, the label on
 * screen, the id made from a Qt key and the JSON text. The expected ids are written out as
 * numbers, so a change to an id shows up here even if the code stays consistent with itself. The
 * last test changes the shared bindings and has to put the shipped ones back.
 */
#include "app/shell/key_bindings.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace desktop_shortcuts;

// Order matters as well as content: the first and last actions are pinned here, and
// WithKeyFollowsTheCurrentBindings erases an entry by its position.
TEST(KeyBindings, ShippedTableInOrderWithNamesAndLabels)
{
    const KeyBindings &shipped = defaultBindings();
    ASSERT_EQ(shipped.size(), 25u);
    EXPECT_EQ(shipped.front().first, ScanAction::toggleScan);
    EXPECT_EQ(shipped.back().first, ScanAction::rotate);
    for (const auto &[action, combo] : shipped) {
        EXPECT_NE(action, ScanAction::preset);
        EXPECT_FALSE(scanActionName(action).isEmpty());
        EXPECT_FALSE(actionLabel(action).isEmpty());
    }
    EXPECT_EQ(scanActionName(ScanAction::exportList), u"export"_s);
    // The stored ids of the file: F is 102, Space 32, Ctrl+Del the delete id with ctrl.
    EXPECT_EQ(*comboFor(shipped, ScanAction::foil), (KeyCombo{102}));
    EXPECT_EQ(*comboFor(shipped, ScanAction::toggleScan), (KeyCombo{32}));
    // 4294967423 is 0x10000007F, the id that Qt::Key_Delete maps to in QtKeysMapToLogicalIds.
    EXPECT_EQ(*comboFor(shipped, ScanAction::clearStage), (KeyCombo{4294967423, true}));
}

TEST(KeyBindings, LabelsOfShippedAndOtherKeys)
{
    struct Case {
        ScanAction action;
        const char *label;
    };
    const Case cases[] = {
        {ScanAction::toggleScan, "Space"},   {ScanAction::undo, "Ctrl+Z"},     {ScanAction::clearStage, "Ctrl+Del"},
        {ScanAction::clearList, "Shift+Del"}, {ScanAction::settings, "Ctrl+,"}, {ScanAction::zoomIn, "="},
        {ScanAction::zoomOut, "-"},          {ScanAction::gameSelect, "G"},    {ScanAction::exportList, "Ctrl+E"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(comboFor(defaultBindings(), c.action)->label(), QString::fromLatin1(c.label)) << scanActionName(c.action).toStdString();

    EXPECT_EQ((KeyCombo{0x37}).label(), u"7"_s);
    // The flags follow the key in the order ctrl, shift.
    EXPECT_EQ((KeyCombo{logical_keys::pageDown, true, true}).label(), u"Ctrl+Shift+PgDn"_s);
    // Function key ids are consecutive, so F1 plus 10 is F11.
    EXPECT_EQ((KeyCombo{logical_keys::f1 + 10}).label(), u"F11"_s);
    // An id with no known label shows as a question mark instead of an empty text.
    EXPECT_EQ((KeyCombo{0x400000001}).label(), u"?"_s);
}

// Letters map to their lower-case character code: F gives 0x66, which is the 102 stored for foil.
// The digit and the comma keep their own codes, while keys without a character get ids from
// 0x100000000 up.
TEST(KeyBindings, QtKeysMapToLogicalIds)
{
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_F), 0x66);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_7), 0x37);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_Comma), 0x2C);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_Delete), 0x10000007F);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_F11), 0x10000080B);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_Right), 0x100000303);
}

TEST(KeyBindings, JsonFormKeepsOnlyTrueFlagsAndRejectsOddValues)
{
    EXPECT_EQ((KeyCombo{102}).toJson().dump(), R"({"key":102})");
    EXPECT_EQ((KeyCombo{122, true}).toJson().dump(), R"({"key":122,"ctrl":true})");
    EXPECT_EQ((KeyCombo{122, true, true}).toJson().dump(), R"({"key":122,"ctrl":true,"shift":true})");

    using J = nlohmann::ordered_json;
    // Only a JSON true sets a flag. The 1 and the "true" text are ignored, and the combo is still
    // accepted without them.
    EXPECT_EQ(KeyCombo::fromJson(J::parse(R"({"key":107,"ctrl":1,"shift":"true"})")), (KeyCombo{107}));
    EXPECT_EQ(KeyCombo::fromJson(J::parse(R"({"key":107,"shift":true})")), (KeyCombo{107, false, true}));
    // The key must be a whole number inside an object; text, a fraction, a missing key or another
    // kind of value gives no combo.
    for (const char *bad : {R"({"key":"107"})", R"({"key":10.5})", R"({"ctrl":true})", "[107]", "107", "null"})
        EXPECT_FALSE(KeyCombo::fromJson(J::parse(bad))) << bad;
}

TEST(KeyBindings, WithKeyFollowsTheCurrentBindings)
{
    EXPECT_EQ(withKey(u"Choose game"_s, ScanAction::gameSelect), u"Choose game (G)"_s);
    KeyBindings rebound = defaultBindings();
    // Position 14 has to be gameSelect; if the shipped table is reordered, this index must move
    // with it.
    rebound.erase(rebound.begin() + 14);  // gameSelect unbound
    keyBindings().set(rebound);
    EXPECT_EQ(withKey(u"Choose game"_s, ScanAction::gameSelect), u"Choose game"_s);
    EXPECT_FALSE(shortcutLabel(ScanAction::gameSelect));
    // The bindings are shared, so they are restored for later tests. The checks above are EXPECT,
    // not ASSERT, so a failure still reaches this line.
    keyBindings().set(defaultBindings());
    EXPECT_EQ(shortcutLabel(ScanAction::settings), u"Ctrl+,"_s);
}

}  // namespace
}  // namespace tandrel
