// Card pictures served on 127.0.0.1 from a thread of their own, for the benches that scroll grids of
// fetched thumbnails: `count` pictures at `pathPattern` ("/card%1.png"), each made once by `picture`.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tandrel::bench {

// The constructor starts the thread and blocks until run() has made the pictures, added a route
// for each and begun listening, so port() is final once construction returns. The server is a
// local of run(), which keeps it and its handlers on that thread until the destructor ends the
// event loop.
class PictureServer final : public QThread {
public:
    PictureServer(int count, QString pathPattern, std::function<QByteArray(int)> picture)
        : _count(count)
        , _pathPattern(std::move(pathPattern))
        , _picture(std::move(picture))
    {
        start();
        std::unique_lock lock(_m);
        // The predicate covers a notification sent before this wait begins, which would otherwise
        // be lost.
        _ready.wait(lock, [this] { return _started; });
    }
    ~PictureServer() override
    {
        quit();
        // The handlers and run() use this object's fields, so the thread must end before they are
        // destroyed.
        wait();
    }
    quint16 port() const { return _port; }
    int fetched() const { return _fetched.load(); }

protected:
    void run() override
    {
        QHttpServer server;
        for (int i = 0; i < _count; ++i) {
            const QByteArray bytes = _picture(i);
            server.route(_pathPattern.arg(i), [this, bytes] {
                ++_fetched;
                return QHttpServerResponse("image/png", bytes);
            });
        }
        // No port is named, so the system picks a free one.
        const quint16 port = server.listen(QHostAddress::LocalHost);
        {
            const std::lock_guard lock(_m);
            _port = port;
            _started = true;
        }
        _ready.notify_all();
        exec();
    }

private:
    const int _count;
    const QString _pathPattern;
    const std::function<QByteArray(int)> _picture;
    std::mutex _m;
    std::condition_variable _ready;
    bool _started = false;
    quint16 _port = 0;
    std::atomic<int> _fetched {0};
};

}  // namespace tandrel::bench
