/*
 * Asks whether a binder should be deleted and hands the answer to the awaiting caller; the
 * deleting itself is left to that caller. Each button finishes the modal with false or true, and
 * the coroutine sleeps on the modal's result until then. The question's text depends on the card
 * count alone and is built apart from the modal.
 */
#include "app/collection/binder_dialogs.h"

#include "app/collection/collection_views.h"
#include "app/shell/dialogs.h"
#include "app/shell/kit_colors.h"
#include "app/shell/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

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
    // With no window to lay the modal over, the answer is no.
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
    // The handlers hold the modal weakly, so a click after it is gone does nothing.
    QPointer<KitModal> guard(modal);
    auto *keep = new TdButton(u"Keep it"_s, [guard] { if (guard) guard->finish(false); }, TdButtonKind::ghost, 44);
    keep->setObjectName(u"delete-binder-keep"_s);
    auto *remove = new TdButton(u"Delete"_s, [guard] { if (guard) guard->finish(true); }, TdButtonKind::primary, 44);
    remove->setObjectName(u"delete-binder-confirm"_s);
    row->addWidget(keep);
    row->addWidget(remove);
    modal->body()->addLayout(row);
    const auto answer = co_await modal->result();
    // A modal that ends without an answer counts as keeping the binder.
    co_return answer && answer->toBool();
}

}  // namespace tandrel::collection_screen
