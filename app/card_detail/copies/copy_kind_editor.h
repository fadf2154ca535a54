// The copies of one print in a binder, each with its copy line, and the copy-kind strip of the copy
// in focus: the pickers' answers re-kind that copy in the store and the binder is saved.
#pragma once

#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace tandrel {

namespace copy_kind_editor {

// The rows of `binder` holding copies of the same print as `row` (card id, set, number, finish and
// language), `row` first and the others in binder order.
BinderRows printRows(const Binder &binder, const std::shared_ptr<BinderEntry> &row);
// "NM" ... "DMG", the grade's label, or "Slab".
QString kindLabel(const BinderEntry &row);
// The price of one copy of `row` were it of the given kind, from the card files at hand; none when
// the file is not at hand or has no such price.
std::optional<qint64> kindCents(const BinderEntry &row, const QString &cond, const std::optional<QString> &company,
    const std::optional<QString> &grade);

}  // namespace copy_kind_editor

class CopyKindEditor final : public QWidget {
public:
    CopyKindEditor(BinderStore &store, std::shared_ptr<Binder> binder, std::shared_ptr<BinderEntry> row,
        QWidget *parent = nullptr);
    const std::shared_ptr<BinderEntry> &focus() const { return _focus; }
    // Re-kinds the focus copy (nothing when the kind is its own), saves, and follows the row that
    // then holds it. False when nothing changed or the save failed.
    QCoro::Task<bool> setKind(QString cond, std::optional<QString> company, std::optional<QString> grade);
    void rebuild();

private:
    QCoro::Task<void> _pickCondition(QWidget *context);
    QCoro::Task<void> _pickGrade(QWidget *context);
    QCoro::Task<void> _step(std::shared_ptr<BinderEntry> row, qint64 by);
    QCoro::Task<void> _trash(std::shared_ptr<BinderEntry> row);
    bool _current() const;

    BinderStore &_store;
    std::shared_ptr<Binder> _binder;
    std::shared_ptr<BinderEntry> _focus;
    QVBoxLayout *_column = nullptr;
    bool _busy = false;
};

// Shows the editor of `row` in a sheet over the window of `context` and finishes when it closed.
QCoro::Task<void> openCopyKindEditor(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, std::shared_ptr<BinderEntry> row);

}  // namespace tandrel
