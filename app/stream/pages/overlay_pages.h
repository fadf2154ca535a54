// The constant texts the overlay server serves: the operator page, the three widgets, the stage page,
// the break board, the waiting worker and the stage tour script.
#pragma once

#include <QString>
#include <QUrl>

namespace tandrel::overlay_pages {

// Built per request: the widget addresses and OBS downloads on `base`, the socket on `port`.
QString indexPage(const QUrl &base, quint16 port);
QString cardWidgetPage();
QString tallyWidgetPage();
QString statusWidgetPage();
QString stagePage();
QString breakBoardPage();
// The layout editor's style, panel markup and script, which the stage page takes in when opened with
// "edit" in its query.
QString stageEditorStyle();
QString stageEditorMarkup();
QString stageEditorScript();
// Scripts, served as text/javascript.
QString waitingWorker();
QString tourScript();

}  // namespace tandrel::overlay_pages
