// The saved window placement: the 44-byte little-endian record kept under "Software\Tandrel" /
// "WindowPlacement" in the per-user store, and the rules for taking it at start.
#include "runner/window_placement.h"

#include "app/platform/desktop/user_registry.h"

#include <QtEndian>

namespace tandrel {

namespace {

void put(QByteArray &out, qint32 v)
{
    char b[4];
    qToLittleEndian<qint32>(v, b);
    out.append(b, 4);
}

// Does no bounds check: the caller must make sure that four bytes exist from `offset` on.
qint32 at(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

}  // namespace

// Eleven 32-bit fields make the 44 bytes, and their order fixes the offsets that `fromBytes`
// reads; change both together.
QByteArray WindowPlacement::toBytes() const
{
    QByteArray out;
    out.reserve(kSize);
    put(out, length);
    put(out, flags);
    put(out, showCmd);
    put(out, minPosition.x());
    put(out, minPosition.y());
    put(out, maxPosition.x());
    put(out, maxPosition.y());
    put(out, normal.left());
    put(out, normal.top());
    // The edge is stored exclusive, while `QRect::right()` is one less. Left 10 and width 1280
    // give 1290, and reading back 1290 - 10 gives 1280 again.
    put(out, normal.left() + normal.width());
    put(out, normal.top() + normal.height());
    return out;
}

std::optional<WindowPlacement> WindowPlacement::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() != kSize) {
        return std::nullopt;
    }
    WindowPlacement p;
    p.length = at(bytes, 0);
    p.flags = at(bytes, 4);
    p.showCmd = at(bytes, 8);
    p.minPosition = {at(bytes, 12), at(bytes, 16)};
    p.maxPosition = {at(bytes, 20), at(bytes, 24)};
    // Held in 64 bits so the subtraction cannot overflow: from -2147483648 to 2147483647 the width
    // is 4294967295.
    const qint64 left = at(bytes, 28), top = at(bytes, 32), right = at(bytes, 36), bottom = at(bytes, 40);
    // Widths past the 32-bit range would wrap inside QRect.
    const qint64 w = right - left, h = bottom - top;
    // Sizes must lie between 1 and 16777215. Otherwise `normal` keeps its default while the other
    // fields are still returned, so a result does not prove a good rectangle.
    if (w > 0 && h > 0 && w < (1 << 24) && h < (1 << 24)) {
        p.normal = QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(w), static_cast<int>(h));
    }
    return p;
}

std::optional<WindowPlacement> WindowPlacement::usable(
    const std::optional<QByteArray> &bytes, const QList<QRect> &screens)
{
    if (!bytes || bytes->size() != kSize) {
        return std::nullopt;
    }
    auto p = fromBytes(*bytes);
    // The record's own length field must agree with its real size, which is why `save` sets it.
    if (!p || p->length != kSize || p->normal.isEmpty()) {
        return std::nullopt;
    }
    // Overlap with one screen is enough, even a partial one; with no screens listed, no placement
    // is taken.
    for (const QRect &screen : screens) {
        if (screen.intersects(p->normal)) {
            return p;
        }
    }
    return std::nullopt;
}

namespace window_placement {

std::optional<WindowPlacement> load(const QList<QRect> &screens)
{
    return WindowPlacement::usable(
        user_registry::readBinary(QString::fromUtf16(kKey), QString::fromUtf16(kValue)), screens);
}

// Works on its own copy, so the caller's placement keeps its values. A minimized state is stored
// as normal, and the other fields, apart from the length, are written as given.
bool save(WindowPlacement placement)
{
    placement.length = WindowPlacement::kSize;
    if (placement.showCmd == WindowPlacement::kShowMinimized) {
        placement.showCmd = WindowPlacement::kShowNormal;
    }
    return user_registry::writeBinary(QString::fromUtf16(kKey), QString::fromUtf16(kValue), placement.toBytes());
}

}  // namespace window_placement

}  // namespace tandrel
