// The read of a frame's input and what the resolve step does with its text.
#include "app/scan_core/frame_resolve.h"

#include "app/scan_core/crop_zones.h"
#include "app/scan_core/frame_crops.h"
#include "app/scan_core/frame_door.h"
#include "app/scan_core/read_text.h"
#include "app/scan_core/scan_core.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace frame_resolve {

// Lines keep the order the reader gave them, and empty ones are kept too, so the result can hold
// blank lines.
QString joinedLines(const RecognizedText &read)
{
    QStringList lines;
    for (const TextBlock &block : read.blocks) {
        // A block without line entries still counts through its own text, so a reader that fills
        // only the block text loses nothing here.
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
    // Weak, so that it does not keep the core alive; it only tells, after the await, whether the
    // core is still there.
    const std::weak_ptr<const int> life = core->lifeToken();
    core->read.startResolve();
    // The reader is held for the read, so a core disposed meanwhile cannot take it away.
    const std::shared_ptr<OcrEyes> eyes = core->eyesShared();
    OcrOutcome<RecognizedText> outcome;
    // The zone cuts win over the input when both exist, and this copy of the pointer keeps the
    // cuts alive through the await.
    if (std::shared_ptr<ZoneCuts> cuts = core->read.zoneCuts) {
        auto reading = zoneRead(std::move(cuts), eyes);
        outcome = co_await std::move(reading);
    } else {
        auto reading = eyes->processImage(std::move(input));
        outcome = co_await std::move(reading);
    }
    // This has to stand before any use of core or door, and before the error check, so a core that
    // has gone gives an empty answer and not an error.
    if (life.expired())
        co_return ResolveAnswer{};
    if (!outcome.ok())
        co_return ResolveAnswer{std::nullopt, std::nullopt, outcome.error};
    const QString text = frame_resolve::joinedLines(*outcome.value);
    core->context.ocrText = text;
    FrameDoor &door = core->door();
    // Text of nothing but whitespace is noted as no text.
    if (!door.stareOff())
        door.stare().notePassText(!text.trimmed().isEmpty());
    door.secondCopySceneRule();
    co_return ResolveAnswer{std::nullopt, text, std::nullopt};
}

QCoro::Task<OcrOutcome<RecognizedText>> FrameResolve::zoneRead(std::shared_ptr<ZoneCuts> cuts,
                                                               std::shared_ptr<OcrEyes> eyes)
{
    ScanCore *core = &_core;
    const std::weak_ptr<const int> life = core->lifeToken();
    const GameZones *zones = crop_zones::zonesOf(core->context.game);
    if (!zones)
        co_return OcrOutcome<RecognizedText>::failure(u"no zones for "_s + core->context.game);
    const ZoneSlot auth = zones->authSlot;
    const ZoneSlot other = auth == ZoneSlot::top ? ZoneSlot::bottom : ZoneSlot::top;
    // The auth zone goes first in both loops, so its reading starts first and its error is the one
    // reported when both fail.
    for (const ZoneSlot slot : {auth, other}) {
        const InputImage *cut = slot == ZoneSlot::bottom ? &cuts->bottomCut : (cuts->topCut ? &*cuts->topCut : nullptr);
        // A reading already under way for the slot is kept and awaited below, not started a second
        // time.
        if (cut && !cuts->readings.contains(slot))
            cuts->readings.emplace(slot, ZoneReading::start(eyes, *cut, cuts->clock));
    }
    // Every started reading is awaited, also after a failed one, so none outlives the frame's read.
    std::optional<RecognizedText> texts[2];
    std::optional<QString> error;
    for (const ZoneSlot slot : {auth, other}) {
        auto found = cuts->readings.find(slot);
        if (found == cuts->readings.end() || !found->second.text)
            continue;
        // The task is taken out and the entry cleared before the await, so a later pass cannot
        // await it again. After the await the loop touches only locals.
        QCoro::Task<OcrOutcome<RecognizedText>> reading = std::move(*found->second.text);
        found->second.text.reset();
        OcrOutcome<RecognizedText> outcome = co_await std::move(reading);
        if (!outcome.ok())
            error = error.value_or(outcome.error);
        else
            texts[slot == ZoneSlot::top ? 0 : 1] = std::move(*outcome.value);
    }
    if (life.expired())
        co_return OcrOutcome<RecognizedText>::failure(u"engine gone"_s);
    if (error)
        co_return OcrOutcome<RecognizedText>::failure(*error);
    // An unread bottom zone becomes an empty text, while an unread top zone is passed on as none.
    RecognizedText bottom = texts[1].value_or(RecognizedText{});
    if (zones->bottom.splitMarkers)
        bottom = read_text::withSplitMarkers(bottom);
    // Reached only when the core is alive and no reading failed.
    core->read.hasZoneRead = true;
    co_return OcrOutcome<RecognizedText>::success(crop_zones::zoneBandText(*zones, bottom, texts[0]));
}

}  // namespace tandrel
