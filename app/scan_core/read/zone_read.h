// What one zone read of a frame gave: both zones' texts, their lines with confidences, the name
// lines, the crop sizes and the reader times.
#pragma once

#include "app/readers/lines/line_conf.h"
#include "app/recognition/core/ocr_types.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace tandrel {

struct ZoneRead {
    QString game;
    // Empty (no blocks) when the bottom zone was not read.
    RecognizedText bottomText;
    std::vector<LineConf> bottomLines;
    std::optional<RecognizedText> topText;
    std::vector<LineConf> topLines;
    std::vector<LineConf> nameLines;
    int bottomWidth = 0;
    int bottomHeight = 0;
    int topWidth = 0;
    int topHeight = 0;
    qint64 cutMs = 0;
    qint64 bottomReadMs = 0;
    qint64 topReadMs = 0;
    qint64 wallMs = 0;

    bool hasText() const;
    // The text of the game's name zone; an empty text without a name zone or its text.
    RecognizedText textWith() const;
    // "zone line: <slot> conf=<mean>/<min> "<text>"", top lines first.
    QStringList lineLogs() const;
    QString log() const;
};

}  // namespace tandrel
