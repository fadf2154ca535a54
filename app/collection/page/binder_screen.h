// One binder's page: the header with its name, game, count, value and Your Value, the search field,
// the card size slider and the grid area with its empty lines. In the Collection tab's pane it closes
// the pane; as a page of its own it takes itself off the window.
#pragma once

#include "app/binders/csv/csv_import.h"
#include "app/binders/order/binder_order_view.h"
#include "app/binders/order/binder_sets.h"
#include "app/binders/order/binder_sort.h"
#include "app/binders/rules/card_drag_rules.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binder_totals.h"
#include "app/collection/page/binder_request.h"
#include "app/collection/tab/binder_merge.h"
#include "app/collection/tab/shared_add.h"
#include "app/platform/core/notifier.h"
#include "app/shell/parts/csv_picker.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace tandrel {

class BinderGrid;
enum class TdButtonKind;
class CardDragLayer;
struct CardDragLayerConfig;
struct BinderTileFacts;
class BinderScreen;
class BinderSortChip;
class KitModal;
class BinderShelfHeader;
class KitModal;
class SharedWithMeStore;
class TimerSource;

// The progress of one import as its dialog shows it: the share of the file read (none while the store
// is saved) and the lines read.
struct ImportProgressValues {
    Notifier<std::optional<double>> fraction {0.0};
    Notifier<qint64> lines {0};
};

// What a binder page's CSV imports stand on; defaultImportServices() gives the program's own.
struct BinderImportServices {
    // Whether the Magic card data is on this computer.
    std::function<QCoro::Task<bool>()> magicOnDisk;
    // Whether the scanner's card lookup is installed.
    std::function<bool()> lookupReady;
    // The timers of the wait for the card lookup; null: real ones.
    TimerSource *timers = nullptr;
    // The system's open dialog; none when cancelled, throws PlatformError when it fails.
    std::function<QCoro::Task<std::optional<PickedCsv>>()> pick;
    // The app's exports folder; none when it cannot be had.
    std::function<QCoro::Task<std::optional<QString>>()> exportsDir;
    // What the importer is handed: the price sheet, the Magic resolver and the installed packs' lanes.
    ImportPriceLookup priceFor;
    ImportMagicResolver mtgResolve;
    std::function<CsvImportPacks()> packs;

    // Throws std::invalid_argument naming the first service that is not given.
    void require() const;
};
BinderImportServices defaultImportServices();

class BinderScreen;
// Runs one of the page's import roads to its end; what it throws ends here as a log line and the
// toast "Couldn't read that file" (when the page is still there).
QCoro::Task<void> runPageImport(QPointer<BinderScreen> page, QCoro::Task<void> road);

// The page's logic, testable without painting.
class _BinderScreenState final {
public:
    static constexpr int kDebounceRows = 5000;
    static constexpr int kDebounceMs = 200;

    _BinderScreenState(BinderScreen &view, BinderStore &store, std::shared_ptr<Binder> binder);
    ~_BinderScreenState();
    Q_DISABLE_COPY_MOVE(_BinderScreenState)

    const QString &searchText() const { return _searchText; }
    const QString &query() const { return _query; }
    bool debouncing() const { return _searchDebounce.isActive(); }
    double gridWidth() const { return _gridWidth; }
    bool leaving() const { return _leaving; }
    void setLeaving(bool on) { _leaving = on; }

    // Leaves: the pane's close when the page sits in it, else the page's own close.
    void _leave();
    // Every key: the text now, the query at once or, for 5000 rows and more, 200 ms after the last key.
    void _onSearchChanged(const QString &text);
    void _clearSearch();
    // The slider's position (0..2, the right end the largest tiles): the size is 2 minus it, written
    // to the card size file (a failed write keeps the size for this run).
    void _pickCardSize(double position);
    // The grids' column count for the size in effect.
    int _colsNow() const;
    void _setGridWidth(double areaWidth) { _gridWidth = areaWidth - 32; }
    // The rows the filter keeps: those of sets not hidden whose folded card name, set name and set
    // code hold the query's terms in order (a nameless row also by its shelf's name).
    BinderRows _shownRows();
    // The store changed: a binder that left it closes its page (unless its own menu is taking it
    // away); otherwise the page rebuilds.
    void _onStoreMerged();

    // --- order: sort queue, stacks, shelves and hidden sets ---
    // A followed shared binder's display copy ("shared:" + code): never stored, its order lives here.
    bool _shared() const;
    const BinderSortQueue &queue() const { return _queue; }
    // The chip of a field from `_queue`; its taps run _setQueue.
    BinderSortChip *_sortChip(BinderSort sort, QWidget *parent);
    // The page's queue from now on; an own binder's head takes it and, when that changed, saves.
    void _setQueue(BinderSortQueue queue);
    // On for name mode: an own binder whose mode differs takes it, rebuilds and saves.
    void _setStackMode(bool byName);
    // A shelf's header; a tap folds or opens it for this binder until the program ends.
    BinderShelfHeader *_setHeader(const QString &key, const QString &label, const ShelfTotals &totals, QWidget *parent);
    // Everything that header shows: the same key, the same header.
    QString _setHeaderKey(const QString &key, const QString &label, const ShelfTotals &totals);
    // The binder's folded shelves and hidden sets, kept per binder id while the program runs.
    QSet<QString> &_collapsed();
    QSet<QString> &_hiddenSets();
    qint64 hiddenRevision() const { return _hiddenRevision; }
    // The binder's sets over all its rows, made again when its edit counter moved (a long binder's in the
    // background, the last ones standing meanwhile).
    const std::vector<BinderSetFact> &_setFacts();
    // How many of the binder's present sets are hidden.
    qint64 _hiddenPresent();
    // Replaces the hidden sets and rebuilds.
    void _setHidden(const QSet<QString> &keys);
    // Opens the sets sheet over fresh facts and waits until it closes.
    QCoro::Task<void> _setsSheet();
    // The ordered view, brought up to date with the queue, the query and the hidden sets.
    BinderOrderView &_ordered();
    // The header's money: the binder's totals, or the last ones while a long binder's are worked out
    // (none before the first land). A long binder's walk waits while its stacks or sets are worked out:
    // their slices and the walk's would share the event loop's turns.
    std::optional<BinderTotals> _totals();
    const BinderTotalsInSlices &_moneyWork() const { return _money; }

    // --- the binder menus (binder_screen_menus.cpp) ---
    // The header's "Binder menu" button.
    QWidget *_menuButton(QWidget *parent);
    // The own binder's menu, or a followed copy's; the chosen row's action runs after the sheet closed.
    QCoro::Task<void> _binderMenu();
    QCoro::Task<void> _foreignBinderMenu();
    // One tappable row of a menu sheet (52 px without a body); a tap closes the sheet with `key`.
    static QWidget *_menuRow(
        KitModal &sheet, const QString &icon, const QString &title, const QString &key, const QString &body = {});
    // Asks for the binder to merge into and offers the merge; leaves towards the receiver when merged.
    QCoro::Task<void> _mergeWith();
    QCoro::Task<void> _renameBinder();
    QCoro::Task<void> _askCost();
    QCoro::Task<void> _deleteBinder();
    QCoro::Task<void> _removeShared();
    // The page still shows and acts on what it showed.
    bool _stillHere() const;

    // --- the sell and export sheets (binder_screen_sell.cpp) ---
    // "SELL TO" the stores that take the binder's games, "PRICE-CHECK" on TCGplayer; the picked store's
    // file is written, offered, announced and handed to the store's page.
    QCoro::Task<void> _sellSheet();
    // "EXPORT TO" the CSV, Moxfield or Archidekt.
    QCoro::Task<void> _exportSheet();
    // The CSV into the exports folder and offered through the save dialog; then Moxfield's page, or
    // the line that says where the file went.
    QCoro::Task<void> _doExportCsv(bool toMoxfield = false);
    // The binder's rows as the plain card list a site's text box takes.
    QString _binderPasteText() const;
    QCoro::Task<void> _sellNotice(QString title, QString body);
    // A small dim line inside a sheet.
    static QWidget *_sheetNote(const QString &text);

    // --- grid and tiles ---
    // "binder-stack-" + the stack key of the stack's first row under the page's sort and mode.
    QString _tileId(const BinderRows &stack);
    BinderTileFacts _tileFacts(int stack);
    // The tiles' decode width: the window's metrics at 4 columns, else one column of the grid.
    int _tileDecodePx() const;
    // Opens the card detail page at this stack over the stacks' top rows; once it has closed, an own
    // binder drops its emptied rows and is saved, whether or not the page is still there.
    QCoro::Task<void> _openCard(int stack);
    // An own binder with groups and rows has the band; its fold is kept per binder id.
    bool _hasGroupBand() const;
    bool _groupsFolded() const;
    void _toggleGroups();

    // --- dragging ---
    // Select mode: a held tile with copies in the Tray lifts the whole pile. An own binder only.
    bool selecting() const { return _selecting; }
    bool selectHeld() const { return _selectHeld; }
    // Select mode on or off (an own binder only): rebuilds, then syncs the hold on the Tray's select depth.
    void _setSelecting(bool on);
    // The page holds one select depth while select mode is on and no page lies over it.
    void _syncSelectHold();
    // Adds +1 or -1 to the Tray's select depth, never below 0.
    static void _bumpSelect(int change);
    // The header's select button ("Select cards"), lit in select mode; none on a followed copy.
    QWidget *_selectButton(QWidget *parent);
    // The band under the header in select mode: the hint and "Done".
    QWidget *_selectBand(QWidget *parent);
    // Select mode turned on or off over a page that keeps its header and grid: the header's select
    // button and the band under it made again, nothing else. False when the header has no button.
    bool _swapSelectChrome();
    // In select mode, the copies of the stack the Tray holds from this binder; else 0.
    qint64 _selectedOf(const BinderRows &stack);
    // Select mode shows the Tray's copies on the tiles: a change of the Tray gives the tiles in view
    // their new counts.
    void _trayChanged();
    // A tile's tap: in select mode the stack goes into the Tray or comes out, else its card opens.
    std::function<void()> _tapFor(int stack);
    // The pile a tile lifts: in select mode, when the Tray holds copies of the tile's stack taken from
    // this binder, every Tray row of this binder and the tiles that hold them; else none.
    std::optional<CardPile> _pileFor(const QString &tileId, const BinderRows &stack);
    // A drop from the drag layer or a tile action, handed to its flow.
    void _onCardDrop(const CardDrop &drop);
    // What the page gives its drag layer.
    CardDragLayerConfig _dragConfig();

    // --- adding cards ---
    // The add-cards sheet: by name (the add page) or by scanning; the row's action runs after the
    // sheet has closed, nothing when it was dismissed. An own binder only.
    QCoro::Task<void> _addCardsSheet();
    // A sheet row: a 20 px icon, the title over the body; a tap closes the sheet with the key.
    static QWidget *_sheetRow(
        KitModal &sheet, const QString &icon, const QString &title, const QString &body, const QString &key);
    // The header's "Add cards" plate button; null on a followed copy.
    QWidget *_addButton(QWidget *parent);
    // A page opened with openAdd offers the sheet once, after its first frame.
    void _offerAddOnce();

    // --- CSV import (binder_screen_import.cpp) ---
    // True when cards can be looked up now: the Magic data is here for a Magic binder, and the
    // scanner's card lookup is installed, waited for (400 ms polls, up to 20 s) after asking the
    // shell to warm the scanner up.
    QCoro::Task<bool> _ensureLookup();
    // A file picked in the open dialog, or `droppedPath` instead; one toast tells the result.
    QCoro::Task<void> _importPicked(std::optional<QString> droppedPath = std::nullopt);
    // Streams the file into the binder under the progress dialog and saves the store; none when the
    // file could not be read or the store not saved (both said in a toast).
    QCoro::Task<std::optional<ImportResult>> _importStreamed(ImportChunks chunks, qint64 totalBytes);
    // A CSV of the exports folder picked in a sheet: its result, an empty one when the folder holds
    // no CSV file, none when nothing was imported.
    QCoro::Task<std::optional<ImportResult>> _importFromExports();
    // The exports-folder road with its guard and its toast.
    QCoro::Task<void> _importLegacyFlow();
    // The result toast of a road; `emptyText` when nothing was added or skipped.
    void _importToast(const ImportResult &result, const QString &emptyText);
    // A file dropped on the window: a CSV or TXT file imports while this page is what the user sees.
    void _onDropped(const std::optional<QString> &path);
    // Whether a drop reaches this page: shown, an own binder, on top of its stack and nothing over
    // its tab on the window's stack.
    bool _dropReaches() const;
    bool importing() const { return _importing; }
    // The progress of the import running now; null between imports.
    const std::shared_ptr<ImportProgressValues> &importProgress() const { return _progress; }
    // One road: ignored while another runs, the page's flag held until it ends, cards looked up first.
    QCoro::Task<void> _importRoad(std::function<QCoro::Task<void>()> road);
    // The picked or dropped file, and the exports folder, once the lookup is there.
    QCoro::Task<void> _pickedRoad(std::optional<QString> droppedPath);
    QCoro::Task<void> _exportsRoad();

private:
    BinderScreen &_view;
    BinderStore &_store;
    std::shared_ptr<Binder> _binder;
    QString _searchText;
    QString _query;
    QTimer _searchDebounce;
    double _gridWidth = 0;
    int _defaultColumns = 4;
    bool _leaving = false;
    qint64 _mergeListener = 0;
    qint64 _priceListener = 0;
    BinderSortQueue _queue;
    qint64 _hiddenRevision = 0;
    BinderOrderView _order;
    BinderTotalsInSlices _money;
    bool _selecting = false;
    bool _selectHeld = false;
    qint64 _trayListener = 0;
    bool _addOffered = false;
    bool _importing = false;
    int _dropListener = 0;
    std::shared_ptr<ImportProgressValues> _progress;
};

class BinderScreen final : public QWidget {
public:
    // `paneClose`: given in the Collection tab's pane (the page's close then closes the pane).
    BinderScreen(BinderStore &store, std::shared_ptr<Binder> binder, bool openAdd = false,
        std::function<void()> paneClose = {}, std::function<void(std::shared_ptr<Binder>)> onMerged = {},
        QWidget *parent = nullptr);
    ~BinderScreen() override;

    _BinderScreenState &state() { return *_state; }
    const std::shared_ptr<Binder> &binder() const { return _binder; }
    bool inPane() const { return static_cast<bool>(_paneClose); }
    bool openAdd() const { return _openAdd; }
    // Set by whoever shows the page as a page of its own: takes it off the window.
    std::function<void()> onClose;
    // Called after a merge from the page's menu, with the binder that took the cards.
    std::function<void(std::shared_ptr<Binder>)> onMerged;
    // What a merge from the menu stands on, and the followed copies a shared page's menu removes from.
    binder_merge::MergeServices mergeServices = binder_merge::defaultMergeServices();
    SharedWithMeStore *followed = nullptr;
    // What a followed copy's "Add to a binder..." stands on.
    shared_add::SharedAddServices sharedAdd = shared_add::defaultSharedAddServices();
    // What the page's CSV imports stand on.
    BinderImportServices importServices = defaultImportServices();
    // As a page of its own: the binder the page asks its opener to show next once it has closed (the
    // one that took its cards in a merge); null otherwise.
    const std::shared_ptr<Binder> &result() const { return _result; }

    void rebuild();
    // The grid while the view holds rows; null otherwise.
    BinderGrid *grid() const;
    // The drag layer the page's content lies in.
    CardDragLayer *dragLayer() const { return _layer; }
    // How often any page built its body (the bench checks a drag builds none).
    static qint64 bodyBuilds();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Follows the window's size as a page of its own, and the grid area's width.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class _BinderScreenState;
    // What the header shows: its figures (the counts line and Your Value) change in place, anything
    // else makes the header again.
    struct HeaderShown {
        struct Mine {
            qint64 valueCents = 0;
            qint64 gainCents = 0;
            qint64 unvalued = 0;
            bool operator==(const Mine &) const = default;
        };
        QString name;
        bool selecting = false;
        QString counts;
        // None: no Your Value line.
        std::optional<Mine> mine;
    };
    HeaderShown _headerLook() const;
    void _buildHeader(QVBoxLayout &column, const HeaderShown &look);
    // The header brought up to date (its totals landed, a price moved): only what changed.
    void _rebuildHeader();
    void _refreshHeaderFigures(const HeaderShown &look);
    QWidget *_yourValueLine(const HeaderShown::Mine &mine);
    // The shared band of a followed copy: its status as the Collection tab's shared card says it.
    void _fillSharedBand();
    void _rebuildBody();
    // The header and the bands above the grid made again, the grid left as it is.
    void _rebuildChrome();
    // The sets button, the hidden-sets strip and the sort chips, each made again when its facts moved.
    void _rebuildOrderRows();
    void _rebuildSetsRows(qint64 hidden, qint64 sets);
    // An own binder without rows: "Nothing in here yet." over the "Add cards" button.
    QWidget *_emptyWithAdd();
    // A box keyed `key` for a page with nothing to show: `said` centred over one button (keyed
    // `buttonKey`, 44 px high) that runs `act`, `spacing` between the two.
    QWidget *_emptyBox(const QString &key, int spacing, const QString &said, const QString &buttonLabel,
        std::function<void()> act, TdButtonKind kind, const QString &buttonKey);

    void _showGrid();

    BinderStore &_store;
    std::shared_ptr<Binder> _binder;
    bool _openAdd;
    std::function<void()> _paneClose;
    std::shared_ptr<Binder> _result;
    BinderGrid *_grid = nullptr;
    CardDragLayer *_layer = nullptr;
    std::unique_ptr<_BinderScreenState> _state;
    QWidget *_header = nullptr;
    HeaderShown _headerShown;
    QLabel *_counts = nullptr;
    QVBoxLayout *_titleBlock = nullptr;
    QWidget *_yourValue = nullptr;
    // A followed copy's shared band (none on an own binder's page).
    QWidget *_sharedSlot = nullptr;
    bool _sharedStoreKnown = false;
    QWidget *_band = nullptr;
    QPointer<QWidget> _watchedWindow;
    QWidget *_searchRow = nullptr;
    QLineEdit *_search = nullptr;
    QWidget *_clear = nullptr;
    QWidget *_setsButton = nullptr;
    QWidget *_strip = nullptr;
    QWidget *_chips = nullptr;
    // What the sets rows and the chips were made for; none before the first build.
    struct OrderShown {
        qint64 hidden = 0;
        qint64 sets = 0;
        BinderSortQueue queue;
    };
    std::optional<OrderShown> _orderShown;
    QWidget *_sizeRow = nullptr;
    QSlider *_slider = nullptr;
    QWidget *_area = nullptr;
    QVBoxLayout *_areaColumn = nullptr;
    QWidget *_areaContent = nullptr;
    // A followed share's page: its request cart on the request panel while the page lives.
    std::unique_ptr<binder_request::PageMount> _request;
};

}  // namespace tandrel
