// The Scanner tab's page as the shell builds it: told whether its tab is shown and bound to the one
// scanning switch. With its parts (engine, calendar, journal, camera) it runs the scanner's page
// state: the camera opens while the tab is shown and scanning follows the switch.
#pragma once

#include "app/index/magic_lookup.h"
#include "app/packs/magic/magic_pack.h"
#include "app/scan_screen/page/scanner_camera.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace tandrel {

class ActionCoachBanner;
class BinderStore;
class CardDataUpdates;
class Clock;
class GamePacks;
class GamePill;
class LangPacks;
class NewCardsBanner;
class CompactScannerLayout;
class DesktopScannerLayout;
class PickSettler;
class ScanCalendar;
class ScanEngine;
class ScanEntry;
class ScanViewfinder;
class ScannerPageState;
class SessionJournal;
class UndoLog;
class VariantPicker;
class VisionStats;

// What the page runs on. An empty engine: the page only shows the switch's state.
struct ScannerPageParts {
    std::unique_ptr<ScanEngine> engine;
    std::unique_ptr<ScanCalendar> calendar;
    std::unique_ptr<SessionJournal> journal;
    // The program's one binder store and filing undo log, held, not owned: the session restore checks
    // filings against the store and every filing lands in both. The page does not start without them.
    BinderStore *binderStore = nullptr;
    UndoLog *undoLog = nullptr;
    Clock *clock = nullptr;  // the real clock when empty
    CameraEnv camera;
    // Where the shipped index lives; empty: not loaded.
    QString assetsDir;
    // carddata/vision_stats.json; empty: the camera's suggestions are not counted.
    QString visionStatsFile;
    // The card service of the engine's online Magic lookups; empty: they answer none.
    CardServiceGet cardService;
    // The card data the page reads and installs: the game-pack store (none: only Magic is ready),
    // the Magic language packs and the card-data updater (none: no updates).
    GamePacks *gamePacks = nullptr;
    std::unique_ptr<LangPacks> langPacks;
    std::unique_ptr<CardDataUpdates> cardUpdates;
    // Fills the state's neighbour slots before it starts.
    std::function<void(ScannerPageState &)> configure;
    // Fills the settler's neighbour hooks before it is installed.
    std::function<void(PickSettler &)> configureSettler;

    ScannerPageParts();
    ScannerPageParts(ScannerPageParts &&) noexcept;
    ScannerPageParts &operator=(ScannerPageParts &&) noexcept;
    ~ScannerPageParts();

    // The scanner's own: the screen's engine, the data folder's calendar and journal, the shipped
    // index and the frame source the environment chooses, over the program's binder store and undo
    // log (null ones make a page that refuses to start).
    static ScannerPageParts forApp(QString dataDir, BinderStore *binderStore, UndoLog *undoLog,
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment());
};

class ScannerPage final : public QWidget {
public:
    ScannerPage(bool visible, Notifier<bool> &scanRequest, QWidget *parent = nullptr, ScannerPageParts parts = {});
    ~ScannerPage() override;

    bool shown() const { return _visible; }
    // The shell rebuilds the page with the new flag.
    void setShown(bool visible);
    bool scanning() const { return _scanRequest.value(); }
    // The running state, when the page has an engine.
    ScannerPageState *state() const { return _state.get(); }
    PickSettler *settler() const { return _settler.get(); }
    VariantPicker *picker() const { return _picker.get(); }
    VisionStats *visionStats() const { return _visionStats.get(); }
    // The game pill and the new-cards banner, when the page has an engine.
    GamePill *gamePill() const { return _pill; }
    NewCardsBanner *banner() const { return _banner; }

    // The title bar, viewfinder and drawer of session rows, when the page has an engine.
    CompactScannerLayout *compactLayout() const { return _compact; }
    ScanViewfinder *viewfinder() const { return _viewfinder; }
    // The desktop columns: shown instead of the compact layout from a width of 820.
    DesktopScannerLayout *desktopLayout() const { return _desk; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh();
    // The status, camera and row labels every page shows; the column the rest joins.
    QVBoxLayout *_buildTextColumn();
    // The page state over the parts, its stream switches and sounds, the game data and the frame road.
    void _startState(Clock &clock);
    // The question settler with its vision counts, and the printing pickers answering it.
    void _wireSettler(Clock &clock);
    void _wirePicker();
    // The last card panel's finish and version choices for `entry` (null: none to offer).
    QWidget *_lastCardChoices(const ScanEntry &entry, QWidget *parent);
    // The row sheet's questions, the camera access check and the game switch.
    void _wireRowSheet();
    // What listens only while a started page lives: window notices, keys, trade scanning, rebuilds.
    void _listenWhileMounted();
    // The stage rail, stream rip, break board, streaming settings and singles over the overlay server.
    void _wireStreamTools();
    // The game pill, the banner and the card data's dialogs.
    void _wireGameData();
    void _wireLayout(QVBoxLayout &column);
    // The viewfinder, compact and desktop layouts in the page's column.
    void _placeLayouts(QVBoxLayout &column);
    // The rows' toasts, confirmations, sheet and tab requests, unless the parts set them.
    void _wireRowHooks();
    // The session's prices, its end, sale and export asks, and the settings screen.
    void _wireSessionEnd();
    // Shows the settings screen over the window, then rebuilds the page when it is still mounted.
    QCoro::Task<void> _openSettingsScreen();
    // The settings screen's STREAMING panel over the page's stream pricing and overlay server.
    static QWidget *_settingsStreaming(ScannerPageState &state, QPointer<ScannerPage> page, const QString &dataDir);
    bool _visible;
    Notifier<bool> &_scanRequest;
    int _listener = 0;
    // The trade list follows trade scanning.
    qint64 _tradeListener = 0;
    // The stream rip follows the rip session's pack.
    int _ripListener = 0;
    QLabel *_status = nullptr;
    QLabel *_camera = nullptr;
    QLabel *_rows = nullptr;
    ActionCoachBanner *_actionBanner = nullptr;
    GamePill *_pill = nullptr;
    NewCardsBanner *_banner = nullptr;
    CompactScannerLayout *_compact = nullptr;
    DesktopScannerLayout *_desk = nullptr;
    ScanViewfinder *_viewfinder = nullptr;
    QPointer<QWidget> _viewfinderHome;
    void _pickLayout();
    ScannerPageParts _parts;
    // The misread flag's preview, reports and diagnostics hooks.
    void _wireFlags();

    std::unique_ptr<ScannerPageState> _state;
    std::unique_ptr<VisionStats> _visionStats;
    std::unique_ptr<PickSettler> _settler;
    std::unique_ptr<VariantPicker> _picker;
    // The engine's listener on the language packs.
    QMetaObject::Connection _langPacksListener;
};

// Gives the engine's online Magic lookups `service` (empty: none); false when the engine has no
// lookups of its own to give it to.
bool setEngineCardService(ScanEngine &engine, CardServiceGet service);

}  // namespace tandrel
