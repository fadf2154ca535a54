// The page of one Master Set: what the binders hold of it, what finishing it would cost, its cells in a
// grid (greyed when not held) that can be searched, filtered, sorted, grouped and folded, and the
// shareable list of what is missing.
#pragma once

#include "app/market/collector/collector_data.h"
#include "app/market/collector/collector_standing.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QToolButton;

namespace tandrel {

class BinderStore;

namespace collector_frame {
class CollectorScaffold;
class LazyColumn;
}  // namespace collector_frame

// Everything the set page decides, without widgets.
class CollectorSetScreenState final {
public:
    explicit CollectorSetScreenState(std::shared_ptr<CollectorSet> set);

    const std::shared_ptr<CollectorSet> set;

    CollectorFilter filter = CollectorFilter::all;
    CollectorSort sort = CollectorSort::number;
    // With number: highest first. With price: cheapest first (off is dearest first).
    bool reversed = false;
    bool grouped = false;
    QSet<QString> collapsed;
    QString query;

    // The sort chosen again flips the order; another sort starts in its own order.
    void pickSort(CollectorSort next);

    // 3, 4, 6 or 8 columns for a page `width` wide.
    static int columnsFor(int width);
    // owned / total as a whole percentage rounded down, "66%"; "0%" for an empty set.
    static QString percent(qsizetype owned, qsizetype total);
    // "≈ $12.40+ to finish", or none when nothing is missing or no missing cell is priced.
    static std::optional<QString> costLine(qsizetype missing, const CollectorMissingCost &cost);
    // "<year> · <CODE> · <game>", the parts it has.
    QString subtitle() const;

    struct Section {
        QString key;  // "have", "missing" or "all"
        QString title;  // empty for "all"
        qsizetype count = 0;
        std::vector<qsizetype> cells;
    };
    std::vector<Section> sections(const CollectorStanding &standing) const;

    // The cells shown, section after section, without the folded ones; where each section starts.
    struct Flat {
        std::vector<qsizetype> order;
        QHash<QString, qsizetype> starts;
    };
    Flat flat(const std::vector<Section> &sections) const;
    // The body's message when no section shows a cell, else none.
    std::optional<QString> emptyText(const std::vector<Section> &sections) const;
};

// Shows the missing list; replaceable (tests answer it themselves).
class CollectorShare final {
public:
    using Present = std::function<QCoro::Task<void>(QWidget *context, QString title, QString text)>;
    // Defaults to the share sheet.
    static Present &present();
    // The sheet: title, "N printing(s) — …", the list in a selectable box and "Copy list".
    static QCoro::Task<void> presentSheet(QWidget *context, QString title, QString text);
    // The lines of the text that begin with "#".
    static qsizetype printingsIn(const QString &text);
};

class CollectorSetScreen final : public QWidget {
public:
    CollectorSetScreen(BinderStore &store, std::shared_ptr<CollectorSet> set, QWidget *parent = nullptr);
    ~CollectorSetScreen() override;

    CollectorSetScreenState &state() { return _state; }
    collector_frame::CollectorScaffold *frame() const { return _frame; }
    collector_frame::LazyColumn *grid() const { return _grid; }
    // The standing, cost, header and grid taken anew. Over a book whose copies of the game are not all
    // placed yet the book is warmed in slices first: the page shows its loading view until the first
    // standing is had, and the standing before until a later one is.
    void rebuild();
    // Whether the page waits for its first standing.
    bool loading() const { return !_standing; }
    int columns() const { return _columns; }
    // The flat list the viewer would page through now.
    const std::vector<qsizetype> &flatOrder() const { return _flat.order; }

    // What a tap on a tile opens: the flat list, the position in it, the standing and whether the
    // grid is sorted by price. Replaceable by tests; by default the cell viewer.
    using ShowCell = std::function<void(CollectorSetScreen &page, std::vector<qsizetype> order, qsizetype position,
        std::shared_ptr<const CollectorStanding> standing, bool byPrice)>;
    static ShowCell &showCell();
    static ShowCell viewerShowCell();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _buildHeader();
    void _fillCountLine();
    void _fillChips();
    void _layOutGrid();
    QWidget *_gridRow(int at, int width);
    void _shareMissing();
    void _showCell(qsizetype position);
    void _later(std::function<void()> change);
    // Whether the set's standing of the book can be had at once; starts warming the book when not.
    bool _standingReady(const std::shared_ptr<CollectorBook> &book);

    BinderStore &_store;
    CollectorSetScreenState _state;
    std::shared_ptr<const CollectorStanding> _standing;
    // The book being warmed for the page, and whether its warming is being started (it may end at once).
    std::weak_ptr<CollectorBook> _warming;
    bool _startingWarm = false;
    CollectorMissingCost _cost;
    std::vector<CollectorSetScreenState::Section> _sections;
    CollectorSetScreenState::Flat _flat;
    // The grid's rows come from the next turn on: the page has just taken the place of its loading view.
    bool _rowsLater = false;
    int _columns = 4;
    int _decodePx = 1;

    collector_frame::CollectorScaffold *_frame = nullptr;
    QLineEdit *_search = nullptr;
    QToolButton *_clear = nullptr;
    QWidget *_countLine = nullptr;
    QWidget *_chips = nullptr;
    QWidget *_body = nullptr;
    QWidget *_message = nullptr;
    collector_frame::LazyColumn *_grid = nullptr;

    // The grid's rows: a section header, or `columns` tiles of one section.
    struct GridRow {
        int section = 0;
        bool header = false;
        qsizetype first = 0;  // index into the section's cells
    };
    std::vector<GridRow> _rows;
};

}  // namespace tandrel
