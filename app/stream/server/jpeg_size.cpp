// The JPEG header walk that finds a picture's size.
#include "app/stream/server/jpeg_size.h"

namespace tandrel::stage {
namespace {

// Walks a JPEG's marker segments from the front and takes the size from the first frame header,
// without decoding the picture. The helpers read single bytes as unsigned and pairs with the high
// byte first; they check no range, so the length tests in jpegSize must come before the reads.
int byteAt(const QByteArray &bytes, qsizetype at)
{
    return static_cast<unsigned char>(bytes.at(at));
}

int be16(const QByteArray &bytes, qsizetype at)
{
    return (byteAt(bytes, at) << 8) | byteAt(bytes, at + 1);
}

bool isFrameHeader(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::optional<QSize> jpegSize(const QByteArray &bytes)
{
    const qsizetype length = bytes.size();
    if (length < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 3 < length && byteAt(bytes, at) == 0xFF) {
        const int marker = byteAt(bytes, at + 1);
        if (marker == 0xFF) {
            // A second FF is padding, so one step lets it be tried as the start of the marker.
            at += 1;
        } else if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;
        } else if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
        } else if (isFrameHeader(marker)) {
            // The width's low byte is at offset 8 from the marker, the last one read here.
            if (at + 8 >= length)
                return std::nullopt;
            const int height = be16(bytes, at + 5);
            const int width = be16(bytes, at + 7);
            if (width > 0 && height > 0)
                return QSize(width, height);
            return std::nullopt;
        } else {
            const int segment = be16(bytes, at + 2);
            if (segment < 2)
                return std::nullopt;
            // The segment length counts its own two bytes but not the marker's two: a length of 16
            // at offset 2 leads to offset 20.
            at += segment + 2;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::stage
