// The served pages as plain shells: each names itself and loads nothing from outside.
#include "app/stream/overlay_pages.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::overlay_pages {

namespace {

// The title goes into both the title element and the heading without HTML escaping, so callers
// must pass plain text free of markup.
QString shell(const QString &title)
{
    return u"<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"_s + title
        + u"</title>\n<style>body { margin: 0; background: transparent; color: #f2f2f5; font-family: sans-serif; }</style>\n"
          u"</head>\n<body>\n<h1>"_s
        + title + u"</h1>\n</body>\n</html>\n"_s;
}

}  // namespace

QString indexPage() { return shell(u"Tandrel widgets"_s); }
QString cardWidgetPage() { return shell(u"Tandrel Card"_s); }
QString tallyWidgetPage() { return shell(u"Tandrel Tally"_s); }
QString statusWidgetPage() { return shell(u"Tandrel Status"_s); }
QString stagePage() { return shell(u"Tandrel Stage"_s); }
QString breakBoardPage() { return shell(u"Tandrel Break"_s); }

QString waitingWorker()
{
    // skipWaiting lets a new worker replace the old one without waiting for open pages to close,
    // and claim makes it take over those pages at once.
    return u"self.addEventListener('install', function () { self.skipWaiting(); });\n"
           u"self.addEventListener('activate', function (event) { event.waitUntil(self.clients.claim()); });\n"_s;
}

// An existing tdTour object is kept, so running the script twice loses nothing.
QString tourScript() { return u"window.tdTour = window.tdTour || {};\n"_s; }

}  // namespace tandrel::overlay_pages
