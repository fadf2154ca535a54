// The binder page's CSV imports: a file picked in the open dialog, a CSV of the app's exports folder
// picked in a sheet, and a file dropped on the window. Each makes sure cards can be looked up, streams
// the file into the binder under a progress dialog nobody can close, saves the store and ends with
// one toast.
#include "app/collection/page/binder_screen.h"

#include "app/binders/rules/binder_import_lines.h"
#include "app/collection/tab/collection_views.h"
#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/model/json/app_dirs.h"
#include "app/packs/magic/magic_pack.h"
#include "app/recognition/core/timer_source.h"
#include "app/search/pixel_loader.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/desktop/import_door.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/window/tandrel_shell.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Turns a CSV into rows of the open binder and tells the user how it went. The picked, dropped and
// exports-folder ways in pass through _importRoad, which admits one import at a time and waits for
// the card lookup, and they meet again in _importStreamed, which reads, saves and hands back a
// result. The steps are coroutines, and the page can be destroyed at a co_await, so each keeps a
// QPointer to it and tests that before touching members again. An empty result means there is
// nothing left to report: the user backed out, the page went, or the failure was already told.
constexpr std::chrono::milliseconds kLookupPoll {400};
// Each poll waits first and then asks, so the first answer comes after 400 ms and the last after
// 50 x 400 ms.
constexpr int kLookupPolls = 50;  // 20 s of polls
// The bar counts in thousandths because QProgressBar takes whole numbers, while the import reports
// a fraction from 0 to 1.
constexpr int kBarSteps = 1000;

void say(QWidget *context, const QString &text, int maxLines = 2)
{
    // A null context is accepted on purpose: callers pass their QPointer straight in after an
    // await, and a page that has gone simply gets no toast.
    if (!context || !context->window())
        return;
    RootOverlay overlay(context->window());
    ToastSpec spec;
    spec.text = text;
    spec.maxLines = maxLines;
    theme::tdToastOn(overlay, spec, theme::assistiveNavigation());
}

QString whatOf(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// A layer over the whole window that no tap and no back key closes.
KitModal *fixedLayer(QWidget *root, const QString &key, int maxWidth)
{
    // The layer is built on the window and not on the page, and the user cannot dismiss it.
    // Whoever opens one must therefore close it through closeLayer on every way out, even when the
    // page has gone, or the window stays blocked.
    if (!root)
        return nullptr;
    auto *modal = new KitModal(root, {.maxWidth = maxWidth, .barrierDismisses = false, .refusesPop = true});
    modal->setObjectName(key);
    modal->show();
    modal->raise();
    return modal;
}

// "Reading the file…" beside a small spinner, while the open dialog is up.
KitModal *openReadingDialog(QWidget *root)
{
    KitModal *modal = fixedLayer(root, u"csv-pick-reading"_s, 360);
    if (!modal)
        return nullptr;
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(new PixelLoader(20));
    auto *text = collection_views::plainLabel(u"Reading the file…"_s, kit::body(), kit::kInk);
    text->setObjectName(u"csv-pick-reading-text"_s);
    line->addWidget(text, 1);
    modal->body()->addLayout(line);
    return modal;
}

// "Importing": a bar at the share read (moving without a value while the store is saved) over the
// rows read, following the import's progress until the dialog goes.
KitModal *openProgressDialog(QWidget *root, const std::shared_ptr<ImportProgressValues> &progress)
{
    KitModal *modal = fixedLayer(root, u"import-progress"_s, 380);
    if (!modal)
        return nullptr;
    auto *title = collection_views::plainLabel(u"Importing"_s, kit::headline(), kit::kInk);
    title->setObjectName(u"import-progress-title"_s);
    modal->body()->addWidget(title);
    modal->body()->addSpacing(12);
    auto *bar = new QProgressBar;
    bar->setObjectName(u"import-progress-bar"_s);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setStyleSheet(u"QProgressBar { border: none; background: %1; } QProgressBar::chunk { background: %2; }"_s.arg(
        kit::kHairline.name(QColor::HexArgb), kit::kAccent.name()));
    modal->body()->addWidget(bar);
    modal->body()->addSpacing(10);
    auto *line = collection_views::plainLabel(QString(), kit::body(), kit::kInk55);
    line->setObjectName(u"import-progress-line"_s);
    modal->body()->addWidget(line);

    // The lambda below is kept by listeners inside the progress values and may be called late. It
    // holds the widgets through QPointer, and the values through a weak_ptr, since a shared_ptr
    // stored in their own listeners would keep them alive from within.
    const QPointer<QProgressBar> barGuard(bar);
    const QPointer<QLabel> lineGuard(line);
    const std::weak_ptr<ImportProgressValues> values(progress);
    const auto show = [barGuard, lineGuard, values] {
        const auto now = values.lock();
        if (!now || !barGuard || !lineGuard)
            return;
        // A fraction is the share of the file read; none means the length of the work is unknown,
        // as during the save.
        const std::optional<double> fraction = now->fraction.value();
        if (fraction) {
            barGuard->setRange(0, kBarSteps);
            // Clamping keeps a share outside 0 to 1 within the bar's range. For example 0.4567
            // gives lround(456.7) = 457 of 1000 steps, and 1.2 gives 1000.
            barGuard->setValue(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * kBarSteps)));
        } else {
            // An equal minimum and maximum of 0 is how Qt asks for a busy bar without a value.
            barGuard->setRange(0, 0);
        }
        lineGuard->setText(binder_import_lines::progressLine(fraction, now->lines.value()));
    };
    // Called once by hand, because listeners run only on a later change and the line would
    // otherwise start out blank.
    show();
    const int onFraction = progress->fraction.addListener([show](const std::optional<double> &) { show(); });
    const int onLines = progress->lines.addListener([show](const qint64 &) { show(); });
    // Ties the listeners to the dialog's life. The values may be gone before the dialog is
    // destroyed, so the weak_ptr is locked again before anything is removed.
    QObject::connect(modal, &QObject::destroyed, [values, onFraction, onLines] {
        if (const auto now = values.lock()) {
            now->fraction.removeListener(onFraction);
            now->lines.removeListener(onLines);
        }
    });
    return modal;
}

void closeLayer(const QPointer<KitModal> &modal)
{
    // The caller's QPointer is null if the layer was never opened or was destroyed with its
    // window, and then there is nothing to finish. Finishing with no value closes it without an
    // answer.
    if (modal)
        modal->finish(std::nullopt);
}

// One file of the exports folder: a file icon and its name on one line, cut with an ellipsis.
class ExportsRow final : public QAbstractButton {
public:
    ExportsRow(KitModal &sheet, const QString &path, int index)
    {
        // The index only makes the object name unique within the sheet; the row answers with its
        // path.
        setObjectName(u"import-exports-row-"_s + QString::number(index));
        setCursor(Qt::PointingHandCursor);
        const QString name = binder_import_lines::fileNameOf(path);
        setAccessibleName(name);
        setFixedHeight(48);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(14);
        auto *glyph = collection_views::plainLabel(u"description"_s, kit::icons(20), kit::kInk55, this);
        line->addWidget(glyph);
        auto *text = new OneLineLabel(name, kit::body(), kit::kInk, this);
        text->setObjectName(u"import-exports-name"_s);
        line->addWidget(text, 1);
        // The labels cover the button, so they must let the mouse through for a click on the icon
        // or the text to reach it.
        for (QLabel *label : {glyph, static_cast<QLabel *>(text)})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPointer<KitModal> modal(&sheet);
        connect(this, &QAbstractButton::clicked, this, [modal, path] {
            // Finishes the sheet with the full path, not the shown name, which is what
            // _importFromExports awaits and opens.
            if (modal)
                modal->finish(QVariant(path));
        });
    }

protected:
    // QAbstractButton leaves painting to its subclasses; nothing is drawn here because the child
    // labels show everything.
    void paintEvent(QPaintEvent *) override { }
};

// Clears the page's import flag however the road ends, while the page is there.
struct ImportingRelease {
    // The flag lives in the page's state, so the raw pointer is good only as long as the page is.
    // The destructor tests the page first, and runs on early returns and exceptions alike when the
    // coroutine frame of _importRoad unwinds.
    QPointer<BinderScreen> page;
    bool *flag;
    ~ImportingRelease()
    {
        if (page)
            *flag = false;
    }
};

}  // namespace

// Throws std::invalid_argument at the first required service that is empty, before any of them is
// called. The price lookup, the Magic resolver and the timers are not checked here; _ensureLookup
// falls back to the system timers when none are given.
void BinderImportServices::require() const
{
    if (!magicOnDisk)
        throw std::invalid_argument("binder import: the Magic data check is not given");
    if (!lookupReady)
        throw std::invalid_argument("binder import: the card lookup check is not given");
    if (!pick)
        throw std::invalid_argument("binder import: the open dialog is not given");
    if (!exportsDir)
        throw std::invalid_argument("binder import: the exports folder is not given");
    if (!packs)
        throw std::invalid_argument("binder import: the installed packs are not given");
}

BinderImportServices defaultImportServices()
{
    BinderImportServices services;
    services.magicOnDisk = [] { return MagicPack::instance().check(); };
    // Asks again on every call, which the polling in _ensureLookup relies on to notice a lookup
    // installed in the meantime.
    services.lookupReady = [] { return static_cast<bool>(CardLookup::mtgResolve()); };
    services.pick = [] { return csv_picker::pickCsvFile(); };
    services.exportsDir = [] { return app_dirs::appExportsDir(); };
    // Unlike the checks around it, this and the resolver below are obtained once, when the
    // services are built, and then handed to the import.
    services.priceFor = import_door::livePriceLookup();
    services.mtgResolve = import_door::liveMagicResolver();
    services.packs = [] { return import_door::liveImportPacks(); };
    return services;
}

// Answers true only when the page is still there and the lookup is ready. A false has already been
// explained by a toast if the page is there to show it, so callers just stop.
QCoro::Task<bool> _BinderScreenState::_ensureLookup()
{
    const QPointer<BinderScreen> page(&_view);
    // A copy, held in the coroutine's frame, so the services stay usable after an await even if
    // the page that owned them is destroyed.
    const BinderImportServices services = _view.importServices;
    services.require();
    // Only a binder of the game "mtg" needs the Magic data on disk; other games go straight to the
    // lookup check.
    if (_binder->game() == u"mtg"_s) {
        auto checking = services.magicOnDisk();
        const bool here = co_await std::move(checking);
        if (!here) {
            say(page, u"Magic cards aren't downloaded on this PC yet. Pick Magic on the scanner to download them."_s,
                3);
            co_return false;
        }
    }
    if (!page)
        co_return false;
    if (services.lookupReady())
        co_return true;
    say(page, u"Loading the card database…"_s);
    // The shell builds the scanner page, which loads its card index and installs the lookup.
    TandrelShellState::warmScanner().set(true);
    TimerSource &timers = services.timers ? *services.timers : TimerSource::system();
    for (int wait = 0; wait < kLookupPolls; ++wait) {
        auto pausing = import_door::pauseOn(timers, kLookupPoll);
        co_await std::move(pausing);
        // Tested after every pause, so that leaving the page ends the polling at the next turn, at
        // most 400 ms later.
        if (!page)
            co_return false;
        if (services.lookupReady())
            co_return true;
    }
    say(page, u"The card database is still loading — try again in a moment"_s);
    co_return false;
}

QCoro::Task<void> _BinderScreenState::_importRoad(std::function<QCoro::Task<void>()> road)
{
    // A second import started while one is running is dropped without a word. The flag is set
    // before the first co_await, so no other start can slip in between the test and the set.
    if (_importing)
        co_return;
    _importing = true;
    const QPointer<BinderScreen> page(&_view);
    const ImportingRelease release {page, &_importing};
    auto checking = _ensureLookup();
    // The page is tested after the await and before road() is called, because the roads capture
    // the state itself and would run on a destroyed object.
    if (!co_await std::move(checking) || !page)
        co_return;
    auto running = road();
    co_await std::move(running);
}

QCoro::Task<void> _BinderScreenState::_importPicked(std::optional<QString> droppedPath)
{
    auto road = _importRoad([this, droppedPath] { return _pickedRoad(droppedPath); });
    co_await std::move(road);
}

// With a path it takes that file; without one it opens the dialog under the reading layer. An
// empty pick means the user cancelled, and the road ends silently.
QCoro::Task<void> _BinderScreenState::_pickedRoad(std::optional<QString> droppedPath)
{
    const QPointer<BinderScreen> page(&_view);
    const BinderImportServices services = _view.importServices;
    std::optional<PickedCsv> picked;
    if (droppedPath) {
        try {
            picked = csv_picker::pickedCsvOf(*droppedPath);
        } catch (const std::exception &error) {
            Diag::log(u"binder import: could not read the dropped file: "_s + whatOf(error));
            co_return;
        }
    } else {
        const QPointer<KitModal> reading(openReadingDialog(_view.window()));
        // The failure is carried out of the catch block as text so that the reading layer is
        // closed first, on success and failure alike, and the toast comes after.
        std::optional<QString> failure;
        try {
            auto picking = services.pick();
            picked = co_await std::move(picking);
        } catch (const std::exception &error) {
            failure = whatOf(error);
        }
        closeLayer(reading);
        if (failure) {
            Diag::log(u"import: pick failed ("_s + *failure + u")"_s);
            say(page, u"Couldn't read that file"_s);
            co_return;
        }
    }
    if (!picked)
        co_return;
    // Kept instead of handled on the spot: C++ forbids co_await inside a catch block, and the
    // picked file has to be discarded after a failure too. It is thrown again once that is done
    // and ends up in runPageImport.
    std::exception_ptr error;
    // If the page went while the dialog was open, the import is skipped but the discard below
    // still runs.
    if (page) {
        try {
            auto streaming = _importStreamed(fileChunks(picked->path), picked->length);
            const std::optional<ImportResult> result = co_await std::move(streaming);
            if (result && page) {
                _view.rebuild();
                // The second text is the one meant for a result with nothing in it; the exports
                // road passes a different one.
                _importToast(*result, QString::fromUtf16(binder_import_lines::kNothingInFile));
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    auto discarding = csv_picker::discardPickedCsv(*picked);
    co_await std::move(discarding);
    if (error)
        std::rethrow_exception(error);
}

// Returns the import's result for the caller to show, including one whose failure is set, which is
// neither saved nor reported here. Returns nothing when reading threw or the save failed, as both
// have been told by then.
QCoro::Task<std::optional<ImportResult>> _BinderScreenState::_importStreamed(ImportChunks chunks, qint64 totalBytes)
{
    const QPointer<BinderScreen> page(&_view);
    const BinderImportServices services = _view.importServices;
    // The binder and the store are taken out of the page's state before the first await, so
    // reading and saving can run to their end even when the page is closed midway.
    const std::shared_ptr<Binder> binder = _binder;
    BinderStore &store = _store;
    auto progress = std::make_shared<ImportProgressValues>();
    _progress = progress;
    const QPointer<KitModal> dialog(openProgressDialog(_view.window(), progress));
    std::optional<QString> failure;
    std::optional<ImportResult> result;
    // Starts as true so that an import that never reaches the save is not reported as a failed
    // one.
    bool saved = true;
    try {
        auto streaming = importCsvStream(
            std::move(chunks), totalBytes, binder, services.priceFor, services.mtgResolve,
            [progress](double fraction, qint64 lines) {
                progress->fraction.set(fraction);
                progress->lines.set(lines);
            },
            services.packs());
        result = co_await std::move(streaming);
        // A file that stopped being text changed nothing; anything else is saved under "Saving…".
        if (!result->failure) {
            // Dropping the fraction switches the open dialog to its busy bar through the listener.
            progress->fraction.set(std::nullopt);
            auto saving = store.save();
            saved = co_await std::move(saving);
        }
    } catch (const std::exception &error) {
        failure = whatOf(error);
    }
    closeLayer(dialog);
    // Reached through the QPointer, because this state may be gone, and cleared only if it still
    // holds the values of this very run.
    if (page && page->state()._progress == progress)
        page->state()._progress.reset();
    if (failure) {
        Diag::log(u"binder import: could not read the file: "_s + *failure);
        say(page, u"Couldn't read that file"_s);
        co_return std::nullopt;
    }
    if (!saved) {
        // The rows are in the binder and go to disk with the next save that works; until then the
        // user hears they are not kept, not that they were imported.
        Diag::log(u"binder import: the store could not be saved after the import"_s);
        if (page) {
            page->rebuild();
            say(page, u"The binder could not be saved."_s);
        }
        co_return std::nullopt;
    }
    co_return result;
}

// An empty ImportResult and no result differ here: the first says the folder held no CSV and makes
// the caller show its "no CSV" text, the second makes it stay silent.
QCoro::Task<std::optional<ImportResult>> _BinderScreenState::_importFromExports()
{
    const QPointer<BinderScreen> page(&_view);
    const BinderImportServices services = _view.importServices;
    services.require();
    auto finding = services.exportsDir();
    const std::optional<QString> folder = co_await std::move(finding);
    QStringList files = folder ? binder_import_lines::exportsCsvFiles(*folder) : QStringList();
    if (files.isEmpty())
        co_return ImportResult {};
    if (!page)
        co_return std::nullopt;
    // The sheet shows at most kExportsListed files, taken from the front of the list as
    // exportsCsvFiles ordered it.
    files = files.mid(0, binder_import_lines::kExportsListed);
    auto showing = theme::showTdSheet(
        [files](KitModal &sheet, QVBoxLayout &body) {
            sheet.setObjectName(u"import-exports-sheet"_s);
            auto *title = collection_views::plainLabel(u"Import which file?"_s, kit::screenTitle(), kit::kInk);
            title->setObjectName(u"import-exports-title"_s);
            body.addWidget(title);
            auto *said
                = collection_views::plainLabel(u"CSVs in the app's exports folder."_s, kit::font(12), kit::kInk55);
            said->setObjectName(u"import-exports-line"_s);
            body.addWidget(said);
            body.addSpacing(8);
            for (int i = 0; i < files.size(); ++i)
                body.addWidget(new ExportsRow(sheet, files[i], i));
        },
        &_view);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // A sheet closed without choosing a row gives no answer or an invalid one, and both count as
    // backing out.
    if (!answer || !answer->isValid() || !page)
        co_return std::nullopt;
    const QString path = answer->toString();
    std::optional<PickedCsv> picked;
    // The list was made before the sheet opened, so the chosen file may have become unreadable
    // since.
    try {
        picked = csv_picker::pickedCsvOf(path);
    } catch (const std::exception &error) {
        Diag::log(u"binder import: could not read "_s + path + u": "_s + whatOf(error));
        say(page, u"Couldn't read that file"_s);
        co_return std::nullopt;
    }
    if (!page)
        co_return std::nullopt;
    // The file is read where it lies in the exports folder; this road does not pass it to
    // discardPickedCsv as the picked road does.
    auto streaming = _importStreamed(fileChunks(picked->path), picked->length);
    co_return co_await std::move(streaming);
}

QCoro::Task<void> _BinderScreenState::_importLegacyFlow()
{
    auto road = _importRoad([this] { return _exportsRoad(); });
    co_await std::move(road);
}

QCoro::Task<void> _BinderScreenState::_exportsRoad()
{
    const QPointer<BinderScreen> page(&_view);
    auto importing = _importFromExports();
    const std::optional<ImportResult> result = co_await std::move(importing);
    // The page is tested before the rebuild, since the import finishes even without it.
    if (!result || !page)
        co_return;
    _view.rebuild();
    _importToast(*result, QString::fromUtf16(binder_import_lines::kNoCsvInExports));
}

void _BinderScreenState::_importToast(const ImportResult &result, const QString &emptyText)
{
    say(&_view, binder_import_lines::importToastText(result, emptyText));
}

// Tells whether a file dropped on the window is meant for this page: the binder is the user's own,
// the page is visible, no dialog is on top, and no other page covers it.
bool _BinderScreenState::_dropReaches() const
{
    // A followed copy is not the user's to fill; a hidden tab is not in front.
    if (_shared() || !_view.isVisible())
        return false;
    QWidget *root = _view.window();
    if (!root || KitModal::topOn(root))
        return false;
    QWidget *top = nullptr;
    if (PageStack *stack = PageStack::find(root))
        top = stack->top();
    // In the Collection tab's pane nothing may lie over the tab; as a page of its own it is the top one.
    if (_view.inPane())
        return top == nullptr;
    // The top page need not be the binder page itself; it may be a page that contains it.
    return top && (top == &_view || top->isAncestorOf(&_view));
}

void _BinderScreenState::_onDropped(const std::optional<QString> &path)
{
    // A drop that is not for this page is ignored before its type is looked at, so the hint about
    // CSV files appears only on the page in front.
    if (!path || !_dropReaches())
        return;
    if (!desktop_files::isCsvPath(*path)) {
        say(&_view, u"Drop a CSV file to import it. Scanning from a picture isn't supported yet."_s);
        return;
    }
    const QPointer<BinderScreen> page(&_view);
    // The import runs on after this handler returns. The callback is empty because the road shows
    // its own toasts and runPageImport deals with what it throws.
    QCoro::connect(runPageImport(page, _importPicked(*path)), &_view, [] {});
}

// Takes the page and the task by value so that both live in this coroutine's frame until the
// import ends. A std::exception from the road, such as a missing service reported by require(),
// becomes a log line and a toast.
QCoro::Task<void> runPageImport(QPointer<BinderScreen> page, QCoro::Task<void> road)
{
    try {
        co_await std::move(road);
    } catch (const std::exception &error) {
        Diag::log(u"binder import: the import failed: "_s + whatOf(error));
        say(page, u"Couldn't read that file"_s);
    }
}

}  // namespace tandrel
