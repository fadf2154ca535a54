// Pictures with zxing-written barcodes and QR codes drawn into them, for the tests and benchmark of the
// camera barcode source and the screens that read codes through it.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstring>
#include <vector>

namespace tandrel::test {

struct DrawnCode {
    ZXing::BarcodeFormat format;
    QString text;
    QRect at;  // where the symbol (with its quiet zone) is drawn, scaled without smoothing
};

// A white-on-grey picture of width x height with each code drawn black on white at its place.
inline QImage pictureWithCodes(int width, int height, const std::vector<DrawnCode> &codes, int background = 150)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(QColor(background, background, background));
    QPainter painter(&picture);
    for (const DrawnCode &code : codes) {
        ZXing::MultiFormatWriter writer(code.format);
        writer.setEncoding(ZXing::CharacterSet::UTF8);
        writer.setMargin(code.format == ZXing::BarcodeFormat::QRCode ? 4 : 10);
        const ZXing::BitMatrix bits = writer.encode(code.text.toStdString(), 0, 0);
        QImage symbol(bits.width(), bits.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < bits.height(); ++y) {
            uchar *row = symbol.scanLine(y);
            for (int x = 0; x < bits.width(); ++x) {
                row[x] = bits.get(x, y) ? 0 : 255;
            }
        }
        painter.drawImage(code.at, symbol);
    }
    painter.end();
    return picture;
}

// The picture's grey rows packed, width bytes a row.
inline QByteArray packedLuma(const QImage &grey)
{
    const QImage g = grey.convertToFormat(QImage::Format_Grayscale8);
    QByteArray bytes(qsizetype(g.width()) * g.height(), Qt::Uninitialized);
    for (int y = 0; y < g.height(); ++y) {
        std::memcpy(bytes.data() + qsizetype(y) * g.width(), g.constScanLine(y), size_t(g.width()));
    }
    return bytes;
}

}  // namespace tandrel::test
