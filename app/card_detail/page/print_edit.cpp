// The wrench sheet and the Change print sheet with its state.
#include "app/card_detail/page/print_edit.h"

#include "app/binders/order/binder_tile_metrics.h"
#include "app/card_detail/page/print_controls.h"
#include "app/card_detail/prices/price_panel_parts.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// --- state ---

ChangePrintState::ChangePrintState(Args args, std::function<void()> redraw)
    : _args(std::move(args))
    , _redraw(std::move(redraw))
{
    // The worker holds its own copies: the state may go first.
    _tilesComing = QtConcurrent::run(
        [game = _args.game, offered = _args.offered] { return std::make_shared<const PrintingTiles>(game, offered); });
}

// Computes on the first call and hands out the stored list after that. _redo() replaces the list,
// so do not hold the reference's elements across a change of query or sort.
const QList<Printing> &ChangePrintState::rows()
{
    if (!_rows)
        _rows = _compute();
    return *_rows;
}

// Starts from the whole offered list each time, so a shortened query brings printings back.
// Filtering comes first, so only the matches are sorted.
QList<Printing> ChangePrintState::_compute()
{
    ++_computes;
    const QList<Printing> kept = print_sets::filterPrintings(_args.offered, _query, _args.resolver);
    print_sets::PriceOf prices;
    // The price lookup is passed on for the price sort alone; for the others it stays empty, and
    // sorting does not cause the price table to be built.
    if (_sort == PrintSort::price)
        prices = [this](const Printing &p) { return priceOf(p); };
    return print_sets::sortPrintings(kept, _reversed, prices, _args.resolver, _sort);
}

// Query and sort changes all go through here: apply the change, compute the list, then redraw. The
// redraw reads rows(), so the new list has to be in place before it.
void ChangePrintState::_redo(const std::function<void()> &change)
{
    change();
    _rows = _compute();
    if (_redraw)
        _redraw();
}

// Keeps the query as given, spaces included; noMatchText() trims it just for display.
void ChangePrintState::setQuery(const QString &query)
{
    _redo([&] { _query = query; });
}

// Tapping the active sort turns it off, and each tap starts in the forward direction. From a
// reversed price sort, a tap on price gives no sort and a tap on date gives date, not reversed.
void ChangePrintState::tapSort(PrintSort sort)
{
    _redo([&] {
        _sort = _sort == sort ? PrintSort::none : sort;
        _reversed = false;
    });
}

void ChangePrintState::flipSort()
{
    _redo([&] { _reversed = !_reversed; });
}

// A choice changes neither the filter nor the order, so the list is not computed again. The choice
// also stays when a later query hides its printing.
void ChangePrintState::pick(const Printing &printing)
{
    _picked = printing;
    if (_redraw)
        _redraw();
}

// Compares identities, so another copy of the same printing counts as picked.
bool ChangePrintState::isPicked(const Printing &printing) const
{
    return _picked && print_edit::identityOf(*_picked) == print_edit::identityOf(printing);
}

// Asks for the price of each offered printing once, on first use, and stores the answers by
// identity. Sorting and drawing then read the same figures, however often they ask.
const QHash<QString, std::optional<double>> &ChangePrintState::_priceTable()
{
    if (!_prices) {
        _prices.emplace();
        _prices->reserve(_args.offered.size());
        for (const Printing &p : _args.offered) {
            std::optional<double> price = _args.price ? _args.price(p) : std::nullopt;
            // A NaN or infinite price is stored as no price. NaN compares false with every number,
            // which would upset a sort, and neither can be shown as an amount.
            if (price && !std::isfinite(*price))
                price.reset();
            _prices->insert(print_edit::identityOf(p), price);
        }
    }
    return *_prices;
}

// A printing that was not offered is missing from the table and gets an empty optional, the same
// as one without a price.
std::optional<double> ChangePrintState::priceOf(const Printing &printing)
{
    return _priceTable().value(print_edit::identityOf(printing));
}

// 1.5 becomes "$1.50". Without a price the text is a dash and not empty, so the tile still shows a
// price chip.
QString ChangePrintState::priceText(const Printing &printing)
{
    const std::optional<double> price = priceOf(printing);
    return price ? u"$"_s + QString::number(*price, 'f', 2) : u"—"_s;
}

// The first call takes the worker's result and blocks until it is ready; later calls use the
// stored pointer. Calling this while the sheet is being built would hold up its first paint.
QString ChangePrintState::tileKey(const Printing &printing)
{
    if (!_tiles)
        _tiles = _tilesComing.result();
    return _tiles->keyOf(printing.cn, printing.id, printing.mark, printing.set);
}

QString ChangePrintState::noMatchText() const
{
    return u"No set matches '"_s + _query.trimmed() + u"'."_s;
}

// No choice gives no text, which the sheet uses to hide the footer.
std::optional<QString> ChangePrintState::footer()
{
    if (!_picked)
        return std::nullopt;
    return print_edit::footerText(*_picked, priceText(*_picked));
}

QStringList ChangePrintState::pickedNotes() const
{
    if (!_picked || !_args.notes)
        return {};
    return _args.notes(*_picked);
}

// --- rules ---

namespace print_edit {

// The newlines keep the parts apart: set "ab" with number "1" and set "a" with number "b1" would
// otherwise give the same text. Prices, the choice and the row's tile keys all rest on this
// string, so whatever tells two printings apart has to be in it.
QString identityOf(const Printing &printing)
{
    return printing.set + u'\n' + printing.cn + u'\n' + printing.id + u'\n' + printing.mark;
}

// Uses the set code in capitals when the name is empty, the same rule as the tile's set line, so
// both name a set alike.
QString footerText(const Printing &printing, const QString &priceText)
{
    const QString set = printing.setName.isEmpty() ? printing.set.toUpper() : printing.setName;
    return printing.name + u"  ·  "_s + set + u" #"_s + printing.cn + u"  ·  "_s + priceText;
}

// "Base", "12" and 1 give "Base  ·  #12  ·  1 copy"; any other number, 0 included, takes "copies".
QString wrenchSubtitle(const QString &setName, const QString &cn, qint64 copies)
{
    return setName + u"  ·  #"_s + cn + u"  ·  "_s + QString::number(copies)
        + (copies == 1 ? u" copy"_s : u" copies"_s);
}

}  // namespace print_edit

// --- sheets ---

namespace {

using price_panel_parts::ElidedLabel;

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &ink, const QString &key = {})
{
    QLabel *label = kit::textLabel(text, font, ink);
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

// The Change print sheet's body: the fixed title, now line and field, and the parts each change
// builds again (chips, tiles, footer and the Change button's state).
class ChangePrintView final : public QWidget {
    // Limits the hidden tiles the row holds on to, so typing many queries does not pile up
    // widgets.
    static constexpr int kSpareTiles = 36;

public:
    // Creates the lasting parts from top to bottom and leaves the changing ones empty for
    // _redraw(). That method uses the chip row, the footer, the notes and the Change button, so
    // its first call has to come after all of them exist.
    ChangePrintView(ChangePrintState::Args args, KitModal &sheet, std::shared_ptr<std::optional<Printing>> chosen,
        QWidget *parent = nullptr)
        : QWidget(parent)
        , _sheet(&sheet)
        , _chosen(std::move(chosen))
        , _state(std::move(args), [this] { _redraw(); })
    {
        setObjectName(u"change-print-sheet"_s);
        // The tile size follows the window behind the sheet, or a width of 800 when the sheet has
        // no parent. It is taken once and does not change while the sheet is open.
        const QWidget *window = sheet.parentWidget() ? sheet.parentWidget()->window() : nullptr;
        const BinderTileMetrics metrics = binder_tiles::binderTileGeometry(window ? window->width() : 800);
        _tileWidth = metrics.tileWidth;
        _decodePx = thumb_cache::tdDecodePx(devicePixelRatioF(), metrics.tileWidth);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addWidget(plainLabel(u"Change print"_s, kit::headline(), kit::kInk, u"pick-title"_s));
        column->addWidget(
            new ElidedLabel(u"Now: "_s + _state.args().nowLabel, {kit::font(12), kit::kInk55}, u"pick-now"_s, this));
        // The field calls the state directly and not through _later(): a redraw leaves the field
        // in place, so it can run inside the field's own signal.
        _field = new PrintSearchField(
            QString(), [this](const QString &text) { _state.setQuery(text); }, this);
        column->addWidget(_field);
        _chips = new QWidget(this);
        _chipRow = new QHBoxLayout(_chips);
        _chipRow->setContentsMargins(0, 0, 0, 0);
        _chipRow->setSpacing(8);
        column->addWidget(_chips);
        // With a count of 0 and an empty factory the row's fill returns at once; _redrawTiles()
        // supplies the real list.
        _tiles = new PrintTileRow(0, {}, metrics.tileWidth, metrics.tileHeight, this);
        _tiles->setFadeColour(kit::kSurface);
        // A sort flipped back, or a letter typed and taken back, shows tiles built before: up to three
        // rows' worth are kept (a tile's key holds its printing and whether it is chosen; its price is
        // the one taken when the sheet opened).
        _tiles->keepSpareTiles(kSpareTiles);
        column->addWidget(_tiles);
        _noMatch = plainLabel(QString(), kit::font(13), kit::kInk55, u"pick-no-match"_s);
        _noMatch->hide();
        column->addWidget(_noMatch);
        _footer = plainLabel(QString(), kit::font(13, 600), kit::kInk, u"pick-footer"_s);
        // Holds the wrapped footer to two lines plus 2 px, so a long name cannot push the buttons
        // further down.
        _footer->setMaximumHeight(QFontMetrics(_footer->font()).lineSpacing() * 2 + 2);
        _footer->setWordWrap(true);
        column->addWidget(_footer);
        _notes = new QVBoxLayout;
        _notes->setSpacing(2);
        column->addLayout(_notes);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        // A guarded pointer turns null when the sheet is destroyed, so a late click does nothing.
        QPointer<KitModal> modal(&sheet);
        auto *cancel = new TdButton(
            u"Cancel"_s,
            [modal] {
                if (modal)
                    modal->finish(std::nullopt);
            },
            TdButtonKind::secondary);
        cancel->setObjectName(u"pick-cancel"_s);
        _change = new TdButton(
            u"Change"_s,
            [this] {
                if (!_sheet || !_state.picked())
                    return;
                *_chosen = _state.picked();
                // The choice is stored before the sheet finishes, because the caller reads it once
                // the answer arrives. The answer itself only says that there is a choice.
                _sheet->finish(QVariant(true));
            },
            TdButtonKind::primary);
        _change->setObjectName(u"pick-change"_s);
        buttons->addWidget(cancel);
        buttons->addWidget(_change);
        column->addLayout(buttons);
        column->addStretch(1);
        // The sheet shows at once; its tiles (every printing's key and the first pictures) come on a
        // timer's turn after it, so the sheet is painted in between and opening is two short waits and
        // not one long one (a queued call would run in the same turn as the sheet's paint).
        _redraw(false);
        // The timer is bound to the view, so nothing runs if the view is destroyed first.
        QTimer::singleShot(1, this, [this] { _redraw(); });
    }

    ChangePrintState &state() { return _state; }
    PrintTileRow *tiles() const { return _tiles; }

private:
    // Brings the changing parts in line with the state. Chips and footer remember what they were
    // last built for and are skipped when that is unchanged, so typing does not rebuild them. The
    // tiles are handed over on each call unless it is told to leave them out.
    void _redraw(bool tiles = true)
    {
        // Sort chips, made again when the sort moved: date only when the sets have dates, then price.
        const std::pair<PrintSort, bool> sort {_state.sort(), _state.reversed()};
        if (!_chipsFor || *_chipsFor != sort) {
            _chipsFor = sort;
            // takeAt() gives up the item but deletes neither it nor its widget, so both are
            // deleted here. The stretch has no widget, and deleting null does nothing.
            while (QLayoutItem *item = _chipRow->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            const auto chip = [this](PrintSort sort, const QString &word, const QString &label, const QString &forward,
                                  const QString &reverse) {
                return new PrintSortChip(
                    {word, label, forward, reverse}, _state.sort() == sort, _state.reversed(),
                    [this, sort] { _later([this, sort] { _state.tapSort(sort); }); },
                    [this] { _later([this] { _state.flipSort(); }); }, _chips);
            };
            if (_state.hasDates())
                _chipRow->addWidget(chip(PrintSort::date, u"date"_s, u"Date"_s, u"Newest"_s, u"Oldest"_s));
            _chipRow->addWidget(chip(PrintSort::price, u"price"_s, u"Price"_s, u"Highest"_s, u"Lowest"_s));
            _chipRow->addStretch(1);
        }

        if (tiles)
            _redrawTiles();

        // The footer and notes, written again when the choice moved.
        const QString picked = _state.picked() ? print_edit::identityOf(*_state.picked()) : QString();
        if (!_footerFor || *_footerFor != picked) {
            _footerFor = picked;
            const std::optional<QString> footer = _state.footer();
            _footer->setVisible(footer.has_value());
            _footer->setText(footer.value_or(QString()));
            while (QLayoutItem *item = _notes->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const QString &note : _state.pickedNotes())
                _notes->addWidget(plainLabel(note, kit::font(11), kit::kInk55));
        }
        _change->setEnabled(_state.canChange());
    }

    // Shows either the row or the no-match line, then hands the row its new list. The two
    // callbacks give it a tile and a key for an index.
    void _redrawTiles()
    {
        const QList<Printing> &rows = _state.rows();
        _tiles->setVisible(!rows.isEmpty());
        _noMatch->setVisible(rows.isEmpty());
        if (rows.isEmpty())
            _noMatch->setText(_state.noMatchText());
        _tiles->setTiles(
            int(rows.size()),
            [this](QWidget *parent, int index) -> QWidget * {
                // Reads the list when the tile is built, which may be much later, on a scroll. An
                // index past the end gives no tile, which the row accepts.
                const QList<Printing> &shown = _state.rows();
                if (index < 0 || index >= shown.size())
                    return nullptr;
                const Printing printing = shown[index];
                PrintTileData data;
                data.tileKey = _state.tileKey(printing);
                data.setCode = printing.set;
                data.setName = printing.setName;
                data.cn = printing.cn;
                data.image = printing.img;
                data.priceText = _state.priceText(printing);
                // The tile gets no current mark and no hold action, so it shows no caret and is a
                // plain button that paints its own caption.
                auto *tile = new PrintTile(
                    data, false, _state.isPicked(printing), _tileWidth, _decodePx,
                    [this, printing] { _pickLater(printing); }, {}, parent);
                tile->setObjectName(u"pick-"_s + printing.id + u"-"_s + data.tileKey);
                return tile;
            },
            [this](int index) {
                // A tile shows its printing and whether it is the chosen one.
                const QList<Printing> &shown = _state.rows();
                if (index < 0 || index >= shown.size())
                    return QString();
                const Printing &p = shown[index];
                // The mark puts the chosen state into the key. After a pick, the new choice and
                // the previous one no longer match their old tiles and are built or taken afresh,
                // while the other tiles in view are reused.
                return print_edit::identityOf(p) + (_state.isPicked(p) ? u"\n*"_s : QString());
            },
            std::exchange(_keepScroll, false));
    }

    // A tap rebuilds the control tapped: the change waits for the tap to end.
    void _later(std::function<void()> change)
    {
        // The queued call runs from the event loop, after the click handler has returned. Without
        // the wait a redraw could delete the chip or tile whose signal is still running.
        QPointer<ChangePrintView> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, change = std::move(change)] {
                if (self)
                    change();
            },
            Qt::QueuedConnection);
    }
    void _pickLater(const Printing &printing)
    {
        // The printing is captured as a copy, since the tapped tile and its own copy may be gone
        // when the call runs.
        _later([this, printing] { _pick(printing); });
    }

    // Choosing keeps the list where it is.
    void _pick(const Printing &printing)
    {
        // Set before pick(), which redraws at once. _redrawTiles() resets the flag as it reads it,
        // so the next query or sort change starts at the beginning of the row again.
        _keepScroll = true;
        _state.pick(printing);
    }

    // The sort and direction the chips were last made for; no value until the first redraw.
    std::optional<std::pair<PrintSort, bool>> _chipsFor;
    std::optional<QString> _footerFor;
    bool _keepScroll = false;
    QPointer<KitModal> _sheet;
    // Shared with showChangePrintSheet(), so the choice is still there when the view is gone.
    std::shared_ptr<std::optional<Printing>> _chosen;
    // Its redraw callback captures this view. The state's constructor only stores the callback, so
    // it does not run before the members below are set.
    ChangePrintState _state;
    double _tileWidth = 100;
    int _decodePx = 1;
    PrintSearchField *_field = nullptr;
    QWidget *_chips = nullptr;
    QHBoxLayout *_chipRow = nullptr;
    PrintTileRow *_tiles = nullptr;
    QLabel *_noMatch = nullptr;
    QLabel *_footer = nullptr;
    QVBoxLayout *_notes = nullptr;
    TdButton *_change = nullptr;
};

// A tap ends the sheet with the choice as an int, which showWrenchSheet() turns back into a
// WrenchChoice.
QWidget *wrenchRow(KitModal &sheet, const QString &icon, const QString &title, const QString &subtitle,
    const QString &key, WrenchChoice choice)
{
    QPointer<KitModal> modal(&sheet);
    auto *row = new TdRow(
        title, subtitle, nullptr,
        [modal, choice] {
            if (modal)
                modal->finish(QVariant(int(choice)));
        },
        icon, 56);
    row->setObjectName(key);
    row->setAccessibleName(title);
    if (QLabel *label = row->titleLabel())
        label->setAccessibleName(QString());
    return row;
}

}  // namespace

namespace print_edit {

// Shows the two rows and waits for the sheet to end. Title and subtitle are taken by value, so
// they stay valid across the wait.
QCoro::Task<std::optional<WrenchChoice>> showWrenchSheet(QWidget *context, QString subtitle, QString title)
{
    auto asking = theme::showTdSheet(
        [title, subtitle](KitModal &sheet, QVBoxLayout &body) {
            sheet.setObjectName(u"wrench-sheet"_s);
            body.addWidget(new ElidedLabel(title, {kit::headline(), kit::kInk}, u"wrench-title"_s, nullptr));
            body.addWidget(new ElidedLabel(subtitle, {kit::font(12), kit::kInk55}, u"wrench-subtitle"_s, nullptr));
            body.addSpacing(6);
            body.addWidget(wrenchRow(sheet, u"swap_horiz"_s, u"Change which print"_s,
                u"Wrong set or number? Pick the one you meant."_s, u"wrench-change-print"_s,
                WrenchChoice::changePrint));
            body.addWidget(wrenchRow(sheet, u"sell"_s, u"What I paid"_s, u"Set the price these copies cost you."_s,
                u"wrench-paid"_s, WrenchChoice::whatIPaid));
        },
        context);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // No answer, or one that holds no value, means no choice. The check comes before the cast,
    // because toInt() on an invalid variant gives 0, which would pass for a choice.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return static_cast<WrenchChoice>(answer->toInt());
}

// Returns the printing picked, or nothing unless the sheet was ended with Change. The arguments
// come by value and move into the state, so the caller need not keep them alive.
QCoro::Task<std::optional<Printing>> showChangePrintSheet(QWidget *context, ChangePrintState::NotesOf notes,
    QString game, QString nowLabel, print_sets::PriceOf price, QList<Printing> offered, PrintSetResolver resolver)
{
    // The choice is kept here: the view goes with the sheet.
    auto chosen = std::make_shared<std::optional<Printing>>();
    ChangePrintState::Args args {std::move(game), std::move(nowLabel), std::move(offered), std::move(resolver),
        std::move(price), std::move(notes)};
    // The builder moves the arguments into the view, hence mutable; they are good for a single
    // run. The shared choice is captured as a copy of the pointer, so both sides see the same
    // value.
    auto asking = theme::showTdSheet(
        [args = std::move(args), chosen](KitModal &sheet, QVBoxLayout &body) mutable {
            sheet.setObjectName(u"change-print-layer"_s);
            body.addWidget(new ChangePrintView(std::move(args), sheet, chosen));
        },
        context);
    const std::optional<QVariant> answer = co_await std::move(asking);
    // Cancel finishes without a value and Change with true, so the stored choice is read only
    // after Change.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    co_return *chosen;
}

}  // namespace print_edit
}  // namespace tandrel
