// The end of a read frame: its status line for the screen, and the coaching line that tells the user
// what to change when nothing reads.
#include "app/diag/diag.h"
#include "app/model/profiles/game_profiles_gundam.h"
#include "app/packs/updates/lang_packs.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/worker/scan_core.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Counted in frames that showed something but did not read, not in seconds: with a strict
// less-than in frameCoaches, the twelfth such frame is the first that can get a shine line.
constexpr int kStuckFrames = 12;
// The gap must be exceeded, not just reached: 30'000 ms after the last shine line the next one is
// still held back, at 30'001 ms it goes out.
constexpr qint64 kCoachGapMs = 30'000;
constexpr double kShineShare = 0.05;

// A missing text and one of white space alone count the same, so "  " is treated as no read.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

QString three(double value)
{
    return QString::number(value, 'f', 3);
}

// The coach line of a trace that names a print we cannot read, or none.
std::optional<QString> unsupportedLine(const QString &trace)
{
    // Tested on its own because this trace has neither the dash nor the word "print" that the
    // general test below asks for.
    if (trace.startsWith(u"Chinese not supported yet"_s))
        return u"Chinese not supported yet"_s;
    // The first word of the trace becomes the language: "Korean print (KR 045/198) — not supported
    // yet" gives "Korean-language card spotted…". A trace such as "Korean stamp — not supported
    // yet" gives no line.
    if (trace.endsWith(u"— not supported yet"_s) && trace.contains(u"print"_s))
        return trace.section(u' ', 0, 0) + u"-language card spotted — those prints aren't supported yet"_s;
    return std::nullopt;
}

}  // namespace

void FramePipeline::frameStatus(const std::optional<CardResult> &winner, const std::optional<QString> &raw,
    const QString &evidenceSig, bool profileWin, bool landed)
{
    if (winner || !blank(raw)) {
        const QString rawText = raw ? *raw : u"(no read)"_s;
        const std::optional<QString> name = winner ? std::optional<QString>(winner->name()) : std::nullopt;
        _core.updates.emitUpdate(ReadStatus::of(landed, _core.vote.pendingVotes(), profileWin, rawText, name));
        return;
    }
    // Reached only with no winner and no raw text. The signature handed in is compared with one
    // computed at the current time, so an unchanged rail sends nothing.
    if (_core.evidence.sig(Clock::current().nowMs()) != evidenceSig)
        _core.updates.emitUpdate(EvidenceChanged {});
}

// A frame without a kept edge grid has no structure; a strong share of exactly 0.02 already
// counts.
bool FramePipeline::structured() const
{
    return _core.kept.edges && _core.kept.edges->strongShare >= 0.02;
}

// The stuck count is stepped first, so it stays right even when a winner or a trace line ends the
// coaching early. A trace line outranks the shine lines, which say nothing about the cause.
void FramePipeline::frameCoaches(
    const std::optional<CardResult> &winner, const std::optional<QString> &raw, bool readWorks)
{
    stuckStep(raw, readWorks);
    if (!winner && missCoaches(raw))
        return;
    if (winner || _core.aim().mtgWide() || stuckRun < kStuckFrames)
        return;
    shineCoaches(raw);
}

void FramePipeline::stuckStep(const std::optional<QString> &raw, bool readWorks)
{
    // A working read clears the run and lets the tilt line show again, but leaves coachClock
    // alone, so the 30 s gap carries over to the next card.
    if (readWorks) {
        stuckRun = 0;
        tiltShown = false;
        return;
    }
    // A frame with no text, no raw read and no structure leaves the count where it was: it neither
    // adds to the run nor clears it.
    if (!_core.context.ocrText.trimmed().isEmpty() || !blank(raw) || structured())
        ++stuckRun;
}

// The first case that matches wins. True means that a case matched, even when rearmCoach holds its
// line back, and it keeps the shine lines out of that frame.
bool FramePipeline::missCoaches(const std::optional<QString> &raw)
{
    if (_core.read.magicHold) {
        _core.setCoach(
            _core.read.magicHoldLine.value_or(u"Glare on the number — tilt the card a touch"_s), CoachKind::warn);
        return true;
    }
    const QString &trace = _core.context.trace;
    if (const std::optional<LangMissRead> miss = lang_packs::langMissOf(trace)) {
        // Both reasons for a miss get a coach line, but only a missing pack also sends the nudge
        // with its language code; a noRow miss does not.
        _core.rearmCoach(CoachArm::langPack, lang_packs::langMissCoach(*miss));
        if (miss->reason == LangMiss::packMissing)
            _core.nudgeLangPack(miss->code);
        return true;
    }
    if (trace.startsWith(u"JP print"_s)) {
        _core.rearmCoach(
            CoachArm::jpPack, u"Japanese card spotted — grab the Japanese pack and it scans like any other"_s);
        return true;
    }
    if (ResolveSteps::isJpNoCodeTrace(trace)) {
        _core.rearmCoach(CoachArm::jpNoCode, u"Japanese card — hold the code in the box"_s);
        return true;
    }
    if (trace.startsWith(u"non-English"_s)) {
        _core.rearmCoach(
            CoachArm::nonEnglish, u"Can't read the set code — Japanese cards need the code box in the frame"_s);
        return true;
    }
    // This case looks at the recognized text, not at the trace, and only while there is no raw
    // read.
    if (_core.context.game == u"gundam"_s && blank(raw) && game_profiles::silverInkSp(_core.context.ocrText)) {
        _core.rearmCoach(CoachArm::silverSp, u"Silver-ink SP — the code is foil. Tilt it into the light"_s);
        return true;
    }
    if (const std::optional<QString> line = unsupportedLine(trace)) {
        _core.rearmCoach(CoachArm::unsupportedLang, *line);
        return true;
    }
    return false;
}

void FramePipeline::shineCoaches(const std::optional<QString> &raw)
{
    // Without a measured crop both shares are 0, which is not shiny; a strong colour cast can
    // still bring a line.
    const std::pair<double, double> shine = lastCropSaturation().value_or(std::pair<double, double> {0, 0});
    const double specular = shine.first;
    const double scatter = shine.second;
    const bool shiny = specular > kShineShare || scatter > kShineShare;
    const bool rawBlank = blank(raw);
    const qint64 now = Clock::current().nowMs();

    if (!tiltShown && rawBlank && shiny && structured()) {
        tiltShown = true;
        // Starting the clock here also holds back the stuck line further down in this same call:
        // the gap is then 0 ms, so it cannot replace the tilt line just set.
        coachClock = now;
        _core.log(u"tilt coach: specular="_s + three(specular) + u" scatter="_s + three(scatter) + u" edges="_s
            + three(_core.kept.edges->strongShare) + u" run="_s + QString::number(stuckRun));
        _core.setCoach(u"Shine on the code — tilt the top of the card away a touch"_s, CoachKind::warn);
    }

    const std::optional<ChromaCast> &cast = _core.kept.chroma;
    const bool strongCast = cast && cast->strong();
    // A strong cast is enough by itself, with or without raw text; shine counts only while the raw
    // text is blank.
    if (!strongCast && !(rawBlank && shiny))
        return;
    // An unset clock lets the first stuck line through without waiting.
    if (coachClock && now - *coachClock <= kCoachGapMs)
        return;
    coachClock = now;
    _core.log(u"stuck coach: run="_s + QString::number(stuckRun) + u" cast="_s + (cast ? cast->toString() : u"null"_s)
        + u" specular="_s + three(specular) + u" scatter="_s + three(scatter) + u" text="_s
        + QString::number(_core.context.ocrText.trimmed().size()));
    // When cast and shine are both present, the line about the light's colour is the one shown.
    _core.setCoach(strongCast
            ? u"That colored light is hiding the print — whiter light reads much faster"_s
            : u"The number isn't coming through — try tilting the card, or moving out of the direct light"_s,
        CoachKind::warn);
}

}  // namespace tandrel
