// Carrying a pack resolution into the engine, the plate pass of a frame read and the Japanese
// no-code step.
#include "app/scan_core/frame/resolve_steps.h"

#include "app/identify/pack/pack_read_policy.h"
#include "app/identify/pack/pack_resolver.h"
#include "app/scan_core/read/band_reads.h"
#include "app/scan_core/worker/scan_core.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// Copies what a finished pack resolver holds into state the engine shares: the context's trace,
// the vote's pick rows and pending second frame, and the single-read fields of the frame read. The
// plate pass is a coroutine that works on that same frame read, so it asks stillCurrent again
// after its awaits. The no-code step changes only the trace, and isJpNoCodeTrace recognises it
// later by this text as a prefix.
const QString ResolveSteps::kJpNoCodeTrace
    = u"Japanese card (Bandai): the code did not read -- hold the code in the box"_s;

void ResolveSteps::applyPackResolution(const PackCandidateResolver &resolver)
{
    ScanCore &core = _core;
    core.context.trace = resolver.trace;
    titleWanted = resolver.titleWanted;
    for (const std::vector<CardResult> &rows : resolver.finishFamilies)
        finishFamily.adopt(rows);
    for (auto it = resolver.asks.constBegin(); it != resolver.asks.constEnd(); ++it)
        core.vote.setPickRows(it.key(), it.value());
    for (auto it = resolver.asReadIds.constBegin(); it != resolver.asReadIds.constEnd(); ++it)
        core.vote.setPickAsRead(it.key(), it.value());
    // A resolution names at most one second frame.
    if (resolver.survivorIds.isEmpty())
        core.vote.setPendingSecondFrame(std::nullopt);
    else
        core.vote.setPendingSecondFrame(VoteState::SecondFrame {
            resolver.survivorIds.constBegin().key(), resolver.survivorIds.constBegin().value()});
    FrameRead &read = core.read;
    // An empty confirmed id is stored as none, so a resolution that confirmed nothing also clears
    // the id held before.
    read.singleId = resolver.confirmedId.isEmpty() ? std::nullopt : std::optional<QString>(resolver.confirmedId);
    read.singleNote = resolver.confirmedBy;
    read.vouch = resolver.vouch;
    read.repairedFields = resolver.repairedFields;
    for (const QString &line : resolver.notes)
        core.log(line);
}

QCoro::Task<void> ResolveSteps::platePass(std::function<bool()> stillCurrent)
{
    ScanCore *core = &_core;
    if (!core->read.heldRead() || !stillCurrent())
        co_return;
    if (core->context.game == u"pokemon"_s) {
        auto reading = core->bands().pokemonTitle();
        const std::optional<QString> title = co_await std::move(reading);
        if (title && stillCurrent())
            core->read.plateText = *title;
    } else if (core->context.game == u"gundam"_s) {
        // The weak token is taken before the await, because the core may be destroyed while the
        // name read is suspended.
        const std::weak_ptr<const int> life = core->lifeToken();
        auto naming = core->bands().gundamName([core, life] { return !life.expired() && core->active; });
        co_await std::move(naming);
        // Expiry is tested before anything else, since the core pointer would dangle once the core
        // is gone.
        if (life.expired())
            co_return;
        // A read overtaken during the await must not leave its name on the frame read.
        if (!stillCurrent())
            core->read.gundamName.reset();
    }
}

bool ResolveSteps::jpNoCode(const QString &game, const QString &ocrText, const std::optional<QString> &code)
{
    if (!code.value_or(QString()).trimmed().isEmpty())
        return false;
    return pack_read_policy::sharedLanguageOf(game, ocrText).has_value();
}

bool ResolveSteps::japaneseNoCode(const std::optional<QString> &code)
{
    // A false answer leaves the trace as it was.
    if (!jpNoCode(_core.context.game, _core.context.ocrText, code))
        return false;
    _core.context.trace = kJpNoCodeTrace;
    return true;
}

}  // namespace tandrel
