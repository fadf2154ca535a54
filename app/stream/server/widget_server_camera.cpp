// The overlay server's camera stream (MJPEG over the scanner camera's pictures, with the camera size
// told to the stage pages) and its OBS file downloads.
#include "app/stream/server/widget_server.h"

#include "app/stream/server/jpeg_size.h"
#include "app/stream/server/obs_scene.h"

#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

constexpr char kMjpegHead[] = "HTTP/1.1 200 OK\r\n"
                              "content-type: multipart/x-mixed-replace; boundary=tandrelframe\r\n"
                              "cache-control: no-store\r\n"
                              "connection: close\r\n\r\n";

}  // namespace

std::optional<OverlayResponse> WidgetServer::_stageCameraRoute(QTcpSocket *socket)
{
    std::shared_ptr<CameraPictures> pictures = cameraFrames ? cameraFrames() : nullptr;
    if (!pictures)
        return OverlayResponse::text(503, u"no camera"_s);
    // Every part goes out as it comes: no coalescing of small writes.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->write(kMjpegHead);
    socket->flush();
    ++_cameraViewers;
    QPointer<QTcpSocket> viewer(socket);
    QPointer<WidgetServer> self(this);
    const int id = pictures->subscribe(
        [this, self, viewer](const QByteArray &jpeg) {
            if (!self || !viewer)
                return;
            _noteCameraSize(jpeg);
            // A viewer that stops reading (a hidden tab, a paused source) would make its queue grow with
            // every picture: while two pictures still wait, this one is skipped.
            if (viewer->bytesToWrite() > 2 * jpeg.size())
                return;
            viewer->write("--tandrelframe\r\nContent-Type: image/jpeg\r\nContent-Length: "
                + QByteArray::number(jpeg.size()) + "\r\n\r\n");
            viewer->write(jpeg);
            viewer->write("\r\n");
            viewer->flush();
        },
        [viewer] {
            if (viewer)
                viewer->disconnectFromHost();
        });
    const auto cancel = [this, self, pictures, id] {
        pictures->cancel(id);
        if (self)
            _cameraViewers = std::max<qsizetype>(0, _cameraViewers - 1);
    };
    // The subscription ends with the viewer, however it goes: it leaves, or the server drops it.
    QObject::connect(socket, &QObject::destroyed, cancel);
    return std::nullopt;
}

void WidgetServer::_noteCameraSize(const QByteArray &jpeg)
{
    const std::optional<QSize> size = stage::jpegSize(jpeg);
    if (!size || size == cameraSize)
        return;
    cameraSize = size;
    _toStage(nlohmann::ordered_json {{"type", "camera"}, {"w", size->width()}, {"h", size->height()}});
}

std::optional<OverlayResponse> WidgetServer::_obsFile(const QString &path) const
{
    for (const ObsCanvas &canvas : obs_scene::obsCanvases()) {
        if (path == u"obs/"_s + canvas.collectionFileName())
            return _download(obs_scene::obsSceneCollectionJson(canvas, port()).toUtf8(), "application/json",
                canvas.collectionFileName());
        if (path == u"obs/"_s + canvas.id + u"/basic.ini"_s)
            return _download(obs_scene::obsProfileBasicIni(canvas).toUtf8(), "text/plain", u"basic.ini"_s);
        if (path == u"obs/"_s + canvas.id + u"/service.json"_s)
            return _download(obs_scene::obsWhipServiceJson().toUtf8(), "application/json", u"service.json"_s);
    }
    return std::nullopt;
}

}  // namespace tandrel
