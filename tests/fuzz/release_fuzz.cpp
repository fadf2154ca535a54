// The desktop release record served by the data service.
#include "tests/fuzz/fuzz_target.h"

#include "app/packs/updates/desktop_update.h"

using namespace tandrel;

TANDREL_FUZZ_TARGET(release)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    if (const auto release = desktop_update::parseWinRelease(text)) {
        (void)release->sizeLabel();
        (void)desktop_update::offerBody(*release);
        (void)desktop_update::isNewer(*release);
    }
    return 0;
}
