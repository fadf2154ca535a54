// The rip buttons and the rip and sale dialogs.
#include "app/stage/stream_rip_dialogs.h"

#include "app/shell/desktop/key_bindings.h"
#include "app/shell/kit/answer_row.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QVariant>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Builds one stacked button for the control. `label` is the short visible text and also heads the
// tooltip, where withKey joins it to the shortcut of `action`; `hint` is the longer sentence given
// to assistive technology. `key` becomes the object name, and `hot` picks the primary look over
// the secondary one.
TdButton *ripButton(const QString &label, const QString &hint, const QString &key, const QString &icon,
    ScanAction action, std::function<void()> tap, bool hot, QWidget *parent)
{
    auto *button = new TdButton(
        label, std::move(tap), hot ? TdButtonKind::primary : TdButtonKind::secondary, 46, std::nullopt, icon, parent);
    button->setObjectName(key);
    button->setStacked(true);
    button->setAccessibleName(hint);
    button->setToolTip(desktop_shortcuts::withKey(label, action));
    return button;
}

// The border colour is written as HexArgb because a plain name() drops the alpha channel; the
// other two colours go in without alpha.
QLineEdit *textField(const QString &key, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setStyleSheet(u"QLineEdit{background:%1;border:1px solid %2;border-radius:8px;padding:8px;color:%3;}"_s.arg(
        kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb), kit::kInk.name()));
    return field;
}

QLabel *wrappedText(const QString &text)
{
    QLabel *label = kit::textLabel(text, kit::body(), kit::kInk55);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The two flags pick the buttons once, at construction: idle gives Start alone, ripping gives
// Stop, with Next pack before it when `canNextPack` is set. A callback whose button isn't built is
// simply dropped.
StreamRipControl::StreamRipControl(bool ripping, bool canNextPack, std::function<void()> onStart,
    std::function<void()> onNextPack, std::function<void()> onStop, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"stream-rip-control"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // `canNextPack` has no effect while idle, since this branch returns before it is read.
    if (!ripping) {
        row->addWidget(ripButton(u"Start rip"_s, u"Start a rip"_s, u"rip-start-button"_s, u"play_arrow"_s,
            ScanAction::rip, std::move(onStart), false, this));
        return;
    }
    if (canNextPack)
        row->addWidget(ripButton(u"Next pack"_s, u"Close this pack and start the next one"_s, u"rip-next-pack"_s,
            u"skip_next"_s, ScanAction::nextPack, std::move(onNextPack), false, this));
    // Stop carries the same ScanAction::rip as Start, so one action stands for both and the
    // tooltips differ only in label. It is the only button here drawn as primary.
    row->addWidget(ripButton(u"Stop"_s, u"Stop the rip, zero its numbers and file its cards in a binder"_s,
        u"rip-stop"_s, u"stop"_s, ScanAction::rip, std::move(onStop), true, this));
}

namespace stream_rip_dialogs {

// Appends a kicker, a "$" row and a hidden refusal line to the modal's body, in that order. The
// refusal's object name derives from `key`, so "rip-cost" gives "rip-cost-refused". Nothing here
// judges the amount: the caller checks the text and shows the returned refusal label.
CostField addCostField(KitModal &modal, const QString &label, const QString &key)
{
    modal.body()->addWidget(new TdKicker(label));
    auto *costRow = new QHBoxLayout;
    costRow->addWidget(kit::textLabel(u"$ "_s, kit::body(), kit::kInk));
    QLineEdit *cost = textField(key, modal.panel());
    cost->setAccessibleName(label);
    cost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Digits, ".", ",", "$" and the blank only: a minus cannot be typed.
    cost->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9.,$ ]*"_s), cost));
    costRow->addWidget(cost, 1);
    modal.body()->addLayout(costRow);
    QLabel *refusal = kit::textLabel(u"That cost isn't a number"_s, kit::caption(), kit::kDanger);
    refusal->setObjectName(key + u"-refused"_s);
    refusal->hide();
    modal.body()->addWidget(refusal);
    QPointer<QLabel> refused(refusal);
    // textEdited fires on the user's edits and not on setText, so the refusal stays up until the
    // user changes the text.
    QObject::connect(cost, &QLineEdit::textEdited, &modal, [refused] {
        if (refused)
            refused->hide();
    });
    return {cost, refusal};
}

// Resolves to the trimmed buyer and parsed cost, or to nullopt when there is no context widget or
// the modal ends without an answer; the caller can't tell those two apart. An empty buyer name is
// passed on as it is.
QCoro::Task<std::optional<stream_rip_control::RipCostAnswer>> askRipCost(QWidget *context)
{
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return std::nullopt;
    auto *modal = new KitModal(root, {.maxWidth = 460});
    modal->setObjectName(u"rip-cost-dialog"_s);
    modal->body()->addWidget(kit::textLabel(u"Start a rip"_s, kit::headline(), kit::kInk));
    modal->body()->addWidget(
        wrappedText(u"Who bought it? The cards you pull go into a binder named for them when you press Stop."_s));
    modal->body()->addWidget(new TdKicker(u"Buyer's username"_s));
    QLineEdit *buyer = textField(u"rip-buyer"_s, modal->panel());
    buyer->setAccessibleName(u"Buyer's username"_s);
    modal->body()->addWidget(buyer);
    modal->body()->addWidget(wrappedText(
        u"What did you pay? The stage measures what you pull against it. Leave it empty to just count the pulls."_s));
    const CostField costField = addCostField(*modal, u"Cost"_s, u"rip-cost"_s);
    QLineEdit *cost = costField.field;
    QLabel *refusal = costField.refusal;

    QPointer<KitModal> guard(modal);
    QPointer<QLineEdit> buyerText(buyer);
    QPointer<QLineEdit> costText(cost);
    QPointer<QLabel> refused(refusal);
    // Shared by Enter in the cost field and the answer row's button, so both take the same check.
    // A refused cost leaves the modal open with focus back on the field; only an accepted one
    // reaches finish(), which supplies the result awaited below. The guarded pointers turn a late
    // call into a no-op once the widgets are gone.
    const auto start = [guard, buyerText, costText, refused] {
        if (!guard || !buyerText || !costText)
            return;
        // This test has to come before parseRipCost, so that a refused text never becomes part of
        // an answer.
        if (stream_rip_control::ripCostRefused(costText->text())) {
            if (refused)
                refused->show();
            costText->setFocus(Qt::OtherFocusReason);
            return;
        }
        const stream_rip_control::RipCostAnswer answer {
            buyerText->text().trimmed(), stream_rip_control::parseRipCost(costText->text())};
        guard->finish(QVariant::fromValue(answer));
    };
    // Enter in the buyer field moves on to the cost instead of starting, so the optional cost
    // isn't skipped by accident.
    QObject::connect(buyer, &QLineEdit::returnPressed, modal, [costText] {
        if (costText)
            costText->setFocus(Qt::TabFocusReason);
    });
    QObject::connect(cost, &QLineEdit::returnPressed, modal, start);
    kit::addAnswerRow(modal, u"rip-cancel"_s, u"Start rip"_s, u"rip-start"_s, start);
    buyer->setFocus(Qt::OtherFocusReason);
    const std::optional<QVariant> answer = co_await modal->result();
    // QVariant::value() returns a default-built answer when the type doesn't match, which would
    // look like a real one with no buyer; the canConvert test turns that case into nullopt.
    if (!answer || !answer->canConvert<stream_rip_control::RipCostAnswer>())
        co_return std::nullopt;
    co_return answer->value<stream_rip_control::RipCostAnswer>();
}

// Asks for one line of text, so the wait and the answer row are left to kit::askLine, with `make`
// as the submit step. " ann " comes back as "ann"; blank text is not rejected here and finishes as
// an empty string, which is distinct from the nullopt given when there is no context widget.
QCoro::Task<std::optional<QString>> askSoldTo(QWidget *context)
{
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return std::nullopt;
    auto *modal = new KitModal(root, {.maxWidth = 440});
    modal->setObjectName(u"sold-to-dialog"_s);
    modal->body()->addWidget(kit::textLabel(u"Sold to"_s, kit::headline(), kit::kInk));
    modal->body()->addWidget(wrappedText(
        u"Who bought it? The card goes into a new binder named for them and today's date, the way a rip's cards do."_s));
    modal->body()->addWidget(new TdKicker(u"Buyer's username"_s));
    QLineEdit *buyer = textField(u"sold-to-buyer"_s, modal->panel());
    buyer->setAccessibleName(u"Buyer's username"_s);
    modal->body()->addWidget(buyer);
    QPointer<KitModal> guard(modal);
    QPointer<QLineEdit> text(buyer);
    const auto make = [guard, text] {
        if (guard && text)
            guard->finish(QVariant(text->text().trimmed()));
    };
    auto asking = kit::askLine(modal, buyer, u"sold-to-cancel"_s, u"Make the binder"_s, u"sold-to-make"_s, make);
    co_return co_await std::move(asking);
}

}  // namespace stream_rip_dialogs

}  // namespace tandrel
