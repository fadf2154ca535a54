// One recognised line as the confidence rules see it.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tandrel {

struct LineConf {
    QString text;
    std::optional<double> mean;  // 0 to 1
    std::optional<double> min;
    // One per character of `text` when present.
    std::optional<std::vector<double>> perChar;
};

}  // namespace tandrel
