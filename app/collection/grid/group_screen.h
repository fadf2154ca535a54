// One group of a binder on a page of its own: its name, money line and menu, and a grid of its cards;
// holding a card takes it out of the group or moves it to another group.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/collection/grid/binder_grid.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tandrel {

class GroupScreen;

namespace group_screen {

// 3 columns up to 600 px, else the most of 4, ceil((w - 32) / 220) + 1 and ceil((w - 32) / 160).
int groupPageColumns(double width);
// The group's live rows by their value in the group (high first), then by card name.
BinderRows groupPageRows(Binder &binder, const BinderGroup &group);
// The row's copies in the group.
qint64 copiesIn(const BinderEntry &row, const QString &groupId);

}  // namespace group_screen

// The group page's grid of card tiles, laid out as the binder grid lays out its tiles: only the
// tiles that meet the view (and one row either side) exist, made as they scroll in and dropped as
// they scroll out, so a group of thousands of cards opens and scrolls without building them all.
class GroupCardGrid final : public QAbstractScrollArea {
public:
    struct Source {
        BinderRows rows;
        QString groupId;
        int columns = 3;
        // The columns for the page's width as it is now, asked at every layout; none: `columns`.
        std::function<int()> columnsFor;
        int decodePx = 1;
        std::function<void(int index)> onTap;
        std::function<void(const std::shared_ptr<BinderEntry> &row)> onHold;
        std::function<void(const std::shared_ptr<BinderEntry> &row)> onTakeOut;
    };
    explicit GroupCardGrid(Source source, QWidget *parent = nullptr);
    ~GroupCardGrid() override;
    Q_DISABLE_COPY_MOVE(GroupCardGrid)

    const BinderGridLayout &gridLayout() const { return _layout; }
    // Lays the tiles out again when the columns asked for are no longer those laid out.
    void fitColumns();
    // The tiles that exist now, by row index.
    const QHash<int, QWidget *> &liveTiles() const { return _live; }
    // How many tiles were made since the program started, for the bench.
    static qint64 tilesMade();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;

private:
    void _relayout();
    void _place();
    QWidget *_make(int index);

    Source _source;
    BinderGridLayout _layout;
    QHash<int, QWidget *> _live;
};

class _GroupScreenState final {
public:
    _GroupScreenState(GroupScreen &view, BinderStore &store, std::shared_ptr<Binder> binder, QString groupId);
    ~_GroupScreenState();
    Q_DISABLE_COPY_MOVE(_GroupScreenState)

    std::optional<BinderGroup> group() const;
    bool leaving() const { return _leaving; }
    // Closes the page once.
    void _leave();
    // The binder gone or the group gone: the page closes; else it builds again.
    void _onStoreChanged();
    QCoro::Task<void> _menu();
    QCoro::Task<void> _rename();
    QCoro::Task<void> _delete();
    QCoro::Task<void> _hold(std::shared_ptr<BinderEntry> row);
    QCoro::Task<void> _takeOutAll(std::shared_ptr<BinderEntry> row);
    QCoro::Task<void> _openCard(int index);

private:
    GroupScreen &_view;
    BinderStore &_store;
    std::shared_ptr<Binder> _binder;
    QString _groupId;
    bool _leaving = false;
    qint64 _listener = 0;
};

class GroupScreen final : public QWidget {
public:
    GroupScreen(BinderStore &store, std::shared_ptr<Binder> binder, QString groupId, QWidget *parent = nullptr);
    ~GroupScreen() override;

    _GroupScreenState &state() { return *_state; }
    const std::shared_ptr<Binder> &binder() const { return _binder; }
    const BinderRows &rows() const { return _rows; }
    int columns() const { return _columns; }
    // The grid of the group's cards, or null while the group shows none.
    GroupCardGrid *grid() const { return _grid; }
    void rebuild();
    // Pushes the page over the window of `context` and completes once it has left.
    static QCoro::Task<void> open(
        QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, QString groupId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class _GroupScreenState;
    BinderStore &_store;
    std::shared_ptr<Binder> _binder;
    std::unique_ptr<_GroupScreenState> _state;
    QVBoxLayout *_column = nullptr;
    BinderRows _rows;
    int _columns = 0;
    QPointer<GroupCardGrid> _grid;
};

}  // namespace tandrel
