// The card page: one card of the user's binders at a time over the rows its opener hands in, with a
// carousel of pictures, the top panel (art, price and the copies with their editors), the prices it
// was sold for and the printings of the card with search and sort. Every edit is made on the binder
// rows and saved through the binder store at once.
#pragma once

#include "app/binders/order/binder_shelves.h"
#include "app/binders/order/binder_sort.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/index/card_detail.h"
#include "app/market/cart/print_pile.h"
#include "app/market/prices/card_detail.h"
#include "app/market/prices/price_proto.h"
#include "app/packs/magic/pack_printings.h"
#include "app/packs/magic/print_sets.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

namespace tandrel {

class CartService;
class CardCarousel;
class PanelSlot;
class PrintTileRow;
class CardDetailScreen;
class PrintSearchField;
class ProtoPriceCardState;

namespace card_detail {

// The buy picks of a binder another user shared: the page only builds a request then.
class RequestCartLink {
public:
    virtual ~RequestCartLink() = default;
    // One more copy of the row when the share offers more than is asked for: 1, else 0.
    virtual qint64 add(const QString &rowKey) = 0;
    // Each copy's quantity, capped at what the share offers less what is picked; the copies added.
    virtual qint64 addEntries(const BinderRows &copies) = 0;
};

// The How-many question of the collection's moves (rows at their full quantity, the sheet's title and
// its action word): the picks, or none when cancelled. Installed with the card page's openers at the
// program's start (app/collection/card_detail_opener); a change of several copies needs it.
using HowManyAsk = std::function<QCoro::Task<std::optional<PickMap>>(
    QWidget *context, BinderRows rows, QString title, QString verb)>;
HowManyAsk &howManyAsk();

}  // namespace card_detail

// What an opener hands the page; unchanged for the page's life.
struct CardDetailArgs {
    BinderStore *store = nullptr;
    // From search this can be a temporary binder the store does not hold.
    std::shared_ptr<Binder> binder;
    // Never empty; the page puts a row's successor in its place after a change of print.
    BinderRows entries;
    int startIndex = 0;
    // The card shown is not one of the user's copies (a search result): trashing the last copy
    // keeps the page open.
    bool browsing = false;
    // Asks which binder a new copy goes to; empty: none.
    std::function<QCoro::Task<std::shared_ptr<Binder>>()> pickBinder;
    std::shared_ptr<card_detail::RequestCartLink> requestCart;
    // The card's printings fixed by the opener (pack games); none: the page finds them.
    std::optional<QList<Printing>> printings;
    std::optional<BinderSort> sort;
    BinderStackMode stackMode = BinderStackMode::name;
    // The Tray the page's copies go to; null: the program's (CartService::instance).
    CartService *tray = nullptr;
};

// The page's state, testable without painting. `rebuild` redraws the page, `close` closes it;
// `reopen` redraws only the open print's panels and the tiles' carets (unset: `rebuild`).
class CardDetailScreenState final {
public:
    CardDetailScreenState(CardDetailArgs args, std::function<void()> rebuild, std::function<void()> close,
        std::function<void()> reopen = {});
    ~CardDetailScreenState();
    Q_DISABLE_COPY_MOVE(CardDetailScreenState)

    // Joins the listeners and starts the loads; once.
    void start();
    // Leaves every listener; later completions find the page closed and do nothing.
    void stop();
    bool shown() const { return _shown; }

    const CardDetailArgs &args() const { return _args; }
    int index() const { return _index; }
    double pagePos() const { return _pagePos; }
    void setPagePos(double pos) { _pagePos = pos; }
    // The row on the current page.
    const std::shared_ptr<BinderEntry> &e() const { return _args.entries[static_cast<size_t>(_index)]; }
    // "3/5" for two rows or more, else empty.
    QString counterText() const;
    bool canEdit() const;
    bool request() const { return _args.requestCart != nullptr; }
    // Copies can be added here: the binder is in the store, or a binder can be picked.
    bool canAdd() const;

    // The carousel reports a new page: the open print and the chosen copies are forgotten.
    void setPage(int page);
    // A scroll update: pulled past the top by more than 96 px while dragging closes the page once.
    bool scrollUpdate(double offset, bool dragging);

    // --- printings ---
    bool printingsReady() const { return _printingsReady; }
    const QList<Printing> &printings() const { return _printings; }
    const PrintingTiles &tiles();
    QString printKey(const Printing &printing);
    QString copyKey(const BinderEntry &copy);
    // Tile key -> the binder's copies of this card under it, in binder order.
    const QHash<QString, BinderRows> &mine();
    // The keys of `mine` in the order they were first met.
    const QStringList &mineOrder();
    // Held copies per tile key.
    QHash<QString, qint64> tally();
    BinderRows ownedCopiesOf(const Printing &printing);
    Printing heroPrinting();
    // The rows of the binder stacked with `e`.
    const BinderRows &stack();

    struct Sections {
        QList<Printing> mine;
        QList<Printing> others;
        QList<Printing> visibleOthers;
    };
    // `pileMembers`: the copies the pile shows; a held print all of whose copies it shows leaves YOURS.
    Sections sections(const BinderRows &pileMembers = {});
    QList<Printing> visibleOther(const QList<Printing> &others);
    PrintSetResolver &printSets();

    const QString &query() const { return _query; }
    void setQuery(const QString &query);
    PrintSort printSort() const { return _printSort; }
    bool sortReversed() const { return _sortReversed; }
    void tapSort(PrintSort sort);
    void flipSort();

    std::optional<double> priceOf(const Printing &printing, const QString &finish);
    std::optional<double> shownPrice(const Printing &printing);
    std::optional<double> nmUsd(BinderEntry &copy);

    // --- copies ---
    const QHash<QString, std::shared_ptr<BinderEntry>> &focus() const { return _focus; }
    const std::optional<QString> &openKey() const { return _openKey; }
    void setOpenKey(std::optional<QString> key);
    // The copy the kind strip of a print acts on.
    std::shared_ptr<BinderEntry> focusOf(const QString &key, const BinderRows &copies) const;
    void select(const QString &key, const std::shared_ptr<BinderEntry> &copy);
    ProtoCard copyCard(BinderEntry &copy);
    // Changes the copy's kind (ungraded near mint when neither company nor grade is given) and saves.
    QCoro::Task<void> setKind(QString key, std::shared_ptr<BinderEntry> copy, QString condition,
        std::optional<QString> company, std::optional<QString> grade, std::optional<ProtoCard> record);
    QCoro::Task<void> step(std::shared_ptr<BinderEntry> copy, qint64 by);
    QCoro::Task<void> trash(std::shared_ptr<BinderEntry> copy);
    QCoro::Task<void> pickCondition(QString key, std::shared_ptr<BinderEntry> copy, QWidget *context);
    QCoro::Task<void> pickGrade(QString key, std::shared_ptr<BinderEntry> copy, QWidget *context);

    // --- print tiles, adding and selling printings, the pile ---
    // The tile key of the current copy's print; "" while browsing.
    QString currentKey();
    // The print is the current copy's or holds copies.
    bool isHeld(const Printing &printing, qint64 count);
    // Opens the print's panel, or closes it when it is the open one; true when it opened.
    bool togglePrint(const QString &key);
    // The copy's stack key as the opening binder page makes it.
    QString stackKey(const BinderEntry &copy);
    // The binder's set shelves when the page's sort and stack mode shelve copies; else none.
    const BinderShelfResolver *shelfOf();
    // The print groups of the stack and the part the page shows (none serving a request cart).
    card_detail::ShownPile pile();
    // Adds one copy of the printing to the page's binder, or to the picked one when the store does not
    // hold the page's; the toast to show, none when nothing was added.
    QCoro::Task<std::optional<QString>> addPrinting(Printing printing);
    // The copies of the print a hold on its tile sells: none on a followed shared binder that serves
    // no request, or without a copy above 0.
    struct Sale {
        BinderRows copies;
        qint64 count = 0;
        QString label;
    };
    std::optional<Sale> printingSale(const Printing &printing);
    std::optional<Sale> groupSale(const card_detail::PrintGroup &group);
    // The arguments of the page that shows one copy of this page on its own, stacked by print on its
    // set shelf.
    CardDetailArgs printPageArgs(const std::shared_ptr<BinderEntry> &copy) const;

    // --- re-pricing and listeners ---
    // Re-prices at the next turn, or `afterMs` later.
    void scheduleRecapture(int afterMs = 0);
    // Re-prices the played and graded copies on view; true when a price changed (then saved).
    QCoro::Task<bool> recaptureKinds();
    void onPriceData();
    void onCardFiles();
    void onStoreMerged();

    // --- actions: the Tray or request, the wrench, what I paid, change of print
    // (card_detail_actions.cpp) ---
    CartService &trayService() const;
    // The held copies of the printing with at least one copy that are filed in a binder.
    BinderRows _editRows(const Printing &printing);
    // The top bar's pill and the hold on the picture: the page's card into the request or the Tray.
    void _addPageToCart(QWidget *context);
    // Rows of the page's binder into the Tray (fresh copies when the store does not hold the binder),
    // said in a toast over `context`; `count` and `label` make its text.
    void _toTray(QWidget *context, const BinderRows &rows, qint64 count, const QString &label);
    // The wrench sheet of the printing's copies, then the flow chosen there.
    QCoro::Task<void> _openWrench(QWidget *context, Printing printing);
    // The what-I-paid sheet of the printing's copies, applied with an Undo on the window's root overlay.
    QCoro::Task<void> _whatIPaid(QWidget *context, Printing printing);
    // The printing's copies changed to another printing of the card, with an Undo on the root overlay.
    QCoro::Task<void> _changePrint(QWidget *context, Printing printing);

    // How many rows the caches walked since the page opened (the bench reads it).
    qint64 rowsWalked() const { return _rowsWalked; }

private:
    void _refreshCaches();
    // One pass over the binder's rows for the current row: its name's copies and its stack.
    void _walkRows();
    void _loadPrintings();
    QList<Printing> _indexPrintingsFor(const BinderEntry &copy);
    void _carryRows(const PrintingTiles &oldTiles, const PrintingTiles &newTiles);
    QCoro::Task<void> _save();

    CardDetailArgs _args;
    std::function<void()> _rebuild;
    std::function<void()> _close;
    std::function<void()> _reopen;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _started = false;
    bool _shown = false;
    int _index = 0;
    double _pagePos = 0;
    bool _closing = false;
    bool _recaptureQueued = false;

    QList<Printing> _printings;
    qint64 _printingsGen = 0;
    bool _printingsReady = false;
    QString _query;
    PrintSort _printSort = PrintSort::none;
    bool _sortReversed = false;
    struct VisibleCache {
        QString key;
        QList<Printing> list;
    };
    std::optional<VisibleCache> _visibleCache;
    QHash<QString, PrintSetResolver> _setResolvers;
    QSet<QString> _resolverLoads;
    QSet<QString> _packBuilds;
    struct TilesCache {
        qint64 gen = -1;
        QString game;
        std::unique_ptr<PrintingTiles> tiles;
    };
    TilesCache _tilesCache;

    struct MineCache {
        const Binder *binder = nullptr;
        qint64 edits = -1;
        QString game;
        QString name;
        qint64 tilesGen = -1;
    } _mineFor;
    std::optional<BinderRows> _nameWalk;
    std::optional<QHash<QString, BinderRows>> _mineCache;
    QStringList _mineOrder;
    struct ShelfCache {
        const Binder *binder = nullptr;
        qint64 edits = -1;
        bool made = false;
        BinderShelfResolver resolver;
    } _shelfCache;
    struct StackCache {
        const Binder *binder = nullptr;
        qint64 edits = -1;
        QString key;
        bool made = false;
        BinderRows rows;
    } _stack;
    qint64 _tilesGen = 0;

    std::optional<QString> _openKey;
    QHash<QString, std::shared_ptr<BinderEntry>> _focus;

    qint64 _priceListener = 0;
    qint64 _mergeListener = 0;
    bool _mergeJoined = false;
    int _filesListener = 0;
    qint64 _rowsWalked = 0;
};

// The page on screen.
class CardDetailScreen final : public QWidget {
public:
    // The one opener: pushes the page on the window's page stack over `context` and completes once
    // it has closed. Arguments without rows or store open nothing.
    static QCoro::Task<void> open(QWidget *context, CardDetailArgs args);

    explicit CardDetailScreen(CardDetailArgs args, QWidget *parent = nullptr);
    ~CardDetailScreen() override;

    CardDetailScreenState &state() { return *_state; }
    void rebuild();
    // One rebuild after the events at hand (edits and typing call this).
    void scheduleRebuild();
    // After the events at hand, the open print's panels and the tiles' carets drawn again in place (a
    // tile's tap); nothing else of the page is made again.
    void scheduleReopen();
    // Pops the page, or takes it out from under the pages above it.
    void close();
    CardCarousel *carousel() const { return _carousel; }
    QScrollArea *scroll() const { return _scroll; }
    // How long the last rebuild took, in microseconds.
    qint64 lastBuildUs() const { return _lastBuildUs; }
    // How long the printings sections a page change put off to a later turn took, in microseconds (0
    // while they are to come, or when the last build made them itself).
    qint64 lastLateUs() const { return _lastLateUs; }

    // The wrench plate "Edit this print" of a printing (key "detail-edit"): its tap opens the wrench.
    QWidget *_wrenchPlate(const Printing &printing, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _buildTopBar();
    // The top bar's actions as the current page has them: the wrench plate, the Tray or request pill.
    void _refreshTopActions();
    QWidget *_cartPill(QWidget *parent);
    // The top bar as the current page has it: the name, the counter, the actions; the carousel's height.
    void _refreshTopBar();
    // The sideways scroll of the last build's tile rows kept for the next; its blocks forgotten.
    void _keepRowScrolls();
    // Makes the body, takes out the old one and shows the new one at once.
    void _buildSections();
    // The old body out of the page: hidden and parentless at once, deleted `deleteAfterMs` later (once
    // the events at hand are done). Returns it (null when there was none).
    QPointer<QWidget> _takeOutBody(std::optional<int> deleteAfterMs = kFrameMs);
    void _showBody(QWidget *body);
    // A body for the current page, not shown yet; `printingsRoom`: its printings sections come later,
    // in room of that height (kept at the last build's), from the rows in `laterPile`.
    struct NewBody {
        QWidget *body = nullptr;
        BinderRows laterPile;
        QPointer<PanelSlot> topSlot;
        QPointer<QWidget> printingsPart;
    };
    NewBody _makeBody(std::optional<int> printingsRoom);
    // At the next turn, `body` in place of the old one with the top bar, then its printings; nothing
    // when another build came first or the page closed.
    QCoro::Task<void> _showPageLater(NewBody made);
    QWidget *_printingsSlivers(const BinderRows &pileMembers, QWidget *parent);
    // The printings sections of this build in place of `room`, a frame after it; nothing when another
    // build came first or the page closed. `old`, the body the page showed before, is deleted a frame
    // after that in any case, so that its teardown never shares a turn with the printings' build and
    // paint.
    QCoro::Task<void> _printingsInRoom(QPointer<QWidget> room, BinderRows pileMembers, QPointer<QWidget> old);
    QWidget *_printControls(qsizetype total, qsizetype shown, QWidget *parent);

    // --- print tiles and panels (print_panels.cpp) ---
    struct PanelOptions {
        bool bare = false;
        std::optional<bool> isOwnedOverride;
        const QList<card_detail::PrintGroup> *pile = nullptr;
        const BinderRows *pileValue = nullptr;
        bool showArt = true;
    };
    // The page's top panel: the current copy's printing with its copies or the pile.
    QWidget *_printingRow(const Printing &printing, const QString &current, qint64 count,
        const QList<card_detail::PrintGroup> &pile, const BinderRows &pileCopies, QWidget *parent);
    QWidget *_printingPanel(
        const Printing &printing, const QString &current, qint64 count, const PanelOptions &options, QWidget *parent);
    // `section` names the block's row, whose sideways scroll a rebuild keeps.
    QWidget *_printBlock(const QList<Printing> &printings, const QString &current, const QHash<QString, qint64> &tally,
        QWidget *parent, const QString &section = {});
    QWidget *_printTile(
        const Printing &printing, const QString &current, qint64 count, double width, int decodePx, QWidget *parent);
    QWidget *_printDropDown(const Printing &printing, const QString &current, qint64 count, QWidget *parent);
    QWidget *_addPill(const Printing &printing, QWidget *parent);
    // The copy editors of one print, or of the pile's groups (with print tags when there are several).
    QWidget *_entryEditors(const Printing &printing, QWidget *parent);
    QWidget *_pileEditors(const QList<card_detail::PrintGroup> &groups, QWidget *parent);
    QWidget *_copyEditors(const QString &focusKey, const BinderRows &copies,
        const std::vector<const card_detail::PrintGroup *> &groupOf, QWidget *parent);
    // A frame at 60 Hz: the work a build leaves for later starts a frame after it, not in its own.
    static constexpr int kFrameMs = 16;
    // Copy lines made at once; a longer list gets the others this many a turn.
    static constexpr size_t kCopyLinesAtOnce = 12;
    // A copy line's height; the lines are 2 px apart.
    static constexpr int kCopyLineHeight = 44;
    // Lines `from` to `count` of an editors' column, in later turns, in place of `rest` (the room
    // they keep until then); stops when the column is gone.
    QCoro::Task<void> _moreCopyLines(QPointer<QWidget> holder, QPointer<QWidget> rest, size_t from, size_t count,
        std::function<QWidget *(size_t, QWidget *)> makeLine);
    // What a section's block was built from: its tiles are made from it as they scroll into view,
    // and its open panel when the open print changes.
    struct BlockData {
        QList<Printing> printings;
        QString current;
        QHash<QString, qint64> tally;
        double tileWidth = 0;
        int decodePx = 0;
    };
    struct BlockRef {
        std::shared_ptr<const BlockData> data;
        QPointer<PrintTileRow> row;
        QPointer<PanelSlot> slot;
    };
    // A block's tiles as its row asks for them, and what each shows as a key (whether it is the open
    // one included), so that a tap makes again only the tiles it changed.
    std::function<QWidget *(QWidget *, int)> _tileMaker(std::shared_ptr<const BlockData> data);
    std::function<QString(int)> _tileKeyer(std::shared_ptr<const BlockData> data);
    // The open print's panels of a block, or null when none of its printings is open.
    QWidget *_openPanels(const BlockData &data, QWidget *parent);
    void _showOpenPanels();
    void _tapTile(const QString &key);
    void _scrollOpenPanel();
    void _sellPrinting(const Printing &printing);
    void _sellPrint(const card_detail::PrintGroup &group);
    QCoro::Task<void> _openPrint(std::shared_ptr<BinderEntry> copy);
    QCoro::Task<void> _addPrinting(Printing printing);

    std::unique_ptr<CardDetailScreenState> _state;
    QLabel *_name = nullptr;
    QLabel *_counter = nullptr;
    QHBoxLayout *_topActions = nullptr;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_column = nullptr;
    CardCarousel *_carousel = nullptr;
    QWidget *_body = nullptr;
    QPointer<PrintSearchField> _search;
    bool _rebuildQueued = false;
    bool _reopenQueued = false;
    // Counts the builds: a slice of an earlier build finds it moved and stops.
    qint64 _buildGen = 0;
    // The blocks of the last build, and its top panel's slot (a new build starts at its height).
    std::vector<BlockRef> _blocks;
    QPointer<PanelSlot> _topSlot;
    bool _closed = false;
    bool _dragging = false;
    double _pressY = 0;
    qint64 _lastBuildUs = 0;
    qint64 _lastLateUs = 0;
    // The page the last build showed (-1: none yet), and its printings sections or the room kept for them.
    int _builtIndex = -1;
    QPointer<QWidget> _printingsPart;
    // The body a page change made, until the next turn shows it.
    QPointer<QWidget> _pendingBody;
    // The top panel's price panel state, kept across rebuilds while the record key stays.
    std::shared_ptr<ProtoPriceCardState> _panelState;
    std::shared_ptr<ProtoPriceCardState> _openPanelState;
    // The open print's panel, by its key, and the pending scroll that brings it into view.
    QString _openPanelKey;
    QTimer *_scrollTimer = nullptr;
    QPointer<QVariantAnimation> _scrollMotion;
    // Each section's tile row scrolled sideways as the last build left it, by section.
    QHash<QString, int> _rowScrolls;
    // The open key the last build drew, so that a newly opened panel fades in.
    std::optional<QString> _drawnOpenKey;
    // When the user last turned the wheel over the page (ms since epoch), to leave a scrolling page be.
    qint64 _wheelAt = 0;
};

namespace card_detail {

// Opens a card as search opens a result: the dearest copy in the binder holding most copies of it;
// else a row made for the card in the game's only binder, or in a temporary binder "Search"
// ("search-tmp"), browsing.
QCoro::Task<void> openFromSearch(QWidget *context, BinderStore &store, CardResult card, QString game,
    QString finish = QStringLiteral("nonfoil"), std::optional<QList<Printing>> printings = std::nullopt);

}  // namespace card_detail

}  // namespace tandrel
