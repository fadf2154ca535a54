// The OBS setup files, built at each request from constant placements and the server's port.
#include "app/stream/server/obs_scene.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using Json = nlohmann::ordered_json;

// Builds the text that sets up OBS: a scene collection, a profile's basic.ini and a WHIP service
// file. For a collection, placementsOf gives the widgets of the canvas, and each becomes a browser
// source and a scene item that points to it by uuid. The scene is one more source, which holds
// those items. Only the canvas list is kept between calls; the rest follows from the canvas and
// port passed in.
std::string obsUtf8(const QString &text)
{
    return text.toStdString();
}

constexpr const char *kSceneUuid = "5f6a1c2e-1b9d-4b7a-9e0c-4a2f0d6b8e01";
// Indexed by a widget's position in placementsOf, for the source and its scene item alike. A
// fourth placement needs a fourth uuid here, or the index runs past the end.
constexpr const char *kSourceUuids[] = {"5f6a1c2e-1b9d-4b7a-9e0c-4a2f0d6b8e02", "5f6a1c2e-1b9d-4b7a-9e0c-4a2f0d6b8e03",
    "5f6a1c2e-1b9d-4b7a-9e0c-4a2f0d6b8e04"};

QString obsCollectionName(const ObsCanvas &canvas)
{
    // Any id but "whatnot" gets the landscape name, just as placementsOf gives it the landscape
    // layout, so another canvas needs a case in both.
    return canvas.id == u"whatnot" ? u"Tandrel Whatnot"_s : u"Tandrel Landscape"_s;
}

// Holds the fields that browser sources and the scene have in common; kind, name, settings and
// uuid are what tells them apart.
Json obsSource(const char *kind, const QString &name, Json settings, const char *uuid)
{
    Json out = Json::object();
    out["prev_ver"] = 536870912;
    out["name"] = obsUtf8(name);
    out["uuid"] = uuid;
    out["id"] = kind;
    out["settings"] = std::move(settings);
    out["mixers"] = 0;
    out["sync"] = 0;
    out["flags"] = 0;
    out["volume"] = 1.0;
    out["balance"] = 0.5;
    out["enabled"] = true;
    out["muted"] = false;
    out["push-to-mute"] = false;
    out["push-to-mute-delay"] = 0;
    out["push-to-talk"] = false;
    out["push-to-talk-delay"] = 0;
    out["hotkeys"] = Json::object();
    out["deinterlace_mode"] = 0;
    out["deinterlace_field_order"] = 0;
    out["monitoring_type"] = 0;
    out["private_settings"] = Json::object();
    return out;
}

Json obsPoint(double x, double y)
{
    return Json {{"x", x}, {"y", y}};
}

Json obsSceneItem(const ObsPlacement &placement, int index)
{
    Json out = Json::object();
    out["name"] = obsUtf8(placement.name);
    out["source_uuid"] = kSourceUuids[index];
    out["visible"] = true;
    out["locked"] = false;
    out["rot"] = 0.0;
    out["pos"] = obsPoint(placement.x, placement.y);
    out["scale"] = obsPoint(1.0, 1.0);
    out["align"] = 5;
    out["bounds_type"] = 2;
    out["bounds_align"] = 0;
    // The bounds repeat the width and height that obsSceneCollection gives the browser source, so
    // the page and its box on the canvas have the same size.
    out["bounds"] = obsPoint(placement.width, placement.height);
    out["crop_left"] = 0;
    out["crop_top"] = 0;
    out["crop_right"] = 0;
    out["crop_bottom"] = 0;
    // Item ids start at 1. With three widgets they are 1 to 3, and obsSceneCollection sets
    // id_counter to 4, the next free one; keep the two in step.
    out["id"] = index + 1;
    out["group_item_backup"] = false;
    out["scale_filter"] = "disable";
    out["blend_method"] = "default";
    out["blend_type"] = "normal";
    out["show_transition"] = Json {{"duration", 0}};
    out["hide_transition"] = Json {{"duration", 0}};
    out["private_settings"] = Json::object();
    return out;
}

}  // namespace

QString ObsCanvas::collectionFileName() const
{
    return u"tandrel-"_s + id + u".json"_s;
}

namespace obs_scene {

const QList<ObsCanvas> &obsCanvases()
{
    // Built at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<ObsCanvas> canvases {
        {u"whatnot"_s, u"Whatnot (portrait 1080x1920)"_s, 1080, 1920},
        {u"landscape"_s, u"Landscape (1920x1080)"_s, 1920, 1080},
    };
    return canvases;
}

QList<ObsPlacement> placementsOf(const ObsCanvas &canvas)
{
    // The card fills the full width of 1080 from y 980 to 1400. Above it the tally ends at x 560
    // and the status starts at 620, so they stand side by side without overlap.
    if (canvas.id == u"whatnot") {
        return {{u"Tandrel Card"_s, u"/widget/card"_s, 1080, 420, 0, 980},
            {u"Tandrel Tally"_s, u"/widget/tally"_s, 520, 600, 40, 260},
            {u"Tandrel Status"_s, u"/widget/status"_s, 420, 120, 620, 260}};
    }
    // The margins are 40 pixels: the card ends at 780 + 260 = 1040 of 1080, and the status at 1460
    // + 420 = 1880 of 1920.
    return {{u"Tandrel Card"_s, u"/widget/card"_s, 640, 260, 40, 780},
        {u"Tandrel Tally"_s, u"/widget/tally"_s, 520, 600, 40, 40},
        {u"Tandrel Status"_s, u"/widget/status"_s, 420, 120, 1460, 40}};
}

Json obsSceneCollection(const ObsCanvas &canvas, int port)
{
    const QList<ObsPlacement> placements = placementsOf(canvas);
    Json sources = Json::array();
    Json items = Json::array();
    for (int i = 0; i < placements.size(); ++i) {
        const ObsPlacement &p = placements[i];
        Json settings = Json::object();
        // The loopback address means OBS must run on the same machine as the server. The
        // placement's path brings its own leading slash, so it can follow the port directly.
        settings["url"] = obsUtf8(u"http://127.0.0.1:"_s + QString::number(port) + p.path);
        settings["width"] = p.width;
        settings["height"] = p.height;
        settings["css"] = "body { background-color: rgba(0, 0, 0, 0); margin: 0px auto; overflow: hidden; }";
        settings["shutdown"] = false;
        settings["restart_when_active"] = false;
        settings["fps_custom"] = false;
        settings["reroute_audio"] = false;
        settings["is_local_file"] = false;
        sources.push_back(obsSource("browser_source", p.name, std::move(settings), kSourceUuids[i]));
        items.push_back(obsSceneItem(p, i));
    }
    Json sceneSettings = Json::object();
    sceneSettings["id_counter"] = placements.size() + 1;
    sceneSettings["custom_size"] = false;
    sceneSettings["items"] = std::move(items);
    sources.push_back(obsSource("scene", u"Tandrel"_s, std::move(sceneSettings), kSceneUuid));

    Json out = Json::object();
    // The scene is referred to by name here and in scene_order, so these must equal the name of
    // the scene source added above.
    out["current_scene"] = "Tandrel";
    out["current_program_scene"] = "Tandrel";
    out["scene_order"] = Json::array({Json {{"name", "Tandrel"}}});
    out["name"] = obsUtf8(obsCollectionName(canvas));
    out["sources"] = std::move(sources);
    out["groups"] = Json::array();
    out["quick_transitions"] = Json::array();
    out["transitions"] = Json::array();
    out["saved_projectors"] = Json::array();
    out["current_transition"] = "Fade";
    out["transition_duration"] = 300;
    out["preview_locked"] = false;
    out["scaling_enabled"] = false;
    out["scaling_level"] = 0;
    out["scaling_off_x"] = 0.0;
    out["scaling_off_y"] = 0.0;
    out["modules"] = Json::object();
    return out;
}

QString obsSceneCollectionJson(const ObsCanvas &canvas, int port)
{
    return QString::fromStdString(obsSceneCollection(canvas, port).dump(4));
}

QString obsProfileBasicIni(const ObsCanvas &canvas)
{
    // The empty entry in the middle separates the two sections, and the one at the end makes the
    // joined text finish with a line feed.
    const QStringList lines {u"[General]"_s, u"Name="_s + obsCollectionName(canvas), QString(), u"[Video]"_s,
        u"BaseCX="_s + QString::number(canvas.width), u"BaseCY="_s + QString::number(canvas.height),
        u"OutputCX="_s + QString::number(canvas.width), u"OutputCY="_s + QString::number(canvas.height), u"FPSType=0"_s,
        u"FPSCommon=30"_s, QString()};
    return lines.join(u'\n');
}

QString obsWhipServiceJson()
{
    // The JSON library turns a list of pairs that each start with a string into an object, so this
    // gives two nested objects and not arrays.
    const Json out {{"type", "whip_custom"}, {"settings", Json {{"server", ""}, {"bearer_token", ""}}}};
    return QString::fromStdString(out.dump(4));
}

}  // namespace obs_scene

}  // namespace tandrel
