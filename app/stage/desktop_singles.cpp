#include "app/stage/desktop_singles.h"

#include "app/shell/dialogs.h"
#include "app/shell/kit_colors.h"
#include "app/shell/kit_controls.h"
#include "app/stage/stream_rip_dialogs.h"
#include "app/stream/stream_rip_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::desktop_singles {

QString costFieldText(const std::optional<double> &cost)
{
    if (!cost || !std::isfinite(*cost))
        return {};
    return QString::number(*cost, 'f', 2);
}

QCoro::Task<std::optional<PurchaseCost>> askPurchaseCost(QWidget *context, std::optional<double> cost)
{
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return std::nullopt;
    auto *modal = new KitModal(root, {.maxWidth = 440});
    modal->setObjectName(u"purchase-cost-dialog"_s);
    QLabel *title = kit::textLabel(u"Purchase cost"_s, kit::headline(), kit::kInk);
    title->setObjectName(u"purchase-cost-title"_s);
    modal->body()->addWidget(title);
    QLabel *message = kit::textLabel(u"What these cards cost to buy. The binder shows its return -- the sold prices "
                                     u"less this. Leave it empty to remove it."_s,
        kit::body(), kit::kInk55);
    message->setObjectName(u"purchase-cost-text"_s);
    modal->body()->addWidget(message);
    const stream_rip_dialogs::CostField costField =
        stream_rip_dialogs::addCostField(*modal, u"Bulk price"_s, u"purchase-cost-field"_s);
    costField.field->setText(costFieldText(cost));

    QPointer<KitModal> guard(modal);
    QPointer<QLineEdit> field(costField.field);
    QPointer<QLabel> refused(costField.refusal);
    const auto save = [guard, field, refused] {
        if (!guard || !field)
            return;
        // Something typed that is not money would otherwise clear the cost: the user is told instead.
        if (stream_rip_control::ripCostRefused(field->text())) {
            if (refused)
                refused->show();
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
        guard->finish(QVariant::fromValue(PurchaseCost{stream_rip_control::parseRipCost(field->text())}));
    };
    QObject::connect(costField.field, &QLineEdit::returnPressed, modal, save);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new TdButton(u"Cancel"_s, [guard] { if (guard) guard->finish(std::nullopt); }, TdButtonKind::ghost, 44);
    cancel->setObjectName(u"purchase-cost-cancel"_s);
    auto *act = new TdButton(u"Save"_s, save, TdButtonKind::primary, 44);
    act->setObjectName(u"purchase-cost-save"_s);
    row->addWidget(cancel);
    row->addWidget(act);
    modal->body()->addLayout(row);
    // Once the field is shown: a widget added to a shown dialog appears at the next turn.
    QTimer::singleShot(0, costField.field, [field] {
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        }
    });
    const std::optional<QVariant> answer = co_await modal->result();
    if (!answer || !answer->canConvert<PurchaseCost>())
        co_return std::nullopt;
    co_return answer->value<PurchaseCost>();
}

}  // namespace tandrel::desktop_singles
