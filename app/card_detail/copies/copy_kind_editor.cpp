// The copies of one print with the kind strip of the copy in focus, re-kinded through the store.
#include "app/card_detail/copies/copy_kind_editor.h"

#include "app/card_detail/copies/copy_kind_picker.h"
#include "app/market/lanes/card_files.h"
#include "app/market/prices/price_proto.h"
#include "app/model/card/copy_kind.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace copy_kind_editor {

namespace {

// Condition and grade are not compared, so copies that differ only in kind count as one print and
// appear as separate lines in one editor.
bool samePrint(const BinderEntry &a, const BinderEntry &b)
{
    return a.card().id() == b.card().id() && a.card().set() == b.card().set() && a.card().cn() == b.card().cn()
        && a.finish() == b.finish() && a.card().lang() == b.card().lang();
}

// Zero, negative and NaN prices all give no value, as none passes the > 0 test. Rounding matters:
// 1.15 * 100 comes out just under 115, and llround gives 115 where a plain cast would give 114.
std::optional<qint64> centsOf(const std::optional<double> &dollars)
{
    if (!dollars || !(*dollars > 0))
        return std::nullopt;
    return std::llround(*dollars * 100);
}

}  // namespace

// The given row comes first even with no copies left, and the others follow in binder order if
// they have any. _trash relies on that first place when it picks the next focus.
BinderRows printRows(const Binder &binder, const std::shared_ptr<BinderEntry> &row)
{
    BinderRows out;
    if (!row)
        return out;
    out.push_back(row);
    for (const auto &other : binder.entries()) {
        if (other != row && other->qty() > 0 && samePrint(*other, *row))
            out.push_back(other);
    }
    return out;
}

// The slab test comes before the grade, so a slab row does not show its grade here. A condition
// that is not valid reads NM.
QString kindLabel(const BinderEntry &row)
{
    if (row.game() == u"slab"_s)
        return u"Slab"_s;
    if (row.isGraded())
        return copy_kind::gradeLabel(*row.gradeCo(), *row.grade());
    return copy_kind::validCondition(row.cond()) ? row.cond().toUpper() : u"NM"_s;
}

std::optional<qint64> kindCents(const BinderEntry &row, const QString &cond, const std::optional<QString> &company,
    const std::optional<QString> &grade)
{
    // The kind asked about is put on a copy, so pricing a choice in a picker leaves the row itself
    // unchanged.
    const auto probe = BinderEntry::copyOf(row, {});
    probe->setKind(cond, grade, company, std::nullopt);
    // Raw NM takes the row's own unit price when the row is raw NM already, and the copy's live
    // price otherwise. Other kinds are priced by CardFiles, with no value while the price is not
    // at hand.
    if (probe->isRawNm()) {
        if (row.isRawNm())
            return centsOf(const_cast<BinderEntry &>(row).unitPriceUsd());
        return centsOf(probe->liveUnitPriceUsd());
    }
    const auto [atHand, dollars] = CardFiles::instance().kindPriceOf(*probe);
    return atHand ? centsOf(dollars) : std::nullopt;
}

}  // namespace copy_kind_editor

CopyKindEditor::CopyKindEditor(
    BinderStore &store, std::shared_ptr<Binder> binder, std::shared_ptr<BinderEntry> row, QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _binder(std::move(binder))
    , _focus(std::move(row))
{
    setObjectName(u"copy-kind-editor"_s);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    rebuild();
}

// False once the row has left the binder or the store has let the binder go. The actions check it
// before they touch the row, because either can happen while the editor is open.
bool CopyKindEditor::_current() const
{
    return _focus && _focus->owner() == _binder.get() && _store.holds(_binder);
}

void CopyKindEditor::rebuild()
{
    while (QLayoutItem *item = _column->takeAt(0)) {
        // Deferred, since a tap on one of these widgets may be what called rebuild.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (!_current())
        return;
    auto *name = new QLabel(_focus->card().name());
    name->setTextFormat(Qt::PlainText);
    name->setFont(kit::rowTitle());
    name->setObjectName(u"copy-kind-editor-name"_s);
    _column->addWidget(name);
    // A slab of the slab binder is graded for good: it has no strip.
    if (_focus->game() != u"slab"_s) {
        QPointer<CopyKindEditor> self(this);
        auto *strip = new CopyKindStrip(
            _focus->cond(), _focus->gradeCo(), _focus->grade(),
            [self](QWidget *context) {
                if (self)
                    QCoro::connect(self->_pickCondition(context), self.data(), [] {});
            },
            [self](QWidget *context) {
                if (self)
                    QCoro::connect(self->_pickGrade(context), self.data(), [] {});
            },
            [self] {
                if (self)
                    QCoro::connect(self->setKind(u"nm"_s, std::nullopt, std::nullopt), self.data(), [](bool) {});
            });
        _column->addWidget(strip);
        _column->addSpacing(8);
    }
    const BinderRows rows = copy_kind_editor::printRows(*_binder, _focus);
    std::vector<copy_kind_picker::CopyLineRow> measured;
    for (const auto &row : rows) {
        const QString finish = row->shownFinish();
        measured.push_back(
            {finish == u"nonfoil"_s ? std::nullopt : std::optional<QString>(finish), copy_kind_editor::kindLabel(*row),
                price_proto::protoMoneyOrDash(
                    copy_kind_editor::kindCents(*row, row->cond(), row->gradeCo(), row->grade()))});
    }
    const double share = copy_kind_picker::copyLineLabelShare(measured);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto row = rows[i];
        QPointer<CopyKindEditor> self(this);
        CopyLine::Fields fields = CopyLine::measuredFields(measured[i], share, row->qty());
        // A lone line has no tap and is not marked as selected. With more lines, a tap moves the
        // focus and rebuilds, which puts the chosen row first; while `_busy` is set the tap is
        // ignored.
        if (rows.size() > 1) {
            fields.selected = row == _focus;
            fields.onTap = [self, row] {
                if (self && !self->_busy) {
                    self->_focus = row;
                    self->rebuild();
                }
            };
        }
        fields.onMinus = [self, row] {
            if (self)
                QCoro::connect(self->_step(row, -1), self.data(), [] {});
        };
        fields.onPlus = [self, row] {
            if (self)
                QCoro::connect(self->_step(row, 1), self.data(), [] {});
        };
        fields.onTrash = [self, row] {
            if (self)
                QCoro::connect(self->_trash(row), self.data(), [] {});
        };
        fields.trashLabel = u"Remove these copies"_s;
        auto *line = new CopyLine(std::move(fields));
        line->setObjectName(u"copy-kind-editor-line-"_s + QString::number(i));
        _column->addWidget(line);
    }
}

// Answers false without saving when another change is running, when the row is no longer current
// or when it already has this kind; otherwise it answers with the result of the save.
QCoro::Task<bool> CopyKindEditor::setKind(QString cond, std::optional<QString> company, std::optional<QString> grade)
{
    if (_busy || !_current())
        co_return false;
    const bool gradedNow = copy_kind::validGrade(company, grade);
    // A valid grade sets the condition aside: the key is built with nm whatever was passed, so the
    // condition makes no difference when the two kinds are compared.
    const QString wanted = copy_kind::copyKindKey(gradedNow ? u"nm"_s : cond, company, grade);
    if (wanted == _focus->kindKey())
        co_return false;
    _busy = true;
    QPointer<CopyKindEditor> self(this);
    // Priced before the change, because kindCents looks at the row's present kind to choose
    // between its own price and the live one. A result of 1250 cents is passed on as 12.5.
    const auto cents = copy_kind_editor::kindCents(*_focus, cond, company, grade);
    const std::optional<double> price = cents ? std::optional<double>(double(*cents) / 100) : std::nullopt;
    std::shared_ptr<BinderEntry> holder = _focus->setKind(cond, grade, company, price);
    // Every task is made before it is awaited: this compiler destroys the temporaries of a co_await
    // expression twice, and a lambda's captures are such temporaries.
    auto saving = _store.save();
    const bool saved = co_await std::move(saving);
    // The editor may be closed during the save. The result lives in the coroutine's frame and can
    // still be returned, but no member may be touched.
    if (!self)
        co_return saved;
    _busy = false;
    if (holder)
        _focus = holder;
    rebuild();
    co_return saved;
}

QCoro::Task<void> CopyKindEditor::_pickCondition(QWidget *context)
{
    if (_busy || !_current())
        co_return;
    // `_busy` stays unset while the picker is open, since setKind refuses to run when it is set.
    // That leaves the focus free to change, so an answer meant for another row is dropped below.
    QPointer<CopyKindEditor> self(this);
    const auto row = _focus;
    copy_kind_picker::ConditionPrice priceOf
        = [row](const QString &code) { return copy_kind_editor::kindCents(*row, code, std::nullopt, std::nullopt); };
    auto asking = copy_kind_picker::showCopyConditionPicker(context, std::move(priceOf), row->cond(), {});
    const auto picked = co_await std::move(asking);
    if (!self || !picked || self->_focus != row)
        co_return;
    auto rekind = self->setKind(*picked, std::nullopt, std::nullopt);
    co_await std::move(rekind);
}

QCoro::Task<void> CopyKindEditor::_pickGrade(QWidget *context)
{
    if (_busy || !_current())
        co_return;
    QPointer<CopyKindEditor> self(this);
    const auto row = _focus;
    copy_kind_picker::GradePrice priceOf = [row](const QString &co, const QString &grade) {
        return copy_kind_editor::kindCents(*row, u"nm"_s, co, grade);
    };
    auto asking = copy_kind_picker::showCopyGradePicker(context, std::move(priceOf), row->gradeCo(), row->grade());
    const auto picked = co_await std::move(asking);
    if (!self || !picked || self->_focus != row)
        co_return;
    // Raw keeps the copy as it is when it was raw already.
    if (picked->raw() && !row->isGraded())
        co_return;
    // Choosing raw for a graded copy makes it nm; choosing a grade passes the old condition along,
    // which the kind key ignores for a valid grade.
    auto rekind = self->setKind(picked->raw() ? u"nm"_s : row->cond(), picked->company, picked->grade);
    co_await std::move(rekind);
}

QCoro::Task<void> CopyKindEditor::_step(std::shared_ptr<BinderEntry> row, qint64 by)
{
    if (_busy || !_current() || row->owner() != _binder.get())
        co_return;
    const qint64 qty = row->qty() + by;
    // Minus on the last copy does nothing, as 1 - 1 is below 1; taking a row away altogether is
    // left to _trash.
    if (qty < 1)
        co_return;
    _busy = true;
    QPointer<CopyKindEditor> self(this);
    row->setQty(qty);
    auto saving = _store.save();
    co_await std::move(saving);
    if (!self)
        co_return;
    _busy = false;
    rebuild();
}

QCoro::Task<void> CopyKindEditor::_trash(std::shared_ptr<BinderEntry> row)
{
    if (_busy || !_current() || row->owner() != _binder.get())
        co_return;
    _busy = true;
    QPointer<CopyKindEditor> self(this);
    PickMap picks;
    picks.emplace_back(row, row->qty());
    auto removing = _store.removeRows(_binder, std::move(picks));
    co_await std::move(removing);
    if (!self)
        co_return;
    _busy = false;
    if (row == _focus) {
        const BinderRows left = copy_kind_editor::printRows(*_binder, _focus);
        // The trashed row is still first in the list, so with A trashed and B remaining the list
        // is A, B and the focus goes to B. With nothing else left the focus is null, and the
        // rebuild leaves the editor empty.
        _focus = left.size() > 1 ? left[1] : nullptr;
    }
    rebuild();
}

QCoro::Task<void> openCopyKindEditor(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, std::shared_ptr<BinderEntry> row)
{
    if (!context || !binder || !row)
        co_return;
    // The closure shares ownership of the binder and the row but holds the store only by
    // reference, so the store must outlive the sheet.
    std::function<void(KitModal &, QVBoxLayout &)> body = [&store, binder, row](KitModal &, QVBoxLayout &column) {
        column.addWidget(new CopyKindEditor(store, binder, row));
    };
    auto sheet = theme::showTdSheet(std::move(body), context);
    co_await std::move(sheet);
}

}  // namespace tandrel
