/*
 * Shows candidate cards in a modal sheet and turns taps into one chosen card; a smaller control
 * lets the user switch between versions of an existing entry. A tap on a candidate asks a confirm
 * callback for an index, which is mapped back to a card id; that id closes the sheet, and the
 * waiting coroutine looks the card up in the shared model. The sheet's content is rebuilt from
 * that model each time the model's change callback runs. Windows can be destroyed while a
 * coroutine waits, so pointers to them are guarded and checked on resuming.
 */
#include "app/scan_screen/sheets/pickers_widgets.h"

#include "app/model/card/entry_versions.h"
#include "app/platform/core/completion.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/scan_screen/session/session_options.h"
#include "app/scan_screen/sheets/variant_confirm_screen.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

// Word wrap is on by default here, so callers that need a single line turn it off on the returned
// label.
QLabel *plainLabel(const QString &text, QWidget *parent, std::optional<QColor> colour = std::nullopt)
{
    return kit::label(text, {.colour = colour, .wrap = true}, parent);
}

// Empties the layout so it can be filled again. Only widgets held directly by the layout are
// removed; widgets inside a nested layout would stay behind, so the sheet's column is filled with
// widgets alone.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A rebuild may start inside the click handler of one of these widgets, so deletion waits
        // for the event loop. Until then the old widgets are still children of their parent, next
        // to the new ones with the same object names.
        if (QWidget *w = item->widget())
            w->deleteLater();
        // Deleting the item frees only the layout's bookkeeping, not the widget it held.
        delete item;
    }
}

// One candidate of the picker sheet: its thumbnail, its name with the language tag, the caption, the
// notes and the lines on the number and on earlier and camera choices, and its price; a tap runs
// `onTap`.
class VariantRow final : public QWidget {
public:
    VariantRow(
        const CardResult &row, int index, const VariantRowText &text, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setObjectName(u"picker-row-"_s + QString::number(index));
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which the highlight in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(12);
        auto *thumb = new TdCardThumb(row.img(), row.set(), row.cn(), 54, 75, this);
        thumb->setObjectName(u"picker-thumb-"_s + QString::number(index));
        thumb->setFixedSize(54, 75);
        line->addWidget(thumb, 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        auto *head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->setSpacing(6);
        _name = new QLabel(this);
        _name->setObjectName(u"picker-name-"_s + QString::number(index));
        _name->setTextFormat(Qt::PlainText);
        QFont nameFont = _name->font();
        nameFont.setPointSizeF(14.5);
        _name->setFont(nameFont);
        _fullName = row.name();
        _name->setText(_fullName);
        // With Ignored, the text's own width puts no lower limit on the row, so a long name can
        // shrink and be elided. It also keeps the elided text set in resizeEvent from changing the
        // width it was cut to fit.
        _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QPalette ink = _name->palette();
        ink.setColor(QPalette::WindowText, kit::kInk);
        _name->setPalette(ink);
        head->addWidget(_name, 1);
        auto *tag = new PickerLangTag(row, this);
        tag->setObjectName(u"picker-lang-"_s + QString::number(index));
        head->addWidget(tag, 0, Qt::AlignVCenter);
        texts->addLayout(head);
        auto *caption = plainLabel(text.caption, this, kit::kInk55);
        caption->setObjectName(u"picker-caption-"_s + QString::number(index));
        caption->setWordWrap(false);
        caption->setFont(kit::caption());
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(caption);
        const QString noteNames[] = {u"picker-set-note-"_s, u"picker-finish-note-"_s};
        for (qsizetype i = 0; i < text.notes.size(); ++i) {
            // The old set's note comes first when there is one; the finish note is the other.
            const bool setNote = i == 0 && oldSetNote(row.set()).has_value();
            auto *note = plainLabel(text.notes[i], this, kit::kPaleViolet);
            // The row index is appended to either name. For row 3 with an old set, the first note
            // is picker-set-note-3 and the second picker-finish-note-3; without an old set, even
            // the first note gets the finish name.
            note->setObjectName((setNote ? noteNames[0] : noteNames[1]) + QString::number(index));
            QFont small = note->font();
            small.setPointSizeF(small.pointSizeF() * 0.8);
            note->setFont(small);
            // Leaves room for two lines of the reduced font; longer notes are clipped, which keeps
            // row heights even.
            note->setMaximumHeight(QFontMetrics(small).lineSpacing() * 2);
            texts->addWidget(note);
        }
        if (text.numberLine) {
            auto *number = plainLabel(*text.numberLine, this, kit::kInk55);
            number->setObjectName(u"picker-number-"_s + QString::number(index));
            number->setFont(kit::caption());
            texts->addWidget(number);
        }
        if (text.pickLine) {
            auto *pick = plainLabel(*text.pickLine, this, kit::kAccent);
            pick->setObjectName(u"picker-choice-"_s + QString::number(index));
            pick->setFont(kit::caption());
            texts->addWidget(pick);
        }
        texts->addStretch(1);
        line->addLayout(texts, 1);
        auto *cell = new PickerPriceCell(row, session_options::priceOf(row.price()), this);
        cell->setObjectName(u"picker-price-"_s + QString::number(index));
        line->addWidget(cell, 0, Qt::AlignTop);
        // Lets clicks on the labels reach the row, which handles the tap itself. The search is
        // recursive and covers labels inside the price cell too, so it has to run after the last
        // child has been added.
        for (QLabel *label : findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // 75 for the thumbnail plus the 6 above and 6 below from the margins gives 87, so a row
        // with little text still shows the whole thumbnail.
        setMinimumHeight(87);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // One line, cut with an ellipsis.
        _name->setText(QFontMetrics(_name->font()).elidedText(_fullName, Qt::ElideRight, std::max(0, _name->width())));
    }
    void paintEvent(QPaintEvent *) override
    {
        // Without the pointer over it the row paints nothing of its own, and the sheet's
        // background shows through.
        if (!underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    // The press is taken here, so that its release comes back to the row.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    // The widget that took the press also receives the release, even outside its bounds. The rect
    // check therefore lets the user cancel by dragging off the row before letting go.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
    QLabel *_name = nullptr;
    // The uncut name. Eliding has to start from this text, since the label may already hold a
    // shortened one that could not grow back when the row widens.
    QString _fullName;
};

}  // namespace

// Covers the window with the confirm screen and waits for its answer. The result is the index the
// screen reports, or nullopt if it reports none, if there is no window to show it in, or if the
// screen is destroyed first.
QCoro::Task<std::optional<int>> showVariantConfirm(QWidget *context, VariantConfirmState state)
{
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return std::nullopt;
    Completion<std::optional<int>> answer;
    auto *screen = new VariantConfirmScreen(
        std::move(state), [answer](std::optional<int> a) mutable { answer.resolve(a); }, root);
    // Ends the wait if the screen goes away without answering, for example when its window closes;
    // otherwise the coroutine would stay suspended. After an ordinary answer, the deletion below
    // triggers this too, so resolve is then called a second time.
    QObject::connect(screen, &QObject::destroyed, [answer]() mutable { answer.resolve(std::nullopt); });
    screen->setObjectName(u"variant-confirm"_s);
    screen->setAutoFillBackground(true);
    screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    screen->setFocus();
    QPointer<VariantConfirmScreen> guard(screen);
    const std::optional<int> result = co_await answer;
    // The screen may have been destroyed during the wait, so the guard is tested first. Deletion
    // is deferred because the coroutine may be resuming from inside the screen's own answer
    // callback.
    if (guard)
        guard->deleteLater();
    co_return result;
}

// Runs the whole choice and returns a copy of the chosen card, or nullopt when the sheet closes
// without a value or the returned id matches no row. Each of the three callbacks may be empty:
// without confirm a tap has no effect, without options plain ones are built from the cards, and
// without hiddenFinishNote that note is left out.
QCoro::Task<std::optional<CardResult>> showPickerSheet(QWidget *context, std::shared_ptr<PickerSheetModel> sheet,
    std::function<QCoro::Task<std::optional<int>>(VariantConfirmState)> confirm,
    std::function<QList<VariantOption>(const std::vector<CardResult> &, const std::optional<QString> &)> options,
    std::function<std::optional<QString>(const CardResult &)> hiddenFinishNote, nlohmann::ordered_json sets)
{
    auto build = [sheet, confirm, options, hiddenFinishNote, sets, context](KitModal &modal, QVBoxLayout &body) {
        auto *content = new QWidget(modal.panel());
        content->setObjectName(u"picker-sheet"_s);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        body.addWidget(content);
        QPointer<KitModal> guard(&modal);
        // Held through a shared_ptr so that the model's change callback can still call it after
        // this builder has returned.
        auto fill = std::make_shared<std::function<void()>>();
        *fill = [sheet, confirm, options, hiddenFinishNote, sets, context, column, content, guard] {
            clearLayout(column);
            auto *title = plainLabel(sheet->title(), content, kit::kInk);
            title->setObjectName(u"picker-title"_s);
            QFont big = title->font();
            big.setPointSizeF(big.pointSizeF() * 1.3);
            big.setWeight(QFont::DemiBold);
            title->setFont(big);
            column->addWidget(title);
            column->addWidget(plainLabel(sheet->body(), content, kit::kInk55));
            if (const auto note = sheet->langNote())
                column->addWidget(plainLabel(*note, content, kit::kInk));
            if (const auto &hint = sheet->inputs().hint)
                column->addWidget(plainLabel(*hint, content, kit::kAccent));
            const std::vector<CardResult> &rows = sheet->rows();
            // The index is a position in the model's rows, not on screen. If rows 0 and 3 are
            // visible, the second widget is named picker-row-3, and its tap still refers to row 3.
            for (const int index : sheet->visibleRows()) {
                const CardResult &row = rows[static_cast<size_t>(index)];
                auto onTap = [sheet, confirm, options, index, guard] {
                    // The confirm page follows the reading order, so the tapped row index is
                    // translated to a position in it. With order {2, 0, 1} and a tap on row 0,
                    // paged holds rows 2, 0, 1 and start is 1. If the row is not in the order,
                    // start stays 0.
                    const std::vector<int> order = sheet->readingOrder();
                    std::vector<CardResult> paged;
                    int start = 0;
                    for (size_t p = 0; p < order.size(); ++p) {
                        if (order[p] == index)
                            start = static_cast<int>(p);
                        paged.push_back(sheet->rows()[static_cast<size_t>(order[p])]);
                    }
                    // Both start and the index answered later count positions in paged, so the
                    // options have to keep the same cards in the same order.
                    QList<VariantOption> opts
                        = options ? options(paged, sheet->inputs().hint) : QList<VariantOption> {};
                    // Used when no options callback was given or it returned nothing: one option
                    // per card, labelled with its set name.
                    if (opts.isEmpty())
                        for (const CardResult &c : paged)
                            opts.append(VariantOption {c, c.setName(), std::nullopt, std::nullopt});
                    VariantConfirmState state(
                        opts, start, sheet->truncation(), sheet->nameQuestion(), sheet->tappedConfirmBody());
                    if (!confirm)
                        return;
                    // This coroutine takes everything as parameters and captures nothing.
                    // Parameters are kept in the coroutine's frame, while captures would live in
                    // the lambda object, which is gone once onTap returns and the wait is still
                    // going on.
                    auto run = [](QCoro::Task<std::optional<int>> asked, std::vector<CardResult> paged,
                                   QPointer<KitModal> guard) -> QCoro::Task<void> {
                        const std::optional<int> added = co_await std::move(asked);
                        // The modal may have closed during the wait, and the answer may be absent
                        // or out of range; in those cases the sheet is left as it is. Otherwise
                        // the position is mapped through paged: with order {2, 0, 1}, answer 2
                        // finishes the sheet with the id of row 1.
                        if (guard && added && *added >= 0 && *added < static_cast<int>(paged.size()))
                            guard->finish(QVariant(QString(paged[static_cast<size_t>(*added)].id())));
                    };
                    QCoro::Task<std::optional<int>> asked = confirm(std::move(state));
                    QCoro::connect(run(std::move(asked), std::move(paged), guard), guard.data(), [] {});
                };
                VariantRowFacts facts;
                // Points at the copy captured by this closure, so facts must not outlive it; it is
                // used up below, before the next row.
                facts.sets = &sets;
                facts.hiddenFinishNote = hiddenFinishNote ? hiddenFinishNote(row) : std::nullopt;
                facts.numberVariants = sheet->truncation();
                facts.asRead = sheet->inputs().asRead.contains(row.id());
                facts.rememberedId = sheet->inputs().rememberedId;
                facts.suggestedId = sheet->inputs().suggestedId;
                column->addWidget(new VariantRow(row, index, variantRowText(row, facts), onTap, content));
            }
            if (const auto label = sheet->expanderLabel()) {
                auto *expander = new TdRow(
                    *label, {}, nullptr, [sheet] { sheet->expand(); }, u"▾"_s, 44, content);
                expander->setObjectName(u"picker-expander"_s);
                column->addWidget(expander);
            }
            // Skipping finishes the modal with no value, which the caller receives as nullopt.
            auto *skip = new TdRow(
                PickerSheetModel::skipLabel(), {}, nullptr,
                [guard] {
                    if (guard)
                        guard->finish(std::nullopt);
                },
                {}, 44, content);
            skip->setObjectName(u"picker-skip"_s);
            column->addWidget(skip);
            Q_UNUSED(context);
        };
        // This closes a reference cycle: the model holds the callback, the callback holds fill,
        // and fill holds the model. It is broken once the sheet has closed.
        sheet->changed = [fill] { (*fill)(); };
        (*fill)();
    };
    QCoro::Task<std::optional<QVariant>> shown = theme::showTdSheet(std::move(build), context);
    const std::optional<QVariant> value = co_await std::move(shown);
    // Releases the cycle so the model can be freed, and stops a later change from rebuilding into
    // widgets that may no longer exist.
    sheet->changed = nullptr;
    if (!value)
        co_return std::nullopt;
    const QString id = value->toString();
    // The sheet hands back only an id, so the card is found again in the model. The first row wins
    // if several share the id.
    for (const CardResult &row : sheet->rows())
        if (row.id() == id)
            co_return CardResult(row);
    co_return std::nullopt;
}

// Stacks the price, an optional reason and a small arrow, all aligned to the right. The reason
// label is created only when there is no price, and reasonText relies on that to tell the two
// cases apart.
PickerPriceCell::PickerPriceCell(const CardResult &card, std::optional<double> price, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    _price = plainLabel(pickerPriceText(price), this, kit::kInk);
    _price->setObjectName(u"picker-price"_s);
    _price->setWordWrap(false);
    _price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(_price, 0, Qt::AlignRight);
    if (!price) {
        _reason = plainLabel(pickerUnpricedReason(card), this, kit::kInk42);
        _reason->setObjectName(u"picker-unpriced-reason"_s);
        QFont small = _reason->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        _reason->setFont(small);
        _reason->setAlignment(Qt::AlignRight | Qt::AlignTop);
        _reason->setMaximumWidth(120);
        // Together with the width limit, this keeps the reason to three lines of the reduced font;
        // anything beyond is clipped.
        _reason->setMaximumHeight(QFontMetrics(small).lineSpacing() * 3);
        column->addWidget(_reason, 0, Qt::AlignRight);
    }
    auto *icon = plainLabel(u"›"_s, this, kit::kInk42);
    icon->setObjectName(u"picker-price-icon"_s);
    icon->setWordWrap(false);
    QFont tiny = icon->font();
    tiny.setPointSizeF(tiny.pointSizeF() * 0.8);
    icon->setFont(tiny);
    column->addWidget(icon, 0, Qt::AlignRight);
}

QString PickerPriceCell::priceText() const
{
    return _price->text();
}

std::optional<QString> PickerPriceCell::reasonText() const
{
    if (!_reason)
        return std::nullopt;
    return _reason->text();
}

PickerLangTag::PickerLangTag(const CardResult &card, QWidget *parent)
    : QWidget(parent)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    const std::optional<QString> tag = model::langTag(card.lang());
    // A card without a language tag leaves the widget hidden. Hidden explicitly, it stays so when
    // its parent is shown, and it takes no space beside the name in the row.
    if (!tag) {
        hide();
        return;
    }
    _text = *tag;
    line->addWidget(new TdTag(*tag, true, this));
}

// Builds the control only when the versions really form a choice; otherwise the widget hides
// itself and has no children. The position of a label in the control is also the index of its row,
// which pick depends on.
EntryVersionPicker::EntryVersionPicker(const ScanEntry &entry, QList<nlohmann::ordered_json> versionRows,
    std::function<void(const nlohmann::ordered_json &)> onPick, QWidget *parent)
    : QWidget(parent)
    , _rows(std::move(versionRows))
    , _onPick(std::move(onPick))
{
    setObjectName(u"entry-version-picker"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Reads the member because the parameter has already been moved from.
    _choice = entry_versions::versionsAreAChoice(entry, _rows);
    if (!_choice) {
        hide();
        return;
    }
    QStringList labels;
    for (int i = 0; i < _rows.size(); ++i) {
        labels.append(entry_versions::versionLabel(_rows[i]));
        const nlohmann::ordered_json &row = _rows[i];
        // Preselects the version whose element 5 equals the entry's card id. The checks come first
        // because a const lookup past the end is undefined and get would throw on a value that is
        // not a string. If several rows match, the last one stays selected.
        if (row.is_array() && row.size() > 5 && row[5].is_string()
            && QString::fromStdString(row[5].get<std::string>()) == entry.result.id())
            _selected = i;
    }
    column->addWidget(new TdKicker(u"VERSION"_s, std::nullopt, this));
    column->addWidget(
        plainLabel(u"Each is a different rarity of this card, with its own price. Pick the one in your hand."_s, this,
            kit::kInk55));
    column->addWidget(new TdSegmented(
        labels, _selected, [this](int index) { pick(index); }, {}, 40, this));
}

void EntryVersionPicker::pick(int index)
{
    // Drops picks of the version that is already selected as well as indexes outside the rows.
    // This method passes the row on without changing _selected.
    if (!_choice || index == _selected || index < 0 || index >= _rows.size())
        return;
    if (_onPick)
        _onPick(_rows[index]);
}

// Builds the box of choices for an entry. The box is returned even when there is nothing to
// choose, in which case it is empty, so the caller gets a widget either way.
QWidget *lastCardChoices(const ScanEntry &entry, const entry_versions::PackValueOf &pack,
    std::function<void(qint64 seq, const nlohmann::ordered_json &version)> switchVersion, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"last-card-choices"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Copied out so that the callback below does not depend on the entry reference after this
    // function returns.
    const qint64 seq = entry.seq;
    auto *versions = new EntryVersionPicker(
        entry, entry_versions::keyRowsFor(entry, pack),
        [box, seq, switchVersion](const nlohmann::ordered_json &row) {
            if (!switchVersion)
                return;
            // Waits for the event loop so that switchVersion may replace this box without
            // destroying the control whose click is still being handled. With box as context the
            // call is dropped if the box dies first, and row is copied because the reference
            // points into the picker's own list.
            QTimer::singleShot(0, box, [seq, switchVersion, row] { switchVersion(seq, row); });
        },
        box);
    if (versions->isAChoice())
        column->addWidget(versions);
    else
        delete versions;
    return box;
}

}  // namespace tandrel
