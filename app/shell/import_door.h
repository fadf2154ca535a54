// The Collection tab's start-up import door: when TANDREL_IMPORT lists files, the binder store loads
// and they are imported into binders, with the installed packs, missing ones installed first.
#pragma once

#include "app/shell/desktop_import.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

namespace tandrel::import_door {

// True at once for a loaded pack; otherwise "desktop import: installing the <game> pack (door
// consent)" is logged and the pack's install answers.
QCoro::Task<bool> packReady(QString game);

// Runs the door for the files `environment` lists; `screen` is the screen that started it, and nothing
// is imported once it is gone. `onDone` runs after the last file, while the screen is still there.
QCoro::Task<QList<DesktopImportOutcome>> runAtStart(QPointer<QObject> screen,
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
    desktop_import::PackCheck packCheck = packReady, std::function<void()> onDone = {});

}  // namespace tandrel::import_door
