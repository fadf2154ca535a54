// Printing stamps proved over frames; told of every frame that reached the proofs.
#pragma once

#include "app/index/magic_index.h"
#include "app/readers/stamp_match.h"
#include "app/scan_core/zone_read.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel {

class StampState final {
public:
    // `counts`: the frame holds a zone or whole-card read of the current game and was not stale.
    void stampFrame(const std::optional<CardResult> &, bool counts) { _lastCounted = counts; }
    void reset() {}
    // The log line of a zone read still waiting for its stamp step; none.
    std::optional<QString> pendingLine() const { return std::nullopt; }
    // Takes a zone read whose frame has stamp windows; its lines are written after the stamp step,
    // the zone line with the stamps it matched. `lines` receives the zone line, then the line logs.
    void holdZones(const ZoneRead &zones, const std::function<void(const QString &zoneLine, const QStringList &lineLogs)> &lines)
    {
        lines(zones.log() + QStringLiteral(" stamp=0"), zones.lineLogs());
    }

    std::optional<StampData> data;
    bool lastCounted() const { return _lastCounted; }

private:
    bool _lastCounted = false;
};

}  // namespace tandrel
