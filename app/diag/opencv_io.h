// OpenCV's picture codecs and video capture, reached through a module loaded on first use.
#pragma once

#include <QByteArray>

#include <opencv2/core/mat.hpp>

#include <vector>

namespace tandrel {

class CaptureDevice;

namespace opencv_io {

// What the module offers. OpenCV's codec and video libraries bring a few hundred shared libraries
// with them (GDAL, the media frameworks); only a process that encodes a picture or opens a camera
// pays for loading them. No function throws.
struct Module {
    // JPEG bytes of an 8-bit picture (1 or 3 channels, BGR) at a quality from 0 to 100; false when
    // the encoder refuses the picture.
    bool (*encodeJpeg)(const cv::Mat &picture, int quality, std::vector<unsigned char> &out);
    // The picture of encoded bytes in any format OpenCV reads, channels as stored; false when unreadable.
    bool (*decode)(const unsigned char *data, std::size_t size, cv::Mat &out);
    // The camera of an index through OpenCV's V4L2 back end (index N is /dev/videoN); the caller owns
    // the device, which may not have opened.
    CaptureDevice *(*openCapture)(int index);
};

// The module, loaded once for the process (any thread); null when it cannot be loaded, which is
// logged once with the loader's reason.
const Module *module();

// JPEG bytes of an 8-bit BGR or grey picture at `quality` (0-100); false when the module is missing
// or the encoder refuses the picture.
bool encodeJpeg(const cv::Mat &picture, int quality, std::vector<unsigned char> &out);

// The picture held by encoded bytes (JPEG, PNG, ...), channels as stored; empty when the bytes do
// not decode or the module is missing.
cv::Mat decode(const QByteArray &bytes);

}  // namespace opencv_io
}  // namespace tandrel
