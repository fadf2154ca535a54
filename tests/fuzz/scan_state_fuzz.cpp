// The scanner page's small state files as a crash or a hand edit left them, read the way the page reads
// them at start: the column sizes, the binder card size, the pace chip switch, the game last scanned and
// the camera-suggestion counts. The column sizes written back read as they were.
#include "tests/fuzz/fuzz_target.h"

#include "app/readers/vision/vision_stats.h"
#include "app/scan_screen/desk_columns/desktop_layout.h"
#include "app/scan_screen/page/frame_loop.h"
#include "app/scan_screen/page/game_switch.h"

#include <QDir>

using namespace tandrel;

// Input: scan_columns.json, binder_card_size.txt, pace_chip.txt, active_game.txt and vision_stats.json
// in that order, separated by "\n--\n"; an empty piece leaves its file out.
TANDREL_FUZZ_TARGET(scan_state)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 5);
    const QString dataDir = fuzz::scratchFolder();
    const QString carddata = dataDir + QStringLiteral("/carddata");
    QDir().mkpath(carddata);
    const QString files[] = {desktop_wide::scanColumnsFile(dataDir), desktop_wide::_cardSizeFile(dataDir),
        carddata + QStringLiteral("/pace_chip.txt"), carddata + QStringLiteral("/active_game.txt"),
        carddata + QStringLiteral("/vision_stats.json")};
    for (int i = 0; i < 5; ++i) {
        if (!parts[i].isEmpty() && !fuzz::writeFile(files[i], parts[i])) {
            return 0;
        }
    }

    const ScanColumns columns = desktop_wide::readScanColumns(dataDir);
    for (const double w : {0.0, 500.0, 1280.0, 3840.0}) {
        (void)columns.widths(w);
        (void)columns.leftAlone(w);
        (void)desktop_wide::cameraColumn(columns, w);
    }
    if (!desktop_wide::writeScanColumns(dataDir, columns)) {
        return 0;
    }
    if (!(desktop_wide::readScanColumns(dataDir) == columns)) {
        fuzz::roundTripFailed("scan_state",
            QStringLiteral("the column sizes read back differ: ") + QString::fromStdString(columns.toJson().dump())
                + QStringLiteral(" / ")
                + QString::fromStdString(desktop_wide::readScanColumns(dataDir).toJson().dump()));
    }

    desktop_wide::setBinderCardSize(1);
    desktop_wide::readBinderCardSize(dataDir);
    const int cardSize = desktop_wide::binderCardSize();
    if (cardSize < 0 || cardSize > 2) {
        fuzz::roundTripFailed("scan_state", QStringLiteral("binder card size %1").arg(cardSize));
    }

    PacePref::instance().resetForTest();
    PacePref::instance().load(dataDir);
    (void)PacePref::instance().value();

    (void)storedActiveGame(dataDir);

    VisionStats stats(files[4], QStringLiteral("salt"));
    stats.load();
    (void)stats.report();
    (void)stats.summary();
    stats.bump(QStringLiteral("pick:print"), QStringLiteral("suggest"));
    stats.note(QStringLiteral("disagree"), QStringLiteral("pick:print"), QStringLiteral("pick:print:1"));
    (void)stats.summary();
    return 0;
}
