// The plate pass of a frame read.
#include "app/scan_core/resolve_steps.h"

#include "app/scan_core/band_reads.h"
#include "app/scan_core/scan_core.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// The predicate is taken by value so that the coroutine still owns it after the await.
QCoro::Task<void> ResolveSteps::platePass(std::function<bool()> stillCurrent)
{
    ScanCore *core = &_core;
    if (!core->read.heldRead() || !stillCurrent())
        co_return;
    if (core->context.game == u"pokemon"_s) {
        auto reading = core->bands().pokemonTitle();
        const std::optional<QString> title = co_await std::move(reading);
        // Asked again because the read may have gone stale during the await. Without a title,
        // plateText stays as it was.
        if (title && stillCurrent())
            core->read.plateText = *title;
    }
}

}  // namespace tandrel
