// The stage layout's reading with its clamps, the preset list's operations, and both files.
#include "app/stream/stage/stage_layout.h"

#include "app/stream/server/stream_files.h"
#include "app/stream/server/stream_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using Json = nlohmann::ordered_json;

// Reads and writes the stage layout and its presets as JSON, and keeps both in files. Reading
// starts from the defaults and takes over only usable values, so a partial or damaged file still
// gives a complete layout. Boxes are held by position: kStageBoxIds, defaultBoxes and `boxes` must
// share one order. The preset operations change nothing in place but return an altered copy, and
// they match names without regard to case.
const QRegularExpression &hexColorPattern()
{
    static const QRegularExpression pattern(u"^#[0-9a-fA-F]{6}$"_s);
    return pattern;
}

// An exact comparison in which case counts, unlike that of preset names.
template <size_t N> bool isOneOf(const std::array<QStringView, N> &values, const QString &value)
{
    return std::find(values.begin(), values.end(), QStringView(value)) != values.end();
}

// A finite number rounded (halves away from zero) and clamped; `otherwise` for anything else.
int roundedClamped(const Json *v, double low, double high, int otherwise)
{
    // A missing member arrives here as null.
    if (!v || !stream_json::finite(*v))
        return otherwise;
    // Clamped while still a double, since a huge number has no int to be cast to. With limits of 1
    // and 100, 0.4 rounds to 0 and becomes 1, and 250 becomes 100.
    return static_cast<int>(std::clamp(std::round(v->get<double>()), low, high));
}

StageBox stageBoxFrom(const Json &entry, const StageBox &base)
{
    StageBox box = base;
    // Leaves the base value in place when the member is missing or isn't a finite number.
    const auto number = [&entry](const char *key, double &field) {
        if (const Json *v = stream_json::member(entry, key); v && stream_json::finite(*v))
            field = v->get<double>();
    };
    if (const Json *v = stream_json::member(entry, "on"); v && v->is_boolean())
        box.on = v->get<bool>();
    number("x", box.x);
    number("y", box.y);
    number("w", box.w);
    number("h", box.h);
    number("text", box.text);
    number("alpha", box.alpha);
    if (const Json *v = stream_json::member(entry, "fill")) {
        if (const auto fill = stream_json::text(v); fill && hexColorPattern().match(*fill).hasMatch())
            box.fill = *fill;
    }
    const Json *rot = stream_json::member(entry, "rot");
    // Unlike the other fields, a missing or unusable turn becomes 0 and not the base's value.
    // Rounding to whole degrees first matters near the middle: 44.6 becomes 45, which quarter()
    // takes up to 90, while 44.6 itself would go to 0.
    box.rot = rot && stream_json::finite(*rot) ? StageBox::quarter(std::round(rot->get<double>())) : 0;
    // Comes last because the values above are taken as written, and the limits of x and y depend
    // on the final w and h.
    return box.clamped();
}

// The one rule for when two presets are the same; lookup, saving, removal and renaming all go
// through it.
bool samePresetName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---------------------------------------------------------------- boxes

int StageBox::quarter(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    // In doubles throughout: a turn of 1e300 degrees has no int.
    double turns = std::fmod(std::round(degrees / 90.0), 4.0);
    // fmod keeps the sign of what it divides: -90 degrees gives -1, which becomes 3 and so 270.
    if (turns < 0.0)
        turns += 4.0;
    // `turns` is a whole number from 0 to 3 by now, so the cast always fits.
    return static_cast<int>(turns) * 90;
}

StageBox StageBox::clamped() const
{
    StageBox out = *this;
    // Width and height go first, as they set how far the box may move: with w at 0.5, an x of 0.9
    // comes back to 0.5. Since they are at most 1, the upper limit for x and y never falls below
    // 0, which std::clamp needs.
    out.w = std::clamp(w, 0.04, 1.0);
    out.h = std::clamp(h, 0.04, 1.0);
    out.x = std::clamp(x, 0.0, 1.0 - out.w);
    out.y = std::clamp(y, 0.0, 1.0 - out.h);
    out.text = std::clamp(text, 0.5, 2.5);
    out.alpha = std::clamp(alpha, 0.0, 1.0);
    out.rot = quarter(rot);
    return out;
}

// ---------------------------------------------------------------- layout

std::array<StageBox, 11> StageLayout::defaultBoxes()
{
    const auto box = [](bool on, double x, double y, double w, double h) {
        StageBox b;
        b.on = on;
        b.x = x;
        b.y = y;
        b.w = w;
        b.h = h;
        return b;
    };
    // The rows must stay in the order of kStageBoxIds, since fromJson, toJson and box() pair the
    // two by index. Positions and sizes are fractions of the stage: the card ends at 0.03 + 0.58 =
    // 0.61, just short of the price at 0.63.
    return {
        box(true, 0.0, 0.0, 1.0, 0.62),  // camera
        box(true, 0.03, 0.64, 0.58, 0.2),  // card
        box(true, 0.63, 0.64, 0.34, 0.1),  // price
        box(true, 0.63, 0.75, 0.34, 0.09),  // tally
        box(true, 0.03, 0.86, 0.94, 0.12),  // recent
        box(false, 0.03, 0.36, 0.4, 0.24),  // rip
        box(false, 0.55, 0.36, 0.42, 0.24),  // top
        box(false, 0.03, 0.3, 0.94, 0.32),  // break
        box(false, 0.55, 0.3, 0.42, 0.3),  // hits
        box(false, 0.63, 0.4, 0.34, 0.22),  // graded
        box(false, 0.03, 0.02, 0.94, 0.14),  // movers
    };
}

QStringList StageLayout::defaultOrder()
{
    QStringList ids;
    for (const QStringView id : kStageBoxIds)
        ids.append(id.toString());
    return ids;
}

const StageBox &StageLayout::box(QStringView id) const
{
    const auto it = std::find(kStageBoxIds.begin(), kStageBoxIds.end(), id);
    // An unknown id answers the first box instead of failing. The reference points into this
    // layout and must not outlive it.
    return boxes[it == kStageBoxIds.end() ? 0 : static_cast<size_t>(it - kStageBoxIds.begin())];
}

Json StageLayout::toJson() const
{
    const auto strings = [](const QStringList &list) {
        Json out = Json::array();
        for (const QString &s : list)
            out.push_back(s.toStdString());
        return out;
    };
    Json out = Json::object();
    out["background"] = background.toStdString();
    out["color"] = color.toStdString();
    out["order"] = strings(order);
    out["ripItems"] = strings(ripItems);
    out["snap"] = snap;
    // An unset size is written as null, which fromJson passes over because it isn't an object, so
    // it reads back as unset.
    if (size)
        out["size"] = Json {{"w", size->w}, {"h", size->h}};
    else
        out["size"] = nullptr;
    out["moversPct"] = moversPct;
    out["moversCents"] = moversCents;
    out["priceKind"] = priceKind.toStdString();
    Json widgets = Json::object();
    for (size_t i = 0; i < kStageBoxIds.size(); ++i) {
        const StageBox &b = boxes[i];
        Json box = Json::object();
        box["on"] = b.on;
        box["x"] = b.x;
        box["y"] = b.y;
        box["w"] = b.w;
        box["h"] = b.h;
        box["text"] = b.text;
        box["fill"] = b.fill.toStdString();
        box["alpha"] = b.alpha;
        box["rot"] = b.rot;
        // Stored under the id and not by position, so a reader doesn't depend on the order of the
        // boxes.
        widgets[kStageBoxIds[i].toString().toStdString()] = std::move(box);
    }
    out["widgets"] = std::move(widgets);
    return out;
}

StageLayout StageLayout::fromJson(const Json &j)
{
    StageLayout out;
    // Anything but an object, such as an array, gives the plain default layout.
    if (!j.is_object())
        return out;
    const std::array<StageBox, 11> defaults = defaultBoxes();
    const Json *widgets = stream_json::member(j, "widgets");
    for (size_t i = 0; i < kStageBoxIds.size(); ++i) {
        // The temporary string behind c_str() lives until the end of the statement, so the lookup
        // reads valid text.
        const Json *entry
            = widgets ? stream_json::member(*widgets, kStageBoxIds[i].toString().toStdString().c_str()) : nullptr;
        // Each box falls back to the default of its own position, both as a whole and field by
        // field.
        out.boxes[i] = entry && entry->is_object() ? stageBoxFrom(*entry, defaults[i]) : defaults[i];
    }
    if (const Json *v = stream_json::member(j, "background")) {
        if (const auto s = stream_json::text(v); s && isOneOf(kStageBackgrounds, *s))
            out.background = *s;
    }
    if (const Json *v = stream_json::member(j, "color")) {
        if (const auto s = stream_json::text(v); s && hexColorPattern().match(*s).hasMatch())
            out.color = *s;
    }
    if (const Json *v = stream_json::member(j, "order"); v && v->is_array()) {
        QStringList order;
        for (const Json &item : *v) {
            const auto id = stream_json::text(&item);
            // Unknown ids and repeats are dropped; the first mention sets the place.
            if (id && isOneOf(kStageBoxIds, *id) && !order.contains(*id))
                order.append(*id);
        }
        // Adds the ids the list left out, so the order names every box exactly once. With ids A, B
        // and C, a list of C, C, X becomes C, A, B.
        for (const QStringView id : kStageBoxIds) {
            if (!order.contains(id.toString()))
                order.append(id.toString());
        }
        out.order = order;
    }
    if (const Json *v = stream_json::member(j, "ripItems"); v && v->is_array()) {
        // Unknown names may get in here; the loop below picks out only known rows, each once. An
        // empty array stays empty, while a missing member keeps the default rows.
        QStringList listed;
        for (const Json &item : *v) {
            if (const auto row = stream_json::text(&item))
                listed.append(*row);
        }
        // Always read back in the fixed row order.
        QStringList rows;
        for (const QStringView row : kStageRipRows) {
            if (listed.contains(row.toString()))
                rows.append(row.toString());
        }
        out.ripItems = rows;
    }
    if (const Json *v = stream_json::member(j, "snap"); v && v->is_boolean())
        out.snap = v->get<bool>();
    if (const Json *v = stream_json::member(j, "size"); v && v->is_object()) {
        const Json *w = stream_json::member(*v, "w");
        const Json *h = stream_json::member(*v, "h");
        // A size needs both sides; one alone is ignored.
        if (w && h && stream_json::finite(*w) && stream_json::finite(*h)) {
            const double wr = std::round(w->get<double>());
            const double hr = std::round(h->get<double>());
            // Checked as doubles, before the casts. A size out of range is dropped and not pulled
            // to the limit: 200 by 1080 leaves the size unset, while 319.6 has already been
            // rounded to 320 and passes.
            if (wr >= 320 && wr <= 7680 && hr >= 320 && hr <= 7680)
                out.size = StageSize {static_cast<int>(wr), static_cast<int>(hr)};
        }
    }
    // A missing or unusable value gives 20, but a number out of range goes to the nearer limit.
    out.moversPct = roundedClamped(stream_json::member(j, "moversPct"), 1, 100, 20);
    out.moversCents = roundedClamped(stream_json::member(j, "moversCents"), 0, 100000, 100);
    if (const Json *v = stream_json::member(j, "priceKind")) {
        if (const auto s = stream_json::text(v); s && isOneOf(kStagePriceKinds, *s))
            out.priceKind = *s;
    }
    return out;
}

// ---------------------------------------------------------------- presets

std::optional<QString> StagePreset::cleanName(const QString &name)
{
    QString clean = stream_text::oneBlank(name);
    if (clean.size() > 40)
        clean = stream_text::trimmed(stream_text::cut(clean, 40));
    // A name of nothing but blanks counts as no name.
    if (clean.isEmpty())
        return std::nullopt;
    return clean;
}

Json StagePresets::toJson() const
{
    Json list = Json::array();
    for (const StagePreset &p : presets) {
        Json entry = Json::object();
        entry["name"] = p.name.toStdString();
        entry["layout"] = p.layout.toJson();
        list.push_back(std::move(entry));
    }
    Json out = Json::object();
    if (active)
        out["active"] = active->toStdString();
    else
        out["active"] = nullptr;
    out["presets"] = std::move(list);
    return out;
}

StagePresets StagePresets::fromJson(const Json &j)
{
    StagePresets out;
    const Json *list = stream_json::member(j, "presets");
    if (!list || !list->is_array())
        return out;
    for (const Json &entry : *list) {
        const Json *name = stream_json::member(entry, "name");
        const auto raw = name ? stream_json::text(name) : std::nullopt;
        const auto clean = raw ? StagePreset::cleanName(*raw) : std::nullopt;
        // The first of several equal names wins, with "Main" and "MAIN" counted as equal, so the
        // list never holds a name twice.
        if (!clean || out.byName(*clean))
            continue;
        const Json *layout = stream_json::member(entry, "layout");
        // A preset without a layout is kept, with the default one.
        out.presets.append(StagePreset {*clean, layout ? StageLayout::fromJson(*layout) : StageLayout {}});
    }
    if (const Json *v = stream_json::member(j, "active")) {
        if (const auto name = stream_json::text(v)) {
            // Looked up once the whole list is read, and taken in the list's spelling. An active
            // name without a preset leaves none active.
            if (const auto preset = out.byName(*name))
                out.active = preset->name;
        }
    }
    return out;
}

// Answers a copy, so changing it doesn't reach the list.
std::optional<StagePreset> StagePresets::byName(const QString &name) const
{
    for (const StagePreset &p : presets) {
        if (samePresetName(p.name, name))
            return p;
    }
    return std::nullopt;
}

StagePresets StagePresets::withActive(const std::optional<QString> &name) const
{
    StagePresets out = *this;
    // Set as given, without checking that such a preset exists.
    out.active = name;
    return out;
}

StagePresets StagePresets::saved(const QString &name, const StageLayout &layout) const
{
    StagePresets out = *this;
    for (StagePreset &p : out.presets) {
        if (samePresetName(p.name, name)) {
            p.layout = layout;
            // A preset that is replaced keeps its place and its stored spelling: saving "Main"
            // over "main" leaves "main" active.
            out.active = p.name;
            return out;
        }
    }
    // The name is stored as it comes; cleaning it with cleanName is up to the caller.
    out.presets.append(StagePreset {name, layout});
    out.active = name;
    return out;
}

StagePresets StagePresets::removed(const QString &name) const
{
    StagePresets out = *this;
    for (qsizetype i = 0; i < out.presets.size(); ++i) {
        if (samePresetName(out.presets[i].name, name)) {
            // Done before removeAt, after which index i would be another preset or past the end.
            if (out.active && samePresetName(*out.active, out.presets[i].name))
                out.active.reset();
            out.presets.removeAt(i);
            return out;
        }
    }
    return out;
}

StagePresets StagePresets::renamed(const QString &from, const QString &to) const
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < presets.size(); ++i) {
        if (samePresetName(presets[i].name, from)) {
            at = i;
            break;
        }
    }
    // No preset by the old name: the list comes back unchanged, with no other sign to the caller.
    if (at < 0)
        return *this;
    for (qsizetype i = 0; i < presets.size(); ++i) {
        // Another preset already has the new name, so nothing is renamed. Leaving out `at` itself
        // allows a change of case only, such as "main" to "Main".
        if (i != at && samePresetName(presets[i].name, to))
            return *this;
    }
    StagePresets out = *this;
    // Reads the old name from this object, which the copy's renaming doesn't touch, so the active
    // name follows its preset.
    if (out.active && samePresetName(*out.active, presets[at].name))
        out.active = to;
    out.presets[at].name = to;
    return out;
}

// ---------------------------------------------------------------- files

namespace stage {

QString stageLayoutFile(const QString &dataDir)
{
    return stream_files::carddataFile(dataDir, u"stage_layout.json"_s);
}

QString stagePresetsFile(const QString &dataDir)
{
    return stream_files::carddataFile(dataDir, u"stage_presets.json"_s);
}

StageLayout readStageLayout(const QString &dataDir)
{
    // A file that holds valid JSON but no object is turned down here, and the default layout is
    // returned.
    const auto value = stream_files::readJson(
        stageLayoutFile(dataDir), u"the default layout is used"_s, [](const Json &j) { return j.is_object(); });
    return value ? StageLayout::fromJson(*value) : StageLayout {};
}

StagePresets readStagePresets(const QString &dataDir)
{
    // A file without a "presets" array counts as unreadable and gives an empty list with none
    // active.
    const auto value = stream_files::readJson(stagePresetsFile(dataDir), u"no presets"_s, [](const Json &j) {
        const Json *list = stream_json::member(j, "presets");
        return list && list->is_array();
    });
    return value ? StagePresets::fromJson(*value) : StagePresets {};
}

void writeStageLayout(const QString &dataDir, const StageLayout &layout)
{
    // The closure holds its own copy of the layout, so the writer can turn it into JSON without
    // relying on the caller's object.
    StreamFileWriter::of(stageLayoutFile(dataDir)).save([layout] {
        return QByteArray::fromStdString(layout.toJson().dump());
    });
}

void writeStagePresets(const QString &dataDir, const StagePresets &presets)
{
    // Captured by copy for the same reason as the layout above.
    StreamFileWriter::of(stagePresetsFile(dataDir)).save([presets] {
        return QByteArray::fromStdString(presets.toJson().dump());
    });
}

}  // namespace stage

}  // namespace tandrel
