// The binder page's two menus: an own binder's (stack switch, rename, new group, merge, purchase cost,
// delete) and a followed copy's (remove it from this PC). Each row closes the sheet with its key, and
// the page runs that key's action once the sheet has gone.
#include "app/binders/rules/shared_add_rules.h"
#include "app/collection/page/binder_screen.h"

#include "app/binders/rules/binder_menu_rules.h"
#include "app/collection/grid/group_move.h"
#include "app/collection/page/binder_dialogs.h"
#include "app/collection/page/binder_order_views.h"
#include "app/collection/tab/collection_views.h"
#include "app/diag/diag.h"
#include "app/share/shared_with_me.h"
#include "app/sharing/share_sheet.h"
#include "app/sharing/shared_binders_screen.h"
#include "app/shell/kit/answer_row.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/stage/desktop_singles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Runs the menu from the header's button; what it throws ends here as a log line.
QCoro::Task<void> runBinderMenu(QPointer<BinderScreen> page)
{
    if (!page)
        co_return;
    try {
        auto menu = page->state()._binderMenu();
        co_await std::move(menu);
    } catch (const std::exception &error) {
        Diag::log(u"binder page: the menu's action failed: "_s + QString::fromUtf8(error.what()));
    }
}

// A save that failed leaves the change in memory for the next save; the user hears it was not kept yet.
QCoro::Task<void> saveOrSay(QPointer<BinderScreen> page, BinderStore &store)
{
    auto saving = store.save();
    const bool saved = co_await std::move(saving);
    if (!saved && page)
        theme::tdToastOver(page, u"The binder could not be saved."_s);
}

// "Rename binder": the field holding the name, focused; "Save" answers its text, "Cancel" none.
QCoro::Task<std::optional<QString>> askBinderName(QWidget *context, QString name)
{
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return std::nullopt;
    auto *modal = new KitModal(root, {.maxWidth = 440});
    modal->setObjectName(u"rename-binder-dialog"_s);
    auto *title = collection_views::plainLabel(u"Rename binder"_s, kit::headline(), kit::kInk);
    title->setObjectName(u"rename-binder-title"_s);
    modal->body()->addWidget(title);
    auto *field = new QLineEdit(name, modal->panel());
    field->setObjectName(u"rename-binder-field"_s);
    field->setAccessibleName(u"Binder name"_s);
    field->setStyleSheet(u"QLineEdit{background:%1;border:1px solid %2;border-radius:8px;padding:8px;color:%3;}"_s.arg(
        kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb), kit::kInk.name()));
    modal->body()->addWidget(field);
    QPointer<KitModal> guard(modal);
    QPointer<QLineEdit> text(field);
    kit::addAnswerRow(modal, u"rename-binder-cancel"_s, u"Save"_s, u"rename-binder-save"_s, [guard, text] {
        if (guard && text)
            guard->finish(QVariant(text->text()));
    });
    // Once the field is shown: a widget added to a shown dialog appears at the next turn.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    const std::optional<QVariant> answer = co_await modal->result();
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toString();
}

QString menuKey(const std::optional<QVariant> &answer)
{
    return answer ? answer->toString() : QString();
}

}  // namespace

QWidget *_BinderScreenState::_menuButton(QWidget *parent)
{
    QPointer<BinderScreen> page(&_view);
    auto *button = new TdPlateButton(
        u"more_vert"_s, {}, TdPlateTone::plain, 40, 22, std::nullopt, false, false,
        [page] {
            if (page)
                QCoro::connect(runBinderMenu(page), page.data(), [] {});
        },
        u"Binder menu"_s, u"Binder menu"_s, parent);
    button->setObjectName(u"binder-menu"_s);
    return button;
}

QWidget *_BinderScreenState::_menuRow(
    KitModal &sheet, const QString &icon, const QString &title, const QString &key, const QString &body)
{
    QPointer<KitModal> modal(&sheet);
    auto *row = new TdRow(
        title, body, nullptr,
        [modal, key] {
            if (modal)
                modal->finish(QVariant(key));
        },
        icon, 52);
    row->setObjectName(u"binder-menu-"_s + key);
    row->setAccessibleName(title);
    if (!body.isEmpty()) {
        // A row with a body: the icon at the top beside the title and the body, 9 px above and below.
        auto *line = static_cast<QHBoxLayout *>(row->layout());
        const QMargins m = line->contentsMargins();
        line->setContentsMargins(m.left(), 9, m.right(), 9);
        if (QLayoutItem *first = line->itemAt(0); first && first->widget())
            line->setAlignment(first->widget(), Qt::AlignTop);
    }
    return row;
}

bool _BinderScreenState::_stillHere() const
{
    return _shared() || _store.holds(_binder);
}

QCoro::Task<void> _BinderScreenState::_binderMenu()
{
    if (_shared()) {
        auto foreign = _foreignBinderMenu();
        co_await std::move(foreign);
        co_return;
    }
    const QPointer<BinderScreen> page(&_view);
    const bool byName = _binder->stackMode() == BinderStackMode::name;
    const std::optional<QString> note = binder_menu_rules::stackNote(_queue);
    const std::vector<binder_menu_rules::MenuRow> rows = binder_menu_rules::ownMenuRows(!_binder->entries().empty());
    auto asking = theme::showTdSheet(
        [page, byName, note, rows](KitModal &sheet, QVBoxLayout &body) {
            auto *stack = new BinderStackSwitch(
                byName,
                [page](bool on) {
                    if (page)
                        page->state()._setStackMode(on);
                },
                note);
            body.addWidget(stack);
            for (const binder_menu_rules::MenuRow &row : rows)
                body.addWidget(_menuRow(sheet, row.icon, row.title, row.key));
        },
        &_view);
    const QString key = menuKey(co_await std::move(asking));
    // Dismissed, or the page or its binder went while the sheet was open.
    if (key.isEmpty() || !page || !_stillHere())
        co_return;
    if (key == u"rename"_s) {
        auto renaming = _renameBinder();
        co_await std::move(renaming);
    } else if (key == u"newgroup"_s) {
        auto making = group_move::groupNew(&_view, _store, _binder);
        co_await std::move(making);
        if (page)
            page->rebuild();
    } else if (key == u"merge"_s) {
        auto merging = _mergeWith();
        co_await std::move(merging);
    } else if (key == u"export"_s) {
        auto exporting = _exportSheet();
        co_await std::move(exporting);
    } else if (key == u"sell"_s) {
        auto selling = _sellSheet();
        co_await std::move(selling);
    } else if (key == u"import"_s) {
        auto adding = _addCardsSheet();
        co_await std::move(adding);
    } else if (key == u"share"_s) {
        auto sharing = share_sheet::shareBinderFlow(&_view, _binder, defaultShareServices());
        co_await std::move(sharing);
    } else if (key == u"shared"_s) {
        auto listing = shared_binders_screen::openSharedBinders(&_view, _store, defaultShareServices());
        co_await std::move(listing);
    } else if (key == u"cost"_s) {
        auto costing = _askCost();
        co_await std::move(costing);
    } else if (key == u"delete"_s) {
        auto deleting = _deleteBinder();
        co_await std::move(deleting);
    }
}

QCoro::Task<void> _BinderScreenState::_foreignBinderMenu()
{
    const QPointer<BinderScreen> page(&_view);
    const std::vector<binder_menu_rules::MenuRow> rows = binder_menu_rules::sharedMenuRows();
    auto asking = theme::showTdSheet(
        [rows](KitModal &sheet, QVBoxLayout &body) {
            for (const binder_menu_rules::MenuRow &row : rows)
                body.addWidget(_menuRow(sheet, row.icon, row.title, row.key));
        },
        &_view);
    const QString key = menuKey(co_await std::move(asking));
    if (key.isEmpty() || !page)
        co_return;
    if (key == u"add"_s) {
        SharedWithMeStore &followed = _view.followed ? *_view.followed : SharedWithMeStore::instance();
        const QString code = _binder->id().mid(QStringLiteral("shared:").size());
        const SharedCopyPtr copy = followed.byCode(code);
        if (!copy) {
            theme::tdToastOver(&_view, shared_add::kChangedNothingAdded);
            co_return;
        }
        auto adding = shared_add::addSharedThroughSheet(&_view, _store, copy, _view.sharedAdd);
        co_await std::move(adding);
        // The page closes only once the share is no longer followed (the add's unfollow said yes).
        if (page && !followed.byCode(code))
            _leave();
        co_return;
    }
    if (key == u"export"_s) {
        auto exporting = _exportSheet();
        co_await std::move(exporting);
    }
    if (key == u"delete"_s) {
        auto removing = _removeShared();
        co_await std::move(removing);
    }
}

QCoro::Task<void> _BinderScreenState::_renameBinder()
{
    const QPointer<BinderScreen> page(&_view);
    auto asking = askBinderName(&_view, _binder->name());
    const std::optional<QString> name = binder_menu_rules::renamedTo(co_await std::move(asking));
    if (!name || !page || !_stillHere())
        co_return;
    _binder->setName(*name);
    BinderStore &store = _store;
    auto saving = saveOrSay(page, store);
    _view.rebuild();
    // The list beside the pane shows the new name at once.
    store._mergeChanged();
    co_await std::move(saving);
}

QCoro::Task<void> _BinderScreenState::_askCost()
{
    const QPointer<BinderScreen> page(&_view);
    auto asking = desktop_singles::askPurchaseCost(&_view, _binder->cost());
    const std::optional<desktop_singles::PurchaseCost> answer = co_await std::move(asking);
    if (!answer || !page || !_stillHere())
        co_return;
    _binder->setCost(answer->cost);
    _view.rebuild();
    BinderStore &store = _store;
    auto saving = saveOrSay(page, store);
    // The list beside the pane shows the binder's return against the new cost at once.
    store._mergeChanged();
    co_await std::move(saving);
}

QCoro::Task<void> _BinderScreenState::_deleteBinder()
{
    const QPointer<BinderScreen> page(&_view);
    auto asking = collection_screen::confirmDeleteBinder(&_view, _binder->cardCount());
    const bool yes = co_await std::move(asking);
    if (!yes || !page || !_stillHere())
        co_return;
    _leaving = true;
    // Once started, the store steps run to their end even when the page goes meanwhile.
    auto deleting = collection_screen::deleteBinderAndSave(&_view, _store, _binder);
    const bool deleted = co_await std::move(deleting);
    if (!page)
        co_return;
    if (!deleted) {
        // The binder is back in the store: the page stays with it.
        _leaving = false;
        _view.rebuild();
        co_return;
    }
    _leave();
}

QCoro::Task<void> _BinderScreenState::_mergeWith()
{
    // A page without what a merge stands on says so before anything is asked.
    _view.mergeServices.require();
    const QPointer<BinderScreen> page(&_view);
    auto picking = binder_merge::showMergeWithSheet(&_view, _store, _binder);
    const std::shared_ptr<Binder> into = co_await std::move(picking);
    if (!into || !page || !_stillHere())
        co_return;
    _leaving = true;
    BinderMergeFlow flow = BinderMergeFlow::cancelled;
    try {
        auto offering = binder_merge::offerBinderMerge(&_view, _store, _binder, into, _view.mergeServices);
        flow = co_await std::move(offering);
    } catch (...) {
        if (page)
            _leaving = false;
        throw;
    }
    if (!page)
        co_return;
    _leaving = false;
    if (flow != BinderMergeFlow::merged)
        co_return;
    if (_view.onMerged) {
        _view.onMerged(into);
        co_return;
    }
    _view._result = into;
    _leave();
}

QCoro::Task<void> _BinderScreenState::_removeShared()
{
    const QPointer<BinderScreen> page(&_view);
    auto asking = theme::tdConfirm(&_view, shared_add::kLeavesThisPc, u"Remove"_s, u"Remove this shared binder?"_s);
    const bool yes = co_await std::move(asking);
    if (!yes || !page)
        co_return;
    SharedWithMeStore &followed = _view.followed ? *_view.followed : SharedWithMeStore::instance();
    auto removing = followed.remove(_binder->id().mid(QStringLiteral("shared:").size()));
    co_await std::move(removing);
    if (page)
        _leave();
}

}  // namespace tandrel
