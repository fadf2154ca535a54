// The pictures of a misread bundle: the full frame (colour or grey, at most 1920 px on its longer
// side, JPEG 88) and the grey crops, with the camera's YUV 4:2:0 planes turned into RGB.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tandrel::flag_picture {

// gray3, rotated clockwise by `rotationDeg` (a multiple of 90), scaled (nearest) so its longer side
// is at most 1920, JPEG quality 88. Empty for a null image or when the encoder fails.
QByteArray encodeFlagPicture(const QImage &image, int rotationDeg = 0);

// Grayscale8 image of width x height from a luma plane with its row stride (rows copied); a null
// image when a size is 0 or less or the plane is too short for its rows.
QImage lumaToGray(int height, int width, const QByteArray &luma, int rowStride);

// RGB888 image from Y, U, V planes (full-range BT.601 in 10-bit fixed point); a chroma byte past its
// plane's end reads as 128. A null image when a size is 0 or less or the Y plane is too short.
QImage yuv420ToRgb(int height, const QByteArray &u, int uvPixelStride, int uvRowStride, const QByteArray &v, int width,
    const QByteArray &y, int yRowStride);

// JPEG bytes of a grey crop at quality 100 (three equal channels).
QByteArray encodeGrayCrop(const QImage &gray);

}  // namespace tandrel::flag_picture

namespace tandrel::flag_gray {

// The image itself when it has three or more channels; otherwise RGB888 with R = G = B = its first channel.
QImage gray3(const QImage &image);

}  // namespace tandrel::flag_gray
