// The QR image of a share link: the code drawn black on white into a square picture, as PNG bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace tandrel::share_qr {

// The square side the share sheet's picture is made at.
inline constexpr int kSide = 660;

// The QR code of `text` (byte mode, error correction M) on a white square of `side` pixels: whole
// pixels per module, a quiet border of up to four modules, centred. A null image when the text does
// not fit a QR code or the side is too small for its modules.
QImage render(const QString &text, int side = kSide);
// The same as PNG bytes; none on any failure.
std::optional<QByteArray> renderPng(const QString &text, int side = kSide);

}  // namespace tandrel::share_qr
