// The argument failure of the camera's setters and helpers: which argument, and the range it must keep.
#pragma once

#include <QString>

namespace tandrel {

struct ArgumentError {
    QString name;
    QString message;
};

}  // namespace tandrel
