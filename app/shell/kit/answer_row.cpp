/*
 * Builds the button rows that close a modal and waits for a typed answer. The buttons made here
 * close the modal through KitModal::finish, and whoever awaits its result gets the value. Cancel
 * finishes with none in both rows; the action either runs the caller's function or finishes with
 * true.
 */
#include "app/shell/kit/answer_row.h"

#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::kit {

TdButton *addAnswerRow(KitModal *modal, const QString &cancelKey, const QString &actionLabel, const QString &actionKey,
    std::function<void()> act)
{
    // The click handler may not assume the modal still exists, so it holds a QPointer and does
    // nothing once that is null.
    QPointer<KitModal> guard(modal);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new TdButton(
        u"Cancel"_s,
        [guard] {
            if (guard)
                guard->finish(std::nullopt);
        },
        TdButtonKind::ghost, 44);
    cancel->setObjectName(cancelKey);
    auto *action = new TdButton(actionLabel, std::move(act), TdButtonKind::primary, 44);
    action->setObjectName(actionKey);
    row->addWidget(cancel);
    row->addWidget(action);
    modal->body()->addLayout(row);
    return action;
}

QCoro::Task<std::optional<QString>> askLine(KitModal *modal, QLineEdit *field, const QString &cancelKey,
    const QString &actionLabel, const QString &actionKey, std::function<void()> act)
{
    // `modal` is the context object, so the connection ends with it. Return and the button each
    // get a copy of the same `act`.
    QObject::connect(field, &QLineEdit::returnPressed, modal, act);
    addAnswerRow(modal, cancelKey, actionLabel, actionKey, act);
    field->setFocus(Qt::OtherFocusReason);
    // The reference parameters are used only above this line; after the suspension the caller's
    // strings may be gone.
    const std::optional<QVariant> answer = co_await modal->result();
    // An invalid variant counts as no answer, but an empty string is a valid one and comes back as
    // empty text.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toString();
}

TdButton *addSheetFoot(QVBoxLayout *column, KitModal &sheet, const QString &cancelKey, const QString &actionLabel,
    const QString &actionKey, std::optional<QColor> tint)
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    QPointer<KitModal> modal(&sheet);
    auto *cancel = new TdButton(
        u"Cancel"_s,
        [modal] {
            if (modal)
                modal->finish(std::nullopt);
        },
        TdButtonKind::secondary, 48);
    cancel->setObjectName(cancelKey);
    auto *action = new TdButton(
        actionLabel,
        [modal] {
            if (modal)
                modal->finish(QVariant(true));
        },
        TdButtonKind::primary, 48, tint);
    action->setObjectName(actionKey);
    // Equal stretch factors share the width evenly, unlike addAnswerRow, where a leading stretch
    // pushes the buttons to the right.
    buttons->addWidget(cancel, 1);
    buttons->addWidget(action, 1);
    column->addLayout(buttons);
    return action;
}

}  // namespace tandrel::kit
