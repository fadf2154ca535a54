#include "app/camera/capture/frame_resample.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>

namespace tandrel {
namespace {

cv::Mat noise(int rows, int cols, int channels, cv::RNG &rng)
{
    cv::Mat picture(rows, cols, CV_8UC(channels));
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

int differing(const cv::Mat &a, const cv::Mat &b)
{
    if (a.size() != b.size() || a.type() != b.type()) {
        return -1;
    }
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::countNonZero(diff.reshape(1));
}

// The blocks are windows of a larger picture (rows not packed end to end), as the capture loop hands
// them over.
cv::Mat windowOf(const cv::Mat &picture, int rows, int cols)
{
    return picture(cv::Rect((picture.cols - cols) / 2, (picture.rows - rows) / 2, cols, rows));
}

TEST(FrameResample, ATurnIsTheBytesOfOpenCvsTurn)
{
    cv::RNG rng(5);
    const cv::Size sizes[] = {{1920, 1080}, {37, 70}, {1, 9}, {33, 1}, {65, 64}};
    for (const cv::Size size : sizes) {
        for (const int channels : {1, 3, 4}) {
            const cv::Mat picture = noise(size.height + 6, size.width + 4, channels, rng);
            const cv::Mat block = windowOf(picture, size.height, size.width);
            for (const int code : {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_COUNTERCLOCKWISE}) {
                cv::Mat expected, got;
                cv::rotate(block, expected, code);
                frame_resample::turn(block, got, code);
                EXPECT_EQ(differing(got, expected), 0)
                    << size.width << "x" << size.height << " channels " << channels << " code " << code;
            }
        }
    }
}

// Area sums are made in floating point, so a reduction that sums in another order moves some values
// by one; these must match cv::resize over the turned block byte for byte.
TEST(FrameResample, AReductionOfATurnedBlockIsTheBytesOfReducingTheTurnedCopy)
{
    struct Case {
        cv::Size block;  // the read's block, before the turn
        cv::Size size;  // the reduction, as turned
    };
    const Case cases[] = {
        {{1920, 1080}, {608, 1080}},  // a 1080p camera on its side: the preview at 1080 rows
        {{1280, 720}, {405, 720}},  // 720p on its side
        {{1919, 1081}, {607, 1079}},  // odd sides
        {{300, 200}, {100, 151}},  // the turned width by a whole factor, the height not
        {{77, 33}, {10, 41}},  // factors above 3: up to five source values a side
        {{1500, 1000}, {1000, 1080}},  // one side kept whole
        {{9, 5}, {1, 2}},  // a whole side into one value
        {{3000, 200}, {50, 270}},  // down by over 11 rows: more terms than a camera's preview has
    };
    cv::RNG rng(11);
    for (const Case &c : cases) {
        for (const int channels : {1, 3, 4}) {
            const cv::Mat picture = noise(c.block.height + 3, c.block.width + 5, channels, rng);
            const cv::Mat block = windowOf(picture, c.block.height, c.block.width);
            for (const int code : {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE}) {
                const std::string what = std::to_string(c.block.width) + "x" + std::to_string(c.block.height) + " to "
                    + std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " channels "
                    + std::to_string(channels) + (code == cv::ROTATE_90_CLOCKWISE ? " clockwise" : " counter");
                cv::Mat turned, expected, got;
                cv::rotate(block, turned, code);
                ASSERT_TRUE(frame_resample::generalArea(turned.size(), c.size)) << what;
                cv::resize(turned, expected, c.size, 0, 0, cv::INTER_AREA);
                frame_resample::areaOfTurned(block, code, c.size, got);
                EXPECT_EQ(differing(got, expected), 0) << what;
            }
        }
    }
}

TEST(FrameResample, OnlyGeneralAreaReductionsAreTaken)
{
    struct Case {
        cv::Size from, to;
        bool general;
    };
    const Case cases[] = {
        {{1080, 1920}, {608, 1080}, true},
        {{1080, 1920}, {540, 960}, false},  // both by 2: OpenCV's whole-factor sums
        {{1080, 1920}, {1080, 1920}, false},  // nothing to reduce
        {{1080, 1920}, {1080, 1080}, true},  // one side by a fraction
        {{600, 900}, {700, 800}, false},  // a side grows
        {{600, 900}, {0, 800}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(frame_resample::generalArea(c.from, c.to), c.general)
            << c.from.width << "x" << c.from.height << " to " << c.to.width << "x" << c.to.height;
    }
    cv::Mat out;
    EXPECT_THROW(
        frame_resample::areaOfTurned(cv::Mat(20, 10, CV_8UC3), cv::ROTATE_180, {5, 10}, out), std::invalid_argument);
    EXPECT_THROW(frame_resample::areaOfTurned(cv::Mat(20, 10, CV_8UC3), cv::ROTATE_90_CLOCKWISE, {10, 10}, out),
        std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
