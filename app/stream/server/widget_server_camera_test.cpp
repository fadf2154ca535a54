// The overlay server's camera stream and OBS setup files.
#include "app/stream/server/obs_scene.h"
#include "app/stream/server/widget_server.h"
#include "app/stream/server/widget_server_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;
using test::overlayFetch;

// Draws and encodes a picture in memory, so the size the server reads comes from a real JPEG
// header. If Qt cannot write JPEG the result is empty, which a caller has to check before pushing
// it.
QByteArray cameraJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A viewer of the camera stream that reads whatever arrives.
struct CameraViewer {
    explicit CameraViewer(quint16 port)
    {
        // The request is written by hand because the answer never ends while the viewer stays.
        // Nothing is read here: the answer arrives once a later wait runs the event loop.
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
        socket.write("GET /stage/camera.mjpg HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
    }
    // Counts every byte since the connection opened, the HTTP head included, so waitFor(1) is met
    // by the first piece of the head. The predicate adds to `received` and later waits continue
    // from there.
    bool waitFor(qsizetype bytes)
    {
        return QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return received.size() >= bytes;
            },
            10000);
    }
    // What follows the first blank line, which ends the HTTP head. It means something only once
    // the whole head has arrived; the blank lines inside the parts come later and are left in.
    QByteArray body() const { return received.mid(received.indexOf("\r\n\r\n") + 4); }

    QTcpSocket socket;
    QByteArray received;
};

class OverlayCamera : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free one, so tests must ask server.port() for it.
    void SetUp() override { ASSERT_TRUE(server.start(0)); }
    void useHub()
    {
        // The server calls this for each camera request, so it can be set after start() and
        // replaced between requests.
        server.cameraFrames = [this] { return std::static_pointer_cast<CameraPictures>(hub); };
    }

    WidgetServer server;
    // Shared because each running stream holds its own reference to the pictures until its socket
    // is destroyed, which can be later than the end of this member.
    std::shared_ptr<CameraPictureHub> hub = std::make_shared<CameraPictureHub>();
};

TEST_F(OverlayCamera, WithoutACameraTheStreamAnswers503)
{
    // No callback is set yet. The second fetch covers the other way to have no camera, a callback
    // that returns null; the route treats both alike.
    test::OverlayAnswer answer = overlayFetch(server.port(), "GET", "stage/camera.mjpg");
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "no camera");
    EXPECT_EQ(answer.header("content-type"), QByteArray("text/plain"));
    server.cameraFrames = [] { return std::shared_ptr<CameraPictures> {}; };
    EXPECT_EQ(overlayFetch(server.port(), "GET", "stage/camera.mjpg").status, 503);
}

TEST_F(OverlayCamera, EachPictureGoesOutAsOneExactPart)
{
    useHub();
    // These count the hub's changes between no viewer and some viewer. One viewer that comes and
    // goes must give exactly one of each.
    int firsts = 0;
    int lasts = 0;
    hub->onFirstViewer = [&] { ++firsts; };
    hub->onLastViewer = [&] { ++lasts; };
    auto viewer = std::make_unique<CameraViewer>(server.port());
    // The route subscribes only after it has written the head, so this wait makes sure the
    // subscription exists before a picture is pushed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->viewers() == 1; }, 10000));
    ASSERT_TRUE(viewer->waitFor(1));
    // The bytes run 0, 7, 14 and so on, wrapping at 256. As 7 is odd, the first 256 of them take
    // every byte value, zero, CR and LF included, so a stream that treated pictures as text would
    // be caught. They do not begin like a JPEG either, which the size check below relies on.
    QByteArray picture(1234, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7);
    hub->push(picture);
    const QByteArray part
        = "--tandrelframe\r\nContent-Type: image/jpeg\r\nContent-Length: 1234\r\n\r\n" + picture + "\r\n";
    // The wait is for the body's length, not for all bytes received, since the head's length is
    // not fixed here. Bytes beyond the one part would make the exact comparison below fail.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            viewer->received += viewer->socket.readAll();
            return viewer->body().size() >= part.size();
        },
        10000));
    EXPECT_EQ(viewer->body(), part);
    const test::OverlayAnswer head = test::overlayAnswerOf(viewer->received);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-type"), QByteArray("multipart/x-mixed-replace; boundary=tandrelframe"));
    EXPECT_EQ(head.header("cache-control"), QByteArray("no-store"));
    // A stream with no end can promise no length; only the parts inside it carry one.
    EXPECT_FALSE(head.header("content-length").has_value());
    EXPECT_FALSE(server.cameraSize.has_value()) << "bytes that are no JPEG gave a size";

    // Destroying the client closes its connection. The server's socket is then destroyed in turn,
    // and that is what cancels the subscription, so the count falls to 0 only after some event
    // loop turns.
    viewer.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->viewers() == 0; }, 10000));
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(lasts, 1);
}

TEST_F(OverlayCamera, OneSizeTellsTheStageOnceHoweverManyPicturesAndViewers)
{
    useHub();
    test::OverlaySocket page(server.port(), u"stage/ws"_s);
    // Without a watch and without a known camera size the greeting is three messages: state, break
    // and hits. Camera messages therefore start at index 3.
    ASSERT_TRUE(page.waitFor(3));
    CameraViewer one(server.port());
    CameraViewer two(server.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->viewers() == 2; }, 10000));
    const QByteArray wide = cameraJpeg(64, 48);
    ASSERT_FALSE(wide.isEmpty());
    // Five pictures to two viewers make ten size checks on the server. The first stores 64 x 48
    // and tells the page, the other nine find the same size and send nothing.
    for (int i = 0; i < 5; ++i)
        hub->push(wide);
    ASSERT_TRUE(page.drained());
    hub->push(cameraJpeg(48, 64));
    hub->push(cameraJpeg(48, 64));
    // Three greetings and two sizes make five. The drain after it shows that no sixth message was
    // on its way, which waitFor alone cannot, as it is content with five or more.
    ASSERT_TRUE(page.waitFor(5));
    ASSERT_TRUE(page.drained());
    ASSERT_EQ(page.messages.size(), 5);
    EXPECT_EQ(page.json(3), (Json {{"type", "camera"}, {"w", 64}, {"h", 48}}));
    EXPECT_EQ(page.json(4), (Json {{"type", "camera"}, {"w", 48}, {"h", 64}}));
    EXPECT_EQ(server.cameraSize, QSize(48, 64));

    // Stopping drops the viewers; the size stays known for the next greeting.
    server.stop();
    // The restart keeps cameraSize, so a page that connects now is greeted with four messages, the
    // camera's last, before any new picture has come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->viewers() == 0; }, 10000));
    ASSERT_TRUE(server.start(0));
    test::OverlaySocket later(server.port(), u"stage/ws"_s);
    ASSERT_TRUE(later.waitFor(4));
    EXPECT_EQ(later.json(3)["type"], "camera");
}

TEST_F(OverlayCamera, TheLandscapeCollectionPointsAtTheServersPort)
{
    // Index 1 relies on the order of obsCanvases(). In the same way the card is source 0 and the
    // scene that holds the items is source 3.
    const ObsCanvas &landscape = obs_scene::obsCanvases().at(1);
    const Json collection = obs_scene::obsSceneCollection(landscape, 8765);
    const Json &card = collection["sources"][0];
    EXPECT_EQ(card["settings"]["url"], "http://127.0.0.1:8765/widget/card");
    const Json &item = collection["sources"][3]["settings"]["items"][0];
    EXPECT_EQ(item["name"], "Tandrel Card");
    // The text is checked besides the parsed JSON because parsing hides the indentation and the
    // number style: a position has to be written as 40.0, not 40.
    const QString text = obs_scene::obsSceneCollectionJson(landscape, 8765);
    EXPECT_TRUE(text.contains(u"\n    \"current_scene\": \"Tandrel\","_s));
    EXPECT_TRUE(text.contains(
        u"\"pos\": {\n                            \"x\": 40.0,\n                            \"y\": 780.0\n"_s))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        u"\"bounds\": {\n                            \"x\": 640.0,\n                            \"y\": 260.0\n"_s));
    EXPECT_TRUE(text.contains(u"\"width\": 640,"_s));

    QStringList keys;
    for (auto it = collection.begin(); it != collection.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The ordered JSON type keeps keys as they were inserted, so this pins their order as well as
    // their presence. A key added to the builder has to be added here at the same place.
    EXPECT_EQ(keys.join(u','),
        u"current_scene,current_program_scene,scene_order,name,sources,groups,quick_transitions,"
        u"transitions,saved_projectors,current_transition,transition_duration,preview_locked,"
        u"scaling_enabled,scaling_level,scaling_off_x,scaling_off_y,modules"_s);
    QStringList sourceKeys;
    for (auto it = card.begin(); it != card.end(); ++it)
        sourceKeys << QString::fromStdString(it.key());
    EXPECT_EQ(sourceKeys.join(u','),
        u"prev_ver,name,uuid,id,settings,mixers,sync,flags,volume,balance,enabled,muted,"
        u"push-to-mute,push-to-mute-delay,push-to-talk,push-to-talk-delay,hotkeys,"
        u"deinterlace_mode,deinterlace_field_order,monitoring_type,private_settings"_s);
    QStringList itemKeys;
    for (auto it = item.begin(); it != item.end(); ++it)
        itemKeys << QString::fromStdString(it.key());
    EXPECT_EQ(itemKeys.join(u','),
        u"name,source_uuid,visible,locked,rot,pos,scale,align,bounds_type,bounds_align,bounds,"
        u"crop_left,crop_top,crop_right,crop_bottom,id,group_item_backup,scale_filter,"
        u"blend_method,blend_type,show_transition,hide_transition,private_settings"_s);
    EXPECT_EQ(collection["sources"][3]["settings"]["id_counter"], 4);
    // Compared with a literal, so an id made afresh on each call would fail here.
    EXPECT_EQ(collection["sources"][3]["uuid"], "5f6a1c2e-1b9d-4b7a-9e0c-4a2f0d6b8e01");
}

// The keys OBS Studio 29.0 writes and reads back: a scene collection's top level (the frontend's save), a
// source (obs_save_source), a scene item (scene_save_item) and an item's show or hide transition.
TEST(ObsSceneFormat, EveryKeyIsOneObs29WritesAndReads)
{
    // These sets are what is allowed, not what is required. The landscape collection writes 17 of
    // the 21 top-level keys, and leaving one out passes here; the landscape test above is the one
    // that notices.
    const QSet<QString> topLevel {u"current_scene"_s, u"current_program_scene"_s, u"scene_order"_s, u"name"_s,
        u"sources"_s, u"groups"_s, u"quick_transitions"_s, u"transitions"_s, u"saved_projectors"_s,
        u"current_transition"_s, u"transition_duration"_s, u"preview_locked"_s, u"scaling_enabled"_s,
        u"scaling_level"_s, u"scaling_off_x"_s, u"scaling_off_y"_s, u"modules"_s, u"DesktopAudioDevice1"_s,
        u"AuxAudioDevice1"_s, u"virtual-camera"_s, u"resolution"_s};
    const QSet<QString> source {u"prev_ver"_s, u"name"_s, u"uuid"_s, u"id"_s, u"versioned_id"_s, u"settings"_s,
        u"mixers"_s, u"sync"_s, u"flags"_s, u"volume"_s, u"balance"_s, u"enabled"_s, u"muted"_s, u"push-to-mute"_s,
        u"push-to-mute-delay"_s, u"push-to-talk"_s, u"push-to-talk-delay"_s, u"hotkeys"_s, u"deinterlace_mode"_s,
        u"deinterlace_field_order"_s, u"monitoring_type"_s, u"private_settings"_s, u"filters"_s};
    const QSet<QString> item {u"name"_s, u"source_uuid"_s, u"visible"_s, u"locked"_s, u"rot"_s, u"pos"_s, u"scale"_s,
        u"align"_s, u"bounds_type"_s, u"bounds_align"_s, u"bounds"_s, u"crop_left"_s, u"crop_top"_s, u"crop_right"_s,
        u"crop_bottom"_s, u"id"_s, u"group_item_backup"_s, u"scale_filter"_s, u"blend_method"_s, u"blend_type"_s,
        u"show_transition"_s, u"hide_transition"_s, u"private_settings"_s};
    const QSet<QString> transition {u"id"_s, u"versioned_id"_s, u"name"_s, u"transition"_s, u"duration"_s};
    // Takes an object's own keys only. What lies inside `settings` or `pos` is not looked at.
    const auto keysOf = [](const Json &object) {
        QSet<QString> keys;
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.insert(QString::fromStdString(it.key()));
        return keys;
    };
    for (const ObsCanvas &canvas : obs_scene::obsCanvases()) {
        const Json collection = obs_scene::obsSceneCollection(canvas, 8765);
        EXPECT_TRUE(topLevel.contains(keysOf(collection)));
        for (const Json &s : collection["sources"]) {
            EXPECT_TRUE(source.contains(keysOf(s))) << s["name"];
            const std::string kind = s["id"].get<std::string>();
            EXPECT_TRUE(kind == "browser_source" || kind == "scene") << kind;
        }
        // The scene has to be the last source, after those its items refer to.
        const Json &scene = collection["sources"].back();
        EXPECT_EQ(scene["id"], "scene");
        for (const Json &i : scene["settings"]["items"]) {
            EXPECT_TRUE(item.contains(keysOf(i)));
            EXPECT_TRUE(transition.contains(keysOf(i["show_transition"])));
            EXPECT_TRUE(transition.contains(keysOf(i["hide_transition"])));
            // Values OBS's reader takes for what they say (anything else silently means the default).
            EXPECT_EQ(i["scale_filter"], "disable");
            EXPECT_EQ(i["blend_method"], "default");
            EXPECT_EQ(i["blend_type"], "normal");
            const auto uuid = std::find_if(collection["sources"].begin(), collection["sources"].end(),
                [&](const Json &s) { return s["uuid"] == i["source_uuid"]; });
            // Has to stop the test, as the next line dereferences the iterator. An item names its
            // source twice, by uuid and by name, and both must lead to the same one.
            ASSERT_NE(uuid, collection["sources"].end()) << "an item names no source";
            EXPECT_EQ((*uuid)["name"], i["name"]);
        }
        EXPECT_EQ(collection["current_scene"], scene["name"]);
        EXPECT_EQ(collection["scene_order"][0]["name"], scene["name"]);
    }
}

TEST_F(OverlayCamera, DownloadsCarryTheirTypeNameAndTheCurrentPort)
{
    const quint16 first = server.port();
    test::OverlayAnswer collection = overlayFetch(first, "GET", "obs/tandrel-landscape.json");
    EXPECT_EQ(collection.status, 200);
    // The route hands over the bare type, so the charset is added where the download answer is
    // built.
    EXPECT_EQ(collection.header("content-type"), QByteArray("application/json; charset=utf-8"));
    EXPECT_EQ(collection.header("content-disposition"), QByteArray("attachment; filename=\"tandrel-landscape.json\""));
    EXPECT_TRUE(collection.body.contains("http://127.0.0.1:" + QByteArray::number(first) + "/widget/card"));

    server.stop();
    ASSERT_TRUE(server.start(0));
    const quint16 fallback = server.port();
    // With the same port twice, a file that still carried the old one could not be told from a
    // right one.
    ASSERT_NE(fallback, first);
    EXPECT_TRUE(overlayFetch(fallback, "GET", "obs/tandrel-whatnot.json")
                    .body.contains("http://127.0.0.1:" + QByteArray::number(fallback) + "/widget/card"));

    const test::OverlayAnswer ini = overlayFetch(fallback, "GET", "obs/whatnot/basic.ini");
    EXPECT_EQ(ini.header("content-type"), QByteArray("text/plain; charset=utf-8"));
    EXPECT_EQ(ini.header("content-disposition"), QByteArray("attachment; filename=\"basic.ini\""));
    EXPECT_EQ(ini.body,
        "[General]\nName=Tandrel Whatnot\n\n[Video]\nBaseCX=1080\nBaseCY=1920\nOutputCX=1080\n"
        "OutputCY=1920\nFPSType=0\nFPSCommon=30\n");
    // Ten newlines split the text into eleven pieces, the last one empty, so the file ends with a
    // newline.
    EXPECT_EQ(ini.body.split('\n').size(), 11);
    EXPECT_TRUE(overlayFetch(fallback, "GET", "obs/landscape/basic.ini").body.contains("Name=Tandrel Landscape\n"));

    const test::OverlayAnswer service = overlayFetch(fallback, "GET", "obs/landscape/service.json");
    EXPECT_EQ(service.header("content-disposition"), QByteArray("attachment; filename=\"service.json\""));
    // This one ends at the closing brace without a newline. Its builder takes no canvas, so each
    // canvas offers the same service file.
    EXPECT_EQ(service.body,
        "{\n    \"type\": \"whip_custom\",\n    \"settings\": {\n        \"server\": \"\",\n"
        "        \"bearer_token\": \"\"\n    }\n}");
}

}  // namespace
}  // namespace tandrel
