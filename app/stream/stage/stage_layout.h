// How the stage page arranges its eleven boxes, the named layouts kept beside it, and their files
// stage_layout.json and stage_presets.json.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

namespace tandrel {

// The stage's boxes by id, in their fixed order.
inline constexpr std::array<QStringView, 11> kStageBoxIds
    = {u"camera", u"card", u"price", u"tally", u"recent", u"rip", u"top", u"break", u"hits", u"graded", u"movers"};
// Which price the price box shows.
inline constexpr std::array<QStringView, 4> kStagePriceKinds = {u"market", u"high", u"mid", u"low"};
// The rows the rip box can show, in their fixed order.
inline constexpr std::array<QStringView, 6> kStageRipRows
    = {u"cost", u"pulled", u"pulledMarkup", u"profit", u"profitMarkup", u"pack"};
// The page backgrounds.
inline constexpr std::array<QStringView, 4> kStageBackgrounds = {u"dark", u"transparent", u"green", u"color"};

// One box; positions and sizes are fractions of the stage canvas, 0 at the left or top edge.
struct StageBox {
    bool on = true;
    double x = 0.0;
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;
    // Text size factor, 0.5 to 2.5.
    double text = 1.0;
    // "#" and six hexadecimal digits.
    QString fill = QStringLiteral("#10111a");
    // Opacity of the fill, 0 to 1.
    double alpha = 0.82;
    // Quarter turn clockwise in degrees: 0, 90, 180 or 270.
    int rot = 0;

    // w and h into 0.04..1, then x into 0..1 − w and y into 0..1 − h, text into 0.5..2.5, alpha into
    // 0..1 and rot to its quarter.
    StageBox clamped() const;
    // Degrees to the nearest quarter turn (halves away from zero), modulo a whole turn: −90 gives 270.
    static int quarter(double degrees);

    bool operator==(const StageBox &other) const = default;
};

// The output size of the stage in pixels, each side 320 to 7680.
struct StageSize {
    int w = 0;
    int h = 0;
    bool operator==(const StageSize &other) const = default;
};

// The stage's arrangement. An immutable value: every change makes a new one.
struct StageLayout {
    // In the order of kStageBoxIds.
    std::array<StageBox, 11> boxes = defaultBoxes();
    QString background = QStringLiteral("dark");
    QString color = QStringLiteral("#0d0e16");
    // Back to front: a later box is drawn over an earlier one. Always the eleven ids.
    QStringList order = defaultOrder();
    // The rows the rip box shows, in the fixed row order; may be empty.
    QStringList ripItems
        = {QStringLiteral("cost"), QStringLiteral("pulled"), QStringLiteral("profit"), QStringLiteral("pack")};
    bool snap = true;
    // None fills the window.
    std::optional<StageSize> size;
    int moversPct = 20;
    int moversCents = 100;
    QString priceKind = QStringLiteral("market");

    // The box of an id of kStageBoxIds; the camera's for any other.
    const StageBox &box(QStringView id) const;

    // "background", "color", "order", "ripItems", "snap", "size" ({"w","h"} or null), "moversPct",
    // "moversCents", "priceKind", "widgets" (each box "on", "x", "y", "w", "h", "text", "fill", "alpha",
    // "rot", in the fixed id order), in this order; sizes and positions written as reals.
    nlohmann::ordered_json toJson() const;
    // Every key by itself, an invalid one taking its default; anything but an object gives the default
    // layout. Never fails.
    static StageLayout fromJson(const nlohmann::ordered_json &value);

    static std::array<StageBox, 11> defaultBoxes();
    static QStringList defaultOrder();

    bool operator==(const StageLayout &other) const = default;
};

// A named layout.
struct StagePreset {
    QString name;
    StageLayout layout;

    // Trimmed, every run of white space one blank, at most 40 characters (then trimmed at the end);
    // none when nothing is left.
    static std::optional<QString> cleanName(const QString &name);

    bool operator==(const StagePreset &other) const = default;
};

// The three actions of a preset's menu on the stage rail, in this order.
enum class StagePresetAction { update, rename, delete_ };

// The named layouts in the order they were made, and the one on the stage. Names compare ignoring case.
struct StagePresets {
    QList<StagePreset> presets;
    std::optional<QString> active;

    // {"active": name or null, "presets": [{"name", "layout"}, ...]}.
    nlohmann::ordered_json toJson() const;
    // Entries without a text name, with a name that cleans to nothing or that an earlier entry already
    // has are skipped; "active" counts only when it names one of them. Never fails.
    static StagePresets fromJson(const nlohmann::ordered_json &value);

    std::optional<StagePreset> byName(const QString &name) const;
    // The same presets with `active` set, unchecked.
    StagePresets withActive(const std::optional<QString> &name) const;
    // An existing preset of the name keeps its place and stored name and takes the layout; otherwise one
    // is appended under the name as given. The saved preset becomes the active one.
    StagePresets saved(const QString &name, const StageLayout &layout) const;
    // Without such a preset nothing changes; `active` goes when it named the dropped one.
    StagePresets removed(const QString &name) const;
    // Nothing changes without a preset named `from` or when another preset is named `to`; a change of
    // case alone is allowed. The caller cleans `to` first.
    StagePresets renamed(const QString &from, const QString &to) const;

    bool operator==(const StagePresets &other) const = default;
};

namespace stage {

// carddata/stage_layout.json and carddata/stage_presets.json under the data folder.
QString stageLayoutFile(const QString &dataDir);
QString stagePresetsFile(const QString &dataDir);
// The default layout, or no presets, when the file is missing, unreadable or not what it should hold
// (a damaged file is logged once and kept aside as ".corrupt").
StageLayout readStageLayout(const QString &dataDir);
StagePresets readStagePresets(const QString &dataDir);
// Hand the whole file to its writer (carddata made when missing); return at once, a failure is logged.
void writeStageLayout(const QString &dataDir, const StageLayout &layout);
void writeStagePresets(const QString &dataDir, const StagePresets &presets);

}  // namespace stage

}  // namespace tandrel
