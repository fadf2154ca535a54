// Mirror of grey planes, the portrait window and the viewfinder aspect.
#include "app/camera/capture/desktop_frame.h"

#include "app/diag/diag.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::desktop_frame {

// Reworks the geometry of camera pictures: reverses grey rows, places a portrait window and
// computes a layout ratio. The functions keep no state and can be called in any order.
// unmirroredFrame builds on mirroredCopy, so a grey plane that is too short yields a frame whose
// grey plane is empty while its colour data is still passed on.
QByteArray mirroredCopy(const QByteArray &bytes, int w, int h, int stride)
{
    if (w < 1 || h < 1) {
        return {};
    }
    // The last row may come without padding: 3 x 2 with a stride of 4 needs 4 + 3 = 7 bytes. The
    // product is taken in 64 bits so that large sizes do not overflow int.
    const qint64 needed = qint64(h - 1) * stride + w;
    if (stride < w || bytes.size() < needed) {
        Diag::log(
            u"camera: grey plane of %1 bytes is too short to mirror %2x%3 with %4 bytes per row"_s.arg(bytes.size())
                .arg(w)
                .arg(h)
                .arg(stride));
        return {};
    }
    QByteArray out(qint64(w) * h, Qt::Uninitialized);
    const char *src = bytes.constData();
    char *dst = out.data();
    for (int i = 0; i < h; ++i) {
        const char *row = src + qint64(i) * stride;
        std::reverse_copy(row, row + w, dst + qint64(i) * w);
    }
    return out;
}

Frame unmirroredFrame(const Frame &frame)
{
    return Frame(frame.width(), frame.height(),
        mirroredCopy(frame.luma(), frame.width(), frame.height(), frame.yBytesPerRow()),
        {.yBytesPerRow = frame.width(),
            .at = frame.at(),
            .rgba = frame.rgba(),
            .rgbaWidth = frame.rgbaWidth(),
            .rgbaHeight = frame.rgbaHeight()});
}

PortraitWindow portraitWindow(int w, int h)
{
    if (w < 1 || h < 1) {
        return {0, 0, std::max(w, 0), std::max(h, 0)};
    }
    // 1080 rows give 607.5, rounded to 608; 2160 rows give 1215, which the next step lowers to
    // 1214 to keep the width even.
    int c = int(std::round(h * 0.5625));
    if (c % 2 != 0) {
        c -= 1;
    }
    if (w < c) {
        c = (w % 2 != 0) ? w - 1 : w;
    }
    // Very small pictures can round down to 0 columns; the window then takes 2, or the single
    // column there is.
    if (c < 2) {
        c = w > 1 ? 2 : w;
    }
    return {(w - c) / 2, 0, c, h};
}

double frameSourceCamAspect(QSize size)
{
    if (size.width() > 0 && size.height() > 0) {
        return double(size.height()) / double(size.width());
    }
    return 1.0;
}

}  // namespace tandrel::desktop_frame
