// The model inputs a freshly loaded reader runs once before its first read, in the order they run.
#pragma once

#include <vector>

namespace tandrel::ocr_eyes {

struct WarmPlan {
    struct DetectorInput {
        int width = 0;
        int height = 0;
        bool operator==(const DetectorInput &) const = default;
    };
    // Detector inputs, each side a multiple of 32.
    std::vector<DetectorInput> detector;
    // Recogniser line widths (the padded widths of the line buckets); every line is 48 high.
    std::vector<int> lineWidths;
};

// The plan of a reader given none: the uncapped detector over a 1080p camera's portrait window
// (608 x 1088) and over a card standing upright in it (640 x 896), and the two line widths most lines
// pad to.
WarmPlan wholeCardWarmPlan();

}  // namespace tandrel::ocr_eyes
