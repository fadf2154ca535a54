// The camera picture hub: each picture to every viewer subscribed when it arrives.
#include "app/stream/server/camera_pictures.h"

#include <vector>

namespace tandrel {

int CameraPictureHub::subscribe(Picture picture, Ended ended)
{
    const int id = ++_last;
    const bool first = _viewers.empty();
    _viewers.emplace(id, Viewer {std::move(picture), std::move(ended)});
    if (first && onFirstViewer)
        onFirstViewer();
    return id;
}

void CameraPictureHub::cancel(int id)
{
    if (_viewers.erase(id) == 0)
        return;
    if (_viewers.empty() && onLastViewer)
        onLastViewer();
}

void CameraPictureHub::push(const QByteArray &jpeg)
{
    // A viewer may cancel itself, or another, from inside its callback: walk the ids of this moment.
    std::vector<int> ids;
    ids.reserve(_viewers.size());
    for (const auto &[id, viewer] : _viewers)
        ids.push_back(id);
    for (const int id : ids) {
        const auto it = _viewers.find(id);
        if (it != _viewers.end()) {
            const Picture picture = it->second.picture;
            picture(jpeg);
        }
    }
}

void CameraPictureHub::end()
{
    std::map<int, Viewer> ending;
    ending.swap(_viewers);
    for (auto &[id, viewer] : ending) {
        if (viewer.ended)
            viewer.ended();
    }
    if (!ending.empty() && onLastViewer)
        onLastViewer();
}

}  // namespace tandrel
