// The clear of the whole session list, after its question.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QCoro::Task<void> ScannerPageState::_clearSession()
{
    if (sessionRows.isEmpty() || !rowHooks.confirm)
        co_return;
    const qint64 count = _count();
    const QString message = QString::number(count) + u" card"_s + (count == 1 ? u""_s : u"s"_s) + u" ($"_s
        + QString::number(_total(), 'f', 2) + u") will be removed. Nothing is exported and this can't be undone."_s;
    // Taken before the wait, because the page can go away while the question is open. After it,
    // `expired` has to be asked first: `_mounted` and `sessionList` belong to the page and may
    // only be read once it is known to still exist.
    const std::weak_ptr<int> alive = _alive;
    auto asking = rowHooks.confirm(u"Clear the list?"_s, message, u"Clear"_s);
    const bool confirmed = co_await asking;
    if (alive.expired() || !_mounted || !confirmed)
        co_return;
    sessionList.clearList();
}

}  // namespace tandrel
