// The misread flags and pick telemetry the scanner page starts. Their stores fill these steps; an
// empty step does nothing, so until then nothing is flagged, counted or sent.
#pragma once

#include <functional>

namespace tandrel {

struct ScanServices {
    // Moves misread flags of older builds into the current store.
    std::function<void()> migrateFlags;
    // Loads the flag upload settings.
    std::function<void()> loadFlagUploads;
    // Loads the pick telemetry and sends what is due.
    std::function<void()> loadTelemetry;

    // The process-wide steps the scanner page runs at start.
    static ScanServices &installed();
};

}  // namespace tandrel
