// Puts a picture for every printing in the memory cache of downloaded pictures, as after a first
// visit: the benches' tiles decode them and nothing loads.
#pragma once

#include "app/model/card/printing.h"
#include "app/search/thumb_cache.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QList>

namespace tandrel::bench {

inline void putPrintingPictures(const QList<Printing> &printings)
{
    QImage picture(244, 340, QImage::Format_RGB32);
    picture.fill(QColor(90, 70, 140));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    for (const Printing &p : printings) {
        if (p.img)
            ThumbCache::put(*p.img, bytes);
    }
}

}  // namespace tandrel::bench
