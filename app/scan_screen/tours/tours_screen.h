// The scanner page's tours on screen: the start and save tours over the page, and the last-card panel
// and the export button as the save tour's targets.
#pragma once

class QWidget;

namespace tandrel {

class ScannerPageState;

namespace scanner_tours {

// Fills the state's tour hooks over `page`, follows its rebuilds and starts listening. The page owns
// the state and outlives it.
void wirePage(QWidget *page, ScannerPageState &state);

}  // namespace scanner_tours

}  // namespace tandrel
