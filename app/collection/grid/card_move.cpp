// The card move flows: the How-many sheet, the destination picker, the moves, removals, Tray and
// request adds, the pile batches, and their toasts with Undo.
#include "app/collection/grid/card_move.h"

#include "app/binders/store/binder_io.h"
#include "app/collection/grid/binder_card_tile.h"
#include "app/diag/diag.h"
#include "app/market/cart/card_pile.h"
#include "app/scan_screen/sheets/filing_create_binder.h"
#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/share/request_cart.h"
#include "app/share/shared_with_me.h"
#include "app/shell/kit/answer_row.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/plural.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::card_move {

namespace {

// A coroutine nobody awaits runs a flow to its end, whatever happens to the screen that started it.
Detached runDetached(QCoro::Task<void> flow)
{
    // The task is a by-value parameter, so it lives in this coroutine's own frame until the flow
    // has finished; the caller can drop the returned handle at once.
    co_await flow;
}

// The row indexes a move's one synchronous step looks copies up in (the destination's landing, the
// Tray's count of what the source still holds), built a slice at a time before it.
QCoro::Task<void> warmIndexes(std::shared_ptr<Binder> first, std::shared_ptr<Binder> second = nullptr)
{
    // The two binders are warmed one after the other. A caller with a single binder leaves
    // `second` null, and that null is handed to warmRowIndex as it is.
    auto warming = warmRowIndex(std::move(first));
    co_await warming;
    auto then = warmRowIndex(std::move(second));
    co_await then;
}

// The calling screen is still there and shown.
bool shown(const QPointer<QWidget> &screen)
{
    // The QPointer turns null when the widget is destroyed, so it has to be tested before
    // isVisible() is called through it.
    return screen && screen->isVisible();
}

// The name on the first row that isn't null, or an empty string when there is none. The flows pass
// it the rows as given, because the filtered copies are empty just when the "no copies" line needs
// a name.
QString nameOf(const BinderRows &rows)
{
    for (const auto &row : rows) {
        if (row)
            return row->card().name();
    }
    return {};
}

// Plain text on at most `maxLines` lines of the width, the last cut with an ellipsis.
class LinesLabel final : public QWidget {
public:
    // The accessible name keeps the full text, so a screen reader still gets what the ellipsis
    // cuts from the painted lines.
    LinesLabel(QString text, QFont font, QColor colour, int maxLines, QWidget *parent = nullptr)
        : QWidget(parent)
        , _text(std::move(text))
        , _colour(colour)
        , _maxLines(maxLines)
    {
        setFont(font);
        setAccessibleName(_text);
        // Without the height-for-width flag the parent layout would not ask heightForWidth(), and
        // a title that wraps to a second line would get the room of one.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    const QString &text() const { return _text; }
    // The lines as laid out at the width now.
    QStringList shownLines() const { return _lines(width()); }
    bool hasHeightForWidth() const override { return true; }
    // The height follows the number of lines laid out at `w`. The lower bound of one keeps the
    // label a line high even if the layout yields no line.
    int heightForWidth(int w) const override
    {
        return std::max<int>(1, static_cast<int>(_lines(w).size())) * QFontMetrics(font()).lineSpacing();
    }
    // The wish is the text's natural width up to 480, plus 2 pixels of slack. A 200 pixel text
    // asks for 202, and a 1200 pixel one for 482 with the height it needs when wrapped at 480.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {std::min(fm.horizontalAdvance(_text), 480) + 2, heightForWidth(480)};
    }
    // The small minimum lets a layout squeeze the label down to 40 pixels, so a long name is cut
    // with an ellipsis instead of pushing its neighbours out of the row.
    QSize minimumSizeHint() const override { return {40, QFontMetrics(font()).lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(_colour);
        const int line = QFontMetrics(font()).lineSpacing();
        int y = 0;
        // The lines are laid out afresh for the current width at each paint, so a resize needs no
        // cache to be cleared.
        for (const QString &text : _lines(width())) {
            p.drawText(QRect(0, y, width(), line), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            y += line;
        }
    }

private:
    // Wraps the text with QTextLayout until it runs out or the last allowed line is reached.
    // Painting and height both go through here, so they agree on where the lines break.
    QStringList _lines(int width) const
    {
        // A widget not laid out yet may have no width, and nothing can be wrapped into that, so
        // the whole text counts as one line.
        if (width <= 0)
            return {_text};
        const QFontMetrics fm(font());
        QTextLayout layout(_text, font());
        layout.beginLayout();
        QStringList lines;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width decides how much text the line takes, so it must be set before
            // textLength() is read and before the next line is created.
            line.setLineWidth(width);
            // The last allowed line takes the whole rest of the text, not just its own wrapped
            // part, so that the ellipsis shows that more follows. With `_maxLines` 1 this holds on
            // the first pass (0 == 0) and the full text is elided; with 2 the first line wraps and
            // the second is elided.
            if (static_cast<int>(lines.size()) == _maxLines - 1) {
                lines << fm.elidedText(_text.mid(line.textStart()), Qt::ElideRight, width);
                break;
            }
            // Wrapping leaves the space at the break on the end of the line; trimming drops it.
            lines << _text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return lines;
    }

    QString _text;
    QColor _colour;
    int _maxLines;
};

// The 34 x 47 picture of a row's card over a dark box, or the dark box with a small icon.
QWidget *rowThumb(const BinderEntry &row, QWidget *context)
{
    const std::optional<QString> &img = row.card().img();
    const QUrl url(img ? img->trimmed() : QString());
    // The picture is asked for just when the trimmed address parses and has an http or https
    // scheme. A missing, blank or differently schemed one gets the dark box with the icon.
    const bool fetchable = img && url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http");
    QWidget *thumb;
    if (fetchable) {
        // The decode size follows the screen's pixel ratio so the small picture stays sharp;
        // without a context widget the ratio is taken as 1.
        const int px = thumb_cache::tdDecodePx(context ? context->devicePixelRatioF() : 1.0, 34);
        thumb = new TdArt(img->trimmed(), 34, 47, px, TdArt::Fit::cover, true, new TileArtBox(QString(), false),
            new TileArtBox(QString(), true));
    } else {
        thumb = new TileArtBox(QString(), true);
    }
    thumb->setFixedSize(34, 47);
    thumb->setObjectName(u"how-many-thumb"_s);
    return thumb;
}

// The How-many sheet's body: one line per row with its steps, the total, Cancel and the main button.
class HowManyView final : public QWidget {
public:
    // The counts are shared with showHowManySheet(), which reads the picks from them after the
    // sheet has closed. The view changes the counts and redraws from them, and keeps no numbers of
    // its own.
    HowManyView(std::shared_ptr<HowManyCounts> counts, QString verb, bool danger, KitModal &sheet)
        : _counts(std::move(counts))
        , _verb(std::move(verb))
        , _sheet(&sheet)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        // The lines must be built in index order from 0, since _rowLine() appends to `_views` and
        // the later steps look a row's widgets up by that same index.
        for (std::size_t i = 0; i < _counts->rows().size(); ++i)
            column->addLayout(_rowLine(i));
        _total = new QLabel;
        _total->setTextFormat(Qt::PlainText);
        _total->setObjectName(u"how-many-total"_s);
        _total->setFont(kit::rowTitle());
        _total->setStyleSheet(u"color: "_s + kit::kInk.name(QColor::HexArgb));
        column->addWidget(_total);
        // The main button starts with an empty label; _showTotals() writes the verb and the number
        // on it. It has to exist before _showTotals() runs at the end of the constructor.
        _go = kit::addSheetFoot(column, sheet, u"how-many-cancel"_s, QString(), u"how-many-go"_s,
            danger ? std::optional<QColor>(kit::kDanger) : std::nullopt);
        for (std::size_t i = 0; i < _counts->rows().size(); ++i)
            _showRow(i);
        _showTotals();
    }

private:
    // Plain pointers to widgets that Qt owns: they are created without a parent and get this view
    // as parent when their line is added to the column.
    struct RowViews {
        QLabel *count = nullptr;
        TdButton *minus = nullptr;
        TdButton *plus = nullptr;
    };

    // Builds the line for row `i` and appends its count label and buttons to `_views`, so it may
    // be called once per row and in order.
    QHBoxLayout *_rowLine(std::size_t i)
    {
        const std::shared_ptr<BinderEntry> &row = _counts->rows()[i];
        // The entry key goes into the object names, which lets the widgets of one row be told
        // apart from those of the next.
        const QString key = binders::entryKey(*row);
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(rowThumb(*row, _sheet));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new LinesLabel(row->card().name(), kit::rowTitle(), kit::kInk, 1);
        name->setObjectName(u"how-many-name-"_s + key);
        texts->addWidget(name);
        auto *facts = new QLabel(howManyRowLine(*row));
        facts->setTextFormat(Qt::PlainText);
        facts->setObjectName(u"how-many-facts-"_s + key);
        facts->setFont(kit::caption());
        facts->setStyleSheet(u"color: "_s + kit::kInk55.name(QColor::HexArgb));
        texts->addWidget(facts);
        line->addLayout(texts, 1);
        RowViews views;
        // The buttons capture the row's index and not the row, because _step() needs the index
        // both for the counts and for `_views`.
        views.minus = new TdButton(
            QString(), [this, i] { _step(i, -1); }, TdButtonKind::ghost, 40, std::nullopt, u"remove"_s);
        views.minus->setToolTip(u"One fewer"_s);
        views.minus->setAccessibleName(u"One fewer"_s);
        views.minus->setObjectName(u"how-many-minus-"_s + key);
        views.count = new QLabel;
        views.count->setTextFormat(Qt::PlainText);
        // A fixed width keeps the two buttons in place when the number goes from one digit to two.
        views.count->setFixedWidth(28);
        views.count->setAlignment(Qt::AlignCenter);
        views.count->setFont(kit::rowTitle());
        views.count->setStyleSheet(u"color: "_s + kit::kInk.name(QColor::HexArgb));
        views.count->setObjectName(u"how-many-count-"_s + key);
        views.plus = new TdButton(
            QString(), [this, i] { _step(i, +1); }, TdButtonKind::ghost, 40, std::nullopt, u"add"_s);
        views.plus->setToolTip(u"One more"_s);
        views.plus->setAccessibleName(u"One more"_s);
        views.plus->setObjectName(u"how-many-plus-"_s + key);
        line->addWidget(views.minus);
        line->addWidget(views.count);
        line->addWidget(views.plus);
        _views.push_back(views);
        return line;
    }

    // HowManyCounts decides whether the step is allowed. When it says no, nothing has changed and
    // nothing is redrawn; otherwise the row and the totals are both refreshed, since the main
    // button carries the sum over the rows.
    void _step(std::size_t i, int by)
    {
        if (!_counts->step(i, by))
            return;
        _showRow(i);
        _showTotals();
    }

    void _showRow(std::size_t i)
    {
        const RowViews &v = _views[i];
        v.count->setText(QString::number(_counts->count(i)));
        // The buttons are switched by the same counts object that accepts or refuses the step, so
        // at a limit the button goes grey.
        v.minus->setEnabled(_counts->canLower(i));
        v.plus->setEnabled(_counts->canRaise(i));
    }

    // With the verb "Move" and 3 copies picked the button reads "Move 3". At 0 copies it is
    // disabled, so an empty choice can't be confirmed with it.
    void _showTotals()
    {
        const HowManyTotals totals = _counts->totals();
        _total->setText(howManyTotalLine(totals));
        _go->setText(_verb + u" "_s + QString::number(totals.copies));
        _go->setEnabled(totals.copies > 0);
        // The label's width changes with the number of digits, so the layout is told to measure
        // the button again.
        _go->updateGeometry();
    }

    std::shared_ptr<HowManyCounts> _counts;
    QString _verb;
    KitModal *_sheet;
    std::vector<RowViews> _views;
    QLabel *_total = nullptr;
    TdButton *_go = nullptr;
};

// The question of a flow: nothing for no copies, the one copy at once, else the How-many sheet.
QCoro::Task<std::optional<PickMap>> pick(QWidget *context, BinderRows copies, QString title, QString verb, bool danger)
{
    // No copies gives the same empty answer as a cancelled sheet; the flows say their own "no
    // copies" line before they come here.
    if (copies.empty())
        co_return std::nullopt;
    qint64 all = 0;
    for (const auto &row : copies)
        all = binders::clampedSum(all, row->qty());
    // The sum over the rows decides, not the number of rows: quantities 0 and 1 add up to 1 and
    // the second row is taken unasked, while a single row of 2 opens the sheet. Should no row have
    // exactly 1, the code falls through to the sheet.
    if (all == 1) {
        for (const auto &row : copies) {
            if (row->qty() == 1)
                co_return PickMap {{row, 1}};
        }
    }
    auto asking = showHowManySheet(context, std::move(copies), std::move(title), std::move(verb), danger);
    co_return co_await asking;
}

// Takes the move or removal back and says how that went; only a restored undo puts the Tray back.
Detached undoAndSay(Say say, BinderStore *store, CartService *tray, std::shared_ptr<BinderMoveUndo> undo, TrayTake take)
{
    // This runs detached from the toast's button, so `say`, `undo` and `take` are its own copies.
    // The store and the Tray are plain pointers and must outlive the undo.
    auto undoing = store->undoMove(undo);
    const BinderMoveUndoOutcome outcome = co_await undoing;
    // Putting the copies back in the Tray after an undo that did not restore them would list
    // copies the binder doesn't hold, so the outcome is checked first.
    if (outcome == BinderMoveUndoOutcome::restored && !take.isEmpty())
        tray->putBack(take);
    say(cardUndoLine(outcome, *undo));
}

void offerUndo(const Say &say, BinderStore &store, CartService &tray, const std::shared_ptr<BinderMoveUndo> &undo,
    const TrayTake &take, const QString &line)
{
    // The toast's action runs later, when this call has long returned. It holds `say`, `undo` and
    // `take` by value and reaches the store and the Tray by pointer, so those two must live at
    // least as long as the toast.
    BinderStore *storePtr = &store;
    CartService *trayPtr = &tray;
    say(line, u"Undo"_s, kUndoHoldMs,
        [say, storePtr, trayPtr, undo, take] { undoAndSay(say, storePtr, trayPtr, undo, take); });
}

// The outcome of a move: its refusal line, or the Tray's upkeep and "Moved n to X" with Undo.
void sayMoved(const Say &say, BinderStore &store, CartService &tray, const BinderMoveResult &result,
    const std::shared_ptr<Binder> &source, const std::shared_ptr<Binder> &destination)
{
    // A result without an undo counts as a failure even when no refusal is given; the line then
    // falls back to the general `failed` reason.
    if (result.refusal || !result.undo) {
        say(cardMoveRefusalLine(result.refusal.value_or(BinderMoveRefusal::failed), source, destination));
        return;
    }
    // This has to come after the move, because the Tray is compared with what the source holds
    // now. What it gives up is kept in `take`, so that Undo can put it back.
    const TrayTake take = tray.reconcile(*source);
    offerUndo(say, store, tray, result.undo, take, movedLine(result.undo->copies, *destination));
}

// The single slot shared by installPileSayer(), pileSayerInstalled() and sayPile(). It is created
// on first use and stays empty until a sayer is installed.
PileSayer &pileSayer()
{
    static PileSayer sayer;
    return sayer;
}

void sayPile(const Say &say, BinderStore &store, CartService &tray, const TrayPlan &plan,
    const BinderManyResult &result, const TrayTake &take, const PileWords &words, bool trash)
{
    if (pileSayer()) {
        pileSayer()(say.overlay(), store, tray, plan, result, take, words, trash, say.accessible());
        return;
    }
    // The Tray's screens were not installed: the line still shows, without its Undo, and the log says why.
    Diag::log(u"card moves: no Tray batch toast is installed; the pile's Undo is not offered"_s);
    // The fallback works out its counts from the plan and the refusals, asking the store which
    // binders it still holds, so copies that could not be handled are still reported.
    const TrayBatchCounts counts = cart_overlay::trayBatchCounts(
        plan, result.refusals, trash, [&store](const std::shared_ptr<Binder> &binder) { return store.holds(binder); });
    say(cart_overlay::trayBatchLine(counts, words.doneLine, words.failWords, words.nothingLine, words.staleWords));
}

// Written by the batch's callback and read by the pile flow after its wait. It is held by
// shared_ptr so both sides can reach it whichever ends first. `done` stays false when the callback
// did not run.
struct PileOutcome {
    bool done = false;
    TrayTake take;
};

// Runs a pile's plan as one Tray batch; the source's Tray copies it no longer holds follow the batch.
QCoro::Task<std::optional<BinderManyResult>> runPile(BinderStore &store, CartService &tray,
    std::shared_ptr<Binder> source, TrayPlan plan, BinderList created, std::shared_ptr<PileOutcome> outcome)
{
    CartService *trayPtr = &tray;
    auto running = cart::runTrayBatch(
        store, tray, std::move(plan),
        [outcome, trayPtr, source](const BinderManyResult &, const TrayTake &take) {
            outcome->done = true;
            // The batch's own take and the one from reconciling the source are joined into one, in
            // that order, so a single Undo covers both.
            outcome->take = take.followedBy(trayPtr->reconcile(*source, false));
        },
        std::move(created));
    // An exception from the batch ends here: it is logged and becomes an empty result. The pile
    // flows then say the move failed and can still clean up, instead of being cut off half way.
    try {
        BinderManyResult result = co_await running;
        co_return result;
    } catch (const std::exception &error) {
        Diag::log(
            u"card moves: a pile batch of "_s + source->name() + u" failed: "_s + QString::fromUtf8(error.what()));
    } catch (...) {
        Diag::log(u"card moves: a pile batch of "_s + source->name() + u" failed"_s);
    }
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<RequestCart>> requestCartOf(QString code)
{
    const SharedCopyPtr copy = SharedWithMeStore::instance().byCode(code);
    // A share that is no longer followed gives a null cart, on which cardToRequest() ends without
    // a message; the log line is the one trace of it.
    if (!copy) {
        Diag::log(u"card moves: no followed share of code "_s + code + u" for the request"_s);
        co_return std::shared_ptr<RequestCart>();
    }
    auto opening = RequestCart::of(copy);
    co_return co_await opening;
}

QCoro::Task<std::shared_ptr<Binder>> createForGame(QWidget *context, BinderStore &store, QString game)
{
    auto making = collection_screen::createBinder(context, store, game);
    co_return co_await making;
}

}  // namespace

// --- the How-many sheet ---

QCoro::Task<std::optional<PickMap>> showHowManySheet(
    QWidget *context, BinderRows rows, QString title, QString verb, bool danger)
{
    // The counts outlive the sheet: the view changes them while it is open, and the picks are read
    // here once it has closed.
    auto counts = std::make_shared<HowManyCounts>(std::move(rows));
    auto asking
        = theme::showTdSheet([counts, verb, danger](KitModal &sheet,
                                 QVBoxLayout &body) { body.addWidget(new HowManyView(counts, verb, danger, sheet)); },
            context,
            [title](QVBoxLayout &header) {
                auto *label = new LinesLabel(title, kit::screenTitle(), kit::kInk, 2);
                label->setObjectName(u"how-many-title"_s);
                header.addWidget(label);
            });
    const std::optional<QVariant> answer = co_await asking;
    // No answer means the sheet was left without confirming, so whatever was stepped in it is
    // dropped.
    if (!answer)
        co_return std::nullopt;
    PickMap picks = counts->picks();
    // Empty picks are turned into no answer too, so a caller that gets a map can rely on it having
    // at least one entry.
    if (picks.empty())
        co_return std::nullopt;
    co_return picks;
}

// --- single-tile flows ---

QCoro::Task<void> cardMoveToBinder(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source,
    BinderRows rows, std::shared_ptr<Binder> destination, CartService &tray)
{
    // Built before the first wait, while the calling widget is still there. After the question
    // this flow uses `say` and not `context`, so the move goes through even if the screen has
    // closed meanwhile.
    const Say say(context);
    const BinderRows copies = cardCopies(rows);
    if (copies.empty()) {
        say(noCopiesLine(CardFlow::move, nameOf(rows)));
        co_return;
    }
    if (!destination) {
        say(cardMoveRefusalLine(BinderMoveRefusal::missing, source, nullptr));
        co_return;
    }
    // Started without waiting, so the indexes are built while the user reads the sheet. The
    // awaited warming before the move covers a quick answer and changes made in the meantime.
    runDetached(warmIndexes(destination, source));
    auto asking = pick(context, copies, u"Move to "_s + destination->name(), u"Move"_s, false);
    const std::optional<PickMap> picks = co_await asking;
    if (!picks)
        co_return;
    auto warming = warmIndexes(destination, source);
    co_await warming;
    auto moving = store.moveRows(source, destination, *picks);
    const BinderMoveResult result = co_await moving;
    sayMoved(say, store, tray, result, source, destination);
}

QCoro::Task<void> cardMoveToNewBinder(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows rows, CartService &tray)
{
    const Say say(context);
    // Unlike a move to a known binder, this flow needs the widget again after the first question,
    // to ask for the new binder, so the screen is watched.
    const QPointer<QWidget> screen(context);
    const BinderRows copies = cardCopies(rows);
    if (copies.empty()) {
        say(noCopiesLine(CardFlow::move, nameOf(rows)));
        co_return;
    }
    auto asking = pick(
        context, copies, u"Move to a new "_s + binder_io::gameLabel(source->game()) + u" binder"_s, u"Move"_s, false);
    const std::optional<PickMap> picks = co_await asking;
    // With the screen gone or hidden there is nowhere to ask for the new binder, and the flow
    // stops before anything is created.
    if (!picks || !shown(screen))
        co_return;
    auto making = cardNewBinderFor(context, store, source->game());
    const std::shared_ptr<Binder> made = co_await making;
    // No binder was made, so the copies stay where they are and nothing is said.
    if (!made)
        co_return;
    auto warming = warmIndexes(source);
    co_await warming;
    auto moving = moveIntoMadeBinder(store, source, made, *picks);
    const BinderMoveResult result = co_await moving;
    sayMoved(say, store, tray, result, source, made);
}

// Follows the same path as cardMoveToBinder(), with removeRows() in place of the move and no
// destination in the refusal line. The removal can be undone from its toast in the same way.
QCoro::Task<void> cardRemove(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderRows rows, CartService &tray)
{
    const Say say(context);
    const BinderRows copies = cardCopies(rows);
    if (copies.empty()) {
        say(noCopiesLine(CardFlow::remove, nameOf(rows)));
        co_return;
    }
    runDetached(warmIndexes(binder));
    auto asking = pick(context, copies, u"Remove from "_s + binder->name(), u"Remove"_s, true);
    const std::optional<PickMap> picks = co_await asking;
    if (!picks)
        co_return;
    // Warmed again and awaited, since the detached run above may not have finished, or the binder
    // may have changed while the sheet was open.
    auto warming = warmIndexes(binder);
    co_await warming;
    auto removing = store.removeRows(binder, *picks);
    const BinderMoveResult result = co_await removing;
    if (result.refusal || !result.undo) {
        say(cardMoveRefusalLine(result.refusal.value_or(BinderMoveRefusal::failed), binder, nullptr));
        co_return;
    }
    const TrayTake take = tray.reconcile(*binder);
    offerUndo(say, store, tray, result.undo, take, removedLine(result.undo->copies, *binder));
}

// `quiet` drops just the line for copies added. The lines for "no copies" and "already in the
// Tray" still show, because without them a tap would seem to do nothing.
QCoro::Task<void> cardToTray(
    QWidget *context, std::shared_ptr<Binder> binder, BinderRows rows, bool quiet, CartService &tray)
{
    const Say say(context);
    const QString name = nameOf(rows);
    const BinderRows copies = cardCopies(rows);
    if (copies.empty()) {
        say(noCopiesLine(CardFlow::tray, name));
        co_return;
    }
    auto asking = pick(context, copies, u"Add to the Tray"_s, u"Add"_s, false);
    const std::optional<PickMap> picks = co_await asking;
    if (!picks)
        co_return;
    // The Tray answers with how many copies it really took, which is the number shown. Below 1
    // means the picked copies added nothing new.
    const qint64 added = tray.addFromBinder(*binder, *picks);
    if (added < 1)
        say(u"Every copy of "_s + name + u" is already in the "_s + u"Tray"_s);
    else if (!quiet)
        say(name + u" ×"_s + QString::number(added) + u" added to the "_s + u"Tray"_s);
}

// Works as a toggle on whether the Tray holds at least one copy of these rows. With 1 of 3 copies
// in the Tray a tap goes to the removal; it does not add the other two.
QCoro::Task<void> cardSelectTap(QWidget *context, std::shared_ptr<Binder> binder, BinderRows rows, CartService &tray)
{
    if (tray.trayCopiesOf(*binder, rows) < 1) {
        auto adding = cardToTray(context, binder, rows, true, tray);
        co_await adding;
        co_return;
    }
    tray.removeFromBinder(*binder, rows);
}

// `cart` is a function and not a cart, so the request is opened after the copies are picked; a
// cancelled sheet opens nothing.
QCoro::Task<void> cardToRequest(QWidget *context, RequestCartSource cart, BinderRows rows)
{
    const Say say(context);
    const BinderRows copies = cardCopies(rows);
    if (copies.empty()) {
        say(noCopiesLine(CardFlow::request, nameOf(rows)));
        co_return;
    }
    auto asking = pick(context, copies, u"Add to your request"_s, u"Add"_s, false);
    const std::optional<PickMap> picks = co_await asking;
    if (!picks || !cart)
        co_return;
    auto opening = cart();
    const std::shared_ptr<RequestCart> request = co_await opening;
    // The cart could not be opened, so there is nothing to add to and the flow ends silently.
    if (!request)
        co_return;
    const qint64 added = request->addEntries(pickedCopies(*picks));
    say(added < 1 ? u"Already asking for every copy listed"_s
                  : u"Added "_s + QString::number(added) + u" to your request"_s);
}

// --- the picker ---

QCoro::Task<std::optional<DestinationChoice>> showBinderPicker(QWidget *context, BinderPicker picker)
{
    // The labels and the binder list are copied out here. The sheet's rows answer with an index
    // into this list, so the same copy must be used to build the rows and to read the answer.
    const BinderList binders = picker.binders;
    const QString newLabel = picker.newBinderLabel;
    auto asking = theme::showTdSheet(
        [binders, newLabel](KitModal &sheet, QVBoxLayout &body) {
            // The row callbacks hold a guarded pointer, so a tap that arrives after the sheet is
            // gone does nothing.
            QPointer<KitModal> modal(&sheet);
            for (std::size_t i = 0; i < binders.size(); ++i) {
                const std::shared_ptr<Binder> &binder = binders[i];
                auto *row = new TdRow(
                    binder->name(), plural::countNoun(binder->cardCount(), u"card"_s), nullptr,
                    [modal, i] {
                        if (modal)
                            modal->finish(QVariant(static_cast<int>(i)));
                    },
                    u"collections_bookmark"_s, 56);
                row->setObjectName(u"move-to-"_s + binder->id());
                row->setAccessibleName(binder->name());
                body.addWidget(row);
            }
            // The row for a new binder answers -1, which can't clash with a list index: three
            // binders answer 0, 1 and 2.
            auto *fresh = new TdRow(
                newLabel, {}, nullptr,
                [modal] {
                    if (modal)
                        modal->finish(QVariant(-1));
                },
                u"add"_s, 56);
            fresh->setObjectName(u"move-to-new"_s);
            fresh->setAccessibleName(newLabel);
            fresh->titleLabel()->setStyleSheet(u"color: "_s + kit::kAccent.name());
            body.addWidget(fresh);
        },
        context,
        [title = picker.title](QVBoxLayout &header) {
            auto *label = kit::textLabel(title, kit::screenTitle(), kit::kInk);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setObjectName(u"move-to-title"_s);
            header.addWidget(label);
        });
    const std::optional<QVariant> answer = co_await asking;
    if (!answer)
        co_return std::nullopt;
    const int index = answer->toInt();
    if (index < 0)
        co_return DestinationChoice {NewBinderChoice {}};
    // An index past the end is treated as no choice, so the list is not read out of range.
    if (index >= static_cast<int>(binders.size()))
        co_return std::nullopt;
    co_return DestinationChoice {binders[static_cast<std::size_t>(index)]};
}

// The store, the source and the rows together decide which binders are offered. The label of the
// "new" row follows the source's game, as a binder made from here is created for that game.
QCoro::Task<std::optional<DestinationChoice>> pickDestination(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows rows)
{
    auto asking = showBinderPicker(context,
        {u"Move to which binder?"_s, cardMoveDestinations(store, source, rows), pickerNewBinderLabel(source->game())});
    co_return co_await asking;
}

QCoro::Task<void> cardMoveViaPicker(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows rows, CartService &tray)
{
    const QPointer<QWidget> screen(context);
    auto choosing = pickDestination(context, store, source, rows);
    const std::optional<DestinationChoice> choice = co_await choosing;
    // The next step opens another sheet on `context`, so the choice is dropped if the screen has
    // gone or been hidden.
    if (!choice || !shown(screen))
        co_return;
    if (std::holds_alternative<NewBinderChoice>(*choice)) {
        auto moving = cardMoveToNewBinder(context, store, source, rows, tray);
        co_await moving;
        co_return;
    }
    // The new-binder case has returned above, so the variant is read as a binder here; std::get
    // would throw on another alternative.
    auto moving = cardMoveToBinder(context, store, source, rows, std::get<std::shared_ptr<Binder>>(*choice), tray);
    co_await moving;
}

// --- new binders ---

const NewBinderGate &cardNewBinderGate()
{
    // A function-local static, so the returned reference stays valid. The game is moved into
    // createForGame(), whose frame keeps it alive while the user is asked.
    static const NewBinderGate gate = [](QWidget *context, BinderStore &store, QString game) {
        return createForGame(context, store, std::move(game));
    };
    return gate;
}

QCoro::Task<std::shared_ptr<Binder>> cardNewBinderFor(QWidget *context, BinderStore &store, QString game)
{
    auto making = cardNewBinderGate()(context, store, std::move(game));
    co_return co_await making;
}

// --- piles ---

void installPileSayer(PileSayer sayer)
{
    // Replaces the sayer set before. Installing an empty one brings back the plain line without
    // Undo.
    pileSayer() = std::move(sayer);
}

bool pileSayerInstalled()
{
    return static_cast<bool>(pileSayer());
}

// A null `destination` asks for a new binder first. The pile flow shows no How-many sheet: the
// copies come from what the Tray holds of the pile.
QCoro::Task<void> cardPileMove(QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows pile,
    std::shared_ptr<Binder> destination, CartService &tray)
{
    const Say say(context);
    // Checked before the question, so the user isn't asked to name a binder for a pile with
    // nothing to move.
    if (pileBatch(tray, *source, pile).empty())
        co_return;
    std::shared_ptr<Binder> made;
    if (!destination) {
        auto making = cardNewBinderFor(context, store, source->game());
        made = co_await making;
        if (!made)
            co_return;
        destination = made;
    }
    auto warming = warmIndexes(destination, source);
    // No early return follows an empty second batch, as it would skip the end of the flow, where a
    // binder made for this pile is dropped again.
    co_await warming;
    // Again: the Tray may have changed while the name was asked.
    const cart::TrayRowList batch = pileBatch(tray, *source, pile);
    // One entry per game found in the batch, each pointing at the same destination. Rows of games
    // A, A and B give two entries, since the second A is already known.
    cart::TrayTargets targets;
    for (const auto &taken : batch) {
        const auto &row = taken.first;
        const bool known = std::any_of(
            targets.begin(), targets.end(), [&row](const auto &target) { return target.first == row->game(); });
        if (!known)
            targets.emplace_back(row->game(), destination);
    }
    const TrayPlan plan
        = cart::planTrayMove(batch, targets, store, [&tray](const BinderEntry &row) { return tray.sourceOf(row); });
    // A binder made by this flow is handed to the batch along with the plan; one that existed
    // before is not, so it is not treated as created here.
    BinderList created;
    if (made)
        created.push_back(made);
    auto outcome = std::make_shared<PileOutcome>();
    auto running = runPile(store, tray, source, plan, created, outcome);
    const std::optional<BinderManyResult> result = co_await running;
    // Both are needed: `result` is empty when the batch threw, and `done` shows that the callback
    // filled in the Tray's take that sayPile() passes on.
    if (result && outcome->done) {
        const QString name = destination->name();
        // The words capture the name by value, because a toast may use them after this flow has
        // ended.
        const PileWords words {[name](qint64 n) { return u"Moved "_s + QString::number(n) + u" to "_s + name; },
            u"they couldn't be moved"_s, u"Nothing changed"_s, u"their binder no longer holds them"_s};
        sayPile(say, store, tray, plan, *result, outcome->take, words, false);
    } else {
        say(cardMoveRefusalLine(BinderMoveRefusal::failed, source, destination));
    }
    // No undo means nothing was moved that could be taken back, so the binder made for this pile
    // would stay behind empty. It is dropped both after a failure and after a batch that changed
    // nothing.
    if (made && !(result && result->undo)) {
        auto dropping = dropMadeBinder(store, made);
        co_await dropping;
    }
}

// The removing twin of cardPileMove(): the batch is read once to see whether there is work and
// again after the warming, when the Tray may have changed.
QCoro::Task<void> cardPileTrash(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows pile, CartService &tray)
{
    const Say say(context);
    if (pileBatch(tray, *source, pile).empty())
        co_return;
    auto warming = warmIndexes(source);
    co_await warming;
    const cart::TrayRowList batch = pileBatch(tray, *source, pile);
    // Here an empty batch can simply end the flow, since no binder was made that would have to be
    // dropped.
    if (batch.empty())
        co_return;
    const TrayPlan plan
        = cart::planTrayTrash(batch, store, [&tray](const BinderEntry &row) { return tray.sourceOf(row); });
    auto outcome = std::make_shared<PileOutcome>();
    auto running = runPile(store, tray, source, plan, {}, outcome);
    const std::optional<BinderManyResult> result = co_await running;
    // Covers a batch that threw as well as one whose callback did not run; neither has a take to
    // build the toast from.
    if (!result || !outcome->done) {
        say(cardMoveRefusalLine(BinderMoveRefusal::failed, source, nullptr));
        co_return;
    }
    const QString name = source->name();
    const PileWords words {[name](qint64 n) { return u"Removed "_s + QString::number(n) + u" from "_s + name; },
        u"they couldn't be taken out"_s, u"Nothing removed"_s, u"their binder no longer held them"_s};
    sayPile(say, store, tray, plan, *result, outcome->take, words, true);
}

QCoro::Task<void> cardPileMoveViaPicker(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> source, BinderRows pile, CartService &tray)
{
    // An empty pile ends before the picker is shown.
    if (pile.empty())
        co_return;
    const QPointer<QWidget> screen(context);
    auto choosing = pickDestination(context, store, source, pile);
    const std::optional<DestinationChoice> choice = co_await choosing;
    if (!choice || !shown(screen))
        co_return;
    std::shared_ptr<Binder> destination;
    // get_if gives null when "new binder" was chosen. `destination` then stays null, which is how
    // cardPileMove() is told to make one.
    if (const auto *binder = std::get_if<std::shared_ptr<Binder>>(&*choice))
        destination = *binder;
    auto moving = cardPileMove(context, store, source, pile, destination, tray);
    co_await moving;
}

// --- the tile actions ---

binder_grid::TileActionRunners tileRunners(QWidget *page, BinderStore &store)
{
    // The runners are kept and called later by the tiles, when the page may be gone. The page is
    // therefore held by a guarded pointer and tested in the runners that need it, while the store
    // is a plain pointer and must outlive them.
    const QPointer<QWidget> screen(page);
    BinderStore *s = &store;
    binder_grid::TileActionRunners runners;
    runners.moveToBinder = [screen, s](const std::shared_ptr<Binder> &binder, const BinderRows &rows) {
        if (screen)
            runDetached(cardMoveViaPicker(screen, *s, binder, rows));
    };
    runners.removeFromBinder = [screen, s](const std::shared_ptr<Binder> &binder, const BinderRows &rows) {
        if (screen)
            runDetached(cardRemove(screen, *s, binder, rows));
    };
    runners.addToTray = [screen](const std::shared_ptr<Binder> &binder, const BinderRows &rows) {
        if (screen)
            runDetached(cardToTray(screen, binder, rows));
    };
    // Needs no page: it asks nothing and shows no line, so it runs directly and not as a detached
    // flow.
    runners.removeFromTray = [](const std::shared_ptr<Binder> &binder, const BinderRows &rows) {
        CartService::instance().removeFromBinder(*binder, rows);
    };
    runners.moveSelected = [screen, s](const std::shared_ptr<Binder> &binder, const BinderRows &pile) {
        if (screen)
            runDetached(cardPileMoveViaPicker(screen, *s, binder, pile));
    };
    runners.removeSelected = [screen, s](const std::shared_ptr<Binder> &binder, const BinderRows &pile) {
        if (screen)
            runDetached(cardPileTrash(screen, *s, binder, pile));
    };
    runners.addToRequest = [screen](const std::shared_ptr<Binder> &binder, const BinderRows &rows) {
        if (!screen)
            return;
        // The prefix has 7 characters, so "shared:abc" gives "abc"; an id without it is used whole
        // as the code.
        const QString code = binder->id().startsWith(u"shared:"_s) ? binder->id().mid(7) : binder->id();
        // The code is captured by value, because the lookup runs after the user has picked the
        // copies, when the binder passed in may no longer be at hand.
        RequestCartSource cart = [code] { return requestCartOf(code); };
        runDetached(cardToRequest(screen, std::move(cart), rows));
    };
    return runners;
}

}  // namespace tandrel::card_move
