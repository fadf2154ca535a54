/*
 * Asks for an amount of money in a dialog and returns it to the awaiting caller. askPurchaseCost
 * supplies the wording and object names, and askCost builds the dialog, waits and reads the
 * answer. The result has two levels: an empty outer optional means the question was dismissed, and
 * an empty inner one means the user chose to have no cost. Callers must keep the two apart, or a
 * cancel would wipe a stored cost.
 */
#include "app/stage/desktop_singles.h"

#include "app/shell/kit/answer_row.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/stage/stream_rip_dialogs.h"
#include "app/stream/rips/stream_rip_control.h"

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

// Gives 12.5 as "12.50". A cost that is not a finite number leaves the field empty, as no cost
// does.
QString costFieldText(const std::optional<double> &cost)
{
    if (!cost || !std::isfinite(*cost))
        return {};
    return QString::number(*cost, 'f', 2);
}

QCoro::Task<std::optional<std::optional<double>>> askCost(
    QWidget *context, CostDialogLook look, std::optional<double> cost)
{
    QWidget *root = context ? context->window() : nullptr;
    // Without a window there is nowhere to show the dialog, which is answered like a cancel.
    if (!root)
        co_return std::nullopt;
    auto *modal = new KitModal(root, {.maxWidth = look.maxWidth});
    modal->setObjectName(look.key + u"-dialog"_s);
    QLabel *title = kit::textLabel(look.title, kit::headline(), kit::kInk);
    title->setObjectName(look.key + u"-title"_s);
    modal->body()->addWidget(title);
    QLabel *message = kit::textLabel(look.message, kit::body(), kit::kInk55);
    message->setObjectName(look.key + u"-text"_s);
    message->setWordWrap(true);
    modal->body()->addWidget(message);
    const stream_rip_dialogs::CostField costField
        = stream_rip_dialogs::addCostField(*modal, u"Bulk price"_s, look.fieldKey);
    costField.field->setText(costFieldText(cost));

    // The handlers below hold weak pointers, because they must not keep the dialog or its field
    // alive or touch them once they are gone.
    QPointer<KitModal> guard(modal);
    QPointer<QLineEdit> field(costField.field);
    QPointer<QLabel> refused(costField.refusal);
    const auto act = [guard, field, refused] {
        if (!guard || !field)
            return;
        // Something typed that is not money would otherwise pass as no cost at all: the user is told instead.
        if (stream_rip_control::ripCostRefused(field->text())) {
            // Returning without finish keeps the dialog open, with the typed text still there to
            // correct.
            if (refused)
                refused->show();
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
        const std::optional<double> typed = stream_rip_control::parseRipCost(field->text());
        // The dialog's answer is a single QVariant, so its type tells the cases apart: a double is
        // a cost, a string is no cost.
        guard->finish(typed ? QVariant(*typed) : QVariant(QString()));
    };
    QObject::connect(costField.field, &QLineEdit::returnPressed, modal, act);
    kit::addAnswerRow(modal, look.key + u"-cancel"_s, look.action, look.actionKey, act);
    // Once the field is shown: a widget added to a shown dialog appears at the next turn.
    QTimer::singleShot(0, costField.field, [field] {
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
            // With the old cost selected, typing replaces it at once.
            field->selectAll();
        }
    });
    const std::optional<QVariant> answer = co_await modal->result();
    if (!answer)
        co_return std::nullopt;
    // An empty text answers a record without a cost.
    if (answer->typeId() == QMetaType::Double)
        co_return std::optional<double>(answer->toDouble());
    // This fills the outer optional with an empty inner one. A plain std::nullopt here would read
    // as a cancel.
    co_return std::optional<double>();
}

QCoro::Task<std::optional<PurchaseCost>> askPurchaseCost(QWidget *context, std::optional<double> cost)
{
    const std::optional<std::optional<double>> answer = co_await askCost(context,
        {.key = u"purchase-cost"_s,
            .fieldKey = u"purchase-cost-field"_s,
            .title = u"Purchase cost"_s,
            .message = u"What these cards cost to buy. The binder shows its return -- the sold prices less this. "
                       u"Leave it empty to remove it."_s,
            .action = u"Save"_s,
            .actionKey = u"purchase-cost-save"_s,
            .maxWidth = 440},
        cost);
    if (!answer)
        co_return std::nullopt;
    // The inner optional is passed on as it is, so an emptied field gives a PurchaseCost without a
    // cost.
    co_return PurchaseCost {*answer};
}

}  // namespace tandrel::desktop_singles
