// The Collection tab's start-up import door: when TANDREL_IMPORT lists files, the binder store loads
// and they are imported into binders, with the installed packs, missing ones installed first.
#pragma once

#include "app/shell/desktop/desktop_import.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <chrono>
#include <functional>

namespace tandrel {
class TimerSource;
}

namespace tandrel::import_door {

// With the Magic data on this computer the door waits for the card lookup the scanner installs
// (the screen that starts the door asks it to warm up), polling until it is there or the limit has passed. Still
// missing, a Magic file is left for the next start without a ledger line, so it is not recorded as imported from its
// own columns alone.
struct LookupGate {
    std::function<QCoro::Task<bool>()> magicOnDisk;  // none: the Magic data check
    std::function<bool()> lookupReady;  // none: the card lookup's Magic resolver is installed
    TimerSource *timers = nullptr;  // none: real timers
    std::chrono::milliseconds poll {400};
    std::chrono::milliseconds limit {20000};
};

// What the binder CSV importer is handed, as the start-up door and a binder page's import use it: the
// lanes over the packs loaded when each row asks (a pack installed meanwhile serves the next rows),
// the Magic resolver and the price sheet as installed when each row asks, none while they are not.
CsvImportPacks liveImportPacks();
ImportMagicResolver liveMagicResolver();
ImportPriceLookup livePriceLookup();

// Completes once `delay` has passed on these timers.
QCoro::Task<void> pauseOn(TimerSource &timers, std::chrono::milliseconds delay);

// True at once for a loaded pack; otherwise "desktop import: installing the <game> pack (door
// consent)" is logged and the pack's install answers.
QCoro::Task<bool> packReady(QString game);

// Runs the door for the files `environment` lists; `screen` is the screen that started it, and nothing
// is imported once it is gone. `onDone` runs after the last file, while the screen is still there.
QCoro::Task<QList<DesktopImportOutcome>> runAtStart(QPointer<QObject> screen,
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
    desktop_import::PackCheck packCheck = packReady, std::function<void()> onDone = {}, LookupGate gate = {});

}  // namespace tandrel::import_door
