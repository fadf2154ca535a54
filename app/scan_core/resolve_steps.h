// What the resolve steps keep: the finish-family cache, the per-card narrow patience, the name
// indexes and the last pack resolution's wish for a title; and the plate pass after a frame read.
#pragma once

#include "app/identify/narrow.h"
#include "app/identify/pack_name_index.h"
#include "app/readers/finish_family.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace tandrel {

class ScanCore;

class ResolveSteps final {
public:
    explicit ResolveSteps(ScanCore &core) : _core(core) {}

    FinishFamilyCache finishFamily;
    NarrowPatience patience;
    NameIndexes names;
    // Whether the last pack resolution wished a title read to settle its question.
    bool titleWanted = false;

    // After a zone or whole-card read that is still current: the Pokemon title read into the frame
    // read's plate text. Nothing for a reticle read or another game.
    QCoro::Task<void> platePass(std::function<bool()> stillCurrent);

private:
    ScanCore &_core;
};

}  // namespace tandrel
