#include "app/share/share_qr.h"

#include <QBuffer>
#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace tandrel::share_qr {

QImage render(const QString &text, int side)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty() || side <= 0)
        return {};
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    // Four modules of quiet border when they fit at a whole pixel a module, else as many as do.
    int quiet = 4;
    while (quiet > 0 && side / (modules + 2 * quiet) < 1)
        --quiet;
    const int scale = side / (modules + 2 * quiet);
    if (scale < 1)
        return {};
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int origin = (side - modules * scale) / 2;
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module's byte is its colour (1 black).
            if (code->data[y * modules + x] & 1)
                painter.drawRect(origin + x * scale, origin + y * scale, scale, scale);
        }
    }
    painter.end();
    return image;
}

std::optional<QByteArray> renderPng(const QString &text, int side)
{
    const QImage image = render(text, side);
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

}  // namespace tandrel::share_qr
