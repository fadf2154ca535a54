/*
 * Asks whether a binder should go, then removes it with a way back. The question and the delete
 * are separate coroutines, and the delete asks nothing itself, so a caller awaits the answer
 * first. The delete changes the store in memory before it saves, and a failed save is undone from
 * a copy of the earlier binder list.
 */
#include "app/collection/page/binder_dialogs.h"

#include "app/binders/store/binder_store.h"
#include "app/collection/tab/collection_views.h"
#include "app/diag/diag.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::collection_screen {

QString deleteQuestionText(qint64 cardCount)
{
    if (cardCount == 0)
        return u"It's empty — nothing is lost."_s;
    return u"This cannot be undone. Deleting this binder will remove these "_s
        + collection_views::binderCardsLabel(cardCount) + u" from your collection forever."_s;
}

QCoro::Task<bool> confirmDeleteBinder(QWidget *context, qint64 cardCount)
{
    // With no window to cover, the question counts as answered with "Keep it".
    if (!context || !context->window())
        co_return false;
    auto *modal = new KitModal(context->window(), {.maxWidth = 440});
    auto *title = collection_views::plainLabel(u"Delete this binder?"_s, kit::headline(), kit::kInk);
    title->setObjectName(u"delete-binder-title"_s);
    auto *text = collection_views::plainLabel(deleteQuestionText(cardCount), kit::body(), kit::kInk55);
    text->setObjectName(u"delete-binder-text"_s);
    text->setWordWrap(true);
    modal->body()->addWidget(title);
    modal->body()->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The buttons' callbacks hold the modal weakly, so a press that comes after it is gone does
    // nothing.
    QPointer<KitModal> guard(modal);
    auto *keep = new TdButton(
        u"Keep it"_s,
        [guard] {
            if (guard)
                guard->finish(false);
        },
        TdButtonKind::ghost, 44);
    keep->setObjectName(u"delete-binder-keep"_s);
    auto *remove = new TdButton(
        u"Delete"_s,
        [guard] {
            if (guard)
                guard->finish(true);
        },
        TdButtonKind::primary, 44);
    remove->setObjectName(u"delete-binder-confirm"_s);
    row->addWidget(keep);
    row->addWidget(remove);
    modal->body()->addLayout(row);
    // An empty answer, from a close without either button, counts as false.
    const auto answer = co_await modal->result();
    co_return answer && answer->toBool();
}

QCoro::Task<bool> deleteBinderAndSave(QWidget *toastContext, BinderStore &store, std::shared_ptr<Binder> binder)
{
    // The widget may be destroyed while the save is awaited.
    const QPointer<QWidget> context(toastContext);
    const BinderList before = store.binders();
    store.remove(binder);
    store._mergeChanged();
    auto saving = store.save();
    const bool saved = co_await std::move(saving);
    // After a failed save the binder may already be back in the store; inserting it again would
    // list it twice.
    if (saved || store.holds(binder))
        co_return saved;
    // Not off the disk: the binder goes back where it stood, and the user is told.
    BinderList list = store.binders();
    // With A, B, C before and B deleted, `at` is 1, so A, C becomes A, B, C again. The list is
    // read anew after the wait and may have shrunk, hence the cap at its size.
    const auto at = std::find(before.begin(), before.end(), binder) - before.begin();
    list.insert(list.begin() + std::min<qsizetype>(at, static_cast<qsizetype>(list.size())), binder);
    store._setBinders(list);
    store._mergeChanged();
    Diag::log(u"collection: the binder \""_s + binder->name() + u"\" was not deleted (the save failed)"_s);
    if (context)
        theme::tdToastOver(context, u"The binder could not be deleted, so it is kept."_s);
    co_return false;
}

}  // namespace tandrel::collection_screen
