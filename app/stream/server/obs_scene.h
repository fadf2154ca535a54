// The OBS Studio setup files the overlay server hands out: a scene collection with the three overlay
// widgets as browser sources, a profile's basic.ini with the canvas size and a WHIP service.json.
#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace tandrel {

// A canvas offered for download.
struct ObsCanvas {
    QString id;
    QString label;
    int width = 0;
    int height = 0;

    // "tandrel-" + id + ".json".
    QString collectionFileName() const;
};

// One widget placed on a canvas as a browser source, in canvas pixels.
struct ObsPlacement {
    QString name;
    QString path;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

namespace obs_scene {

// The portrait canvas ("whatnot", 1080 x 1920), then the landscape one ("landscape", 1920 x 1080).
const QList<ObsCanvas> &obsCanvases();
// Card, tally and status, in that order.
QList<ObsPlacement> placementsOf(const ObsCanvas &canvas);

// The scene collection OBS imports, with every browser source pointing at the server on `port`.
nlohmann::ordered_json obsSceneCollection(const ObsCanvas &canvas, int port);
// The same, indented by four blanks.
QString obsSceneCollectionJson(const ObsCanvas &canvas, int port);
// Eleven lines joined by line feeds: the profile's name and its canvas and output size at 30 fps.
QString obsProfileBasicIni(const ObsCanvas &canvas);
// WHIP streaming with empty server and token, indented by four blanks.
QString obsWhipServiceJson();

}  // namespace obs_scene

}  // namespace tandrel
