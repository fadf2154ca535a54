// The tab shell: the navigation rail, the five tabs kept alive side by side, the top bar, and the
// program's background work at creation, after the first frame, after 8 s and every hour.
#pragma once

#include "app/model/card/screen_context.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/updates/desktop_update.h"
#include "app/packs/updates/pack_install_flow.h"
#include "app/search/search_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace tandrel {

class BinderStartJobs;
class BinderStore;
class PriceStatus;
class PriceStatusIcon;
class ShareLinkListener;
class LinkHandOff;
class TimerSource;
class TandrelShell;
class UndoLog;

// What the shell calls of the stores and services below it. The defaults are the program's own.
struct ShellServices {
    // The program's one binder store and filing undo log: the shell loads the store, and the root hands
    // both to the screens that file and undo (the Scanner page). Null: a page that needs them refuses
    // to start.
    BinderStore *binderStore = nullptr;
    UndoLog *undoLog = nullptr;
    std::function<QCoro::Task<void>()> loadBinders;
    // The old stack switch's move at start and the Your Value backfill from the first frame to the
    // close. Required: a shell without it refuses to start.
    std::shared_ptr<BinderStartJobs> binderJobs;
    std::function<QCoro::Task<void>()> loadAskFloor;
    std::function<QCoro::Task<void>()> ensureInstalled;
    std::function<QCoro::Task<QStringList>(
        std::function<QStringList(const QStringList &)> choose, std::function<void(const QStringList &)> onStart)>
        installMissing;
    std::function<bool(const QString &)> isLoaded;
    std::function<QCoro::Task<void>(std::shared_ptr<ScreenContext>)> refreshPacksAnnounced;
    std::function<QCoro::Task<void>(std::shared_ptr<UpdatePrompts>)> offerUpdate;
    // Where the start and hourly timers (and the price icon's flip timer) run; null: real timers.
    TimerSource *timers = nullptr;
    // The day's price status that the rail's icon shows; the shell gives it the Magic-binder test, the
    // reduced-motion setting and the fly-in. Required.
    PriceStatus *priceStatus = nullptr;
    // The fly-in's glow picture; empty or unreadable: the fly-in plays without a glow.
    QString priceGlow;
    // The Collection tab (first tab), made once; the start-up hands it over from the screen area above
    // the shell. Required: a shell without it refuses to start.
    std::function<QWidget *()> collectionTab;
    // The Ripping tab (third tab), made once; the start-up hands it over from the screen area above the
    // shell. Required: a shell without it refuses to start.
    std::function<QWidget *()> rippingTab;
    // The Stats tab (fourth tab), made once; the start-up hands it over from the screen area above the
    // shell. Required: a shell without it refuses to start.
    std::function<QWidget *()> statsTab;
    // Puts the floating Tray on the window once the start-up dialogs are done; the start-up hands it
    // over from the Tray's screen area. Required: a shell without it refuses to start.
    std::function<void(QWidget *root)> mountTray;
    // The price alerts' bell in the top bar (on every tab but the Scanner's), made once; the start-up
    // hands it over from the alerts' screen area. Required: a shell without it refuses to start.
    std::function<QWidget *()> moversBell;
    // The card data the Search tab reads; unset: the program's own (shell_search::programSearchData).
    std::function<SearchCardData()> searchData;
    // The Search tab (fifth tab), made on first use from the store, its card data and the shell's timers;
    // the start-up hands it over from the screen area above the shell. Required.
    std::function<QWidget *(BinderStore &store, SearchCardData data, TimerSource &timers)> searchTab;

    // The program's services over its process-wide stores.
    static ShellServices defaults();
    // Throws std::invalid_argument naming a required service that is missing.
    void require() const;
};

// The screen the shell is, for the core's calls that show things: mounted while the shell lives.
class ShellScreen final : public ScreenContext {
public:
    explicit ShellScreen(QWidget *root);
    bool mounted() const override { return !_root.isNull(); }
    std::shared_ptr<ScreenOverlay> overlay() override;
    QWidget *widget() const { return _root.data(); }

private:
    QPointer<QWidget> _root;
    std::shared_ptr<ScreenOverlay> _overlay;
};

// The pack and update questions over the kit's dialogs.
class ShellPrompts final : public PackInstallPrompts, public UpdatePrompts {
public:
    explicit ShellPrompts(QWidget *root)
        : _root(root)
    {
    }
    QCoro::Task<bool> askDownload(PackDownloadQuestion question) override;
    bool mounted() const override { return !_root.isNull(); }
    void toast(const QString &text) override;
    QCoro::Task<bool> askUpdate(QString title, QString body) override;
    void showProgress(const QString &text) override;
    void closeProgress() override;

private:
    QPointer<QWidget> _root;
    QPointer<QWidget> _progress;
};

// The shell's logic, testable without painting.
class TandrelShellState final {
public:
    static constexpr int kStartTimerMs = 8000;
    static constexpr int kHourlyMs = 3'600'000;

    // Process-wide requests any screen may make.
    static Notifier<int> &tabRequest();
    static Notifier<bool> &warmScanner();
    static Notifier<bool> &accountRequest();

    TandrelShellState(TandrelShell &view, ShellServices services);
    ~TandrelShellState();
    Q_DISABLE_COPY_MOVE(TandrelShellState)

    int tab() const { return _tab; }
    int lastTab() const { return _lastTab; }
    bool searchBuilt() const { return _searchBuilt; }
    bool tradeScanning() const;
    ShareLinkListener *shareLinks() const { return _shareLinks.get(); }
    bool mounted() const { return _mounted; }

    void initState();
    // The after-first-frame chain (registered by initState; the view runs it after its first paint).
    void afterFirstFrame();
    void dispose();

    void go(int index);
    void openTrade();
    // The Search tab, built the first time it is opened.
    QWidget *buildSearchTab();
    void accountSheet();
    QCoro::Task<void> installEveryGame();
    // A pop of the root route: false (refused, and handled here) on Search or while trade scanning.
    bool mayPop();

    // How far the start chain got (steps 1..6) and how often the hourly refresh ran.
    int startChainStep() const { return _startStep; }
    int hourlyRuns() const { return _hourlyRuns; }

private:
    QCoro::Task<void> _startChain();
    void _armHourly();
    TimerSource &_timerSource();

    TandrelShell &_view;
    ShellServices _services;
    int _tab = 1;
    int _lastTab = 1;
    bool _searchBuilt = false;
    bool _mounted = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::unique_ptr<ShareLinkListener> _shareLinks;
    // Links later starts of the program hand over (only in the program, not in a bare shell).
    std::unique_ptr<LinkHandOff> _linkHandOff;
    int _startTimer = 0;
    int _hourlyTimer = 0;
    int _tabListener = 0, _warmListener = 0, _accountListener = 0, _tradeListener = 0;
    int _startStep = 0;
    int _hourlyRuns = 0;
};

class DesktopNavRail;

// The shell's view: rail, top bar and the stack of five tabs.
class TandrelShell final : public QWidget {
public:
    using ScannerPageBuilder = std::function<QWidget *(bool visible)>;
    // `rebuildScanner` tells the page built earlier whether its tab is shown.
    TandrelShell(ScannerPageBuilder scannerPage, std::function<void(QWidget *page, bool visible)> rebuildScanner,
        bool scanRequest, std::function<void(bool)> setScanRequest, ShellServices services, QWidget *parent = nullptr);
    ~TandrelShell() override;

    TandrelShellState &state() { return *_state; }
    std::shared_ptr<ShellScreen> screen() const { return _screen; }
    std::shared_ptr<ShellPrompts> prompts() const { return _prompts; }
    // Shows the state's tab; also after a change of the scanning switch.
    void rebuild();
    void setScanRequest(bool value);
    QWidget *tabWidget(int index) const;
    QWidget *topBar() const { return _topBar; }
    DesktopNavRail *rail() const { return _rail; }

protected:
    bool event(QEvent *event) override;

private:
    ScannerPageBuilder _scannerBuilder;
    std::function<void(QWidget *, bool)> _rebuildScanner;
    bool _scanRequest;
    std::function<void(bool)> _setScanRequest;
    std::shared_ptr<ShellScreen> _screen;
    std::shared_ptr<ShellPrompts> _prompts;
    std::unique_ptr<TandrelShellState> _state;
    DesktopNavRail *_rail = nullptr;
    QWidget *_topBar = nullptr;
    QStackedLayout *_stack = nullptr;
    QWidget *_tabs[5] = {};
    QVBoxLayout *_searchHolder = nullptr;
    bool _framed = false;
};

// The rail: Binders, Search, Scan (the scan toggle while on the Scanner tab), Stats.
class DesktopNavRail final : public QWidget {
public:
    static constexpr int kWidth = 88;
    // `priceIcon` (kept across rebuilds) sits centred in the free slot under the tab items.
    explicit DesktopNavRail(PriceStatusIcon *priceIcon, QWidget *parent = nullptr);
    PriceStatusIcon *priceIcon() const { return _priceIcon; }
    void rebuild(int tab, std::function<void(int)> go, std::function<void()> openTrade, bool scanRequest,
        std::function<void(bool)> setScanRequest);
    // The item keyed "nav-<label>", or null.
    QWidget *item(const QString &label) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *_column;
    PriceStatusIcon *_priceIcon;
};

// Escape and the mouse's back button as "back" for the top layer of a window.
class DesktopBackKeys final : public QObject {
public:
    explicit DesktopBackKeys(QWidget *root);
    ~DesktopBackKeys() override;
    // Pops the top layer when there is one (true); else the collection pane hook's answer; else false.
    bool back();
    // The collection screen's pane-back hook: true when it closed or popped its inner pane.
    static std::function<bool()> &paneBackHook();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> _root;
};

}  // namespace tandrel
