// Gundam artwork matched against the art prints; told of every frame that reached the proofs.
#pragma once

#include "app/index/magic_index.h"
#include "app/readers/art_prints.h"
#include "app/scan_core/scan_frames.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tandrel {

class ArtState final {
public:
    // The text of an asset such as "assets/art/art_prints_gundam.json", or none with the reason in
    // `error`. Replaceable; by default the asset beside the program (or in its parent folder).
    using TableText = std::function<std::optional<QString>(const QString &asset, QString *error)>;
    static TableText tableText;

    explicit ArtState(ArtMode mode = art_prints::kArtMode) : _mode(mode) {}

    void artFrame(const std::optional<CardResult> &, const ScanFrame &, bool counts) { _lastCounted = counts; }
    // Loads the game's art-print table once while this state lives, logging its settings line, or its
    // refusal after which the game runs without art checks.
    void enteredGame(const QString &game);
    bool lastCounted() const { return _lastCounted; }
    ArtMode mode() const { return _mode; }
    // The loaded table of the game, or none when it has none or it was refused.
    const ArtTable *tableOf(const QString &game) const;

    // The table asset of a game; empty for games without one.
    static QString assetOf(const QString &game);

private:
    ArtMode _mode;
    QSet<QString> _tried;
    QHash<QString, ArtTable> _tables;
    bool _lastCounted = false;
};

}  // namespace tandrel
