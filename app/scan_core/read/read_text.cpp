// The glued-marker split of a whole read.
#include "app/scan_core/read/read_text.h"

#include "app/model/profiles/game_profiles_gundam.h"
#include "app/recognition/paddle/paddle_eyes.h"
#include "app/scan_core/frame/crop_zones.h"

#include <QStringList>

#include <cmath>

namespace tandrel::read_text {

// Turns a recognized read, blocks of tilted and upright lines, into the flat pieces the card
// readers take. uprightLines is the shared filter: joinLines, lineConfsOf, titleLinesOf and
// gundamCodeLineOfZone start from its list, so a line tilted past 40 degrees is missing from their
// results. withSplitMarkers stands apart: it walks the blocks itself, keeps tilted lines and gives
// back a whole read that can go through the same helpers. No state is kept and the input read is
// left unchanged.
std::vector<TextLine> uprightLines(const RecognizedText &read)
{
    std::vector<TextLine> out;
    for (const TextBlock &block : read.blocks)
        for (const TextLine &line : block.lines)
            if (std::isfinite(line.angle) && std::abs(line.angle) <= 40.0)
                out.push_back(line);
    return out;
}

QString joinLines(const RecognizedText &read)
{
    QStringList texts;
    for (const TextLine &line : uprightLines(read))
        texts.append(line.text);
    return texts.join(u' ').trimmed();
}

LineConf lineConfOf(const TextLine &line)
{
    return LineConf {line.text, line.confidence, line.minConfidence, line.charConfidences};
}

std::vector<LineConf> lineConfsOf(const RecognizedText &read, const std::function<bool(const TextLine &)> &keep)
{
    std::vector<LineConf> out;
    for (const TextLine &line : uprightLines(read))
        if (!keep || keep(line))
            out.push_back(lineConfOf(line));
    return out;
}

QStringList titleLinesOfConfs(const std::vector<LineConf> &lines)
{
    QStringList texts;
    for (const LineConf &line : lines)
        texts.append(line.text);
    // Only the joined entry is trimmed; the single lines keep their blanks. An empty input still
    // gives one entry, the empty joined text, so a non-empty list does not prove that text was
    // read.
    QStringList out {texts.join(u' ').trimmed()};
    out.append(texts);
    return out;
}

QStringList titleLinesOf(const RecognizedText &read)
{
    return titleLinesOfConfs(lineConfsOf(read));
}

std::optional<GundamCodeLine> gundamCodeLineOfZone(const RecognizedText &read)
{
    // Filtered once and scanned twice: a true code in a late line must win over a bent one above
    // it, which a single loop testing both shapes would return first.
    const std::vector<TextLine> lines = uprightLines(read);
    for (const TextLine &line : lines)
        if (game_profiles::isGundamCodeShape(line.text))
            return GundamCodeLine {line.text, line.rect};
    for (const TextLine &line : lines)
        if (game_profiles::isGundamBentCode(line.text))
            return GundamCodeLine {line.text, line.rect};
    return std::nullopt;
}

RecognizedText withSplitMarkers(const RecognizedText &read)
{
    RecognizedText out;
    QStringList texts;
    for (const TextBlock &block : read.blocks) {
        bool changed = false;
        std::vector<QString> split;
        split.reserve(block.lines.size());
        for (const TextLine &line : block.lines) {
            // The split texts run parallel to block.lines, so index i below pairs a line with its
            // new text.
            split.push_back(crop_zones::splitGluedMarker(line.text));
            changed = changed || split.back() != line.text;
        }
        if (!changed) {
            out.blocks.push_back(block);
            texts.append(block.text);
            continue;
        }
        TextBlock rebuilt;
        QStringList lines;
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            const TextLine &line = block.lines[i];
            if (split[i] == line.text) {
                rebuilt.lines.push_back(line);
            } else {
                TextLine l;
                l.text = split[i];
                l.rect = line.rect;
                // Built from the box rather than copied from the old line.
                l.corners = paddle_eyes::corners(line.rect);
                l.confidence = line.confidence;
                l.minConfidence = line.minConfidence;
                l.angle = line.angle;
                // The old elements spell the glued text, so they are made anew; this needs the
                // text, box, confidences and angle set above.
                l.elements = paddle_eyes::wordElements(l.text, l.rect, l.confidence, l.minConfidence, l.angle);
                rebuilt.lines.push_back(std::move(l));
            }
            // Read back from the rebuilt block because l has been moved from by now.
            lines.append(rebuilt.lines.back().text);
        }
        rebuilt.text = lines.join(u'\n');
        rebuilt.rect = block.rect;
        rebuilt.corners = block.corners;
        texts.append(rebuilt.text);
        out.blocks.push_back(std::move(rebuilt));
    }
    // Joined from the block texts even when no block changed, so the input's own full text does
    // not matter.
    out.text = texts.join(u'\n');
    return out;
}

}  // namespace tandrel::read_text
