// The scanner page's dialogs of its settings rows.
#include "app/scan_screen/session/session_dialogs.h"

#include "app/scan_screen/page/scanner_page_state.h"

namespace tandrel {

QCoro::Task<void> ScannerPageState::_openLanguages()
{
    if (!showLanguages) {
        co_return;
    }
    const std::weak_ptr<int> alive = _alive;
    auto showing = showLanguages(gameData.langPacks);
    co_await std::move(showing);
    // The page may have gone, or been taken off screen, while the languages page was open.
    if (alive.expired() || !_mounted) {
        co_return;
    }
    _rebuild();
}

}  // namespace tandrel
