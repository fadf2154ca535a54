// One group of a binder on a page of its own: its name, money line and menu, and a grid of its cards;
// holding a card takes it out of the group or moves it to another group.
#pragma once

#include "app/binders/binder_store.h"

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
};

}  // namespace tandrel
