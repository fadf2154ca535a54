// Read preparation of the pack games: a frame's OCR text becomes a read plan (the key to look up, the
// pack map, the repaired read and a repair note) or a refusal with a trace and a coach line; and the
// latch that keeps refusing the frames of a Chinese print for a few seconds.
#pragma once

#include "app/identify/pack/pack_read_prep.h"
#include "app/packs/build/pack_clues.h"
#include "app/readers/lines/yugioh_passcode.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Clock;
class JsonMap;

// The loaded pack maps by pack id (a game id, or a companion pack id); a null map counts as missing.
using PackMaps = QHash<QString, std::shared_ptr<const JsonMap>>;

// The passcode resolution: OCR text, the read key (or none), the Yu-Gi-Oh pack map, the recent key.
using PasscodeResolver
    = std::function<std::optional<PasscodeResolution>(const QString &text, const std::optional<QString> &readKey,
        const std::shared_ptr<const JsonMap> &pack, const std::optional<QString> &recentKey)>;

// One frame's outcome: a plan, or a refusal (no plan) with its trace and coach line.
struct PackReadAttempt {
    std::optional<PackReadPlan> plan;
    std::optional<QString> matched;
    QString trace;
    bool needsJpPack = false;
    QString coachLine;
    std::optional<QString> inferredKey;
    bool chinese = false;
    QStringList passcodeKeys;
};

namespace pack_read_policy {

// Every repair confirmed by the packs, in their fixed order; never throws and changes no pack map.
PackReadAttempt preparePackRead(const GameProfile &profile, const QString &ocrText, const PackMaps &packs, bool leanG1,
    const PackClues &jaClues, const std::optional<QString> &priorInferred, const std::optional<QString> &recentKey,
    const PasscodeResolver &resolvePasscode = yugioh_passcode::yugiohPasscodeResolve);

// "ja" when the game's Japanese companion shares the English keys and the text reads Japanese.
std::optional<QString> sharedLanguageOf(const QString &game, const QString &ocrText);

// The run of Japanese text among the glyph runs the script gate took out ("の一味 中", runs joined with
// a space): the first run of three or more CJK glyphs with a kana among them, a printed line seen in
// part rather than a misread glyph; none without one.
std::optional<QString> japaneseRunOf(const QString &runs);

// What an earlier frame of the same card showed beside a held key: the key and its Japanese run ("" for
// kana without a run).
struct JapaneseSighting {
    QString key;
    QString run;
};

// A code read of a game whose Japanese prints share the English rows, from a frame where the script
// gate took a kana or two CJK glyphs in a row out as stray: the card may be a Japanese print seen in
// part, so the read is held (no plan) instead of being filed as the English print; a lone Han glyph is
// a misread and leaves the read as it is. A read of the key an earlier frame of the card
// held is held as well; the same Japanese run beside that key again is printed text, and the read
// becomes the Japanese print. Reads already Japanese, refusals and other games pass unchanged.
PackReadAttempt sharedRowJapaneseHold(const PackReadAttempt &attempt, const QString &game, const QString &strayCjk,
    const std::optional<JapaneseSighting> &before = std::nullopt);

// The refusal line of a print in another language; none for none and for "en".
std::optional<QString> foreignPrintLine(const std::optional<QString> &lang, const QString &gameName);

QString passcodeNeedsSetCodeLine(const QString &name, qsizetype count);

// The Chinese print latch: within 4 s of the last Chinese attempt, frames that show the same printed
// total (or a bare number pair of it) are refused. Times are monotonic.
PackReadAttempt chineseLatch(const PackReadAttempt &attempt, std::chrono::nanoseconds now,
    const std::optional<std::chrono::nanoseconds> &latchTime, const std::optional<QString> &latchTotal);

// The printed total after the first slash ("no. 5/O7" gives "7"); none without one.
std::optional<QString> printedPairTotal(const QString &text);

bool _barePairOfTotal(const QString &key, const std::optional<QString> &total);

// The latch memory of one pack state, on the monotonic time of a clock.
class ChineseLatch final {
public:
    explicit ChineseLatch(const Clock &clock);
    // Arms the latch on a Chinese attempt, then applies it.
    PackReadAttempt pass(const PackReadAttempt &attempt);

private:
    const Clock &_clock;
    std::optional<std::chrono::nanoseconds> _time;
    std::optional<QString> _total;
};

}  // namespace pack_read_policy
}  // namespace tandrel
