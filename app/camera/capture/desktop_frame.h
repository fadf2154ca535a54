// Mirror of grey planes, the portrait window of a landscape picture and the viewfinder aspect.
#pragma once

#include "app/camera/device/windows_preview.h"

#include <QByteArray>
#include <QSize>

namespace tandrel {

// A window of a picture: left column, top row, width and height.
struct PortraitWindow {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PortraitWindow &, const PortraitWindow &) = default;
};

namespace desktop_frame {

// A packed w x h copy with every row reversed left to right, the stride's padding dropped. A source
// shorter than (h - 1) x stride + w bytes gives an empty array and one log line.
QByteArray mirroredCopy(const QByteArray &bytes, int w, int h, int stride);
// The frame the scanner reads from a mirrored camera: grey plane mirrored and packed, colour as is.
Frame unmirroredFrame(const Frame &frame);
// The centred upright 9:16 window of a w x h picture, always of full height and even width where
// the picture allows.
PortraitWindow portraitWindow(int w, int h);
// height / width for the viewfinder layout; 1 when either side is not above 0.
double frameSourceCamAspect(QSize size);

}  // namespace desktop_frame
}  // namespace tandrel
