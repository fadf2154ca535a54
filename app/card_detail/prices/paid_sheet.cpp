// The what-I-paid sheet: a block per binder row with its amount field, Each or Total, the live line
// with its gain, and the market choice of a price the user set; Save and Cancel.
#include "app/card_detail/prices/paid_sheet.h"

#include "app/card_detail/prices/price_panel_parts.h"
#include "app/market/prices/gain_chip.h"
#include "app/shell/kit/answer_row.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using price_panel_parts::panelLabel;

// Lets the user edit what was paid for a set of binder rows and hands back the changes.
// showPaidSheet turns the rows into lines held in a shared vector, and the sheet's widgets write
// straight into those lines. After a change, _showLine redraws that row's label, error, live text
// and gain, and _showSave decides again whether Save is lit. A line and its widgets are tied by
// one index, so neither list may be reordered or resized while the sheet is open. Once the sheet
// is answered, the edits are worked out from the same lines.
void clear(QHBoxLayout *layout)
{
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Hidden at once, because the deletion comes later and the old widget would stay
            // visible beside its replacement.
            old->hide();
            // The tapped chip may be the one going: deleted once its tap is done.
            old->deleteLater();
        }
        delete item;
    }
}

}  // namespace

PaidSheet::PaidSheet(std::shared_ptr<std::vector<paid_edit::PaidLine>> lines, const Describe &describe, KitModal &sheet)
    : _lines(std::move(lines))
{
    setObjectName(u"paid-sheet"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Sized before the blocks are built, since _block fills its entry by index.
    _views.resize(_lines->size());
    for (size_t i = 0; i < _lines->size(); ++i)
        column->addWidget(_block(i, describe));
    _save = kit::addSheetFoot(column, sheet, u"paid-cancel"_s, u"Save"_s, u"paid-save"_s);
    for (size_t i = 0; i < _lines->size(); ++i)
        _showLine(i);
    // Comes after addSheetFoot, which provides the _save button it switches.
    _showSave();
}

QWidget *PaidSheet::_block(size_t i, const Describe &describe)
{
    const QString n = QString::number(i);
    paid_edit::PaidLine &line = (*_lines)[i];
    Views &v = _views[i];
    auto *block = new QWidget(this);
    block->setObjectName(u"paid-line-"_s + n);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = panelLabel(
        describe ? describe(*line.row) : QString(), kit::rowTitle(), kit::kInk, u"paid-heading-"_s + n, block);
    heading->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(
        panelLabel(paid_edit::caption(*line.row), kit::caption(), kit::kInk55, u"paid-caption-"_s + n, block));
    v.label = panelLabel(QString(), kit::caption(), kit::kInk55, u"paid-label-"_s + n, block);
    column->addWidget(v.label);

    auto *entry = new QHBoxLayout;
    entry->setSpacing(8);
    entry->addWidget(panelLabel(u"$ "_s, kit::body(), kit::kInk, u"paid-prefix-"_s + n, block));
    v.field = new QLineEdit(line.text, block);
    v.field->setObjectName(u"paid-field-"_s + n);
    v.field->setAccessibleName(u"What you paid"_s);
    v.field->setFont(kit::body());
    v.field->setMinimumHeight(40);
    // Only what an amount is written with can be typed.
    v.field->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9.,$-]*"_s), v.field));
    v.field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    v.field->setStyleSheet(u"QLineEdit { background: #232532; color: "_s + kit::kInk.name()
        + u"; border: 1px solid #3a3d4d; border-radius: 8px; padding: 0 10px; }"
          u" QLineEdit:disabled { color: "_s
        + kit::kInk55.name(QColor::HexArgb) + u"; }"_s);
    // The text is stored as typed. The validator limits the characters but not their order, so
    // "1.2.3" can be entered, and the line's own parsing has to judge it. The index is captured
    // rather than a reference to the line.
    QObject::connect(v.field, &QLineEdit::textEdited, this, [this, i](const QString &text) {
        (*_lines)[i].text = text;
        _showLine(i);
        _showSave();
    });
    entry->addWidget(v.field, 1);
    v.chips = new QHBoxLayout;
    v.chips->setSpacing(4);
    entry->addLayout(v.chips);
    column->addLayout(entry);

    v.error = panelLabel(QString(), kit::caption(), kit::kDanger, u"paid-error-"_s + n, block);
    column->addWidget(v.error);
    auto *liveRow = new QHBoxLayout;
    liveRow->setSpacing(8);
    v.live = panelLabel(QString(), kit::caption(), kit::kInk, u"paid-live-"_s + n, block);
    liveRow->addWidget(v.live);
    v.gain = new QHBoxLayout;
    liveRow->addLayout(v.gain);
    liveRow->addStretch(1);
    column->addLayout(liveRow);
    // Only a row whose value the user set gets this button. For the others v.market stays null,
    // which _showLine checks for.
    if (line.row->yourValueOwn()) {
        v.market = new TdButton(
            QString(), [this, i] { _flipMarket(i); }, TdButtonKind::ghost, 36, kit::kAccent, QString(), block);
        v.market->setObjectName(u"paid-market-"_s + n);
        column->addWidget(v.market, 0, Qt::AlignLeft);
    }
    _showChips(i);
    return block;
}

void PaidSheet::_toggle(size_t i, bool total)
{
    // A tap on the chip already selected changes nothing, so the chips are not rebuilt for it.
    if ((*_lines)[i].total == total)
        return;
    (*_lines)[i].total = total;
    // The typed text is kept; what changes is whether it is read as the price of each copy or of
    // all of them.
    _showChips(i);
    _showLine(i);
    _showSave();
}

void PaidSheet::_flipMarket(size_t i)
{
    (*_lines)[i].market = !(*_lines)[i].market;
    _showLine(i);
    _showSave();
}

void PaidSheet::_showChips(size_t i)
{
    Views &v = _views[i];
    // Look and accent are given when a chip is made, so a new choice replaces both chips instead
    // of restyling them.
    clear(v.chips);
    const bool total = (*_lines)[i].total;
    const QString n = QString::number(i);
    // This helper uses the locals by reference, but the tap action inside it outlives the call and
    // therefore copies the index and the choice.
    const auto chip = [&](const QString &text, bool selected, bool makesTotal, const QString &key) {
        auto *button = new TdButton(
            text, [this, i, makesTotal] { _toggle(i, makesTotal); },
            selected ? TdButtonKind::secondary : TdButtonKind::ghost, 36,
            selected ? std::optional<QColor>(kit::kAccent) : std::nullopt, QString(), this);
        button->setObjectName(key + n);
        button->setAccessibleName(text + (selected ? u", selected"_s : QString()));
        v.chips->addWidget(button);
    };
    chip(u"Each"_s, !total, false, u"paid-each-"_s);
    chip(u"Total"_s, total, true, u"paid-total-"_s);
}

void PaidSheet::_showLine(size_t i)
{
    const paid_edit::PaidLine &line = (*_lines)[i];
    Views &v = _views[i];
    const QString n = QString::number(i);
    v.label->setText(line.total ? u"Paid in all"_s : u"Paid for each"_s);
    // While the market price is chosen the field is locked, but its text is kept for when the user
    // switches back.
    v.field->setEnabled(!line.market);
    const bool bad = line.bad();
    v.error->setText(bad ? line.parsed().error.value_or(QString()) : QString());
    // Hidden when there is no error, so that the empty label takes no room in the column.
    v.error->setVisible(bad);
    const std::optional<qint64> newTotal = line.newTotal();
    const std::optional<qint64> today = line.row->currentValueCents();
    v.live->setText(paid_edit::liveLine(line.row->qty(), newTotal, today));
    // Emptied on each refresh, or the previous chip would stay beside the new one. A total of 0
    // shows the note about free copies. A total of at least one cent with a known value today
    // shows the difference: 1500 today less 1000 paid is a gain of 500 cents. In other cases the
    // place stays empty.
    clear(v.gain);
    if (newTotal && *newTotal == 0) {
        v.gain->addWidget(panelLabel(u"Counts as free"_s, kit::caption(), kit::kInk55, u"paid-free-"_s + n, this));
    } else if (newTotal && today && *newTotal >= 1) {
        auto *gain = new GainChip(*today - *newTotal, 12, this);
        gain->setObjectName(u"paid-gain-"_s + n);
        v.gain->addWidget(gain);
    }
    if (v.market)
        v.market->setText(line.market ? u"Keep my price"_s : u"Use today's market"_s);
}

void PaidSheet::_showSave()
{
    _save->setEnabled(paid_edit::canSave(*_lines));
}

namespace paid_edit {

QCoro::Task<std::optional<PaidEdits>> showPaidSheet(QWidget *context, PaidSheet::Describe describe, BinderRows rows)
{
    // Shared by this coroutine and the sheet, so the typed values can still be read once the sheet
    // has closed.
    auto lines = std::make_shared<std::vector<PaidLine>>();
    // Null rows are skipped. The others are moved out of `rows`, which is this function's own copy
    // and is not used again.
    for (auto &row : rows) {
        if (row)
            lines->push_back(PaidLine::of(std::move(row)));
    }
    if (lines->empty())
        co_return std::nullopt;
    auto asking = theme::showTdSheet([lines, describe](KitModal &sheet,
                                         QVBoxLayout &body) { body.addWidget(new PaidSheet(lines, describe, sheet)); },
        context,
        [](QVBoxLayout &header) {
            auto *title = panelLabel(u"What I paid"_s, kit::screenTitle(), kit::kInk, u"paid-title"_s, nullptr);
            header.addWidget(title);
        });
    const std::optional<QVariant> answer = co_await asking;
    // Save is disabled while the lines cannot be saved, but the answer is checked once more before
    // any edits are made from them.
    if (!answer || !canSave(*lines))
        co_return std::nullopt;
    PaidEdits edits = editsOf(*lines);
    // An answer that changes nothing returns the same as a cancelled sheet, so a caller that gets
    // a value has at least one edit to apply.
    if (edits.empty())
        co_return std::nullopt;
    co_return edits;
}

}  // namespace paid_edit
}  // namespace tandrel
