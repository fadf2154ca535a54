// Gundam artwork matched against the art prints; told of every frame that reached the proofs.
#pragma once

#include "app/index/magic_index.h"
#include "app/scan_core/scan_frames.h"

#include <QString>

#include <optional>

namespace tandrel {

class ArtState final {
public:
    void artFrame(const std::optional<CardResult> &, const ScanFrame &, bool counts) { _lastCounted = counts; }
    void enteredGame(const QString &) {}
    bool lastCounted() const { return _lastCounted; }

private:
    bool _lastCounted = false;
};

}  // namespace tandrel
