// Printing stamps proved over frames: the stamp windows of each read frame matched against the
// stamp templates, the yes/no looks per stamp kind for the card in view, the calls they settle and
// the stamp field they hand the narrowing; and a Magic question's rows ordered by the stamp cues of
// its collector line.
#pragma once

#include "app/identify/narrow/narrow_fields.h"
#include "app/model/card/card_result.h"
#include "app/readers/lines/line_conf.h"
#include "app/readers/stamp/stamp_match.h"
#include "app/scan_core/read/zone_read.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class ScanCore;

class StampState final {
public:
    explicit StampState(ScanCore &core);

    // Keeps the frame's zone read and its stamp windows until the frame's stamp step, which writes
    // the zone line with the time spent matching stamps. A read still held from an earlier frame is
    // written first, without stamps.
    void holdZones(ZoneRead zones, std::shared_ptr<StampSource> source);
    // The frame's stamp step, after every read. `live`: the frame holds a zone or whole-card read of
    // the current game, the core is active and the read was not dropped as stale.
    void stampFrame(const std::optional<CardResult> &winner, bool live);
    // Writes a zone read still held (the frame ended before its stamp step).
    void flushLayout();

    // The rows a stamp, art or narrowing step considers: a question's candidate rows, else the card.
    std::vector<CardResult> narrowPoolOf(const CardResult &card) const;
    // Puts the question's rows of the kinds the collector line cues (rarity P, Prerelease) first.
    void orderByCues(const QString &pickId, const QString &text, const std::optional<LineConf> &numberLine);

    // Forgets the looks and calls of the card in view.
    void reset() { proof.reset(); }
    // Whether the last stamp step was live.
    bool lastCounted() const { return _lastCounted; }

    StampProof proof;
    // The parsed stamp templates; none leaves stamp matching off.
    std::optional<StampData> stampData;
    // The settled calls the narrowing may use for this frame.
    std::optional<StampField> field;

private:
    ScanCore &_core;
    std::optional<ZoneRead> _pendingRead;
    std::shared_ptr<StampSource> _pendingSource;
    bool _lastCounted = false;
};

}  // namespace tandrel
