// The parts a whole scanner page is built from in a widget test: the engine it is given, the scan
// calendar and session journal over the test's data folder, the process's binder store and undo log
// over that folder, and the camera's data folder (with picture files for frames when asked).
#pragma once

#include "app/scan_screen/page/scanner_page.h"
#include "tests/support/scanner_page_fixture.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace tandrel::test {

struct ScannerPagePartsOptions {
    // A scan calendar over the folder; off: the page makes its own.
    bool calendar = true;
    // The camera plays the pictures of <folder>/frames (TANDREL_FRAMES).
    bool frames = false;
};

inline ScannerPageParts scannerPageParts(
    const QString &folder, std::unique_ptr<ScanEngine> engine, ScannerPagePartsOptions options = {})
{
    ScannerPageParts p;
    p.engine = std::move(engine);
    const auto dataDir = [folder] { return ScannerPageFixture::folderAt(folder); };
    if (options.calendar)
        p.calendar = std::make_unique<ScanCalendar>(dataDir);
    p.journal = std::make_unique<SessionJournal>(dataDir);
    pageStoresOf(folder).give(p);
    p.camera.dataDir = folder;
    if (options.frames) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TANDREL_FRAMES"), folder + QStringLiteral("/frames"));
        p.camera.env = env;
    }
    return p;
}

}  // namespace tandrel::test
