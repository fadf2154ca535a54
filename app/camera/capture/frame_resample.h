// The capture worker's quarter turns and area reductions of a picture: each gives the bytes OpenCV's own
// call gives, and is cut into pieces over the worker's OpenCV threads.
#pragma once

#include <opencv2/core.hpp>

namespace tandrel::frame_resample {

// `block` turned into `out` (made or reused here) by `code`: cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180 or
// cv::ROTATE_90_COUNTERCLOCKWISE; the bytes of cv::rotate. Pixels of 1, 3 or 4 bytes.
void turn(const cv::Mat &block, cv::Mat &out, int code);

// Whether cv::resize with INTER_AREA makes a `to` picture of a `from` one by its general area sums:
// both sides shrink (or keep their size) and not both by whole factors. These are the reductions
// areaOfTurned gives.
bool generalArea(cv::Size from, cv::Size to);

// The area reduction to `size` of `block` as turned by `code` (cv::ROTATE_90_CLOCKWISE or
// cv::ROTATE_90_COUNTERCLOCKWISE), written into `out` without turning the block first: the bytes of
// cv::resize with INTER_AREA over the turned block, for a reduction generalArea accepts. Pixels of 1, 3
// or 4 bytes. Each output value is made of the same products and sums in the same order as OpenCV
// makes it, only in an order of values that reads the block's rows whole.
void areaOfTurned(const cv::Mat &block, int code, cv::Size size, cv::Mat &out);

}  // namespace tandrel::frame_resample
