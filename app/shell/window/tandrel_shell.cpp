// The tab shell: the navigation rail, the five tabs kept alive side by side, the top bar, and the
// program's background work at creation, after the first frame, after 8 s and every hour.
#include "app/shell/window/tandrel_shell.h"

#include "app/binders/store/binder_backfill.h"
#include "app/binders/store/binder_io.h"
#include "app/binders/store/binder_store.h"
#include "app/diag/diag.h"
#include "app/diag/scan_total.h"
#include "app/market/cart/cart_service.h"
#include "app/market/lanes/card_lanes.h"
#include "app/market/prices/movers.h"
#include "app/model/card/finish_truth.h"
#include "app/model/json/app_dirs.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/desktop/app_embedding.h"
#include "app/platform/net/link_handoff.h"
#include "app/recognition/core/timer_source.h"
#include "app/scan_screen/controls/scan_toggle.h"
#include "app/session/binder_undo.h"
#include "app/session/scan_calendar.h"
#include "app/share/share_links.h"
#include "app/share/shared_with_me.h"
#include "app/shell/coach/coach_target.h"
#include "app/shell/coach/one_time_screens.h"
#include "app/shell/coach/tutorial_prefs.h"
#include "app/shell/desktop/desktop_packs.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/brand_mark.h"
#include "app/shell/window/account_sheet.h"
#include "app/shell/window/price_arrival.h"
#include "app/shell/window/price_status_icon.h"
#include "app/shell/window/search_data.h"
#include "app/shell/window/share_open.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>

#include <stdexcept>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// --- services ---

namespace {

// Free coroutines rather than coroutine lambdas: their arguments live in the frame, never in a closure
// that may go first.
// The binder store's load, with the finish rule its rows show by installed first (the rule lives in an
// area above the store).
QCoro::Task<void> loadBindersOf(BinderStore *store)
{
    binders::setShownFinishRule(&FinishTruth::shownFinish);
    QCoro::Task<bool> loading = store->load();
    co_await std::move(loading);
}
QCoro::Task<void> loadAskFloorOf()
{
    co_await GamePacks::instance()._loadAskFloor();
}
QCoro::Task<void> ensureInstalledOf()
{
    co_await GamePacks::instance().ensureInstalled();
}
QCoro::Task<void> refreshAnnounced(std::shared_ptr<ScreenContext> screen)
{
    // The named local keeps the task in this coroutine's frame across the suspension. The list of
    // refreshed packs it yields is dropped, since the service's signature returns nothing.
    QCoro::Task<QStringList> refreshing
        = pack_install_flow::refreshPacksAnnounced(GamePacks::instance(), std::move(screen));
    co_await std::move(refreshing);
}
QCoro::Task<void> offerUpdateOf(std::shared_ptr<UpdatePrompts> prompts)
{
    QCoro::Task<void> offering = desktop_update::offerWinUpdateAtLaunch(std::move(prompts));
    co_await std::move(offering);
}
// Puts the question about the history download to the user. An empty answer means that nobody
// could be asked, which is different from a no.
QCoro::Task<std::optional<bool>> askHistory(
    std::weak_ptr<bool> alive, std::shared_ptr<ShellScreen> screen, qint64 bytes)
{
    // The token tells whether the shell's state has been disposed, and mounted() tells whether the
    // screen can still carry a dialog. Either one failing ends the question before any dialog is
    // made.
    if (!alive.lock() || !screen->mounted()) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<bool>> asking = shell::askHistoryWifiOnly(screen, bytes);
    co_return co_await std::move(asking);
}

}  // namespace

// Fills in the program-wide services. The four tab builders, mountTray and moversBell are not set
// here although require() insists on them, so the caller has to supply them before building a
// shell.
ShellServices ShellServices::defaults()
{
    ShellServices s;
    s.binderStore = &BinderStore::instance();
    s.undoLog = &UndoLog::instance();
    // The store pointer is copied into the closure now. Replacing binderStore afterwards does not
    // change which store this loads, so a caller that swaps the store must replace loadBinders
    // too.
    s.loadBinders = [store = s.binderStore] { return loadBindersOf(store); };
    s.binderJobs = StoreStartJobs::program();
    s.loadAskFloor = loadAskFloorOf;
    s.ensureInstalled = ensureInstalledOf;
    s.installMissing
        = [](std::function<QStringList(const QStringList &)> choose, std::function<void(const QStringList &)> onStart) {
              return GamePacks::instance().installMissing(std::move(choose), std::move(onStart));
          };
    s.isLoaded = [](const QString &game) { return GamePacks::instance().isLoaded(game); };
    s.refreshPacksAnnounced = refreshAnnounced;
    s.offerUpdate = offerUpdateOf;
    s.priceStatus = &PriceStatus::instance();
    s.priceGlow = price_arrival::shippedGlowPath();
    return s;
}

// Throws on the first missing service, so one run reports one name. Services such as loadBinders,
// loadAskFloor, installMissing, offerUpdate and timers may stay empty, because they are tested
// where they are used. An empty binderStore falls back to the program's store.
void ShellServices::require() const
{
    if (!binderJobs) {
        throw std::invalid_argument("the shell needs the binder store's start jobs (ShellServices::binderJobs)");
    }
    if (!collectionTab) {
        throw std::invalid_argument("the shell needs its Collection tab (ShellServices::collectionTab)");
    }
    if (!rippingTab) {
        throw std::invalid_argument("the shell needs its Ripping tab (ShellServices::rippingTab)");
    }
    if (!statsTab) {
        throw std::invalid_argument("the shell needs its Stats tab (ShellServices::statsTab)");
    }
    if (!searchTab) {
        throw std::invalid_argument("the shell needs its Search tab (ShellServices::searchTab)");
    }
    if (!priceStatus) {
        throw std::invalid_argument("the shell needs the price status (ShellServices::priceStatus)");
    }
    if (!mountTray) {
        throw std::invalid_argument("the shell needs the floating Tray (ShellServices::mountTray)");
    }
    if (!moversBell) {
        throw std::invalid_argument("the shell needs the price alerts' bell (ShellServices::moversBell)");
    }
}

// --- screen and prompts ---

ShellScreen::ShellScreen(QWidget *root)
    : _root(root)
    , _overlay(std::make_shared<RootOverlay>(root))
{
}

// The overlay is shared and can outlive the root widget, so a lost root gives null here instead of
// an overlay that belongs to a deleted widget.
std::shared_ptr<ScreenOverlay> ShellScreen::overlay()
{
    if (_root.isNull()) {
        return nullptr;
    }
    return _overlay;
}

// Shows the question as a modal on the top-level window and suspends until it is finished. With no
// root left the answer is no, so a download is not agreed to without a user.
QCoro::Task<bool> ShellPrompts::askDownload(PackDownloadQuestion question)
{
    if (!_root) {
        co_return false;
    }
    QString body = question.body;
    if (question.note) {
        body += u"\n\n"_s + *question.note;
    }
    auto *modal = new KitModal(_root.data()->window(), {.maxWidth = 440});
    auto *title = new QLabel(question.title);
    // Plain text keeps Qt from reading angle brackets in the given title or body as markup.
    title->setTextFormat(Qt::PlainText);
    title->setFont(kit::headline());
    auto *text = new QLabel(body);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kit::body());
    modal->body()->addWidget(title);
    modal->body()->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The buttons hold a guarded pointer because a click may arrive after the modal has been
    // deleted. The guard is null by then and the click does nothing.
    QPointer<KitModal> guard(modal);
    row->addWidget(new TdButton(
        question.cancelLabel,
        [guard] {
            if (guard)
                guard->finish(false);
        },
        TdButtonKind::ghost));
    row->addWidget(new TdButton(question.confirmLabel, [guard] {
        if (guard)
            guard->finish(true);
    }));
    modal->body()->addLayout(row);
    const auto answer = co_await modal->result();
    // The answer is empty when the modal ended without one of the two buttons, and that counts as
    // no.
    co_return answer && answer->toBool();
}

void ShellPrompts::toast(const QString &text)
{
    theme::tdToastOver(_root.data(), text);
}

// Works like askDownload(), with named buttons: true only for "Update now", false for "Later", for
// a modal closed without an answer and for a missing root.
QCoro::Task<bool> ShellPrompts::askUpdate(QString title, QString body)
{
    if (!_root) {
        co_return false;
    }
    auto *modal = new KitModal(_root->window(), {.maxWidth = 520});
    auto *head = new QLabel(title);
    head->setTextFormat(Qt::PlainText);
    head->setFont(kit::headline());
    auto *text = new QLabel(body);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kit::body());
    modal->body()->addWidget(head);
    modal->body()->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPointer<KitModal> guard(modal);
    auto *later = new TdButton(
        u"Later"_s,
        [guard] {
            if (guard)
                guard->finish(false);
        },
        TdButtonKind::ghost);
    later->setObjectName(QString::fromUtf16(desktop_update::kLaterKey));
    auto *now = new TdButton(u"Update now"_s, [guard] {
        if (guard)
            guard->finish(true);
    });
    now->setObjectName(QString::fromUtf16(desktop_update::kUpdateNowKey));
    row->addWidget(later);
    row->addWidget(now);
    modal->body()->addLayout(row);
    const auto answer = co_await modal->result();
    co_return answer && answer->toBool();
}

// Keeps at most one progress modal: an earlier one is finished before the new one is made, and
// that happens even when the root has gone and nothing new can be shown.
void ShellPrompts::showProgress(const QString &text)
{
    closeProgress();
    if (!_root) {
        return;
    }
    // Neither a click beside the modal nor a back request puts it away, so whoever calls this must
    // also call closeProgress(), on failure paths as well.
    auto *modal = new KitModal(_root->window(), {.maxWidth = 360, .barrierDismisses = false, .refusesPop = true});
    auto *line = new QLabel(text);
    line->setTextFormat(Qt::PlainText);
    line->setFont(kit::body());
    modal->body()->addWidget(line);
    _progress = modal;
}

void ShellPrompts::closeProgress()
{
    if (_progress) {
        static_cast<KitModal *>(_progress.data())->finish(std::nullopt);
    }
    _progress = nullptr;
}

// --- state ---

Notifier<int> &TandrelShellState::tabRequest()
{
    static Notifier<int> n(-1);
    return n;
}

Notifier<bool> &TandrelShellState::warmScanner()
{
    static Notifier<bool> n(false);
    return n;
}

Notifier<bool> &TandrelShellState::accountRequest()
{
    static Notifier<bool> n(false);
    return n;
}

TandrelShellState::TandrelShellState(TandrelShell &view, ShellServices services)
    : _view(view)
    , _services(std::move(services))
{
    // Checks the member because the parameter has already been moved from. The shell tests its own
    // copy earlier; this covers a state that is built by other means.
    _services.require();
}

TandrelShellState::~TandrelShellState()
{
    // The shell's destructor has normally disposed the state by now, and the second call returns
    // at once because _mounted is false.
    dispose();
}

TimerSource &TandrelShellState::_timerSource()
{
    return _services.timers ? *_services.timers : TimerSource::system();
}

// A trade scan counts only while the Scanner tab, number 1, is in front. mayPop() uses this to
// decide where the back key leads.
bool TandrelShellState::tradeScanning() const
{
    return TradeScan::active().value() && _tab == 1;
}

// Starts the loads and registers the listeners and timers that dispose() takes down again. The
// shell must have its tabs, rail and _state in place first, because a load that completes at once
// calls rebuild() from inside this method.
void TandrelShellState::initState()
{
    _mounted = true;
    _tab = 1;
    _lastTab = 1;
    // Background work holds this token weakly. dispose() drops the only strong reference kept in
    // _alive, so a coroutine that resumes later can notice that before it touches a raw pointer.
    std::weak_ptr<bool> alive = _alive;
    if (_services.loadBinders) {
        [](QCoro::Task<void> load, std::weak_ptr<bool> alive, TandrelShell *view) -> Detached {
            co_await std::move(load);
            if (alive.lock()) {
                view->rebuild();
            }
        }(_services.loadBinders(), alive, &_view);
    }
    if (_services.loadAskFloor) {
        [](QCoro::Task<void> t) -> Detached { co_await std::move(t); }(_services.loadAskFloor());
    }
    CardLanes::start();
    auto screen = _view.screen();
    CardLanes::askNetwork([alive, screen](qint64 bytes) { return askHistory(alive, screen, bytes); });
    // Right after the store's load was asked for; it waits for that load itself.
    _services.binderJobs->adoptOldStackSwitch();
    [](QCoro::Task<void> t) -> Detached { co_await std::move(t); }(TutorialPrefs::instance().load());
    // Whether this is a new installation is settled before the welcome page can write its marker.
    []() -> Detached {
        const std::optional<QString> dir = co_await app_dirs::appDataDir();
        if (dir) {
            changelog::decideNewInstallation(*dir);
        }
    }();
    _shareLinks = std::make_unique<ShareLinkListener>(
        [this](const QString &code) {
            if (_mounted) {
                shell_share::openCode(&_view, SharedWithMeStore::instance(), code);
            }
        },
        [] { return QDateTime::currentMSecsSinceEpoch(); });
    // The hand-off feeds the listener made just above, so the listener has to exist first.
    // dispose() takes them down in the opposite order.
    _linkHandOff = shell_share::startListening(*_shareLinks, currentEngineHost());
    _tabListener = tabRequest().addListener([this](const int &told) {
        // A copy: resetting the request below rewrites the value `told` refers to.
        const int value = told;
        if (value >= 0 && _mounted) {
            // Cleared before acting. If this tells the listener again, the value is -1 and fails
            // the test above. A request for 3 therefore ends as go(3) with the request back at -1,
            // and a request for 7 is cleared and goes no further.
            tabRequest().set(-1);
            // Only five tabs exist: a larger request is dropped.
            if (value <= 4) {
                go(value);
            }
        }
    });
    // The request is only put back to false here, as the Scanner tab is already built in the
    // shell's constructor.
    _warmListener = warmScanner().addListener([this](const bool &value) {
        if (value && _mounted) {
            warmScanner().set(false);
        }
    });
    _accountListener = accountRequest().addListener([this](const bool &value) {
        if (value && _mounted) {
            // Cleared before the sheet opens, so that a new request made while the sheet is being
            // opened is not wiped afterwards.
            accountRequest().set(false);
            accountSheet();
        }
    });
    _tradeListener = TradeScan::active().addListener([this](const bool &) {
        if (_mounted) {
            _view.rebuild();
        }
    });
    _startTimer = _timerSource().start(std::chrono::milliseconds(kStartTimerMs), [this] {
        // The timer has fired and its number is spent. Zero keeps dispose() from cancelling a
        // number that may no longer belong to this timer.
        _startTimer = 0;
        [](TandrelShellState *self, std::weak_ptr<bool> alive) -> Detached {
            // Nobody awaits this detached coroutine, so a failure has to be caught and logged
            // here. An exception also ends the chain: if ensureInstalled throws, _startStep stays
            // at 2 and the later steps do not run in this session.
            try {
                co_await self->_startChain();
            } catch (const std::exception &e) {
                Diag::log(u"uncaught async error: "_s + QString::fromLocal8Bit(e.what()));
            }
            (void)alive;
        }(this, _alive);
    });
    _armHourly();
}

// Arms a timer for one run and arms the next from its callback, so the first refresh comes an hour
// after creation. The refresh runs detached, and neither a slow nor a failed one holds back the
// next hour.
void TandrelShellState::_armHourly()
{
    _hourlyTimer = _timerSource().start(std::chrono::milliseconds(kHourlyMs), [this] {
        _hourlyTimer = 0;
        if (_mounted && _services.refreshPacksAnnounced) {
            ++_hourlyRuns;
            [](QCoro::Task<void> t) -> Detached {
                try {
                    co_await std::move(t);
                } catch (const std::exception &e) {
                    Diag::log(u"uncaught async error: "_s + QString::fromLocal8Bit(e.what()));
                }
            }(_services.refreshPacksAnnounced(_view.screen()));
        }
        if (_mounted) {
            _armHourly();
        }
    });
}

// Runs once, after the first paint. The disclaimer and the camera page come one after the other,
// then the Tray, the cart, the price alerts and the backfill. The shell may close while a page is
// open, so the token is tested after each of those waits before `self` is used.
void TandrelShellState::afterFirstFrame()
{
    if (_shareLinks) {
        _shareLinks->drain();
    }
    [](TandrelShellState *self, std::weak_ptr<bool> alive, std::shared_ptr<ShellScreen> screen) -> Detached {
        if (!alive.lock()) {
            co_return;
        }
        QCoro::Task<void> disclaimer = pc_disclaimer::maybeShowDisclaimer(screen);
        co_await std::move(disclaimer);
        if (!alive.lock()) {
            co_return;
        }
        QCoro::Task<void> cameraAccess = desktop_camera_access::maybeShowCameraAccess(screen);
        co_await std::move(cameraAccess);
        if (!alive.lock()) {
            co_return;
        }
        // Detached, so the Tray and the cart do not wait for the user to close the change log.
        [](std::shared_ptr<ShellScreen> s) -> Detached {
            try {
                QCoro::Task<void> whatsNew = changelog::maybeShowChangelog(s);
                co_await std::move(whatsNew);
            } catch (...) {
            }
            // Reached whether the change log was shown, was not due or threw, because the catch
            // above swallows the failure. Whatever waits for the end of start-up is therefore not
            // left waiting by an error.
            desktop_tour::pcStartupDone().set(true);
        }(screen);
        self->_services.mountTray(screen->widget());
        co_await CartService::instance().load();
        // The bell's service watches the binders this shell loads, on its timers; not for a shell gone.
        if (alive.lock()) {
            BinderStore *store = self->_services.binderStore ? self->_services.binderStore : &BinderStore::instance();
            MoversService::instance().start({.store = store,
                .sheetTime = [](const QString &pack) -> std::optional<qint64> {
                    // Looked up on each call, so a sheet time that changes after the service has
                    // started is still seen. A pack without an entry gives an empty result.
                    const auto &times = GamePacks::instance().sheetTimes();
                    const auto it = times.constFind(pack);
                    return it == times.cend() ? std::nullopt : std::optional<qint64>(*it);
                },
                .timers = self->_services.timers,
                .clock = nullptr,
                .copyPrice = {},
                .peekComps = {}});
        }
        // A shell that closed meanwhile has stopped the backfill for good: it is not started again.
        if (alive.lock()) {
            self->_services.binderJobs->startYourValueBackfill();
        }
    }(this, _alive, _view.screen());
}

// Runs the delayed start-up work strictly in sequence, so that downloads, their notices and the
// update question do not overlap. _startStep holds the step last entered: a shell closed while the
// missing games are being installed stays at 3.
QCoro::Task<void> TandrelShellState::_startChain()
{
    std::weak_ptr<bool> alive = _alive;
    _startStep = 1;
    // The report counts what the calendar has counted over all days, once it has read its file.
    ScanTotal::instance().setCalendarTotal([]() -> QCoro::Task<qint64> {
        co_await ScanCalendar::instance().load();
        co_return ScanCalendar::instance().total();
    });
    ScanTotal::instance().start();
    _startStep = 2;
    if (_services.ensureInstalled) {
        co_await _services.ensureInstalled();
    }
    // The order of the two tests matters. _mounted is a member and may be read only once the token
    // has shown that the state still exists. The same holds for the tests after the later steps.
    if (!alive.lock() || !_mounted) {
        co_return;
    }
    _startStep = 3;
    co_await installEveryGame();
    if (!alive.lock() || !_mounted) {
        co_return;
    }
    _startStep = 4;
    if (_services.refreshPacksAnnounced) {
        QCoro::Task<void> refreshing = _services.refreshPacksAnnounced(_view.screen());
        co_await std::move(refreshing);
    }
    if (!alive.lock() || !_mounted) {
        co_return;
    }
    _startStep = 5;
    if (_services.offerUpdate) {
        QCoro::Task<void> offering = _services.offerUpdate(_view.prompts());
        co_await std::move(offering);
    }
    if (!alive.lock() || !_mounted) {
        co_return;
    }
    _startStep = 6;
    CardLanes::syncWanted();
}

// Installs the games that desktopMissingGames() picks from those on offer, and announces the start
// and the end. Without the service it does nothing and the start chain goes on.
QCoro::Task<void> TandrelShellState::installEveryGame()
{
    if (!_services.installMissing) {
        co_return;
    }
    // Everything needed after the wait is copied into locals here. The code after the suspension
    // touches no member, because the state may be gone by then.
    std::weak_ptr<bool> alive = _alive;
    auto isLoaded = _services.isLoaded;
    auto screen = _view.screen();
    // Named, not temporaries inside the awaited expression: their lifetime then spans the suspension.
    std::function<QStringList(const QStringList &)> choose
        = [isLoaded](const QStringList &offered) { return desktop_packs::desktopMissingGames(offered, isLoaded); };
    std::function<void(const QStringList &)> notice = [alive, screen](const QStringList &chosen) {
        if (!alive.lock() || !screen->mounted()) {
            return;
        }
        QStringList labels;
        for (const QString &game : chosen) {
            labels << binder_io::gameLabel(game);
        }
        theme::tdToast(*screen, u"Downloading "_s + labels.join(u", "_s));
    };
    QCoro::Task<QStringList> installing = _services.installMissing(std::move(choose), std::move(notice));
    const QStringList installed = co_await std::move(installing);
    if (installed.isEmpty()) {
        co_return;
    }
    // Raised before the shell is checked, because the packs are installed even if this window has
    // closed. Adding one gives the notifier a new value each time.
    pack_install_flow::kPacksRefreshed.set(pack_install_flow::kPacksRefreshed.value() + 1);
    if (alive.lock() && screen->mounted()) {
        const qsizetype n = installed.size();
        // One installed game reads "1 game ready to scan", three read "3 games ready to scan".
        theme::tdToast(*screen, QString::number(n) + u" game"_s + (n == 1 ? QString() : u"s"_s) + u" ready to scan"_s);
    }
}

// Switches tabs. The current tab and numbers outside 0 to 4 are ignored without a rebuild, so a
// caller that needs a redraw on the same tab must ask for it itself, as openTrade() does.
void TandrelShellState::go(int index)
{
    if (index == _tab || index < 0 || index > 4) {
        return;
    }
    if (index == 4) {
        // Remembered only on the way into Search, as the place to go back to. From Stats, number
        // 3, opening Search stores 3, and mayPop() later returns there.
        _lastTab = _tab;
    }
    if (_tab == 1) {
        // Leaving the Scanner ends a trade scan. Stopping it may call the trade listener, which
        // rebuilds with the old tab still set; the rebuild below then shows the new one.
        TradeScan::instance().stop();
    }
    _tab = index;
    _view.rebuild();
}

void TandrelShellState::openTrade()
{
    TradeScan::instance().stop();
    // Must be set before the rebuild, which swaps the placeholder for the real Search tab only
    // when this flag is true.
    _searchBuilt = true;
    if (_tab == 4) {
        // go(4) would return at once here because Search is already in front, so the rebuild is
        // asked for directly.
        _view.rebuild();
    } else {
        go(4);
    }
}

QWidget *TandrelShellState::buildSearchTab()
{
    BinderStore &store = _services.binderStore ? *_services.binderStore : BinderStore::instance();
    SearchCardData data = _services.searchData ? _services.searchData() : shell_search::programSearchData();
    return _services.searchTab(store, std::move(data), _timerSource());
}

void TandrelShellState::accountSheet()
{
    account_sheet::openAccountSheet(&_view);
}

// Returns true when the caller may go ahead with leaving the page. Otherwise the request is used
// up here: Search goes back to the tab it was opened from, and a running trade scan leads to
// Search.
bool TandrelShellState::mayPop()
{
    if (!tradeScanning() && _tab != 4) {
        return true;
    }
    if (_mounted) {
        if (_tab == 4) {
            // Falls back to Binders if the remembered tab is Search itself, since go(4) from
            // Search would leave the user where they are.
            go(_lastTab == 4 ? 0 : _lastTab);
        } else {
            openTrade();
        }
    }
    return false;
}

// Safe to call twice, and a state that was never initialised has nothing to undo. It must run
// while the shell's widgets still exist.
void TandrelShellState::dispose()
{
    if (!_mounted) {
        return;
    }
    // Both marks go down before anything is stopped, so callbacks set off by the calls below find
    // the state closed and do nothing.
    _mounted = false;
    _alive.reset();
    _timerSource().cancel(_startTimer);
    _timerSource().cancel(_hourlyTimer);
    _startTimer = _hourlyTimer = 0;
    ScanTotal::instance().stop();
    MoversService::instance().stop();
    _services.binderJobs->stopYourValueBackfill();
    // The hand-off goes first, while the listener it feeds still works.
    _linkHandOff.reset();
    if (_shareLinks) {
        _shareLinks->dispose();
    }
    // The notifiers are shared by the process and outlive this state. A listener left behind would
    // call into a deleted object at the next request.
    tabRequest().removeListener(_tabListener);
    warmScanner().removeListener(_warmListener);
    accountRequest().removeListener(_accountListener);
    TradeScan::active().removeListener(_tradeListener);
}

// --- view ---

namespace {

class TopBar final : public QWidget {
public:
    TopBar(QWidget *bell, std::function<void()> account, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(u"top-bar"_s);
        setFixedHeight(56);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->addWidget(bell);
        row->addStretch(1);
        row->addWidget(new TandrelIcon(30));
        auto *brand = new QLabel(u"Tandrel"_s);
        brand->setFont(kit::screenTitle());
        row->addWidget(brand);
        row->addSpacing(12);
        row->addWidget(new AccountButton(std::move(account)));
    }
};

// One entry of the rail. Its selected state is fixed at construction, because the rail makes new
// items on each rebuild instead of updating old ones.
class RailItem final : public QAbstractButton {
public:
    RailItem(const QString &icon, const QString &label, bool selected, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , _icon(icon)
        , _selected(selected)
    {
        setText(label);
        setToolTip(label);
        // DesktopNavRail::item() finds the entry by this name, so the prefix must be the same in
        // both places.
        setObjectName(u"nav-"_s + label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(72, 64);
    }
    bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = _selected ? kit::kAccent : kit::kInk55;
        if (_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(kit::alpha(kit::kAccent, 16));
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 12, 12);
        }
        p.setPen(colour);
        p.setFont(kit::icons(24));
        // The icon is a name such as bar_chart, written as text in the icon font, which draws it
        // as a single sign.
        p.drawText(QRect(0, 8, width(), 28), Qt::AlignCenter, _icon);
        p.setFont(kit::font(11, 600));
        p.drawText(QRect(0, 40, width(), 16), Qt::AlignCenter, text());
    }

private:
    QString _icon;
    bool _selected;
};

}  // namespace

DesktopNavRail::DesktopNavRail(PriceStatusIcon *priceIcon, QWidget *parent)
    : QWidget(parent)
    , _priceIcon(priceIcon)
{
    // The price icon is taken over once and survives the rebuilds, unlike the other entries.
    _priceIcon->setParent(this);
    setObjectName(u"nav-rail"_s);
    setFixedWidth(kWidth);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(8, 16, 8, 16);
    _column->setSpacing(8);
}

// Empties the column and fills it again for the given tab. The callbacks are copied into the new
// items, since the parameters end with this call.
void DesktopNavRail::rebuild(int tab, std::function<void(int)> go, std::function<void()> openTrade, bool scanRequest,
    std::function<void(bool)> setScanRequest)
{
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (item->widget() && item->widget() != _priceIcon) {
            // Deletion is put off because a rebuild is often set off by a click on one of these
            // very items, whose signal is still being delivered. The layout item itself holds no
            // running code and is deleted at once below.
            item->widget()->deleteLater();
        }
        delete item;
    }
    auto add = [&](const QString &icon, const QString &label, bool selected, std::function<void()> tap) {
        auto *item = new RailItem(icon, label, selected, this);
        QObject::connect(item, &QAbstractButton::clicked, item, [tap = std::move(tap)] { tap(); });
        _column->addWidget(item, 0, Qt::AlignHCenter);
    };
    add(u"collections_bookmark"_s, u"Binders"_s, tab == 0, [go] { go(0); });
    // Search goes through openTrade() and not go(4), so that the real tab is built before it is
    // shown.
    add(u"search"_s, u"Search"_s, tab == 4, [openTrade] { openTrade(); });
    // On the Scanner tab the entry becomes the button that starts and stops scanning. It is a new
    // widget after each rebuild, so the coach target has to be registered again.
    if (tab == 1) {
        auto *toggle = new ScanToggle(scanRequest, std::move(setScanRequest), this);
        coach_target::registerTarget(u"scan.button"_s, toggle);
        _column->addWidget(toggle, 0, Qt::AlignHCenter);
    } else {
        add(u"document_scanner"_s, u"Scan"_s, false, [go] { go(1); });
    }
    // Tab 2 has no entry in the rail; a tab request for 2 still opens it.
    add(u"bar_chart"_s, u"Stats"_s, tab == 3, [go] { go(3); });
    _column->addStretch(1);
    _column->addWidget(_priceIcon, 0, Qt::AlignHCenter);
    _column->addStretch(1);
}

QWidget *DesktopNavRail::item(const QString &label) const
{
    for (QWidget *w : findChildren<QWidget *>(u"nav-"_s + label)) {
        // isVisible() is false for the children of a window that is not shown yet. Testing the
        // hidden mark as well lets an entry be found before the window appears.
        if (!w->testAttribute(Qt::WA_WState_Hidden) || w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

void DesktopNavRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit::kPage);
    p.fillRect(QRect(width() - 1, 0, 1, height()), kit::kHairline);
}

TandrelShell::TandrelShell(ScannerPageBuilder scannerPage, std::function<void(QWidget *, bool)> rebuildScanner,
    bool scanRequest, std::function<void(bool)> setScanRequest, ShellServices services, QWidget *parent)
    : QWidget(parent)
    , _scannerBuilder(std::move(scannerPage))
    , _rebuildScanner(std::move(rebuildScanner))
    , _scanRequest(scanRequest)
    , _setScanRequest(std::move(setScanRequest))
{
    // Before any tab is built: a missing service stops the start here, not half-way.
    services.require();
    setObjectName(u"tandrel-shell"_s);
    _screen = std::make_shared<ShellScreen>(this);
    _prompts = std::make_shared<ShellPrompts>(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Dereferencing the price status relies on require() above. The services are also still whole
    // here; they are moved into the state further down.
    price_arrival::wireShell(*services.priceStatus, services.binderStore, services.priceGlow);
    _rail = new DesktopNavRail(new PriceStatusIcon(*services.priceStatus, services.timers), this);
    row->addWidget(_rail);
    auto *backdrop = new TdBackdrop(this);
    row->addWidget(backdrop, 1);
    auto *column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The lambda reads _state only when the button is clicked. The state does not exist yet at
    // this point.
    _topBar = new TopBar(
        services.moversBell(), [this] { _state->accountSheet(); }, backdrop);
    column->addWidget(_topBar);
    auto *stackHolder = new QWidget(backdrop);
    _stack = new QStackedLayout(stackHolder);
    column->addWidget(stackHolder, 1);
    // The Collection tab starts the import door and answers dropped files itself.
    _tabs[0] = services.collectionTab();
    // Without a builder an empty widget takes the place, so that the tab numbers still match the
    // positions in the stack.
    _tabs[1] = _scannerBuilder ? _scannerBuilder(true) : new QWidget;
    _tabs[2] = services.rippingTab();
    _tabs[3] = services.statsTab();
    // Search is built the first time it is opened.
    _tabs[4] = new QWidget;
    // rebuild() recognises the unbuilt tab by this name, so the real Search tab must not carry it.
    _tabs[4]->setObjectName(u"search-placeholder"_s);
    for (QWidget *tab : _tabs) {
        _stack->addWidget(tab);
    }
    // Moves the services away, so everything that reads them has to stand above. initState() is
    // called separately because it may rebuild the shell, which needs _state to be assigned.
    _state = std::make_unique<TandrelShellState>(*this, std::move(services));
    _state->initState();
    rebuild();
}

TandrelShell::~TandrelShell()
{
    // Child widgets are deleted later, in QWidget's own destructor, so timers and listeners are
    // stopped while the tabs and the rail still exist.
    _state->dispose();
}

QWidget *TandrelShell::tabWidget(int index) const
{
    // Number 4 gives the placeholder until Search has been opened, so the pointer should not be
    // kept across a rebuild.
    return index >= 0 && index < 5 ? _tabs[index] : nullptr;
}

// Stores the value and redraws without calling _setScanRequest, so an owner that answers the
// toggle by calling this does not start a loop.
void TandrelShell::setScanRequest(bool value)
{
    _scanRequest = value;
    rebuild();
}

// Brings the widgets in line with the state's current tab, and can be called at any time after
// construction. It may replace the Search tab, and it always replaces the rail's entries.
void TandrelShell::rebuild()
{
    const int tab = _state->tab();
    if (_state->searchBuilt() && _tabs[4]->objectName() == u"search-placeholder") {
        QWidget *search = _state->buildSearchTab();
        _stack->replaceWidget(_tabs[4], search);
        _tabs[4]->deleteLater();
        _tabs[4] = search;
    }
    _topBar->setVisible(tab != 1);
    _stack->setCurrentIndex(tab);
    if (_rebuildScanner) {
        // Called on each rebuild with whether the Scanner is in front, so the page also learns
        // when it has been left.
        _rebuildScanner(_tabs[1], tab == 1);
    }
    _rail->rebuild(
        tab, [this](int i) { _state->go(i); }, [this] { _state->openTrade(); }, _scanRequest, _setScanRequest);
}

bool TandrelShell::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && !_framed) {
        _framed = true;
        // Queued so that the start-up pages open after the paint event has returned, not inside
        // it. Qt drops the call if the shell is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { _state->afterFirstFrame(); }, Qt::QueuedConnection);
    }
    return handled;
}

// --- back keys ---

std::function<bool()> &DesktopBackKeys::paneBackHook()
{
    static std::function<bool()> hook;
    return hook;
}

DesktopBackKeys::DesktopBackKeys(QWidget *root)
    : QObject(root)
    , _root(root)
{
    // A filter on the application sees the events of each object in its thread, which is why
    // eventFilter() first sorts out other windows.
    qApp->installEventFilter(this);
}

DesktopBackKeys::~DesktopBackKeys()
{
    if (qApp) {
        qApp->removeEventFilter(this);
    }
}

// Closes one layer per call, topmost first: a page over a sheet, a sheet, a page, then the pane's
// own hook. The result says whether the request was used up.
bool DesktopBackKeys::back()
{
    if (!_root) {
        return false;
    }
    PageStack *pages = PageStack::find(_root->window());
    KitModal *top = KitModal::topOn(_root->window());
    // A page pushed over an open sheet is the top layer: it goes first.
    if (pages && pages->top() && top) {
        const QObjectList &layers = _root->window()->children();
        // Later children of a window are drawn above earlier ones, so a page at position 6 covers
        // a modal at position 4. If the page does not pop, the modal gets its turn below.
        if (layers.indexOf(pages->top()) > layers.indexOf(top) && pages->pop()) {
            return true;
        }
    }
    if (top) {
        top->maybePop();
        // Counts as handled even if the modal refuses to close. A progress modal therefore keeps
        // the back key from reaching the pages beneath it.
        return true;
    }
    if (pages && pages->pop()) {
        return true;
    }
    if (paneBackHook()) {
        return paneBackHook()();
    }
    return false;
}

bool DesktopBackKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Qt also delivers key and mouse events to the window object behind the widgets. Looking at
    // widgets only keeps one press from counting twice.
    if (!_root || !watched->isWidgetType()) {
        return false;
    }
    auto *w = static_cast<QWidget *>(watched);
    if (w->window() != _root->window()) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Repeats are left out, so holding Escape down closes one layer and not the whole stack.
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat()) {
            // Key presses reach the filter once per widget up the chain; act on the first only.
            if (w != QApplication::focusWidget() && QApplication::focusWidget() && w != _root->window()) {
                return false;
            }
            // True stops the key here. When nothing could go back, the key travels on to the
            // widget as usual.
            return back();
        }
    }
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->buttons() & Qt::BackButton) {
        return back();
    }
    return false;
}

}  // namespace tandrel
