/*
 * Lays out card tiles, shelf headers and a group band in one scrolling column, with widgets only
 * for what lies near the viewport. BinderGridLayout turns the width, counts and shelves into
 * rectangles in content coordinates, and BinderGrid puts widgets on them. A new source or size
 * goes through _relayout, which rebuilds the layout, sets the scroll range and ends in _place; a
 * scroll runs _place alone. Tiles that leave the range wait as spares and are then handed to other
 * stacks, so a tile belongs to no fixed stack. The layout points into the shelves of _source, so
 * replacing _source calls for a _relayout before the layout is asked again.
 */
#include "app/collection/grid/binder_grid.h"

#include "app/shell/kit/kit_colors.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tandrel {

namespace {
constexpr double kGap = binder_tiles::kTileGap;
}  // namespace

namespace binder_grid {

// Made on the first call and shared by the whole process; the reference is not const, so a caller
// can set the opener through it.
CardDetailOpener &cardDetailOpener()
{
    static CardDetailOpener opener;
    return opener;
}

TileActionRunners &tileActionRunners()
{
    static TileActionRunners runners;
    return runners;
}

// Lists the actions in the order they are read out; a runner that is not set leaves its label out.
// Each action captures its runner, binder and stack by value, so runners set later do not reach
// lists built earlier.
std::vector<TileAction> tileActions(const TileActionRunners &runners, const std::shared_ptr<Binder> &binder,
    const BinderRows &stack, bool shared, bool trayHolds, std::function<BinderRows()> trayRows)
{
    std::vector<TileAction> out;
    const auto add = [&](const QString &label, const TileActionRunners::Run &run, bool selected = false) {
        if (!run)
            return;
        // trayRows is asked when the action runs, not when the list is built, so the two
        // "selected" actions work on what it gives at that moment. Without trayRows they fall back
        // to the tile's own stack.
        out.push_back({label,
            [run, binder, stack, selected, trayRows] { run(binder, selected && trayRows ? trayRows() : stack); }});
    };
    // A shared binder offers the request alone, even when trayHolds is set.
    if (shared) {
        add(QStringLiteral("Add to your request"), runners.addToRequest);
        return out;
    }
    add(QStringLiteral("Move to binder…"), runners.moveToBinder);
    add(QStringLiteral("Remove from binder"), runners.removeFromBinder);
    add(QStringLiteral("Add to Tray"), runners.addToTray);
    if (trayHolds) {
        add(QStringLiteral("Remove from Tray"), runners.removeFromTray);
        add(QStringLiteral("Move selected to binder…"), runners.moveSelected, true);
        add(QStringLiteral("Remove selected from binder"), runners.removeSelected, true);
    }
    return out;
}

}  // namespace binder_grid

// --- the group band ---

GroupBandHeader::GroupBandHeader(qsizetype groups, bool folded, std::function<void()> onToggle, QWidget *parent)
    : QAbstractButton(parent)
    , _folded(folded)
    , _label(QStringLiteral("Groups  ·  ") + QString::number(groups))
{
    setObjectName(QStringLiteral("binder-group-band"));
    setCursor(Qt::PointingHandCursor);
    // The name tells what a press will do, so it is the opposite of the present state: a folded
    // band reads "Show groups".
    setAccessibleName(folded ? QStringLiteral("Show groups") : QStringLiteral("Hide groups"));
    connect(this, &QAbstractButton::clicked, this, [onToggle = std::move(onToggle)] { onToggle(); });
}

void GroupBandHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The band's piece spans the full width from x = 0, so the side margin is added here while
    // painting.
    const QRect line = rect().adjusted(static_cast<int>(BinderGridLayout::kSide), 0, 0, 0);
    p.setFont(kit::icons(18));
    p.setPen(kit::kInk55);
    p.drawText(QRect(line.left(), line.top(), 22, line.height()), Qt::AlignCenter,
        _folded ? QStringLiteral("chevron_right") : QStringLiteral("expand_more"));
    QFont caps = kit::font(12, 600, 0.6);
    caps.setCapitalization(QFont::SmallCaps);
    p.setFont(caps);
    p.setPen(kit::kInk55);
    p.drawText(line.adjusted(26, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, _label);
}

// --- layout ---

void BinderGridLayout::build(const Inputs &inputs)
{
    // The copy still points at the caller's shelves and collapsed set, and the blocks point at
    // each shelf's stacks; these must stay in place until the next build.
    _in = inputs;
    _cols = std::max(1, inputs.columns);
    const double inner = std::max(0.0, inputs.width - 2 * kSide);
    // The gaps lie between columns only, one fewer than the columns. With an inner width of 400, 4
    // columns and a gap of, say, 8, a tile is (400 - 24) / 4 = 94 wide.
    _tileW = std::max(0.0, (inner - (_cols - 1) * kGap) / _cols);
    _tileH = _tileW / binder_tiles::kTileAspect;
    _blocks.clear();
    _where.clear();
    _whereMade = false;
    const bool shelved = inputs.shelves != nullptr;
    double y = shelved ? kTopShelved : 0;
    _bandTop = y;
    if (inputs.bandHeight > 0)
        y += inputs.bandHeight + kGap;
    // Rounds up to whole rows and leaves out the gap after the last: 10 tiles in 4 columns make
    // (10 + 3) / 4 = 3 rows, so three tile heights and two gaps. No tiles end where they start.
    const auto tilesBottom = [this](double top, int count) {
        const int rows = (count + _cols - 1) / _cols;
        return rows > 0 ? top + rows * (_tileH + kGap) - kGap : top;
    };
    // Without shelves one block holds every stack, and a place in it is the stack number itself.
    // Equal headerTop and tilesTop leave no room for a header.
    if (!shelved) {
        Block block;
        block.headerTop = block.tilesTop = y;
        block.count = inputs.stackCount;
        block.bottom = tilesBottom(y, block.count);
        _blocks.push_back(block);
        _height = block.bottom + kSide;
        return;
    }
    for (int s = 0; s < static_cast<int>(inputs.shelves->size()); ++s) {
        const BinderShelf &shelf = (*inputs.shelves)[s];
        Block block;
        block.shelf = s;
        block.headerTop = y;
        block.tilesTop = y + inputs.headerHeight;
        block.folded = inputs.collapsed && inputs.collapsed->contains(shelf.key);
        block.stacks = &shelf.stacks;
        // A folded shelf keeps its header but counts no tiles, so piecesIn yields none for it and
        // tileRect finds no place for its stacks.
        block.count = block.folded ? 0 : static_cast<int>(shelf.stacks.size());
        block.bottom = tilesBottom(block.tilesTop, block.count);
        _blocks.push_back(block);
        y = block.bottom + (block.count > 0 ? kGap : 0);
    }
    _height = y + kEndShelved;
}

// k is the place within the block, not the stack number: with 4 columns, k = 6 is row 1, column 2.
QRectF BinderGridLayout::_tileAt(const Block &block, int k) const
{
    const int row = k / _cols;
    const int col = k % _cols;
    return {kSide + col * (_tileW + kGap), block.tilesTop + row * (_tileH + kGap), _tileW, _tileH};
}

// Gives the place in content coordinates, before scrolling. A stack out of range, on no shelf or
// on a folded one gets an empty rectangle.
QRectF BinderGridLayout::tileRect(int stack) const
{
    if (_blocks.empty() || stack < 0)
        return {};
    if (_in.shelves == nullptr)
        return stack < _blocks.front().count ? _tileAt(_blocks.front(), stack) : QRectF();
    // Made on the first ask: a long binder's hundred thousand places cost nothing until a tile's is needed.
    if (!_whereMade) {
        // Each stack number maps to its block and its place there; a block of -1 means it is shown
        // nowhere. If a stack stands on two shelves, the later one wins.
        _where.assign(static_cast<size_t>(std::max(0, _in.stackCount)), {-1, -1});
        for (int b = 0; b < static_cast<int>(_blocks.size()); ++b) {
            const Block &block = _blocks[b];
            for (int k = 0; k < block.count; ++k) {
                const int at = (*block.stacks)[k];
                if (at >= 0 && at < static_cast<int>(_where.size()))
                    _where[static_cast<size_t>(at)] = {b, k};
            }
        }
        _whereMade = true;
    }
    if (stack >= static_cast<int>(_where.size()) || _where[static_cast<size_t>(stack)].first < 0)
        return {};
    const auto [block, k] = _where[static_cast<size_t>(stack)];
    return _tileAt(_blocks[static_cast<size_t>(block)], k);
}

// Gives the pieces that overlap y0 to y1, from the top down; one that merely touches an edge is
// left out. A header's index is its shelf, a tile's its stack.
std::vector<BinderGridLayout::Piece> BinderGridLayout::piecesIn(double y0, double y1) const
{
    std::vector<Piece> out;
    if (_in.bandHeight > 0 && _bandTop < y1 && _bandTop + _in.bandHeight > y0)
        out.push_back({Piece::Kind::band, 0, QRectF(0, _bandTop, _in.width, _in.bandHeight)});
    // The first block that ends below y0.
    auto first
        = std::lower_bound(_blocks.begin(), _blocks.end(), y0, [](const Block &b, double y) { return b.bottom < y; });
    // The binary search needs the blocks ordered by their bottoms, which build ensures by stacking
    // them downwards. The walk ends at the first block starting at or past y1.
    for (auto it = first; it != _blocks.end() && it->headerTop < y1; ++it) {
        const Block &block = *it;
        if (block.shelf >= 0 && block.headerTop < y1 && block.tilesTop > y0)
            out.push_back({Piece::Kind::header, block.shelf,
                QRectF(0, block.headerTop, _in.width, block.tilesTop - block.headerTop)});
        if (block.count == 0 || !(_tileH > 0))
            continue;
        const double pitch = _tileH + kGap;
        // Only rows near the range are visited, however long the block. With tiles from 100, a
        // pitch of 50 and a range of 220 to 300, rows 2 to 4 are tried; row 4 starts at 300 and
        // falls to the overlap test below, as does a row of which only the gap is in range.
        const int rowFrom = std::max(0, static_cast<int>(std::floor((y0 - block.tilesTop) / pitch)));
        const int rowTo = static_cast<int>(std::floor((y1 - block.tilesTop) / pitch));
        for (int row = rowFrom; row <= rowTo; ++row) {
            for (int col = 0; col < _cols; ++col) {
                const int k = row * _cols + col;
                if (k >= block.count)
                    break;
                const QRectF rect = _tileAt(block, k);
                if (rect.bottom() <= y0 || rect.top() >= y1)
                    continue;
                out.push_back({Piece::Kind::tile, block.stacks ? (*block.stacks)[k] : k, rect});
            }
        }
    }
    return out;
}

// --- the scroll ---

BinderGrid::BinderGrid(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("binder-grid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    verticalScrollBar()->setSingleStep(40);
    _foilTimer.setInterval(kFoilTickMs);
    connect(&_foilTimer, &QTimer::timeout, this, [this] { _foilTick(); });
}

BinderGrid::~BinderGrid()
{
    _foilTimer.stop();
}

// All tiles read this one clock, so their shimmer stays in step. The result stays below 1: with a
// cycle of 6000 ms, 7500 ms elapsed gives 1500 / 6000 = 0.25.
double BinderGrid::foilPhase() const
{
    if (!_foilClock.isValid())
        return 0;
    return static_cast<double>(_foilClock.elapsed() % kFoilCycleMs) / kFoilCycleMs;
}

// Live tiles stay on their stack numbers and get the new facts in _place. Headers are set aside by
// key before _relayout, _place takes back those whose key occurs again, and the rest are retired
// after it, so this order matters.
void BinderGrid::setSource(Source source)
{
    _source = std::move(source);
    // A header's or the band's own tap may have led here: they go once it is over.
    const auto retire = [](QWidget *w) {
        w->hide();
        w->deleteLater();
    };
    if (_band)
        retire(_band);
    _band = nullptr;
    // A header showing the same as before stays: made again, it would be painted again with what lies
    // under it.
    for (auto it = _headers.constBegin(); it != _headers.constEnd(); ++it) {
        const QString key = _headerKeys.value(it.key());
        // The key was recorded when the header was made, under the earlier source. An empty key is
        // not kept, and of two headers with one key only the first is.
        if (_source.headerKey && !key.isEmpty() && !_keptHeaders.contains(key))
            _keptHeaders.insert(key, it.value());
        else
            retire(it.value());
    }
    _headers.clear();
    _headerKeys.clear();
    if (_source.band)
        _band = _source.band(viewport());
    // Stacks past the new count go back to the spares.
    for (auto it = _live.begin(); it != _live.end();) {
        if (it.key() >= _source.stackCount) {
            it.value()->hide();
            _spare.push_back(it.value());
            it = _live.erase(it);
        } else {
            ++it;
        }
    }
    _relayout();
    for (QWidget *header : std::as_const(_keptHeaders))
        retire(header);
    _keptHeaders.clear();
}

// Renews the live tiles without a new layout, so a changed stack count or shelf needs setSource
// instead. A tile with equal facts is skipped whole: its actions are not renewed here either, but
// at the next _place.
void BinderGrid::refreshFacts()
{
    if (!_source.facts)
        return;
    for (auto it = _live.constBegin(); it != _live.constEnd(); ++it) {
        BinderCardTile *tile = it.value();
        const BinderTileFacts facts = _source.facts(it.key());
        if (facts == tile->facts())
            continue;
        tile->setFacts(facts);
        tile->setActions(_source.actions ? _source.actions(it.key()) : std::vector<TileAction> {});
        if (_source.placed)
            _source.placed(tile, it.key());
    }
}

double BinderGrid::_bandHeight()
{
    if (!_band)
        return 0;
    // 0 tells the layout there is no band, so a band whose size hint is empty still counts as 1
    // high.
    return std::max(1, _band->sizeHint().height());
}

double BinderGrid::_headerHeight()
{
    // Measures the first shelf's header once, on a throwaway widget without a parent, and uses
    // that height for all shelves; a negative _headerH means not measured yet. A hint of 30 gives
    // 36, a hint of 18 gives 24 + 6 = 30.
    if (_headerH < 0 && _source.header && !_source.shelves.empty()) {
        QWidget *probe = _source.header(0, nullptr);
        // A little air between a header's rule and its tiles.
        _headerH = std::max(24, probe->sizeHint().height()) + 6;
        delete probe;
    }
    return _headerH < 0 ? 36 : _headerH;
}

void BinderGrid::_relayout()
{
    BinderGridLayout::Inputs in;
    in.width = viewport()->width();
    // columnsFor, when given, decides from the current width and overrides the fixed count.
    in.columns = _source.columnsFor ? _source.columnsFor(in.width) : _source.columns;
    in.stackCount = _source.stackCount;
    in.shelves = _source.shelved ? &_source.shelves : nullptr;
    in.collapsed = &_source.collapsed;
    in.bandHeight = _bandHeight();
    in.headerHeight = _headerHeight();
    _layout.build(in);
    QScrollBar *bar = verticalScrollBar();
    // A scroll bar repaints at every page step given, even an unchanged one.
    if (bar->pageStep() != viewport()->height())
        bar->setPageStep(viewport()->height());
    // Rounded up so the last part of a pixel can be reached: a height of 1000.2 in a viewport of
    // 600 scrolls to 401. A smaller range may move the value and so run _place already; the call
    // below covers the case where the value stays.
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(_layout.height())) - viewport()->height()));
    _place();
}

// Matches the widgets to the pieces in view, with half a tile to spare above and below. What left
// the range is released first, so that the second pass can reuse those tiles.
void BinderGrid::_place()
{
    const int top = verticalScrollBar()->value();
    const double overscan = _layout.tileHeight() / 2;
    const std::vector<BinderGridLayout::Piece> pieces
        = _layout.piecesIn(top - overscan, top + viewport()->height() + overscan);
    QSet<int> tiles;
    QSet<int> shelves;
    for (const BinderGridLayout::Piece &piece : pieces) {
        if (piece.kind == BinderGridLayout::Piece::Kind::tile)
            tiles.insert(piece.index);
        else if (piece.kind == BinderGridLayout::Piece::Kind::header)
            shelves.insert(piece.index);
    }
    for (auto it = _live.begin(); it != _live.end();) {
        if (!tiles.contains(it.key())) {
            it.value()->hide();
            _spare.push_back(it.value());
            it = _live.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = _headers.begin(); it != _headers.end();) {
        if (!shelves.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            _headerKeys.remove(it.key());
            it = _headers.erase(it);
        } else {
            ++it;
        }
    }
    // Hidden first and shown again only if its piece is in range; otherwise it would stay at its
    // old place after scrolling off.
    if (_band)
        _band->hide();
    bool madeTile = false;
    for (const BinderGridLayout::Piece &piece : pieces) {
        // Content coordinates become viewport ones here. The rectangle is rounded outwards to
        // whole pixels, so a top of 10.4 becomes 10.
        const QRect at = piece.rect.translated(0, -top).toAlignedRect();
        switch (piece.kind) {
        case BinderGridLayout::Piece::Kind::band:
            _band->setGeometry(at);
            _band->show();
            break;
        case BinderGridLayout::Piece::Kind::header: {
            if (!_source.header)
                break;
            QWidget *&header = _headers[piece.index];
            if (!header) {
                // A header set aside by setSource is taken back by its key; with none, or an empty
                // key, a new one is made.
                const QString key = _source.headerKey ? _source.headerKey(piece.index) : QString();
                header = key.isEmpty() ? nullptr : _keptHeaders.take(key);
                if (!header)
                    header = _source.header(piece.index, viewport());
                _headerKeys.insert(piece.index, key);
            }
            header->setGeometry(at.adjusted(
                static_cast<int>(BinderGridLayout::kSide), 0, -static_cast<int>(BinderGridLayout::kSide), 0));
            header->show();
            break;
        }
        case BinderGridLayout::Piece::Kind::tile: {
            BinderCardTile *&tile = _live[piece.index];
            if (!tile) {
                // A spare still carries another stack's facts, tap and actions, so all of them are
                // set again below. The foil phase reads the grid's clock whatever the stack, so it
                // is set only at creation.
                if (!_spare.empty()) {
                    tile = _spare.back();
                    _spare.pop_back();
                } else {
                    tile = new BinderCardTile(viewport());
                    tile->setFoilPhase([this] { return foilPhase(); });
                    madeTile = true;
                }
            }
            tile->setFacts(_source.facts(piece.index));
            // The tap holds the stack number and must be renewed when a tile changes stacks. It
            // looks up _source.onTap again when it runs, since the source may have been replaced
            // by then.
            if (_source.onTap)
                tile->setOnTap([this, stack = piece.index] {
                    if (_source.onTap)
                        _source.onTap(stack);
                });
            else
                tile->setOnTap({});
            tile->setActions(_source.actions ? _source.actions(piece.index) : std::vector<TileAction> {});
            // Runs before the geometry is set, so a tile just taken over still has its earlier
            // place during this call.
            if (_source.placed)
                _source.placed(tile, piece.index);
            tile->setGeometry(at);
            tile->show();
            break;
        }
        }
    }
    // A header's hairline lies over the first row of its tiles: a tile made after it goes under it.
    if (madeTile) {
        for (QWidget *header : std::as_const(_headers))
            header->raise();
    }
    // Spares beyond a screen's worth are let go.
    const std::size_t keep = static_cast<std::size_t>(std::max<qsizetype>(8, _live.size()));
    while (_spare.size() > keep) {
        delete _spare.back();
        _spare.pop_back();
    }
    _updateFoil();
}

// The timer runs only while the grid is visible and some live tile is foil. The clock is not
// stopped with it, so the shimmer returns at the phase the elapsed time gives.
void BinderGrid::_updateFoil()
{
    bool any = false;
    for (BinderCardTile *tile : std::as_const(_live))
        any = any || tile->foil();
    if (any && isVisible()) {
        if (!_foilClock.isValid())
            _foilClock.start();
        if (!_foilTimer.isActive())
            _foilTimer.start();
    } else {
        _foilTimer.stop();
    }
}

void BinderGrid::_foilTick()
{
    const QRect view = viewport()->rect();
    for (BinderCardTile *tile : std::as_const(_live)) {
        // Tiles in the overscan are live but out of sight, so they are passed over. Only the
        // shimmer is repainted, not the whole tile.
        if (tile->foil() && tile->geometry().intersects(view))
            tile->shimmer()->update();
    }
}

void BinderGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    _relayout();
}

// The deltas are not needed: _place reads the bar's value and sets every widget's position anew,
// so the viewport's pixels are not shifted either.
void BinderGrid::scrollContentsBy(int, int)
{
    _place();
}

void BinderGrid::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // A _place while hidden leaves the timer stopped, so it is looked at again here.
    _updateFoil();
}

void BinderGrid::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    _foilTimer.stop();
}

bool BinderGrid::viewportEvent(QEvent *event)
{
    // The scroll bar coming or going changes the viewport's width while the grid keeps its own
    // size, and the tile widths follow the viewport.
    if (event->type() == QEvent::Resize)
        _relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace tandrel
