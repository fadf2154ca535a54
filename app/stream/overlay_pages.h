// The constant texts the overlay server serves: the operator page, the three widgets, the stage page,
// the break board, the waiting worker and the stage tour script.
#pragma once

#include <QString>

namespace tandrel::overlay_pages {

QString indexPage();
QString cardWidgetPage();
QString tallyWidgetPage();
QString statusWidgetPage();
QString stagePage();
QString breakBoardPage();
// Scripts, served as text/javascript.
QString waitingWorker();
QString tourScript();

}  // namespace tandrel::overlay_pages
