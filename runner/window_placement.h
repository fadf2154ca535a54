// The saved window placement: the 44-byte little-endian record kept under "Software\Tandrel" /
// "WindowPlacement" in the per-user store, and the rules for taking it at start.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>

#include <optional>

namespace tandrel {

struct WindowPlacement {
    static constexpr int kSize = 44;
    static constexpr int kShowNormal = 1;
    static constexpr int kShowMinimized = 2;
    static constexpr int kShowMaximized = 3;

    qint32 length = kSize;
    qint32 flags = 0;
    qint32 showCmd = kShowNormal;
    QPoint minPosition {-1, -1};
    QPoint maxPosition {-1, -1};
    // The normal rectangle in logical pixels (right and bottom exclusive on the wire).
    QRect normal;

    QByteArray toBytes() const;
    // Any 44 bytes decode; the checks are in usable().
    static std::optional<WindowPlacement> fromBytes(const QByteArray &bytes);
    // Read bytes are taken only at exactly 44 bytes, a length field of 44, a non-empty normal
    // rectangle, and that rectangle touching one of `screens`.
    static std::optional<WindowPlacement> usable(const std::optional<QByteArray> &bytes, const QList<QRect> &screens);
};

namespace window_placement {

inline constexpr char16_t kKey[] = u"Software\\Tandrel";
inline constexpr char16_t kValue[] = u"WindowPlacement";

// The stored record, when usable on the connected screens.
std::optional<WindowPlacement> load(const QList<QRect> &screens);
// A minimised show command is stored as normal. False when the store cannot be written.
bool save(WindowPlacement placement);

}  // namespace window_placement

}  // namespace tandrel
