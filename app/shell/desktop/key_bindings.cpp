/*
 * Keeps the scanner's keyboard actions in one fixed table and derives their names, labels and
 * shipped keys from it. Key presses are translated from Qt's numbers to logical ids, which are
 * what combinations compare, display and store. Reading saved bindings starts from the shipped
 * list and lays the usable entries of a JSON file over it; writing uses the same action names, so
 * the two must agree. Tooltip texts look up the shared notifier, while reading and rebinding
 * return a separate list and leave that notifier untouched until a caller puts the list there.
 */
#include "app/shell/desktop/key_bindings.h"

#include "app/model/json/json_number.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <Qt>

#include <array>

namespace tandrel {

namespace {

// `name` is the member name in the saved file, so changing it would make an existing user's key
// for that action go unread. `label` is display text and can change freely.
struct ActionRow {
    ScanAction action;
    const char16_t *name;
    const char16_t *label;
    KeyCombo combo;
};

constexpr qint64 ch(char c)
{
    return static_cast<qint64>(c);
}

const std::array<ActionRow, 25> &actionRows()
{
    using namespace logical_keys;
    // The braces of a combination are key, Ctrl, Shift in that order: {del, true} is Ctrl+Del and
    // {del, false, true} is Shift+Del. No two rows share a combination. The array size must follow
    // the rows: one too many does not compile, while one too few leaves a zeroed row with null
    // texts at the end.
    static const std::array<ActionRow, 25> rows {{
        {ScanAction::toggleScan, u"toggleScan", u"Scan on / off", {space}},
        {ScanAction::foil, u"foil", u"Foil", {ch('f')}},
        {ScanAction::misread, u"misread", u"Misread", {ch('m')}},
        {ScanAction::nextPack, u"nextPack", u"Next pack", {ch('n')}},
        {ScanAction::undo, u"undo", u"One copy off the top card", {ch('z'), true}},
        {ScanAction::editLayout, u"editLayout", u"Edit layout", {ch('e')}},
        {ScanAction::nextLayout, u"nextLayout", u"Next layout", {ch('l')}},
        {ScanAction::rip, u"rip", u"Start / stop rip", {ch('r')}},
        {ScanAction::camera, u"camera", u"Choose camera", {ch('c')}},
        {ScanAction::mirror, u"mirror", u"Mirror", {ch('i')}},
        {ScanAction::focus, u"focus", u"Auto focus on / off", {ch('o')}},
        {ScanAction::exposure, u"exposure", u"Auto exposure on / off", {ch('x')}},
        {ScanAction::exportList, u"export", u"Export", {ch('e'), true}},
        {ScanAction::clearStage, u"clearStage", u"Clear stream screen", {del, true}},
        {ScanAction::gameSelect, u"gameSelect", u"Choose game", {ch('g')}},
        {ScanAction::zoomIn, u"zoomIn", u"Zoom in", {ch('=')}},
        {ScanAction::zoomOut, u"zoomOut", u"Zoom out", {ch('-')}},
        {ScanAction::sound, u"sound", u"Scan sounds on / off", {ch('v')}},
        {ScanAction::clearList, u"clearList", u"Clear the list", {del, false, true}},
        {ScanAction::settings, u"settings", u"Settings", {ch(','), true}},
        {ScanAction::singles, u"singles", u"Singles mode on / off", {ch('b')}},
        {ScanAction::saveSingles, u"saveSingles", u"Save singles to a binder", {ch('b'), true}},
        {ScanAction::breakPanel, u"breakPanel", u"Break board: buyers and spots", {ch('w')}},
        {ScanAction::breakNext, u"breakNext", u"Break board: next spot", {ch('j')}},
        {ScanAction::rotate, u"rotate", u"Rotate the camera", {ch('t')}},
    }};
    return rows;
}

// A null result is a normal answer: `preset` has no row, and callers must allow for that.
const ActionRow *rowOf(ScanAction action)
{
    for (const ActionRow &row : actionRows()) {
        if (row.action == action)
            return &row;
    }
    return nullptr;
}

// Names of the keys that do not show their character.
std::optional<QString> namedKey(qint64 key)
{
    using namespace logical_keys;
    switch (key) {
    case space:
        return QStringLiteral("Space");
    case del:
        return QStringLiteral("Del");
    case backspace:
        return QStringLiteral("Backspace");
    case enter:
        return QStringLiteral("Enter");
    case tab:
        return QStringLiteral("Tab");
    case insert:
        return QStringLiteral("Ins");
    case home:
        return QStringLiteral("Home");
    case end:
        return QStringLiteral("End");
    case pageUp:
        return QStringLiteral("PgUp");
    case pageDown:
        return QStringLiteral("PgDn");
    case escape:
        return QStringLiteral("ESCAPE");
    case arrowDown:
        return QStringLiteral("ARROW DOWN");
    case arrowLeft:
        return QStringLiteral("ARROW LEFT");
    case arrowRight:
        return QStringLiteral("ARROW RIGHT");
    case arrowUp:
        return QStringLiteral("ARROW UP");
    default:
        break;
    }
    // Covers F1 to F24, whose ids follow one another: f1 + 4 gives "F5".
    if (key >= f1 && key < f1 + 24)
        return QStringLiteral("F%1").arg(key - f1 + 1);
    return std::nullopt;
}

}  // namespace

QString scanActionName(ScanAction action)
{
    // Named here because `preset` has no row in the table to take the name from.
    if (action == ScanAction::preset)
        return QStringLiteral("preset");
    const ActionRow *row = rowOf(action);
    return row ? QString::fromUtf16(row->name) : QString();
}

namespace logical_keys {

std::optional<qint64> fromQtKey(int qtKey)
{
    // Both Enter keys share one id. Qt reports Control and Shift without their side, so they map
    // to the general ids and not to the left or right ones.
    switch (qtKey) {
    case Qt::Key_Space:
        return space;
    case Qt::Key_Backspace:
        return backspace;
    case Qt::Key_Tab:
        return tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return enter;
    case Qt::Key_Escape:
        return escape;
    case Qt::Key_Delete:
        return del;
    case Qt::Key_Down:
        return arrowDown;
    case Qt::Key_Left:
        return arrowLeft;
    case Qt::Key_Right:
        return arrowRight;
    case Qt::Key_Up:
        return arrowUp;
    case Qt::Key_End:
        return end;
    case Qt::Key_Home:
        return home;
    case Qt::Key_PageDown:
        return pageDown;
    case Qt::Key_PageUp:
        return pageUp;
    case Qt::Key_Insert:
        return insert;
    case Qt::Key_Control:
        return control;
    case Qt::Key_Shift:
        return shift;
    case Qt::Key_Alt:
        return alt;
    case Qt::Key_AltGr:
        return altRight;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return metaLeft;
    case Qt::Key_Super_R:
        return metaRight;
    default:
        break;
    }
    // Qt numbers these keys in sequence too, so the distance from F1 carries over: F3 becomes f1 +
    // 2.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return f1 + (qtKey - Qt::Key_F1);
    // Qt names printable keys by their upper-case Latin-1 character.
    if (qtKey > 0x20 && qtKey < 0x7F)
        return QChar(qtKey).toLower().unicode();
    // Takes in letters outside ASCII, such as Ä (0xC4), which becomes ä (0xE4). The upper bound
    // keeps the value within one QChar; Qt's special keys lie above it and, unless handled
    // earlier, get no id.
    if (qtKey > 0x7F && qtKey < 0x10000)
        return QChar(qtKey).toLower().unicode();
    return std::nullopt;
}

}  // namespace logical_keys

QString KeyCombo::label() const
{
    QString text;
    if (ctrl)
        text += QStringLiteral("Ctrl+");
    if (shift)
        text += QStringLiteral("Shift+");
    // Named keys come first, since Space would otherwise fail the printable test below and the
    // keys above the Unicode range would show as "?".
    if (const auto named = namedKey(key))
        return text + *named;
    // Surrogates and numbers beyond Unicode are not characters and fall through to "?". A stored
    // 'z' with Ctrl reads "Ctrl+Z", as the letter is raised just for display.
    if (key > 0x20 && key < 0x110000 && !(key >= 0xD800 && key < 0xE000)) {
        const char32_t point = static_cast<char32_t>(key);
        return text + QString::fromUcs4(&point, 1).toUpper();
    }
    return text + QLatin1Char('?');
}

nlohmann::ordered_json KeyCombo::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["key"] = key;
    // A flag that is left out reads back as false, so Ctrl+Z is stored as {"key":122,"ctrl":true}
    // without mention of Shift.
    if (ctrl)
        out["ctrl"] = true;
    if (shift)
        out["shift"] = true;
    return out;
}

std::optional<KeyCombo> KeyCombo::fromJson(const nlohmann::ordered_json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto key = value.find("key");
    // A number written with a fraction, such as 102.0, is refused even though its value is whole.
    if (key == value.end() || !key->is_number_integer())
        return std::nullopt;
    // A flag of the wrong type, such as 1 or "true", counts as not set; it does not spoil the
    // whole combination.
    const auto exactlyTrue = [&value](const char *name) {
        const auto it = value.find(name);
        return it != value.end() && it->is_boolean() && it->get<bool>();
    };
    // A key number no 64-bit value holds is no key (it would wrap to another one).
    const std::optional<qint64> code = json_number::integerOf<qint64>(*key);
    if (!code)
        return std::nullopt;
    return KeyCombo {*code, exactlyTrue("ctrl"), exactlyTrue("shift")};
}

namespace desktop_shortcuts {

const KeyBindings &defaultBindings()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid while
    // the program runs.
    static const KeyBindings shipped = [] {
        KeyBindings out;
        for (const ActionRow &row : actionRows())
            out.emplace_back(row.action, row.combo);
        return out;
    }();
    return shipped;
}

QString actionLabel(ScanAction action)
{
    const ActionRow *row = rowOf(action);
    return row ? QString::fromUtf16(row->label) : QString();
}

Notifier<KeyBindings> &keyBindings()
{
    // One object for the whole process, created on first use with its own copy of the shipped
    // bindings.
    static Notifier<KeyBindings> bindings(defaultBindings());
    return bindings;
}

std::optional<KeyCombo> comboFor(const KeyBindings &bindings, ScanAction action)
{
    // The first entry for an action wins.
    for (const auto &[bound, combo] : bindings) {
        if (bound == action)
            return combo;
    }
    return std::nullopt;
}

std::optional<QString> shortcutLabel(ScanAction action)
{
    if (const auto combo = comboFor(keyBindings().value(), action))
        return combo->label();
    return std::nullopt;
}

QString withKey(const QString &text, ScanAction action)
{
    // With the shipped keys, "Foil" becomes "Foil (F)". Passing both values in one arg() call
    // matters: a "%2" inside `text` is not taken for a placeholder.
    if (const auto label = shortcutLabel(action))
        return QStringLiteral("%1 (%2)").arg(text, *label);
    return text;
}

bool isReservedKey(qint64 key)
{
    using namespace logical_keys;
    // These are the characters '1' to '9'; '0' (0x30) lies outside and can be bound.
    if (key >= 0x31 && key <= 0x39)
        return true;
    switch (key) {
    case arrowDown:
    case arrowLeft:
    case arrowRight:
    case arrowUp:
    case escape:
    case metaLeft:
    case metaRight:
    case controlLeft:
    case controlRight:
    case control:
    case shiftLeft:
    case shiftRight:
    case shift:
    case altLeft:
    case altRight:
    case alt:
        return true;
    default:
        return false;
    }
}

// Reserved keys are not looked at here, so test isReservedKey first; a reserved key that gets
// saved is ignored by readKeyBindings.
KeyBindings rebind(const KeyBindings &bindings, ScanAction action, const KeyCombo &combo)
{
    KeyBindings out = bindings;
    // Taken from the untouched input, because the loop may overwrite the action's entry before it
    // reaches the one in conflict.
    const std::optional<KeyCombo> previous = comboFor(bindings, action);
    bool placed = false;
    // Say foil is on F and misread on M: moving foil to M gives foil M and misread F. Combinations
    // are compared whole, so E and Ctrl+E do not conflict.
    for (auto &[bound, current] : out) {
        if (bound == action) {
            current = combo;
            placed = true;
        } else if (previous && current == combo) {
            current = *previous;
        }
    }
    // An action that had no entry is added at the end, out of table order.
    if (!placed)
        out.emplace_back(action, combo);
    return out;
}

QString keyBindingsFile(const QString &dataDir)
{
    if (dataDir.isEmpty())
        return {};
    return dataDir + QStringLiteral("/key_bindings.json");
}

// The folder name is taken by value, so the coroutine holds its own copy however long it lives.
QCoro::Task<KeyBindings> readKeyBindings(QString dataDir)
{
    KeyBindings out = defaultBindings();
    QFile file(keyBindingsFile(dataDir));
    if (dataDir.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly))
        co_return out;
    const QByteArray bytes = file.readAll();
    // The last argument turns exceptions off; broken text then yields a discarded value, which the
    // object test below rejects.
    const auto decoded = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!decoded.is_object())
        co_return out;
    // The walk goes over the shipped list and not over the file, so the result keeps the table's
    // order and unknown members are ignored.
    for (auto &[action, combo] : out) {
        const auto member = decoded.find(scanActionName(action).toStdString());
        if (member == decoded.end())
            continue;
        // A bad or reserved entry costs just that action its saved key; the other entries are
        // still read.
        if (const std::optional<KeyCombo> read = KeyCombo::fromJson(*member); read && !isReservedKey(read->key))
            combo = *read;
    }
    co_return out;
}

QCoro::Task<bool> writeKeyBindings(QString dataDir, KeyBindings bindings)
{
    // mkpath also succeeds when the folder is already there, so this fails just for an empty name
    // or a folder that cannot be made.
    if (dataDir.isEmpty() || !QDir().mkpath(dataDir))
        co_return false;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Ordered JSON keeps the sequence of insertion; the shipped list starts
    // {"toggleScan":{"key":32},"foil":{"key":102}.
    for (const auto &[action, combo] : bindings)
        object[scanActionName(action).toStdString()] = combo.toJson();
    const std::string text = object.dump();
    // The view borrows the bytes of `text`, which therefore has to stay alive until the write
    // returns.
    co_return atomic_write::writeFile(keyBindingsFile(dataDir), QByteArrayView(text.data(), qsizetype(text.size())));
}

}  // namespace desktop_shortcuts

}  // namespace tandrel
