// The camera's JPEG pictures as the overlay server's camera stream reads them: a shared source that each
// viewer subscribes to on its own, and the hub the scanner side feeds while someone watches.
#pragma once

#include <QByteArray>

#include <functional>
#include <map>

namespace tandrel {

class CameraPictures {
public:
    using Picture = std::function<void(const QByteArray &jpeg)>;
    using Ended = std::function<void()>;
    virtual ~CameraPictures() = default;
    // `picture` gets every JPEG picture from now on, until the subscription is cancelled or the stream
    // ends (then `ended` runs once). Answers the subscription's id.
    virtual int subscribe(Picture picture, Ended ended) = 0;
    // Nothing happens for an id that is not subscribed (any more).
    virtual void cancel(int id) = 0;
};

// A picture stream fed from outside: the scanner side subscribes to the camera worker at the first
// viewer and cancels at the last, and pushes each picture here. UI thread only.
class CameraPictureHub final : public CameraPictures {
public:
    // Run when the viewers go from none to one, and from one to none.
    std::function<void()> onFirstViewer;
    std::function<void()> onLastViewer;

    int subscribe(Picture picture, Ended ended) override;
    void cancel(int id) override;
    // Hands the picture to every viewer subscribed now.
    void push(const QByteArray &jpeg);
    // Ends the stream for every viewer; later subscriptions start a new one.
    void end();
    int viewers() const { return static_cast<int>(_viewers.size()); }

private:
    struct Viewer {
        Picture picture;
        Ended ended;
    };
    std::map<int, Viewer> _viewers;
    int _last = 0;
};

}  // namespace tandrel
