// The scanner's stage controls: the stage rail it shows beside the camera while the overlay server
// runs, and what the rail, its preset menus and the stage keys do: apply a preset, the next one, save,
// rename or delete one, clear the stream screen and open the layout editor.
#pragma once

#include "app/stream/stage/stage_layout.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class WidgetServer;

// UI thread only. Owned by the scanner page; every step after a wait checks that it still lives. Each
// operation does nothing while no overlay server runs.
class ScanAppDesktopStage final {
public:
    // All required: a missing one throws `std::invalid_argument` at construction.
    struct Host {
        // The running overlay server, null while none runs.
        std::function<WidgetServer *()> server;
        // The "Layout controls on the scanner" switch.
        std::function<bool()> stageControls;
        std::function<bool()> mounted;
        std::function<void(const QString &text)> toast;
        std::function<void(const QString &line)> log;
        // A question with one action: true only when confirmed.
        std::function<QCoro::Task<bool>(QString title, QString message, QString action)> confirm;
        // The rename dialog: the cleaned name, none when closed.
        std::function<QCoro::Task<std::optional<QString>>(QString current)> askName;
        // A local page in a browser app window: false when it could not be opened.
        std::function<bool(const QUrl &address)> openWindow;
    };
    explicit ScanAppDesktopStage(Host host);
    ~ScanAppDesktopStage();
    Q_DISABLE_COPY_MOVE(ScanAppDesktopStage)

    // What the rail for the scanner layout shows: the server's presets; none (no rail) without a server
    // or with the switch off.
    std::optional<StagePresets> _stageRail() const;
    // Expires when this controller goes: what outlives it (a rail's taps) checks it first.
    std::weak_ptr<int> lifetime() const { return _alive; }
    QCoro::Task<void> _applyStagePreset(QString name);
    QCoro::Task<void> _nextStagePreset();
    // The digit keys: the preset at `position` (0 for the first) when the list is that long.
    QCoro::Task<void> _applyPresetAt(int position);
    QCoro::Task<void> _stagePresetAction(QString name, StagePresetAction action);
    QCoro::Task<void> _clearStageAsk();
    QCoro::Task<void> _openStageEdit();

private:
    Host _host;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
