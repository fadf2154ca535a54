// The Collection tab: the value of the whole collection, the binder search, the Master Sets tile and
// one card per binder; a binder opens in the pane beside the list on a wide window, as a page of its
// own on a narrow one. It also starts the start-up import door and answers files dropped on the
// window while no binder is open.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/collection/tab/binder_drag_list.h"
#include "app/collection/tab/binder_merge.h"
#include "app/collection/tab/shared_add.h"
#include "app/share/share_client.h"
#include "app/share/shared_with_me.h"
#include "app/sharing/share_sheet.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tandrel {

class BinderScreen;
class CollectionScreen;
class TutorialPrefs;

// What the head band shows.
struct CollectionHead {
    QString value;  // the money headline over all binders
    bool badge = false;  // some binder has a priced row
    QString counts;  // "N cards  ·  M binders"
    std::optional<YourValueSummary> yourValue;  // when some row is valued
};

// What the tab's sharing stands on: the followed copies and the shared add's card data, and the share
// client (own shares, stop, requests) with the Tray of the requests page.
struct CollectionSharing {
    shared_add::SharedAddServices add;
    ShareServices share;
    // The own shares the cloud buttons show; empty: the share client's record.
    binder_merge::MySharesSource myShares;
    // Throws std::invalid_argument naming a missing one.
    void require() const;
};

// The tab's logic, testable without painting.
class _CollectionScreenState final {
public:
    static constexpr double kWideFrom = 1100;
    static constexpr int kPaneWatchMs = 1000;

    _CollectionScreenState(CollectionScreen &view, BinderStore &store);
    ~_CollectionScreenState();
    Q_DISABLE_COPY_MOVE(_CollectionScreenState)

    // Joins the listeners, starts the tips and the start-up import door.
    void start();

    // --- what the list shows ---
    const QString &query() const { return _query; }
    void setQuery(const QString &text);
    // The search has terms (a query of blanks has none).
    bool searching() const;
    // The own binders whose name matches the query, in store order (all of them without terms).
    BinderList shownBinders() const;
    // The followed copies in the store's order; while searching only those whose name matches.
    std::vector<SharedCopyPtr> shownCopies() const;
    CollectionHead head() const;
    quint64 _listSig() const;

    // --- the pane ---
    bool wide() const { return _wide; }
    // The layout for a tab this wide: false below 1100 px; narrowing with a pane open closes it after
    // this frame.
    void setWidth(double width);
    const std::shared_ptr<Binder> &paneBinder() const { return _paneBinder; }
    // The followed copy open in the pane, or null for an own binder.
    const SharedCopyPtr &paneShared() const { return _paneShared; }
    bool paneOpenAdd() const { return _paneOpenAdd; }
    int paneStackKey() const { return _paneStackKey; }
    bool paneWatchRunning() const { return _paneWatch.isActive(); }

    // In the pane on a wide tab; as a page over the window otherwise (completes when it closes).
    QCoro::Task<void> _openBinder(std::shared_ptr<Binder> binder, bool openAdd = false, SharedCopyPtr shared = {});
    void _closePane();
    // Escape or the mouse's back button: pops a page in the pane, else closes the pane. False when
    // there is no pane or the tab is not shown.
    bool _paneBack();
    // Once a second while a pane is open.
    void _paneTick();
    void _afterReturn();

    // --- the flows ---
    // "New binder": the game, the name, the binder made and saved, then opened with its add sheet.
    QCoro::Task<void> _createAndOpen();
    // A binder dropped on the trash: asked first; removed and saved. A failed save puts it back and
    // says so.
    QCoro::Task<void> _trashDropped(std::shared_ptr<Binder> binder);
    // A binder dropped on another in the list: a followed copy's display binder is added to it, an own
    // binder merged into it.
    QCoro::Task<void> _mergeDropped(std::shared_ptr<Binder> lifted, std::shared_ptr<Binder> target);
    // A binder moved in the list: the store's move, then its save (not awaited).
    void _onReorder(qint64 from, qint64 to);
    // A file dropped on the window while only the list shows.
    void _onDropped(const std::optional<QString> &path);
    void _maybeBindersTour();
    bool tourPending() const { return _tourPending; }

    // --- sharing ---
    // The own shares by binder id, in the order the share client gave them.
    const std::map<QString, std::vector<MyShare>> &mySharesByBinder() const { return _mySharesByBinder; }
    // Reloads the own shares; only the answer of the newest load replaces them.
    QCoro::Task<void> _loadMyShares();
    // The followed copies changed: display binders of copies gone are forgotten; rebuilds.
    void _onSharedChanged();
    // The copy's display binder, one object per copy object.
    std::shared_ptr<Binder> _sharedBinder(const SharedCopyPtr &copy);
    // The followed copy whose display binder is this very object, while it is still the store's copy.
    SharedCopyPtr _copyOfDisplay(const std::shared_ptr<Binder> &binder) const;
    // "Add to a binder": the sheet, then the add.
    QCoro::Task<void> _addSharedFromList(SharedCopyPtr copy);
    // The own binder's sharing sheet; its answer runs once it has closed.
    QCoro::Task<void> _openCloudSheet(std::vector<MyShare> shares);
    QCoro::Task<void> _stopSharing(MyShare share);
    QCoro::Task<void> _seeRequests(MyShare share);
    CollectionSharing &sharing() { return _sharing; }

    // The tab is shown, with nothing over it.
    bool visible() const;
    bool onTop() const;

private:
    CollectionScreen &_view;
    BinderStore &_store;
    QString _query;
    bool _wide = false;
    std::shared_ptr<Binder> _paneBinder;
    SharedCopyPtr _paneShared;
    bool _paneOpenAdd = false;
    int _paneStackKey = 0;
    QTimer _paneWatch;
    quint64 _paneListSig = 0;
    bool _tourPending = false;
    bool _hookSet = false;
    int _fullPages = 0;
    TutorialPrefs *_tutorials = nullptr;
    qint64 _priceListener = 0;
    qint64 _mergeListener = 0;
    int _dropListener = 0;
    int _tipsListener = 0;
    int _coachListener = 0;
    bool _started = false;
    CollectionSharing _sharing;
    std::map<QString, std::vector<MyShare>> _mySharesByBinder;
    qint64 _sharesAsked = 0;
    struct SharedDisplay {
        SharedCopyPtr copy;
        std::shared_ptr<Binder> binder;
    };
    std::map<QString, SharedDisplay> _sharedDisplay;
    qint64 _sharedListener = 0;
};

class CollectionScreen final : public QWidget {
public:
    explicit CollectionScreen(BinderStore &store, QWidget *parent = nullptr);
    ~CollectionScreen() override;

    _CollectionScreenState &state() { return *_state; }
    BinderStore &store() { return _store; }
    // Builds the list again from the store and the state.
    void rebuild();
    // The binder page in the pane, or null.
    BinderScreen *panePage() const;
    QStackedWidget *paneStack() const { return _paneStack; }
    QWidget *listColumn() const { return _listColumn; }
    // The lift of binders in the list.
    BinderDragList &dragList() { return *_dragList; }
    // What a merge dropped in the list stands on (tests put their own in before any drop).
    void setMergeServices(binder_merge::MergeServices services)
    {
        services.require();
        _mergeServices = std::move(services);
    }

    // How long the head's values are worked out in one turn once a head shows (tests shorten it).
    void _setHeadSliceMs(qint64 ms) { _headSliceMs = ms; }
    // The head waits for the binders' values to be worked out again.
    bool _headPending() const { return _headNext.isActive(); }

    // What the tabs made from now on share through; the program's own unless a test puts its own.
    static CollectionSharing &sharingServices();

    // Opens the Master Sets screens over the store; the tile shows only while it is installed.
    static std::function<void(QWidget *context, BinderStore &store)> &openCollector();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class _CollectionScreenState;
    void _buildHead();
    // Works out the binders' values the head sums, from where the last slice stopped, for at most
    // `_headSliceMs` (one binder at least); false when some are left for the next turn.
    bool _valuesReady();
    void _buildBody();
    // What the list is made of (its kind and the binders and copies it shows, by object): the same
    // key again keeps the rows and places and makes again only the cards whose facts changed.
    QString _bodyKey(bool searching, const BinderList &shown, const std::vector<SharedCopyPtr> &copies) const;
    // The list with no own binder: the followed copies alone, or the empty state.
    void _buildEmptyBody(bool sharedOnly, const std::vector<SharedCopyPtr> &copies);
    // Shows the rows of the list in order and hides the others (their cards let go), remaking the
    // cards whose facts changed; gives the shown rows and their grab bars.
    std::pair<std::vector<BinderDragRow *>, std::vector<QWidget *>> _showRows(bool searching, const BinderList &shown);
    // Tells the drag list of a new list: its rows, grab bars, shared cards and the cards kept.
    void _handRowsToDragList(bool searching, std::vector<BinderDragRow *> rows, std::vector<QWidget *> grips);
    // Builds the cards whose places are in view (and a little beyond).
    void _fillVisible();
    void _syncPane();
    // The pane's page for the binder open now, in a new stack; `shown` false leaves it hidden (and
    // what the pane shows now in place) until `_showPane`.
    void _makePane(bool shown);
    void _showPane();
    QWidget *_binderCard(const std::shared_ptr<Binder> &binder, bool first);
    // What the binder's card shows here and now (its facts: a card made under the same is kept).
    QString _factsOf(const std::shared_ptr<Binder> &binder, bool first) const;
    // The newest pictures of a binder's cover, kept under its edits: a binder of a hundred thousand
    // rows is not sorted again at every rebuild of the list.
    const QStringList &_coversOf(const std::shared_ptr<Binder> &binder) const;
    QWidget *_collectorTile();
    QWidget *_emptyState();
    // "SHARED WITH YOU", a card per followed copy (liftable unless `plain`), then "YOUR BINDERS".
    QWidget *_sharedSectionHeader(const std::vector<SharedCopyPtr> &copies);
    QWidget *_sharedBinderCard(const SharedCopyPtr &copy);
    // The section, "No binders of your own yet." and "New binder".
    QWidget *_sharedOnly(const std::vector<SharedCopyPtr> &copies);
    QWidget *_cloudButton(const std::shared_ptr<Binder> &binder, const std::vector<MyShare> &shares);
    BinderDragList::Config _dragConfig();
    // The content of rows, made when the store first holds own binders; forgotten with its rows.
    void _ensureRowsBody();
    void _forgetRows();
    // Makes the rows of binders new to the store, deletes those of binders it no longer holds and
    // orders the column as the store does.
    void _syncRows();
    // What stands above the rows in a list of this kind.
    void _buildTop(bool searching, const BinderList &shown, const std::vector<SharedCopyPtr> &copies);

    BinderStore &_store;
    std::unique_ptr<_CollectionScreenState> _state;
    struct Covers {
        std::weak_ptr<Binder> binder;
        qint64 edits = -1;
        QStringList images;
    };
    // binder id → its cover pictures as of its edits
    mutable QHash<QString, Covers> _covers;
    QWidget *_listColumn = nullptr;
    QWidget *_divider = nullptr;
    QWidget *_pane = nullptr;
    QWidget *_paneEmpty = nullptr;
    QStackedWidget *_paneStack = nullptr;
    // The stack shown until a page made hidden shows.
    QPointer<QStackedWidget> _paneRetired;
    int _paneKeyShown = -1;
    // While set, a pane whose page changed keeps what it shows (the page comes a turn later).
    bool _paneLater = false;
    QWidget *_head = nullptr;
    QStringList _headKey;
    qint64 _headSliceMs = 6;
    size_t _headFrom = 0;
    // The head's next slice: a zero timer, so it comes in the next turn of the event loop, after the
    // window had its own (a queued call would run in this turn's pass over posted events).
    QTimer _headNext;
    QWidget *_rule = nullptr;
    QWidget *_searchRow = nullptr;
    QLineEdit *_search = nullptr;
    QWidget *_clear = nullptr;
    QScrollArea *_scroll = nullptr;
    // The binder cards' places shown in the list, in order.
    std::vector<QPointer<QWidget>> _slots;
    // An own binder's row: the grab bar and the card's place. A row is made once per binder object and
    // kept while the store holds that object; a new list (a search, a reorder) shows, hides and orders
    // the rows it has rather than making them again.
    struct BinderRow {
        BinderDragRow *row = nullptr;
        QWidget *grip = nullptr;
        QWidget *slot = nullptr;  // its CardSlot
    };
    std::unordered_map<const Binder *, BinderRow> _rows;
    // The binders in the order their rows stand in the list's column.
    std::vector<const Binder *> _rowOrder;
    // The list's content while the store holds own binders: what stands above the rows (the header,
    // the no-match line, the followed copies found), then the rows.
    QWidget *_rowsBody = nullptr;
    QVBoxLayout *_rowsColumn = nullptr;
    QWidget *_top = nullptr;
    // What the list shown is made of (its kind and its binders in order).
    QString _structureKey;
    BinderDragList *_dragList = nullptr;
    // The shared cards of the section being built, handed to the drag list once it has its rows.
    std::vector<std::pair<QPointer<QWidget>, std::shared_ptr<Binder>>> _sharedSources;
    binder_merge::MergeServices _mergeServices = binder_merge::defaultMergeServices();
};

namespace collection_screen {

// What the start-up hands the shell for its first tab: the Collection tab over `store`. The builder
// throws when the add page's services were not installed (binder_add_page::install).
std::function<QWidget *()> tabBuilder(BinderStore &store);

}  // namespace collection_screen

}  // namespace tandrel
