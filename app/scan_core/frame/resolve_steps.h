// What the resolve steps keep: the finish-family cache, the per-card narrow patience, the name
// indexes and the last pack resolution's wish for a title; the steps that carry a pack resolution
// into the engine, read the plate after a frame read, and tell a Japanese card whose code did not read.
#pragma once

#include "app/identify/clue/pack_name_index.h"
#include "app/identify/narrow/narrow.h"
#include "app/readers/stamp/finish_family.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class PackCandidateResolver;
class ScanCore;

class ResolveSteps final {
public:
    explicit ResolveSteps(ScanCore &core)
        : _core(core)
    {
    }

    // The trace of a Japanese card whose printed code did not read.
    static const QString kJpNoCodeTrace;

    FinishFamilyCache finishFamily;
    NarrowPatience patience;
    NameIndexes names;
    // Whether the last pack resolution wished a title read to settle its question.
    bool titleWanted = false;

    // Takes over what a finished resolution left: its trace and title wish, its folded families, its
    // questions with their rows and as-read ids, its pending second frame (cleared when it has none),
    // the single-read id, note, vouch and repaired fields on the frame read, and its log lines.
    void applyPackResolution(const PackCandidateResolver &resolver);

    // After a zone or whole-card read that is still current: the Pokemon title read into the frame
    // read's plate text. Nothing for a reticle read or another game.
    QCoro::Task<void> platePass(std::function<bool()> stillCurrent);

    // A game whose Japanese cards share its pack, a read that looks Japanese and no code (a code of
    // blanks is none).
    static bool jpNoCode(const QString &game, const QString &ocrText, const std::optional<QString> &code);
    // jpNoCode for the current game and text; when it holds, the trace says so.
    bool japaneseNoCode(const std::optional<QString> &code);
    static bool isJpNoCodeTrace(const QString &trace) { return trace.startsWith(kJpNoCodeTrace); }

private:
    ScanCore &_core;
};

}  // namespace tandrel
