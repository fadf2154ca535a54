// The scan core as far as the Magic lookups reach it: its context, its questions, the frame facts
// the title pass reads and the clue rail and coach it reports to.
#pragma once

#include "app/scan_core/scan_context.h"
#include "app/scan_core/vote_state.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class MagicIndex;
class MagicLookup;

// What the kept frame and the clue rail offer the lookups. The frame reader and the rail set these;
// by default no frame is kept and the rail and coach ignore what they are told.
struct ScanFrameHooks {
    std::function<bool()> hasKeptFrame = [] { return false; };
    // "white", "black" or none, as the kept frame's crops read the border.
    std::function<std::optional<QString>()> readBorderShade = [] { return std::optional<QString>(); };
    // The title band's lines; none when the frame read has no title band.
    std::function<std::optional<QStringList>()> titleBandLines = [] { return std::optional<QStringList>(); };
    std::function<void(const QString &line)> showActionCoach = [](const QString &) {};
    std::function<void(const QString &chip)> recordSighting = [](const QString &) {};
    std::function<void(const QString &chip, const std::optional<QString> &detail)> lockChip
        = [](const QString &, const std::optional<QString> &) {};
};

class ScanCore final {
public:
    ScanCore();
    ~ScanCore();
    ScanCore(const ScanCore &) = delete;
    ScanCore &operator=(const ScanCore &) = delete;

    ScanContext context;
    VoteState vote;
    ScanFrameHooks frame;

    // Made on first use.
    MagicIndex &magic();
    MagicLookup &lookup();

private:
    std::unique_ptr<MagicIndex> _magic;
    std::unique_ptr<MagicLookup> _lookup;
};

// Joins the title band's lines into one read.
QString joinTitleBand(const QStringList &lines);

}  // namespace tandrel
