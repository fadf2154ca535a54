// The size of a JPEG picture read from its header, for the stage's camera box.
#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

namespace tandrel::stage {

// Width and height of the first frame header (any start-of-frame but C4, C8 and CC), walking the
// segments from the start-of-picture mark; none for anything that is not such a picture, a header
// cut short, a zero side, or compressed data before a frame header. Reads only inside `bytes`.
std::optional<QSize> jpegSize(const QByteArray &bytes);

}  // namespace tandrel::stage
