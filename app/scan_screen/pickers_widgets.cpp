/*
 * Builds the widgets with which the user settles which printing a scanned card is: a confirm
 * screen over the whole window, a sheet of candidate rows, and the version switch for the last
 * card. Both questions are coroutines that give the choice, or nothing when the user backs out or
 * the widgets go. A tap on a sheet row asks through the confirm callback, and an added card
 * finishes the sheet with its id, which is then looked up again in the sheet's rows. While the
 * sheet is up, its model redraws it through the changed callback, which must be cleared
 * afterwards. The version switch reports a pick to its owner and changes no entry itself.
 */
#include "app/scan_screen/pickers_widgets.h"

#include "app/model/entry_versions.h"
#include "app/platform/completion.h"
#include "app/scan_screen/compact_layout.h"
#include "app/scan_screen/session_options.h"
#include "app/scan_screen/variant_confirm_screen.h"
#include "app/shell/dialogs.h"
#include "app/shell/kit_colors.h"
#include "app/shell/kit_controls.h"
#include "app/shell/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

// Labels wrap by default; a caller that needs a single line turns that off. Without a colour the
// label keeps that of its parent's palette.
QLabel *plainLabel(const QString &text, QWidget *parent, std::optional<QColor> colour = std::nullopt)
{
    auto *label = new QLabel(text, parent);
    // Card and set names are data. Left to detect the format itself, QLabel would render a text
    // that looks like markup instead of showing it as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *colour);
        label->setPalette(palette);
    }
    return label;
}

// takeAt hands over the layout item, so it is deleted here, while the widget in it belongs to its
// parent and is deleted separately. Layouts nested in the given one are not walked through; the
// sheet's column holds widgets only.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Deferred, because a redraw may start in the tap handler of one of these very rows, which
        // must not be deleted while its handler runs.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

// A small pale-violet note under a row's texts; taps on it still reach the row.
void addRowNote(TdRow &row, const QString &text, const QString &name)
{
    // Finds the row's column of texts by looking for the one that holds the title label, and puts
    // the note one place before its end. With title, subtitle and stretch the note goes in at 2,
    // and a second note at 3, below the first. A row without such a column is left without a note.
    QLayout *outer = row.layout();
    if (!outer)
        return;
    for (int i = 0; i < outer->count(); ++i) {
        // An item that holds a widget or a spacer has no layout, and the cast of null gives null,
        // so such items are passed over.
        auto *texts = qobject_cast<QVBoxLayout *>(outer->itemAt(i)->layout());
        if (!texts || texts->indexOf(row.titleLabel()) < 0)
            continue;
        auto *note = plainLabel(text, &row, kit::kPaleViolet);
        note->setObjectName(name);
        QFont small = note->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        note->setFont(small);
        note->setAttribute(Qt::WA_TransparentForMouseEvents);
        // At most two lines of the small font show; a longer note is cut off, so that it cannot
        // stretch the row.
        note->setMaximumHeight(QFontMetrics(small).lineSpacing() * 2);
        // Before the closing stretch.
        texts->insertWidget(texts->count() - 1, note);
        return;
    }
}

}  // namespace

// Covers the window with the confirm screen and waits for its answer: the index of the chosen
// option, or nothing when the user leaves, when there is no window to cover, or when the screen is
// destroyed first.
QCoro::Task<std::optional<int>> showVariantConfirm(QWidget *context, VariantConfirmState state)
{
    QWidget *root = context ? context->window() : nullptr;
    if (!root)
        co_return std::nullopt;
    // Both callbacks below hold copies of this completion, and all of them stand for the same
    // answer.
    Completion<std::optional<int>> answer;
    auto *screen = new VariantConfirmScreen(std::move(state), [answer](std::optional<int> a) mutable { answer.resolve(a); }, root);
    // When the window closes with the question open, the screen goes with it and its own callback
    // does not come. Without this the waiting coroutine would stay suspended for good. It also
    // runs when an answered screen is deleted, but the result has been taken by then.
    QObject::connect(screen, &QObject::destroyed, [answer]() mutable { answer.resolve(std::nullopt); });
    screen->setObjectName(u"variant-confirm"_s);
    screen->setAutoFillBackground(true);
    screen->setGeometry(root->rect());
    // A child added to a window that is already visible stays hidden until it is shown, and it
    // sits in no layout, so its size, its place on top and the keyboard focus are all set by hand.
    screen->show();
    screen->raise();
    screen->setFocus();
    // The screen may have gone with the window by the time the answer arrives. If it still stands,
    // it is deleted later and not at once, since the answer may come from within one of its own
    // handlers.
    QPointer<VariantConfirmScreen> guard(screen);
    const std::optional<int> result = co_await answer;
    if (guard)
        guard->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<CardResult>> showPickerSheet(QWidget *context, std::shared_ptr<PickerSheetModel> sheet,
    std::function<QCoro::Task<std::optional<int>>(VariantConfirmState)> confirm,
    std::function<QList<VariantOption>(const std::vector<CardResult> &, const std::optional<QString> &)> options,
    std::function<std::optional<QString>(const CardResult &)> hiddenFinishNote)
{
    // Copies everything it needs, as the rows' handlers and the redraw go on using it long after
    // the build has returned.
    auto build = [sheet, confirm, options, hiddenFinishNote, context](KitModal &modal, QVBoxLayout &body) {
        auto *content = new QWidget(modal.panel());
        content->setObjectName(u"picker-sheet"_s);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        body.addWidget(content);
        QPointer<KitModal> guard(&modal);
        // Shared, so that the model's changed callback can run the same drawing again for as long
        // as the sheet is up.
        auto fill = std::make_shared<std::function<void()>>();
        *fill = [sheet, confirm, options, hiddenFinishNote, context, column, content, guard] {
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
            // These are positions in rows(), not places on the screen. The taps and the object
            // names use them too, so a row keeps its name when the sheet is expanded.
            for (const int index : sheet->visibleRows()) {
                const CardResult &row = rows[static_cast<size_t>(index)];
                const QString subtitle = row.setName() + u"  ·  #"_s + row.cn()
                    + (sheet->inputs().asRead.contains(row.id()) ? u"  ·  as read"_s : QString());
                // Turns the tapped row into a page of the confirm screen. With a reading order of
                // 2, 0, 1 and a tap on row 0, the paged cards are rows 2, 0, 1 and the start is
                // page 1. A row missing from the order starts at page 0.
                auto onTap = [sheet, confirm, options, index, guard] {
                    const std::vector<int> order = sheet->readingOrder();
                    std::vector<CardResult> paged;
                    int start = 0;
                    for (size_t p = 0; p < order.size(); ++p) {
                        if (order[p] == index)
                            start = static_cast<int>(p);
                        paged.push_back(sheet->rows()[static_cast<size_t>(order[p])]);
                    }
                    // The answer is later used as an index into the paged cards, so the options
                    // callback must give one option for each card in the same order. Without the
                    // callback, or when it gives none, each card becomes an option labelled with
                    // its set name.
                    QList<VariantOption> opts = options ? options(paged, sheet->inputs().hint) : QList<VariantOption>{};
                    if (opts.isEmpty())
                        for (const CardResult &c : paged)
                            opts.append(VariantOption{c, c.setName(), std::nullopt, std::nullopt});
                    VariantConfirmState state(opts, start, sheet->truncation(), sheet->nameQuestion(),
                        sheet->tappedConfirmBody());
                    if (!confirm)
                        return;
                    // Takes everything as parameters and captures nothing: parameters are kept in
                    // the coroutine itself, while captures would die with this local lambda when
                    // the tap handler returns and the question is still open.
                    auto run = [](QCoro::Task<std::optional<int>> asked, std::vector<CardResult> paged,
                                   QPointer<KitModal> guard) -> QCoro::Task<void> {
                        const std::optional<int> added = co_await std::move(asked);
                        // Backing out of the confirm screen leaves the sheet open for another tap.
                        // An index outside the paged cards is ignored, and so is an answer that
                        // comes after the sheet has closed.
                        if (guard && added && *added >= 0 && *added < static_cast<int>(paged.size()))
                            guard->finish(QVariant(QString(paged[static_cast<size_t>(*added)].id())));
                    };
                    QCoro::Task<std::optional<int>> asked = confirm(std::move(state));
                    QCoro::connect(run(std::move(asked), std::move(paged), guard), guard.data(), [] {});
                };
                auto *trailing = new QWidget;
                auto *line = new QHBoxLayout(trailing);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(8);
                auto *tag = new PickerLangTag(row, trailing);
                tag->setObjectName(u"picker-lang-"_s + QString::number(index));
                line->addWidget(tag, 0, Qt::AlignTop);
                auto *cell = new PickerPriceCell(row, session_options::priceOf(row.price()), trailing);
                cell->setObjectName(u"picker-price-"_s + QString::number(index));
                line->addWidget(cell, 0, Qt::AlignTop);
                auto *r = new TdRow(row.name(), subtitle, trailing, onTap, {}, 52, content);
                r->setObjectName(u"picker-row-"_s + QString::number(index));
                if (const auto legacy = oldSetNote(row.set()))
                    addRowNote(*r, *legacy, u"picker-set-note-"_s + QString::number(index));
                // This callback may be left empty. A row can carry both notes, the one about the
                // set first.
                if (hiddenFinishNote) {
                    if (const auto hidden = hiddenFinishNote(row))
                        addRowNote(*r, *hidden, u"picker-finish-note-"_s + QString::number(index));
                }
                column->addWidget(r);
            }
            if (const auto label = sheet->expanderLabel()) {
                // The tap just tells the model; the new rows appear when the model's changed
                // callback draws the sheet again.
                auto *expander = new TdRow(*label, {}, nullptr, [sheet] { sheet->expand(); }, u"▾"_s, 44, content);
                expander->setObjectName(u"picker-expander"_s);
                column->addWidget(expander);
            }
            // Finishing without a value is how the sheet says that no card was picked.
            auto *skip = new TdRow(PickerSheetModel::skipLabel(), {}, nullptr, [guard] {
                if (guard)
                    guard->finish(std::nullopt);
            }, {}, 44, content);
            skip->setObjectName(u"picker-skip"_s);
            column->addWidget(skip);
            Q_UNUSED(context);
        };
        // The first drawing follows right after this, so later changes of the model find the
        // column already set up.
        sheet->changed = [fill] { (*fill)(); };
        (*fill)();
    };
    QCoro::Task<std::optional<QVariant>> shown = theme::showTdSheet(std::move(build), context);
    const std::optional<QVariant> value = co_await std::move(shown);
    // The callback holds pointers to widgets that end with the sheet, so a later change of the
    // model must not reach it. Clearing it also breaks a ring: the model holds the callback, the
    // callback the drawing, and the drawing the model.
    sheet->changed = nullptr;
    if (!value)
        co_return std::nullopt;
    const QString id = value->toString();
    // The sheet hands back just an id, so the card is looked up again, and the first row with that
    // id is returned as a copy.
    for (const CardResult &row : sheet->rows())
        if (row.id() == id)
            co_return CardResult(row);
    co_return std::nullopt;
}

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
    // Asks whether there is a price, not whether it is above zero: a price of 0.00 counts as one
    // and gets no reason line.
    if (!price) {
        _reason = plainLabel(pickerUnpricedReason(card), this, kit::kInk42);
        _reason->setObjectName(u"picker-unpriced-reason"_s);
        QFont small = _reason->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        _reason->setFont(small);
        _reason->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // The narrow width makes the reason wrap, and the height allows three lines of it, so an
        // unpriced card does not push the row's texts aside.
        _reason->setMaximumWidth(120);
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

QString PickerPriceCell::priceText() const { return _price->text(); }

std::optional<QString> PickerPriceCell::reasonText() const
{
    // The reason label exists only for a card without a price.
    if (!_reason)
        return std::nullopt;
    return _reason->text();
}

PickerLangTag::PickerLangTag(const CardResult &card, QWidget *parent) : QWidget(parent)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    const std::optional<QString> tag = model::langTag(card.lang());
    if (!tag) {
        // Hidden explicitly, so it stays hidden when the row around it is shown and takes no room
        // there.
        hide();
        return;
    }
    _text = *tag;
    line->addWidget(new TdTag(*tag, true, this));
}

EntryVersionPicker::EntryVersionPicker(const ScanEntry &entry, QList<nlohmann::ordered_json> versionRows,
    std::function<void(const nlohmann::ordered_json &)> onPick, QWidget *parent)
    : QWidget(parent), _rows(std::move(versionRows)), _onPick(std::move(onPick))
{
    setObjectName(u"entry-version-picker"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Without a real choice the picker stays hidden and empty, and pick ignores calls. The owner
    // can ask for this and leave the picker out.
    _choice = entry_versions::versionsAreAChoice(entry, _rows);
    if (!_choice) {
        hide();
        return;
    }
    QStringList labels;
    // One label per row in the same order, so the index of a tapped segment is also the index of
    // its row.
    for (int i = 0; i < _rows.size(); ++i) {
        labels.append(entry_versions::versionLabel(_rows[i]));
        const nlohmann::ordered_json &row = _rows[i];
        // The entry's card id is matched against column 5, which needs a row of at least six
        // columns; a row of five, or one with a number there, is passed over but still gets its
        // label. If several rows match, the last one is selected.
        if (row.is_array() && row.size() > 5 && row[5].is_string()
            && QString::fromStdString(row[5].get<std::string>()) == entry.result.id())
            _selected = i;
    }
    column->addWidget(new TdKicker(u"VERSION"_s, std::nullopt, this));
    column->addWidget(plainLabel(
        u"Each is a different rarity of this card, with its own price. Pick the one in your hand."_s, this, kit::kInk55));
    column->addWidget(new TdSegmented(labels, _selected, [this](int index) { pick(index); }, {}, 40, this));
}

void EntryVersionPicker::pick(int index)
{
    // A tap on the version already in place is no change and is not reported. _selected is not
    // moved here: the picker shows the version the entry had when it was built.
    if (!_choice || index == _selected || index < 0 || index >= _rows.size())
        return;
    if (_onPick)
        _onPick(_rows[index]);
}

QWidget *lastCardChoices(const ScanEntry &entry, const entry_versions::PackValueOf &pack,
    std::function<void(qint64 seq, const nlohmann::ordered_json &version)> switchVersion, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"last-card-choices"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Copied out, because the entry is a reference that need not live until the user taps.
    const qint64 seq = entry.seq;
    auto *versions = new EntryVersionPicker(entry, entry_versions::keyRowsFor(entry, pack),
        [box, seq, switchVersion](const nlohmann::ordered_json &row) {
            if (!switchVersion)
                return;
            // Runs the switch after the tap handler has returned, since switching may rebuild the
            // panel and delete the very control that was tapped. With the box as context, the call
            // is dropped if the box goes first. The row is copied for the same reason.
            QTimer::singleShot(0, box, [seq, switchVersion, row] { switchVersion(seq, row); });
        },
        box);
    // The box is returned in either case and is simply empty when there is nothing to choose. The
    // unused picker can be deleted at once, as it has not been shown or put in the layout.
    if (versions->isAChoice())
        column->addWidget(versions);
    else
        delete versions;
    return box;
}

}  // namespace tandrel
