// The scanner page's dialogs of its settings rows: the card-languages page.
#pragma once

class QWidget;

namespace tandrel {

class ScannerPageState;

namespace session_dialogs {

// Fills the state's empty dialog slots with the pages shown over `page`'s window.
void wirePage(QWidget *page, ScannerPageState &state);

}  // namespace session_dialogs

}  // namespace tandrel
