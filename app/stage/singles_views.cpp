// The singles selling mode's views and dialogs.
#include "app/stage/singles_views.h"
#include "app/stage/desktop_singles.h"
#include "app/stage/stream_rip_dialogs.h"

#include "app/shell/desktop/key_bindings.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"
#include "app/stream/rips/stream_rip_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QVariant>

using namespace Qt::Literals::StringLiterals;

// Builds the singles mode's button, sold strip, totals band and save button, and asks for the bulk
// cost and the sold prices. The widgets take their values when constructed and report taps through
// callbacks, leaving the mode's state to the caller. The dialogs are coroutines that suspend until
// the modal finishes and answer none when it yields no result. Both sold-price entry points share
// one dialog, and the band keeps its label pairs so that a value can be looked up by its label.
Q_DECLARE_METATYPE(tandrel::ScanAppDesktopSingles::CostAnswer)

namespace tandrel {

namespace {

QLabel *line(const QString &text, const QFont &font, const QColor &colour, const QString &name = {})
{
    return kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = name});
}

QFont bold(QFont font)
{
    // The font came by value, so the shared kit font is not made bold.
    font.setBold(true);
    return font;
}

// A money field: "$ " before it; digits, ".", ",", "$" and the blank only, so no minus.
QLineEdit *moneyField(KitModal *modal, const QString &key, const QString &label, const QString &text)
{
    // Uses the same field builder as the rip cost dialog, so amounts are typed alike in both.
    QLineEdit *field = stream_rip_dialogs::addCostField(*modal, label, key).field;
    field->setText(text);
    return field;
}

void buttons(KitModal *modal, TdButton *dismiss, TdButton *act)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(dismiss);
    row->addWidget(act);
    // Adding the row to the body hands it over to that layout, and Qt then parents the buttons to
    // the widget the body lays out.
    modal->body()->addLayout(row);
}

}  // namespace

SinglesButton::SinglesButton(bool on, std::function<void()> onTap, const QString &tooltip, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The state shows in both caption and colour: accent when on, muted ink when off. The object
    // name below stays the same in either state, so lookups by name keep working.
    _button = new TdButton(on ? u"Singles on"_s : u"Singles"_s, std::move(onTap), TdButtonKind::secondary, 46,
        on ? std::optional<QColor>(kit::kAccent) : std::optional<QColor>(kit::kInk55), u"sell"_s, this);
    _button->setObjectName(u"scan-singles"_s);
    _button->setStacked(true);
    _button->setToolTip(tooltip);
    _button->setAccessibleName(on ? u"Singles on"_s : u"Singles"_s);
    row->addWidget(_button);
}

SoldStrip::SoldStrip(std::optional<double> sold, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _onTap(std::move(onTap))
{
    setObjectName(u"sold-strip"_s);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 6);
    row->addStretch(1);
    // Tests whether a price exists, not its size: a card sold for 0 still reads as sold, and only
    // a missing price shows the prompt to set one.
    _label = sold
        ? line(u"Sold "_s + desktop_singles::money(*sold), bold(kit::caption()), kit::kOk, u"sold-strip-text"_s)
        : line(u"Not sold — tap to set"_s, kit::caption(), kit::kInk42, u"sold-strip-text"_s);
    row->addWidget(_label);
}

QString SoldStrip::text() const
{
    return _label->text();
}

void SoldStrip::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps the click here; QWidget's default ignores it, and the parent would
    // then get both the press and the release.
    event->accept();
}

void SoldStrip::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release inside the strip, so pressing and then dragging off cancels the tap. An
    // empty callback is tolerated.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

SinglesBand::SinglesBand(const SinglesTotals &totals, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"singles-band"_s);
    // A plain QWidget subclass does not paint a style sheet's border or background without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the border off the child labels, and HexArgb carries the hairline
    // colour's alpha into the style sheet.
    setStyleSheet(
        u"#singles-band{border:1px solid %1;border-radius:10px;}"_s.arg(kit::kHairline.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(3);
    column->addWidget(line(u"SINGLES"_s, kit::kicker(), kit::kAccent, u"singles-band-kicker"_s));
    const desktop_singles::ReturnLine back = desktop_singles::returnLine(totals);
    // Without a bulk cost there is nothing to gain or lose against, so the cost shows a dash and
    // the return stays in plain ink. With one, the return is green-lit by back.positive and
    // otherwise takes the danger colour.
    const QList<std::tuple<QString, QString, QColor>> rows {
        {u"Bulk cost"_s, totals.cost ? desktop_singles::money(*totals.cost) : u"—"_s, kit::kInk},
        {desktop_singles::marketLabel(totals.cards), desktop_singles::money(totals.market), kit::kInk},
        {u"Sold ("_s + QString::number(totals.soldCount) + u")"_s, desktop_singles::money(totals.sold), kit::kInk},
        {u"Return"_s, back.text,
            !totals.cost        ? kit::kInk
                : back.positive ? kit::kOk
                                : kit::kDanger},
    };
    for (const auto &[label, value, colour] : rows) {
        auto *row = new QHBoxLayout;
        QLabel *left = line(label, kit::caption(), kit::kInk55, u"singles-band-label"_s);
        QLabel *right = line(value, bold(kit::caption()), colour, u"singles-band-value"_s);
        row->addWidget(left);
        row->addStretch(1);
        row->addWidget(right);
        column->addLayout(row);
        _lines.append(qMakePair(left, right));
    }
}

QString SinglesBand::valueOf(const QString &labelStart) const
{
    for (const auto &[label, value] : _lines) {
        // Matches the start of the label because some carry a count: "Sold" finds "Sold (3)". The
        // first match in row order wins, and no match gives an empty string.
        if (label->text().startsWith(labelStart))
            return value->text();
    }
    return QString();
}

namespace desktop_singles {

TdButton *saveSinglesButton(qint64 unsaved, std::function<void()> onTap, QWidget *parent)
{
    // With nothing unsaved the button still shows, as "Save singles (0)", but gets an empty
    // callback in place of onTap.
    auto *button = new TdButton(u"Save singles ("_s + QString::number(unsaved) + u")"_s,
        unsaved > 0 ? std::move(onTap) : std::function<void()> {}, TdButtonKind::ghost, 32, std::nullopt, u"save"_s,
        parent);
    button->setObjectName(u"scan-save-singles"_s);
    button->setToolTip(desktop_shortcuts::withKey(
        u"Save these cards, with their sold prices, to a new binder"_s, ScanAction::saveSingles));
    return button;
}

QCoro::Task<std::optional<double>> _askMoney(QWidget *context, QString subtitle)
{
    QWidget *root = context ? context->window() : nullptr;
    // The modal needs a window to cover; without a context the question counts as not answered.
    if (!root)
        co_return std::nullopt;
    // A click outside does not close the dialog, so a half-typed price is not lost to a stray
    // click.
    auto *modal = new KitModal(root, {.maxWidth = 420, .barrierDismisses = false});
    modal->setObjectName(u"sold-price-dialog"_s);
    modal->body()->addWidget(kit::textLabel(u"Sold for?"_s, kit::headline(), kit::kInk));
    QLabel *sub = kit::textLabel(subtitle, kit::body(), kit::kInk55);
    sub->setObjectName(u"sold-price-subtitle"_s);
    sub->setWordWrap(true);
    modal->body()->addWidget(sub);
    QLineEdit *field = moneyField(modal, u"sold-price"_s, u"Sold price"_s, QString());
    // The callbacks hold guarded pointers, which turn null if the modal or its field is deleted
    // before one of them runs.
    QPointer<KitModal> guard(modal);
    QPointer<QLineEdit> text(field);
    const auto save = [guard, text] {
        if (!guard || !text)
            return;
        // Not a price: the dialog stays open.
        if (const std::optional<double> value = stream_rip_control::parseRipCost(text->text()))
            guard->finish(QVariant(*value));
    };
    // Enter and the Save button share one handler, so both refuse text that does not parse.
    QObject::connect(field, &QLineEdit::returnPressed, modal, save);
    auto *notSold = new TdButton(
        u"Not sold"_s,
        [guard] {
            // Finishes without a value, which the check after the wait turns into none; a price of
            // 0 would come back as a number instead.
            if (guard)
                guard->finish(std::nullopt);
        },
        TdButtonKind::ghost, 44);
    notSold->setObjectName(u"sold-price-not-sold"_s);
    auto *act = new TdButton(u"Save"_s, save, TdButtonKind::primary, 44);
    act->setObjectName(u"sold-price-save"_s);
    buttons(modal, notSold, act);
    field->setFocus(Qt::OtherFocusReason);
    // From here on only the answer is used, so neither the context widget nor the modal has to
    // outlive the wait.
    const std::optional<QVariant> answer = co_await modal->result();
    if (!answer || !answer->canConvert<double>())
        co_return std::nullopt;
    co_return answer->toDouble();
}

QCoro::Task<std::optional<double>> askSoldPrice(QWidget *context, QString name, QString tcgLabel)
{
    // Hands on the dialog's task directly; the subtitle is passed by value and so lives in that
    // coroutine's own frame.
    return _askMoney(context, name + u"  ·  TCG "_s + tcgLabel);
}

QCoro::Task<std::optional<ScanAppDesktopSingles::CostAnswer>> askSinglesCost(QWidget *context)
{
    // The two levels mean different things: an outer none is a dialog that gave no answer, while
    // an inner none is an answer without a cost.
    const std::optional<std::optional<double>> answer = co_await askCost(context,
        {.key = u"singles-cost"_s,
            .fieldKey = u"singles-cost"_s,
            .title = u"Start selling singles"_s,
            .message = u"What did these cards cost you (the bulk price)? The left side shows your return against it. "
                       u"Every card you scan asks what it sold for."_s,
            .action = u"Start singles"_s,
            .actionKey = u"singles-cost-start"_s,
            .maxWidth = 460},
        std::nullopt);
    if (!answer)
        co_return std::nullopt;
    // An answer of 40 gives a CostAnswer of 40, and an answer without an amount gives a CostAnswer
    // with no cost rather than none, so the caller can tell it from a closed dialog.
    co_return ScanAppDesktopSingles::CostAnswer {*answer};
}

}  // namespace desktop_singles

}  // namespace tandrel
