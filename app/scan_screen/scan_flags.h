// Diagnostic lines the scanner page writes about its reads: the note that a foil verdict rested on
// asterisks read for the printed star.
#pragma once

#include <QString>

#include <optional>

namespace tandrel {

class CardResult;
class ScanEngine;

namespace scan_flags {

// The note for a committed card whose finish a printed foil proof decided, when the engine's last
// verdict came from asterisks: "foil-proof: <set>/<number> ascii star decided, <n> frame(s)".
std::optional<QString> asciiStarLine(const CardResult &card, bool proven, bool lastAscii, int frames);

// Logs that note for the card just committed, asking the engine how its last foil verdict was made.
void _logAsciiStar(ScanEngine &engine, const CardResult &card, bool proven);

}  // namespace scan_flags
}  // namespace tandrel
