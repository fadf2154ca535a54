// Test helpers of the text reader: the shipped models through the assets folder, grey pictures as inputs.
#pragma once

#include "app/recognition/core/ocr_eyes.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "tandrel/source_paths.h"

#include <QFile>

namespace tandrel::test {

// Loads "assets/..." paths from the source tree's assets folder.
inline ocr_eyes::LoadBytes assetLoader()
{
    return [](const QString &path, QString *error) -> QByteArray {
        QString relative = path;
        relative.remove(0, QStringLiteral("assets/").size());
        QFile f(QStringLiteral(TANDREL_ASSETS_DIR) + u'/' + relative);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot open %1").arg(path);
            return {};
        }
        return f.readAll();
    };
}

inline InputImage inputOf(const GrayImage &g)
{
    InputImageMetadata meta;
    meta.width = g.width;
    meta.height = g.height;
    meta.bytesPerRow = g.width;
    return InputImage::fromBytes(
        QByteArray(reinterpret_cast<const char *>(g.data), static_cast<qsizetype>(g.bytes().size())), meta);
}

}  // namespace tandrel::test
