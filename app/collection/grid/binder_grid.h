// The binder page's grid: one scroll that holds the group band, the shelf headers and the card
// tiles, laid out flat or on set and rarity shelves. Only what is in view exists: tiles leaving the
// view are handed to stacks coming into it, so a binder of any size keeps about one screen of tiles.
#pragma once

#include "app/binders/order/binder_shelves.h"
#include "app/binders/order/binder_sort.h"
#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_card_tile.h"
#include "app/model/card/printing.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <QAbstractButton>

#include <functional>
#include <vector>

namespace tandrel {

// What the binder page hands the card detail page when a tile is tapped.
struct CardDetailRequest {
    // The page the card detail is pushed over.
    QPointer<QWidget> context;
    BinderStore *store = nullptr;
    std::shared_ptr<Binder> binder;
    // The top row of every stack, in the view's order.
    BinderRows rows;
    int startIndex = 0;
    // Off: the detail page closes itself once the card's last copy is taken away there.
    bool stayOpen = false;
    BinderSort sort = BinderSort::newest;
    BinderStackMode stackMode = BinderStackMode::name;
    // A pack game's printings of the card, fixed by the caller; none: the card page finds them.
    std::optional<QList<Printing>> printings;
};

namespace binder_grid {

// Shows the card detail page and finishes when it has closed; filled by the card detail pages.
// Unset: tiles offer no tap.
using CardDetailOpener = std::function<QCoro::Task<void>(CardDetailRequest)>;
CardDetailOpener &cardDetailOpener();

// The flows behind a tile's spoken actions, each given the binder and the stack's rows (the two
// "selected" ones the Tray's rows of this binder); filled by the move, drop and Tray flows. An unset
// one is not offered.
struct TileActionRunners {
    using Run = std::function<void(const std::shared_ptr<Binder> &binder, const BinderRows &rows)>;
    Run moveToBinder;
    Run removeFromBinder;
    Run addToTray;
    Run removeFromTray;
    Run moveSelected;
    Run removeSelected;
    Run addToRequest;
};
TileActionRunners &tileActionRunners();

// A tile's actions: "Add to your request" alone on a followed copy; on an own binder "Move to
// binder…", "Remove from binder", "Add to Tray" and, while select mode counts Tray copies of the
// stack, "Remove from Tray", "Move selected to binder…" and "Remove selected from binder".
std::vector<TileAction> tileActions(const TileActionRunners &runners, const std::shared_ptr<Binder> &binder,
    const BinderRows &stack, bool shared, bool trayHolds, std::function<BinderRows()> trayRows);

}  // namespace binder_grid

// The group band's header: a caret and "Groups  ·  " with the number of groups; a tap folds or opens
// the band ("Show groups" while folded, "Hide groups" while open).
class GroupBandHeader final : public QAbstractButton {
public:
    GroupBandHeader(qsizetype groups, bool folded, std::function<void()> onToggle, QWidget *parent = nullptr);
    bool folded() const { return _folded; }
    QString label() const { return _label; }
    QSize sizeHint() const override { return {200, 40}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool _folded;
    QString _label;
};

// Where everything of a grid goes, in content coordinates. Pure arithmetic.
class BinderGridLayout final {
public:
    static constexpr double kSide = 16;
    static constexpr double kTopShelved = 4;
    static constexpr double kEndShelved = 24;

    struct Inputs {
        // The grid's own width; the tiles take it less 16 on each side.
        double width = 0;
        int columns = 4;
        int stackCount = 0;
        // Null: the flat grid.
        const std::vector<BinderShelf> *shelves = nullptr;
        const QSet<QString> *collapsed = nullptr;
        // 0: no band.
        double bandHeight = 0;
        double headerHeight = 36;
    };
    struct Piece {
        enum class Kind { band, header, tile } kind;
        // The shelf of a header, the stack of a tile.
        int index = 0;
        QRectF rect;
    };

    void build(const Inputs &inputs);
    double height() const { return _height; }
    double tileWidth() const { return _tileW; }
    double tileHeight() const { return _tileH; }
    int columns() const { return _cols; }
    // Everything that meets the band from y0 to y1, top to bottom.
    std::vector<Piece> piecesIn(double y0, double y1) const;
    // A stack's tile, or an empty rectangle when it is not laid out (its shelf is folded).
    QRectF tileRect(int stack) const;

private:
    struct Block {
        int shelf = -1;  // -1: the flat grid's one block
        double headerTop = 0;
        double tilesTop = 0;
        double bottom = 0;
        // Stacks in order: the shelf's list, or 0..count-1 for the flat grid (empty list).
        const std::vector<int> *stacks = nullptr;
        int count = 0;
        bool folded = false;
    };
    QRectF _tileAt(const Block &block, int k) const;

    Inputs _in;
    int _cols = 4;
    double _tileW = 0;
    double _tileH = 0;
    double _bandTop = 0;
    double _height = 0;
    std::vector<Block> _blocks;
    // Stack -> (block, position) for shelved grids, (-1, -1) for none; made when first asked.
    mutable std::vector<std::pair<int, int>> _where;
    mutable bool _whereMade = false;
};

class BinderGrid final : public QAbstractScrollArea {
public:
    struct Source {
        int stackCount = 0;
        bool shelved = false;
        std::vector<BinderShelf> shelves;
        QSet<QString> collapsed;
        int columns = 4;
        // The column count for the grid's width now, asked at each layout; none: `columns`.
        std::function<int(double width)> columnsFor;
        std::function<BinderTileFacts(int stack)> facts;
        // Runs on a tap of a stack's tile; none: tiles take no taps.
        std::function<void(int stack)> onTap;
        // A stack's spoken actions; none: no actions.
        std::function<std::vector<TileAction>(int stack)> actions;
        // Told of each tile placed for a stack, once it shows the stack's facts; none: nobody is.
        std::function<void(BinderCardTile *tile, int stack)> placed;
        // The header of a shelf (index into shelves).
        std::function<QWidget *(int shelf, QWidget *parent)> header;
        // Everything a shelf's header shows: a header of the last source with the same key is kept
        // rather than made again. None: headers are made again with each source.
        std::function<QString(int shelf)> headerKey;
        // The group band, or none.
        std::function<QWidget *(QWidget *parent)> band;
    };

    explicit BinderGrid(QWidget *parent = nullptr);
    ~BinderGrid() override;

    // New content: the band and the headers whose keys moved are made again, live tiles take their
    // stacks' new facts.
    void setSource(Source source);
    // The same content with new facts (a Tray count in select mode): each live tile asks for its
    // stack's facts again, and only a tile whose facts changed builds, takes its actions and paints
    // again; nothing else is made again or laid out.
    void refreshFacts();
    // The live tiles by stack, for tests and the bench.
    const QHash<int, BinderCardTile *> &liveTiles() const { return _live; }
    int spareTiles() const { return static_cast<int>(_spare.size()); }
    const BinderGridLayout &gridLayout() const { return _layout; }
    const BinderShelf &shelf(int index) const { return _source.shelves.at(index); }
    QWidget *band() const { return _band; }
    QList<QWidget *> headers() const { return _headers.values(); }
    bool foilRunning() const { return _foilTimer.isActive(); }
    // The foil phase now, 0..1 of the 6 s cycle.
    double foilPhase() const;
    static constexpr int kFoilCycleMs = 6000;
    static constexpr int kFoilTickMs = 16;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void _relayout();
    void _place();
    void _foilTick();
    void _updateFoil();
    double _bandHeight();
    double _headerHeight();

    Source _source;
    BinderGridLayout _layout;
    QWidget *_band = nullptr;
    QHash<int, QWidget *> _headers;
    // The key each live header was made for, and the last source's headers that a new one may keep.
    QHash<int, QString> _headerKeys;
    QHash<QString, QWidget *> _keptHeaders;
    QHash<int, BinderCardTile *> _live;
    std::vector<BinderCardTile *> _spare;
    QTimer _foilTimer;
    QElapsedTimer _foilClock;
    double _headerH = -1;
};

}  // namespace tandrel
