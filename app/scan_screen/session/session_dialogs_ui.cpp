// The scanner page's dialogs shown over its window.
#include "app/scan_screen/session/session_dialogs.h"

#include "app/packs/updates/lang_packs.h"
#include "app/scan_screen/page/lang_screen.h"
#include "app/scan_screen/page/scanner_page_state.h"

#include <QPointer>
#include <QWidget>

namespace tandrel {

void session_dialogs::wirePage(QWidget *page, ScannerPageState &state)
{
    // The slot may be called after the page's widget is destroyed; the guarded pointer is then
    // null instead of dangling.
    const QPointer<QWidget> screen(page);
    // A slot filled beforehand is kept.
    if (!state.showLanguages) {
        state.showLanguages = [screen](LangPacks *packs) { return openLangScreen(screen, QPointer<LangPacks>(packs)); };
    }
}

}  // namespace tandrel
