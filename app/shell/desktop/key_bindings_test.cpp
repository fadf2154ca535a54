/*
 * Checks the bindings table without any window: the shipped keys, their labels and ids, the rules
 * for rebinding, and the JSON file they are kept in. Expected tables are mostly built by changing
 * one or two entries of the shipped table, so a test also fails when an untouched action moves.
 * The file tests work in temporary folders and wait for each read or write task to finish before
 * they compare. The table in effect is shared by the process, so the test that changes it puts the
 * shipped one back.
 */
#include "app/shell/desktop/key_bindings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace desktop_shortcuts;

TEST(KeyBindings, ShippedTableInOrderWithNamesAndLabels)
{
    const KeyBindings &shipped = defaultBindings();
    ASSERT_EQ(shipped.size(), 25u);
    EXPECT_EQ(shipped.front().first, ScanAction::toggleScan);
    EXPECT_EQ(shipped.back().first, ScanAction::rotate);
    for (const auto &[action, combo] : shipped) {
        // The preset action has no entry in the table; its digit keys are fixed and cannot be
        // rebound.
        EXPECT_NE(action, ScanAction::preset);
        EXPECT_FALSE(scanActionName(action).isEmpty());
        EXPECT_FALSE(actionLabel(action).isEmpty());
    }
    // The stored name differs from the enumerator here. Files already written use it, so changing
    // it would lose the user's key for this action.
    EXPECT_EQ(scanActionName(ScanAction::exportList), u"export"_s);
    // The stored ids of the file: F is 102, Space 32, Ctrl+Del the delete id with ctrl.
    EXPECT_EQ(*comboFor(shipped, ScanAction::foil), (KeyCombo {102}));
    EXPECT_EQ(*comboFor(shipped, ScanAction::toggleScan), (KeyCombo {32}));
    // In hexadecimal the id is 0x10000007F, the same one that Qt::Key_Delete maps to below.
    EXPECT_EQ(*comboFor(shipped, ScanAction::clearStage), (KeyCombo {4294967423, true}));
}

TEST(KeyBindings, LabelsOfShippedAndOtherKeys)
{
    struct Case {
        ScanAction action;
        const char *label;
    };
    const Case cases[] = {
        {ScanAction::toggleScan, "Space"},
        {ScanAction::undo, "Ctrl+Z"},
        {ScanAction::clearStage, "Ctrl+Del"},
        {ScanAction::clearList, "Shift+Del"},
        {ScanAction::settings, "Ctrl+,"},
        {ScanAction::zoomIn, "="},
        {ScanAction::zoomOut, "-"},
        {ScanAction::gameSelect, "G"},
        {ScanAction::exportList, "Ctrl+E"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(comboFor(defaultBindings(), c.action)->label(), QString::fromLatin1(c.label))
            << scanActionName(c.action).toStdString();

    EXPECT_EQ((KeyCombo {0x37}).label(), u"7"_s);
    EXPECT_EQ((KeyCombo {logical_keys::pageDown, true, true}).label(), u"Ctrl+Shift+PgDn"_s);
    // Function keys have consecutive ids, so ten past F1 is F11.
    EXPECT_EQ((KeyCombo {logical_keys::f1 + 10}).label(), u"F11"_s);
    // An id with no known label still gives a visible text and not an empty one.
    EXPECT_EQ((KeyCombo {0x400000001}).label(), u"?"_s);
}

TEST(KeyBindings, QtKeysMapToLogicalIds)
{
    // Letters are stored by their lower-case character: Qt::Key_F is 0x46, the id is 0x66. Digits
    // and the comma keep their character code.
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_F), 0x66);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_7), 0x37);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_Comma), 0x2C);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_Delete), 0x10000007F);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_F11), 0x10000080B);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_Right), 0x100000303);
    // The Windows key and AltGr as X11 reports them: still the fixed modifier ids.
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_Super_L), logical_keys::metaLeft);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_Super_R), logical_keys::metaRight);
    EXPECT_EQ(logical_keys::fromQtKey(Qt::Key_AltGr), logical_keys::altRight);
}

// Reading is lenient about flags and strict about the key. A flag that is not a real JSON true
// counts as false, while a missing or non-integer key makes the whole combination unusable.
TEST(KeyBindings, JsonFormKeepsOnlyTrueFlagsAndRejectsOddValues)
{
    EXPECT_EQ((KeyCombo {102}).toJson().dump(), R"({"key":102})");
    EXPECT_EQ((KeyCombo {122, true}).toJson().dump(), R"({"key":122,"ctrl":true})");
    EXPECT_EQ((KeyCombo {122, true, true}).toJson().dump(), R"({"key":122,"ctrl":true,"shift":true})");

    using J = nlohmann::ordered_json;
    // The number 1 and the string "true" are both ignored, which leaves plain K and not a failure.
    EXPECT_EQ(KeyCombo::fromJson(J::parse(R"({"key":107,"ctrl":1,"shift":"true"})")), (KeyCombo {107}));
    EXPECT_EQ(KeyCombo::fromJson(J::parse(R"({"key":107,"shift":true})")), (KeyCombo {107, false, true}));
    // The last value is 2 to the 64th minus 1, an integer in JSON but too large for the signed
    // 64-bit id, so it has to be refused and not wrapped.
    for (const char *bad : {R"({"key":"107"})", R"({"key":10.5})", R"({"ctrl":true})", "[107]", "107", "null",
             R"({"key":18446744073709551615})"})
        EXPECT_FALSE(KeyCombo::fromJson(J::parse(bad))) << bad;
}

TEST(KeyBindings, WithKeyFollowsTheCurrentBindings)
{
    EXPECT_EQ(withKey(u"Choose game"_s, ScanAction::gameSelect), u"Choose game (G)"_s);
    KeyBindings rebound = defaultBindings();
    // Position 14 depends on the order of the shipped table.
    rebound.erase(rebound.begin() + 14);  // gameSelect unbound
    keyBindings().set(rebound);
    EXPECT_EQ(withKey(u"Choose game"_s, ScanAction::gameSelect), u"Choose game"_s);
    EXPECT_FALSE(shortcutLabel(ScanAction::gameSelect));
    // Restores the shared table before the last check, which also shows that labels follow the
    // change back.
    keyBindings().set(defaultBindings());
    EXPECT_EQ(shortcutLabel(ScanAction::settings), u"Ctrl+,"_s);
}

// Works on its own copy and changes the one matching entry, so order and size stay as they were.
KeyBindings with(KeyBindings bindings, ScanAction action, KeyCombo combo)
{
    for (auto &[bound, current] : bindings) {
        if (bound == action)
            current = combo;
    }
    return bindings;
}

// The assertion ends this helper alone. A test that calls it goes on, but is marked as failed.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that is missing or cannot be opened reads as empty, just like one without content.
QByteArray slurp(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(KeyBindings, ReservedKeysAreTheFixedOnes)
{
    using namespace logical_keys;
    // Takes both ends and the middle of the digits 1 to 9, then the arrows, Escape and the
    // modifiers in their left, right and plain forms.
    for (qint64 key :
        {qint64(0x31), qint64(0x35), qint64(0x39), arrowUp, arrowDown, arrowLeft, arrowRight, escape, metaLeft,
            metaRight, controlLeft, controlRight, control, shiftLeft, shiftRight, shift, altLeft, altRight, alt})
        EXPECT_TRUE(isReservedKey(key)) << std::hex << key;
    // 0x30 and 0x3A are the neighbours of the range 1 to 9, so they catch a bound that is off by
    // one. F11 is not reserved here; the dialog passes it on by itself.
    for (qint64 key : {qint64(0x30), qint64(0x3A), qint64('f'), space, del, enter, tab, f1 + 10, home, qint64('=')})
        EXPECT_FALSE(isReservedKey(key)) << std::hex << key;
}

// A swap keeps two actions from sharing a key: Foil takes M and Misread gets the F that Foil gave
// up. Modifiers belong to the comparison, so Ctrl+Z swaps with undo.
TEST(KeyBindings, RebindTurnsAConflictIntoASwap)
{
    const KeyBindings &shipped = defaultBindings();
    const KeyCombo m {'m'}, k {'k'}, f {'f'}, ctrlZ {'z', true};
    struct Case {
        const char *what;
        ScanAction action;
        KeyCombo combo;
        KeyBindings expected;
    };
    const Case cases[] = {
        {"taken key swaps", ScanAction::foil, m, with(with(shipped, ScanAction::foil, m), ScanAction::misread, f)},
        {"free key moves alone", ScanAction::foil, k, with(shipped, ScanAction::foil, k)},
        {"own key changes nothing", ScanAction::foil, f, shipped},
        {"a Ctrl key swaps too", ScanAction::foil, ctrlZ,
            with(with(shipped, ScanAction::foil, ctrlZ), ScanAction::undo, f)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rebind(shipped, c.action, c.combo), c.expected) << c.what;

    // An action without a key takes the combination; the one holding it keeps it too.
    KeyBindings unbound = shipped;
    // Foil is second in the shipped table. Without a key of its own it has nothing to give in
    // exchange, which is why both actions end up on M.
    unbound.erase(unbound.begin() + 1);  // foil
    const KeyBindings after = rebind(unbound, ScanAction::foil, m);
    EXPECT_EQ(comboFor(after, ScanAction::foil), m);
    EXPECT_EQ(comboFor(after, ScanAction::misread), m);
    // The erase left 24 entries, so rebinding has added the missing action again.
    EXPECT_EQ(after.size(), 25u);
}

// Each member of the file is judged by itself: a usable one replaces the shipped key, and an
// unusable one leaves that action as shipped without spoiling the others. A file that cannot be
// parsed at all gives the whole shipped table.
TEST(KeyBindings, ReadTakesUsableMembersAndKeepsTheRestShipped)
{
    const KeyBindings &shipped = defaultBindings();
    struct Case {
        const char *what;
        QByteArray file;  // empty: no file
        KeyBindings expected;
    };
    // In the mixed case only nextPack counts. Its "ctrl" is a string and reads as false, its
    // "shift" is true, so the result is Shift+A. "Foil" with a capital letter names no action, and
    // preset is not in the table.
    const Case cases[] = {
        {"no file", {}, shipped},
        {"foil on k", R"({"foil":{"key":107}})", with(shipped, ScanAction::foil, {107})},
        {"a digit is fixed", R"({"foil":{"key":51}})", shipped},
        {"arrows, Escape, Ctrl and Windows are fixed",
            R"({"foil":{"key":4294968068},"misread":{"key":4294967323},"undo":{"key":8589934848},"rip":{"key":8589934854}})",
            shipped},
        {"broken JSON", R"({"foil":{"key":107})", shipped},
        {"not an object", "[1,2]", shipped},
        {"odd members and names",
            R"({"foil":{"key":"107"},"misread":{"key":107.5},"preset":{"key":97},"Foil":{"key":97},)"
            R"("nextPack":{"key":97,"ctrl":"yes","shift":true},"clearStage":{"key":4294967423,"ctrl":true}})",
            with(shipped, ScanAction::nextPack, {97, false, true})},
        {"byte order mark", "\xEF\xBB\xBF{\"foil\":{\"key\":107}}", with(shipped, ScanAction::foil, {107})},
    };
    for (const Case &c : cases) {
        // A new folder for every case, so that the case without a file does not find the one
        // before it.
        QTemporaryDir dir;
        if (!c.file.isEmpty())
            put(dir.filePath(u"key_bindings.json"_s), c.file);
        EXPECT_EQ(QCoro::waitFor(readKeyBindings(dir.path())), c.expected) << c.what;
    }

    // A folder where the file should be, or no data folder at all: the shipped keys.
    QTemporaryDir dir;
    // The path exists but cannot be read as a file, which has to end like a missing file and not
    // as an error.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"key_bindings.json"_s));
    EXPECT_EQ(QCoro::waitFor(readKeyBindings(dir.path())), shipped);
    EXPECT_EQ(QCoro::waitFor(readKeyBindings(QString())), shipped);
}

TEST(KeyBindings, WriteHoldsEveryActionInTableOrderAndReadsBack)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);  // not there yet
    const KeyBindings swapped = rebind(defaultBindings(), ScanAction::foil, {'m'});
    // The folder does not exist yet, so a successful write shows that it is created on the way.
    ASSERT_TRUE(QCoro::waitFor(writeKeyBindings(data, swapped)));

    const QByteArray text = slurp(data + u"/key_bindings.json"_s);
    EXPECT_TRUE(text.startsWith(R"({"toggleScan":{"key":32},"foil":{"key":109},"misread":{"key":102},)"))
        << text.constData();
    EXPECT_TRUE(text.contains(R"("undo":{"key":122,"ctrl":true},"editLayout":{"key":101},)"));
    EXPECT_TRUE(text.contains(R"("clearStage":{"key":4294967423,"ctrl":true},)"));
    EXPECT_TRUE(text.contains(R"("clearList":{"key":4294967423,"shift":true},)"));
    EXPECT_TRUE(text.endsWith(R"("rotate":{"key":116}})"));
    EXPECT_FALSE(text.contains("preset"));
    // The ordered type keeps the members as they stand in the text; the default nlohmann type
    // would sort them by name and the order check below would mean nothing.
    const auto parsed = nlohmann::ordered_json::parse(text.constData());
    ASSERT_EQ(parsed.size(), 25u);
    std::size_t i = 0;
    for (const auto &[name, value] : parsed.items())
        EXPECT_EQ(QString::fromStdString(name), scanActionName(defaultBindings()[i++].first));

    EXPECT_EQ(QCoro::waitFor(readKeyBindings(data)), swapped);
    // No temporary file may stay beside the real one after a successful write.
    EXPECT_FALSE(QFile::exists(data + u"/key_bindings.json.tmp"_s));
}

// Failure is reported through the result and whatever was there before must survive it. The three
// causes are an empty data path, a file where the folder should be, and a folder where the file
// should be.
TEST(KeyBindings, FailedWriteAnswersFalseAndLeavesTheOldFile)
{
    QTemporaryDir dir;
    EXPECT_FALSE(QCoro::waitFor(writeKeyBindings(QString(), defaultBindings())));

    // The data folder is a file: nothing can be written under it.
    const QString blocked = dir.filePath(u"blocked"_s);
    put(blocked, "x");
    EXPECT_FALSE(QCoro::waitFor(writeKeyBindings(blocked, defaultBindings())));
    // The single byte is still there, so the attempt did not replace or truncate the file in its
    // way.
    EXPECT_EQ(slurp(blocked), "x");

    // The file's place is taken by a folder: the write fails and the folder stays.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"key_bindings.json"_s));
    EXPECT_FALSE(QCoro::waitFor(writeKeyBindings(dir.path(), defaultBindings())));
    EXPECT_TRUE(QFileInfo(dir.filePath(u"key_bindings.json"_s)).isDir());
}

}  // namespace
}  // namespace tandrel
