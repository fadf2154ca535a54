// The read of a frame's input and what the resolve step does with its text.
#include "app/scan_core/frame_resolve.h"

#include "app/scan_core/frame_door.h"
#include "app/scan_core/scan_core.h"

namespace tandrel {

namespace frame_resolve {

QString joinedLines(const RecognizedText &read)
{
    QStringList lines;
    for (const TextBlock &block : read.blocks) {
        if (block.lines.empty()) {
            if (!block.text.isEmpty())
                lines.append(block.text);
            continue;
        }
        for (const TextLine &line : block.lines)
            lines.append(line.text);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace frame_resolve

QCoro::Task<ResolveAnswer> FrameResolve::ocrResolve(InputImage input)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    core->read.startResolve();
    // The reader is held for the read, so a core disposed meanwhile cannot take it away.
    const std::shared_ptr<OcrEyes> eyes = core->eyesShared();
    OcrOutcome<RecognizedText> outcome = co_await eyes->processImage(std::move(input));
    if (life.expired())
        co_return ResolveAnswer{};
    if (!outcome.ok())
        co_return ResolveAnswer{std::nullopt, std::nullopt, outcome.error};
    const QString text = frame_resolve::joinedLines(*outcome.value);
    core->context.ocrText = text;
    FrameDoor &door = core->door();
    if (!door.stareOff())
        door.stare().notePassText(!text.trimmed().isEmpty());
    door.secondCopySceneRule();
    co_return ResolveAnswer{std::nullopt, text, std::nullopt};
}

}  // namespace tandrel
