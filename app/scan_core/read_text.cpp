// The glued-marker split of a whole read.
#include "app/scan_core/read_text.h"

#include "app/recognition/paddle_eyes.h"
#include "app/scan_core/crop_zones.h"

#include <QStringList>

namespace tandrel::read_text {

// Runs two passes over each block. The first fills `split` so that split[i] belongs to
// block.lines[i]; the second rebuilds the block only if some text differed.
RecognizedText withSplitMarkers(const RecognizedText &read)
{
    RecognizedText out;
    QStringList texts;
    for (const TextBlock &block : read.blocks) {
        bool changed = false;
        std::vector<QString> split;
        split.reserve(block.lines.size());
        for (const TextLine &line : block.lines) {
            split.push_back(crop_zones::splitGluedMarker(line.text));
            changed = changed || split.back() != line.text;
        }
        // Copying the block whole keeps its own text instead of one joined anew from its lines.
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
                l.corners = paddle_eyes::corners(line.rect);
                l.confidence = line.confidence;
                l.minConfidence = line.minConfidence;
                l.angle = line.angle;
                // The old elements described the unsplit text, so they are made anew from the
                // split text over the unchanged box.
                l.elements = paddle_eyes::wordElements(l.text, l.rect, l.confidence, l.minConfidence, l.angle);
                rebuilt.lines.push_back(std::move(l));
            }
            // Read back from `rebuilt`, so kept and changed lines alike reach the block text in
            // order.
            lines.append(rebuilt.lines.back().text);
        }
        rebuilt.text = lines.join(u'\n');
        rebuilt.rect = block.rect;
        rebuilt.corners = block.corners;
        texts.append(rebuilt.text);
        out.blocks.push_back(std::move(rebuilt));
    }
    // Joined from the blocks and never copied from `read.text`, so a read without blocks comes out
    // with empty text.
    out.text = texts.join(u'\n');
    return out;
}

}  // namespace tandrel::read_text
