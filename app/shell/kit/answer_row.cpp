#include "app/shell/kit/answer_row.h"

#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::kit {

TdButton *addAnswerRow(KitModal *modal, const QString &cancelKey, const QString &actionLabel, const QString &actionKey,
    std::function<void()> act)
{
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

}  // namespace tandrel::kit
