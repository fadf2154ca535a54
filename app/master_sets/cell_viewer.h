// The cell viewer: a full page over a set page's cells, paged sideways, each cell's large picture
// (greyed when it is not held) over what the binders hold of it, finish by finish.
#pragma once

#include "app/market/collector/collector_data.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QVariantAnimation;

namespace tandrel {

class PixelLoader;
class TdArt;
class _CellViewer;

namespace cell_viewer {

// The share of the pager's width each page takes; the neighbours peek in at the sides.
inline constexpr double kViewport = 0.8;
// The width the large pictures are decoded at.
inline constexpr int kDecodePx = 672;
// The pager's height as a share of the page's.
inline constexpr double kPagerHeight = 0.46;

// How a page is drawn at distance d (its position minus the pager's, clamped to -1..1): its opacity
// (1 − 0.55|d|, within 0.3..1) and its turn about its centre (0.1·d radians).
struct PageLook {
    double d = 0;
    double opacity = 1;
    double turn = 0;
};
PageLook pageLook(double page, double position);

// "Held in every finish", "Held in some finishes" or "Not in your binders".
QString summaryText(CollectorState state);

// One line of the info list.
struct InfoRow {
    bool held = false;
    QString label;
    std::optional<double> price;
    QString count;  // "Missing" or "×" and the copies
    friend bool operator==(const InfoRow &, const InfoRow &) = default;
};
// A line per unit, then "Another copy filed here" for the loose copies when there are any.
std::vector<InfoRow> infoRows(const CollectorCell &cell, const CellStatus &status);
// The price a row shows: `_money` of its price, or none for a held row without a price.
std::optional<QString> rowPriceText(const InfoRow &row);

}  // namespace cell_viewer

// The pager's position: a fractional page while it is dragged or slides, a settled page in between.
// Dragging past either end stops at the last page (a little give, then back). No painting here.
class _CellPageController final {
public:
    _CellPageController(qsizetype count, qsizetype initialPage);

    qsizetype count() const { return _count; }
    double position() const { return _position; }
    qsizetype page() const { return _settled; }
    qsizetype clamp(qsizetype page) const;

    // A drag from where the press found the pager: `dx` pixels on a pager `width` wide.
    void press();
    void drag(double dx, double width);
    // The page a drag settles on: one further when it went more than 0.15 of a page.
    qsizetype release() const;
    // A frame of a slide.
    void setPosition(double position) { _position = position; }
    // Lands on the page (clamped); true when it is another page than the settled one.
    bool settle(qsizetype page);

private:
    qsizetype _count;
    double _position;
    qsizetype _settled;
    double _pressPosition = 0;
};

// What one page of the pager shows.
struct _PagedCard {
    qsizetype position = 0;
    qsizetype cellIndex = 0;
    bool lit = false;
    bool all = false;  // every finish held: the green outline
    std::optional<QString> address;  // the unit's picture
    std::optional<QString> large;  // its large form; none: the grey box
    QString boxText;  // "<code>\n#<number>"
    QString accessibleName;  // "<name>, number <number>"
};

// The viewer's state: the position shown and the pager's controller, without painting.
class _CellViewerState final {
public:
    explicit _CellViewerState(const _CellViewer &viewer);

    // The position shown: at first the start clamped into the order.
    qsizetype _at() const { return _atPosition; }
    // The page controller, made on first use on `_at`.
    _CellPageController &_page();
    // The pager landed on a page: it becomes `_at`. True when that changed it.
    bool _settleOn(qsizetype position);
    // "<_at + 1> of <count>".
    QString positionText() const;
    _PagedCard _pagedCard(qsizetype position) const;
    // The cell and status at `_at`; none without cells.
    const CollectorCell *cellAt() const;
    CellStatus statusAt() const;

private:
    const _CellViewer &_viewer;
    qsizetype _atPosition = 0;
    std::unique_ptr<_CellPageController> _controller;
};

class _CellPage;

// The painted pager: the pages near the current one, each drawn turned and faded by its distance;
// dragged, turned by the wheel or the arrow keys, it slides to the next page and tells the state.
class _CellPager final : public QWidget {
public:
    _CellPager(_CellViewerState &state, std::function<void(qsizetype)> onSettled, QWidget *parent = nullptr);
    ~_CellPager() override;

    _CellPageController &controller() { return _state._page(); }
    double position() { return controller().position(); }
    // Slides to the page (clamped) and tells once it is there.
    void animateTo(qsizetype page);
    // Goes one page on or back.
    void step(int by);
    // The page of a position while it is near; null otherwise.
    _CellPage *pageAt(qsizetype position) const;
    // The card's rectangle of a page, upright, in the pager's coordinates.
    QRectF cardRect(qsizetype position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _moved();
    void _ensureNear();
    void _settle(qsizetype page);

    _CellViewerState &_state;
    std::function<void(qsizetype)> _onSettled;
    QHash<qsizetype, _CellPage *> _pages;
    QVariantAnimation *_slide = nullptr;
    QTimer *_poll = nullptr;
    bool _pressed = false;
    bool _dragged = false;
    double _pressX = 0;
    int _wheel = 0;
};

// One page of the pager: the cell's large picture (or its grey box), drawn turned and faded.
class _CellPage final : public QWidget {
public:
    _CellPage(_PagedCard card, QWidget *parent);

    const _PagedCard &card() const { return _card; }
    // The picture view the large picture comes through (hidden: the page draws it); null without one.
    TdArt *art() const { return _art; }
    // Places the upright card and the look it is drawn with.
    void place(const QRectF &card, const cell_viewer::PageLook &look);
    const cell_viewer::PageLook &look() const { return _look; }
    // Whether the picture is still coming.
    bool loading() const;
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    _PagedCard _card;
    TdArt *_art = nullptr;
    PixelLoader *_loader = nullptr;
    QWidget *_outline = nullptr;
    QRectF _cardBox;  // in the page's coordinates
    cell_viewer::PageLook _look;
};

// The lines under the picture: the cell's name, number, code and set, the summary and a line per unit.
class _CellInfo final : public QWidget {
public:
    _CellInfo(const CollectorCell &cell, const CellStatus &status, QWidget *parent = nullptr);
    // One line: a check when held (an empty ring when not), the label, the count and the price.
    static QWidget *_row(
        bool held, const QString &label, std::optional<double> price, const QString &count, QWidget *parent = nullptr);
};

// The viewer page. Its inputs are fixed when it opens; it only reads them.
class _CellViewer final : public QWidget {
public:
    // `order`: the cell indexes (into the set's cells) the set page had on show, in its order;
    // `units`: per entry of `order`, the unit its tile stood for (`unitsFor`); `start`: the tapped
    // tile's position in `order`. Entries of `order` outside the cells are left out, with their unit.
    _CellViewer(std::shared_ptr<CollectorSet> set, std::shared_ptr<const CollectorStanding> standing,
        std::vector<qsizetype> order, std::vector<qsizetype> units, bool byPrice, qsizetype start,
        QWidget *parent = nullptr);
    ~_CellViewer() override;

    // Per entry of `order`: the cell's dearest unit when sorted by price, else 0.
    static std::vector<qsizetype> unitsFor(
        const std::vector<CollectorCell> &cells, const std::vector<qsizetype> &order, bool byPrice);
    // Pushes a viewer over the window of `context` and completes once it has closed.
    static QCoro::Task<void> open(QWidget *context, std::shared_ptr<CollectorSet> set,
        std::shared_ptr<const CollectorStanding> standing, std::vector<qsizetype> order, std::vector<qsizetype> units,
        bool byPrice, qsizetype start);

    const std::vector<CollectorCell> &cells() const { return _set->cells(); }
    const std::vector<qsizetype> &order() const { return _order; }
    const std::vector<qsizetype> &units() const { return _units; }
    bool byPrice() const { return _byPrice; }
    qsizetype start() const { return _start; }
    // The status of a cell; an empty one past the standing's statuses.
    CellStatus statusOf(qsizetype cellIndex) const;

    _CellViewerState &state() { return *_state; }
    _CellPager *pager() const { return _pager; }
    // Shows the cell at `_at`: the position and the info.
    void rebuild();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const std::shared_ptr<CollectorSet> _set;
    const std::shared_ptr<const CollectorStanding> _standing;
    std::vector<qsizetype> _order;
    std::vector<qsizetype> _units;
    const bool _byPrice;
    const qsizetype _start;
    std::unique_ptr<_CellViewerState> _state;
    QLabel *_position = nullptr;
    QScrollArea *_scroll = nullptr;
    _CellPager *_pager = nullptr;
    QPointer<QWidget> _info;
    QVBoxLayout *_column = nullptr;
};

}  // namespace tandrel
