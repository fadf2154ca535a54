// The Tray panel's flows: Export (the collection CSV, or a store's sell file, its notices and the
// store's page), Move to… (a binder per game, the question, the batch with its undo), Trash, and
// Remove from my binders. Each runs behind the panel's busy guard with the float set aside while its
// sheets show, and ends quietly once the float has gone.
#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/rules/card_move_rules.h"
#include "app/binders/store/binder_io.h"
#include "app/collection/grid/card_move.h"
#include "app/diag/diag.h"
#include "app/market/cart/cart_move_lines.h"
#include "app/market/sale/store_sale.h"
#include "app/market/sale/storefront_matrix.h"
#include "app/packs/magic/printings_index.h"
#include "app/scan_screen/sheets/filing_create_binder.h"
#include "app/shell/desktop/import_screen.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/store_page.h"
#include "app/tray/cart_float.h"
#include "app/tray/cart_overlay.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// A sheet row that answers `value` when tapped.
TdRow *answerRow(KitModal &sheet, const QString &key, const QString &title, const QString &subtitle,
    const QVariant &value, const QString &icon = {})
{
    // The tap handler keeps a reference to the sheet, so the row must not outlive it. Titles and
    // subtitles are set to plain text so that markup in them is shown as typed.
    auto *row = new TdRow(
        title, subtitle, nullptr, [&sheet, value] { sheet.finish(value); }, icon);
    row->setObjectName(key);
    row->titleLabel()->setTextFormat(Qt::PlainText);
    if (row->subtitleLabel())
        row->subtitleLabel()->setTextFormat(Qt::PlainText);
    return row;
}

// The float set aside while a sheet or a step of a flow shows, back however it ends (the float may
// have gone meanwhile).
class SetAside final {
public:
    // aside is a count and not a flag, so holds can nest: during a sale it is already 1, a notice
    // raises it to 2 and closing the notice brings it back to 1, with the float still set aside.
    explicit SetAside(QPointer<CartFloat> owner)
        : _owner(std::move(owner))
    {
        if (_owner) {
            ++_owner->state().aside;
            _owner->rebuild();
        }
    }
    // As a local in a coroutine this runs on a normal end, an early co_return and an exception
    // alike. The QPointer is null once the float has been destroyed, and then there is no count to
    // lower.
    ~SetAside()
    {
        if (_owner) {
            --_owner->state().aside;
            _owner->rebuild();
        }
    }
    Q_DISABLE_COPY_MOVE(SetAside)

private:
    QPointer<CartFloat> _owner;
};

// Releases the busy guard however the flow ends.
struct BusyRelease {
    QPointer<CartFloat> owner;
    ~BusyRelease()
    {
        if (owner)
            owner->state().busy = false;
    }
};

// Nothing awaits this coroutine, so a std::exception from the flow is caught and logged here.
// release is declared outside the try, so busy is cleared after a finished flow and after a failed
// one; owner is a QPointer because the float may be destroyed while the flow waits.
Detached runGuarded(QPointer<CartFloat> owner, QCoro::Task<void> flow)
{
    BusyRelease release {owner};
    try {
        co_await std::move(flow);
    } catch (const std::exception &error) {
        Diag::log(u"cart: a Tray flow failed: "_s + QString::fromUtf8(error.what()));
    }
}

}  // namespace

CartFlowHooks &CartFloat::defaultHooks()
{
    static CartFlowHooks hooks;
    return hooks;
}

void CartFloat::moveToBinders()
{
    _oneFlow([this] { return _moveFlow(); });
}
void CartFloat::trash()
{
    _oneFlow([this] { return _trashFlow(); });
}
void CartFloat::exportTray()
{
    _oneFlow([this] { return _exportFlow(); });
}
void CartFloat::removeFromBinders()
{
    _oneFlow([this] { return _removeFlow(); });
}
void CartFloat::sellTo(const QString &key)
{
    _oneFlow([this, key] { return _sellCart(key); });
}

// Runs at most one flow at a time; a request made while another runs is dropped, not queued. busy
// is set before flow() is called because a QCoro task starts running at the call, up to its first
// real wait, and runGuarded clears it at the end.
void CartFloat::_oneFlow(std::function<QCoro::Task<void>()> flow)
{
    if (_state.busy)
        return;
    _state.busy = true;
    runGuarded(QPointer<CartFloat>(this), flow());
}

// Holds the float aside for as long as the given sheet is open and passes its answer through. An
// empty optional means the sheet closed without an answer, which the export and confirm steps
// treat as a stop.
QCoro::Task<std::optional<QVariant>> CartFloat::_asideWhile(QCoro::Task<std::optional<QVariant>> sheet)
{
    const SetAside aside(QPointer<CartFloat>(this));
    co_return co_await std::move(sheet);
}

// Asks a yes or no question with three outcomes: true from the go button, false from Cancel, and
// nullopt when the sheet closes without either. Callers compare with go != true, so the last two
// both stop the flow. The arguments are taken by value because a coroutine's reference parameters
// could dangle across its waits.
QCoro::Task<std::optional<bool>> CartFloat::_confirmSheet(
    QColor colour, QString label, QStringList lines, QString title)
{
    auto showing = theme::showTdSheet(
        [colour, label, lines, title](KitModal &sheet, QVBoxLayout &body) {
            auto *head = kit::textLabel(title, kit::headline(), kit::kInk);
            head->setObjectName(u"tray-confirm-title"_s);
            body.addWidget(head);
            body.addSpacing(6);
            for (const QString &line : lines) {
                auto *text = kit::textLabel(line, kit::body(), kit::kInk55);
                text->setObjectName(u"tray-confirm-line"_s);
                body.addWidget(text);
            }
            body.addSpacing(10);
            auto *buttons = new QHBoxLayout;
            auto *cancel = new TdButton(
                u"Cancel"_s, [&sheet] { sheet.finish(QVariant(false)); }, TdButtonKind::secondary);
            cancel->setObjectName(u"tray-confirm-cancel"_s);
            auto *go = new TdButton(
                label, [&sheet] { sheet.finish(QVariant(true)); }, TdButtonKind::primary, 44, colour);
            go->setObjectName(u"tray-confirm-ok"_s);
            go->setAccessibleName(u"Confirm: "_s + label);
            buttons->addWidget(cancel, 1);
            buttons->addWidget(go, 1);
            body.addLayout(buttons);
        },
        _root.data());
    const std::optional<QVariant> answer = co_await _asideWhile(std::move(showing));
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

// Builds a throwaway binder for the CSV and store file code. Its rows are clones, not the Tray's
// own, and it is not added to the store here.
std::shared_ptr<Binder> CartFloat::_trayBinder() const
{
    BinderRows copies;
    for (const auto &row : _tray.rows())
        copies.push_back(cart::cloneEntry(*row));
    return std::make_shared<Binder>(u"cart"_s, u"Tray"_s, std::move(copies));
}

// Pairs each live row with its quantity at this moment. The row pointers are shared with the Tray,
// unlike in _trayBinder, which lets _moveFlow find the same rows again later.
cart::TrayRowList CartFloat::_trayRows() const
{
    cart::TrayRowList rows;
    for (const auto &row : _tray.rows())
        rows.emplace_back(row, row->qty());
    return rows;
}

// Made on first use and then kept. The result is null when the window has gone before an overlay
// was made, so callers must allow for that.
std::shared_ptr<ScreenOverlay> CartFloat::_windowOverlay()
{
    if (!_overlay && _root)
        _overlay = std::make_shared<RootOverlay>(_root.data());
    return _overlay;
}

void CartFloat::_toast(const QString &line)
{
    if (const std::shared_ptr<ScreenOverlay> overlay = _windowOverlay())
        theme::tdToastOn(*overlay, ToastSpec {line, std::nullopt, {}, std::nullopt, 5});
}

// ---- export and sell ----

QCoro::Task<void> CartFloat::_exportFlow()
{
    if (_tray.count() == 0)
        co_return;
    const QPointer<CartFloat> self(this);
    // The sheet's choices come from the Tray as it is now. The chosen step reads the Tray again,
    // so cards added or removed while the sheet is open are reflected in the file.
    const QList<ScanEntry> entries = binder_io::binderScanEntries(*_trayBinder());
    const QStringList games = storefront_matrix::gamesOf(entries);
    const QList<StoreFile> stores = storefront_matrix::sellStoresFor(games);
    const bool tcg = storefront_matrix::tcgplayerOfferedFor(games);
    const QString title = u"Export "_s + cart_overlay::countCards(_tray.count());
    auto showing = theme::showTdSheet(
        [=](KitModal &sheet, QVBoxLayout &body) {
            auto *head = kit::textLabel(title, kit::headline(), kit::kInk);
            head->setObjectName(u"tray-export-title"_s);
            body.addWidget(head);
            body.addWidget(answerRow(sheet, u"tray-export-csv"_s, u"CSV file"_s,
                u"Moxfield's columns - the file every other tool reads."_s, QVariant(u"csv"_s)));
            body.addWidget(new TdKicker(u"SELL TO"_s));
            if (stores.isEmpty()) {
                auto *note = kit::textLabel(storefront_matrix::noFileStoreLine(games), kit::body(), kit::kInk55);
                note->setObjectName(u"tray-export-no-store"_s);
                body.addWidget(note);
            }
            for (StoreFile file : stores) {
                body.addWidget(answerRow(sheet, u"tray-export-"_s + StoreFileInfo::key(file),
                    StoreFileInfo::label(file), StoreFileInfo::sheetBody(file), QVariant(StoreFileInfo::key(file))));
            }
            if (tcg) {
                body.addWidget(new TdKicker(u"PRICE-CHECK"_s));
                body.addWidget(answerRow(sheet, u"tray-export-tcg"_s, StoreFileInfo::label(StoreFile::tcgplayer),
                    StoreFileInfo::sheetBody(StoreFile::tcgplayer), QVariant(u"tcg"_s)));
            }
        },
        _root.data());
    const std::optional<QVariant> answer = co_await _asideWhile(std::move(showing));
    // After a wait the float may be gone, so self is tested before a member is touched; the same
    // test follows the waits in the other flows.
    if (!self || !answer)
        co_return;
    const QString key = answer->toString();
    if (key == u"csv"_s)
        co_await _exportCsv();
    else
        co_await _sellCart(key);
}

QCoro::Task<void> CartFloat::_exportCsv()
{
    if (_tray.count() == 0)
        co_return;
    const QPointer<CartFloat> self(this);
    // One reading of the clock serves both the CSV and the file name, so the two agree:
    // 1700000000000 gives tandrel-tray-1700000000000.csv.
    const qint64 ms = _hooks.now ? _hooks.now() : QDateTime::currentMSecsSinceEpoch();
    const QString text = binder_io::binderToCsv(*_trayBinder(), QDateTime::fromMSecsSinceEpoch(ms));
    auto saving = binder_io::saveCsvToDownloads(u"tandrel-tray-"_s + QString::number(ms) + u".csv"_s, text);
    const std::optional<QString> path = co_await std::move(saving);
    if (self)
        _toast(binder_io::exportDestinationMessage(path));
}

// The answer is dropped: the caller only waits until the notice is closed, whether by its button
// or otherwise.
QCoro::Task<void> CartFloat::_sellNotice(QString title, QString text)
{
    auto showing = theme::showTdSheet(
        [title, text](KitModal &sheet, QVBoxLayout &column) {
            column.addWidget(kit::textLabel(title, kit::headline(), kit::kInk));
            column.addSpacing(6);
            column.addWidget(kit::textLabel(text, kit::body(), kit::kInk55));
            column.addSpacing(8);
            auto *ok = new TdButton(u"Got it"_s, [&sheet] { sheet.finish(QVariant(true)); });
            ok->setObjectName(u"sell-notice-ok"_s);
            column.addWidget(ok);
        },
        _root.data());
    co_await _asideWhile(std::move(showing));
}

// Reached from the export sheet and straight from sellTo, so the key is checked here; one that
// matches no store ends the flow without a word.
QCoro::Task<void> CartFloat::_sellCart(QString key)
{
    const std::optional<StoreFile> store = storefront_matrix::storeFileByKey(key);
    if (!store)
        co_return;
    const QPointer<CartFloat> self(this);
    const QList<ScanEntry> entries = binder_io::binderScanEntries(*_trayBinder());
    // The plan is made from copied entries before the first wait, so changes to the Tray while the
    // printings load don't alter what is sold.
    std::optional<StoreFilePlan> plan = storefront_matrix::planStoreFile(*store, entries);
    if (!plan) {
        _toast(storefront_matrix::noFileStoreLine(storefront_matrix::gamesOf(entries)));
        co_return;
    }
    // The printings must be loaded before the sale starts, since setName below looks names up in
    // that index.
    co_await PrintingsIndex::ensure();
    if (!self)
        co_return;

    // The sale gets its surroundings as callbacks. Each one that touches the float tests self
    // first, because the sale can still be running after the float has gone; alive lets the sale
    // ask the same thing.
    store_sale::SaleRoad road;
    road.alive = [self] { return !self.isNull(); };
    road.exportsDir = _hooks.exportsDir;
    road.now = _hooks.now;
    road.setName = [](const QString &code) { return PrintingsIndex::setName(code); };
    road.saveToDownloads
        = [](QString name, QString text) { return binder_io::saveCsvToDownloads(std::move(name), std::move(text)); };
    road.toast = [self](QString line) {
        if (self)
            self->_toast(line);
    };
    road.notice = [self](QString title, QString text) -> QCoro::Task<void> {
        if (self)
            co_await self->_sellNotice(std::move(title), std::move(text));
    };
    road.storePage = [self](StorePageArgs page) -> QCoro::Task<void> {
        if (!self)
            co_return;
        if (self->_hooks.storePage) {
            co_await self->_hooks.storePage(std::move(page));
            co_return;
        }
        co_await store_page::openStorePage(QPointer<QWidget>(self->_root.data()), std::move(page));
    };
    // The float stays aside for the whole sale, not sheet by sheet, so it doesn't reappear between
    // a notice and the store's page.
    ++_state.aside;
    rebuild();
    auto selling = store_sale::sellPlan(*store, std::move(*plan), u"tandrel-tray-"_s + key, std::move(road));
    const store_sale::SaleEnd end = co_await std::move(selling);
    if (!self)
        co_return;
    --_state.aside;
    rebuild();
    if (end.kind == store_sale::SaleEnd::Kind::writeFailed || end.kind == store_sale::SaleEnd::Kind::misconfigured)
        Diag::log(u"cart: the "_s + key + u" sell file was not written: "_s + end.error);
}

// ---- move, trash, remove ----

QCoro::Task<std::shared_ptr<Binder>> CartFloat::_pickBinder(QString game, BinderList binders, bool *created)
{
    const QPointer<CartFloat> self(this);
    const QString label = binder_io::gameLabel(game);
    std::optional<card_move::DestinationChoice> choice;
    {
        const SetAside aside(self);
        auto asking = card_move::showBinderPicker(_root.data(),
            {u"Where do the "_s + label + u" cards go?"_s, std::move(binders), card_move::pickerNewBinderLabel(game)});
        choice = co_await std::move(asking);
    }
    // A null binder tells the caller to stop. It stands for a closed picker, a missing store, a
    // float that has gone, or a new binder that wasn't made.
    if (!self || !choice)
        co_return std::shared_ptr<Binder>();
    if (const auto *picked = std::get_if<std::shared_ptr<Binder>>(&*choice))
        co_return *picked;
    if (!_store)
        co_return std::shared_ptr<Binder>();
    std::shared_ptr<Binder> made;
    {
        const SetAside aside(self);
        if (_hooks.createBinder) {
            made = co_await _hooks.createBinder(_root.data(), game);
        } else {
            made = co_await collection_screen::createBinder(_root.data(), *_store, game);
        }
    }
    if (!self)
        co_return std::shared_ptr<Binder>();
    // created is only ever set to true, so the caller has to start it at false.
    if (made && created)
        *created = true;
    co_return made;
}

QCoro::Task<void> CartFloat::_moveFlow()
{
    if (!_store || _tray.count() == 0)
        co_return;
    const QPointer<CartFloat> self(this);
    const cart::TrayRowList first = _trayRows();
    QStringList games;
    // One question per game, in the order the games first appear: rows of games A, B, A ask for A
    // and then B.
    for (const auto &[row, qty] : first) {
        if (!games.contains(row->game()))
            games << row->game();
    }
    // Reads this float's Tray, so it may be called only while the float exists; its uses after a
    // wait follow a self test.
    const cart::SourceOf sourceOf = [this](const BinderEntry &row) { return _tray.sourceOf(row); };
    cart::TrayTargets targets;
    BinderList created;
    for (const QString &game : games) {
        bool made = false;
        const std::shared_ptr<Binder> target
            = co_await _pickBinder(game, cart_overlay::trayPickerBinders(*_store, game, first, sourceOf), &made);
        // Giving up on one game ends the whole flow before any card has moved.
        if (!self || !target)
            co_return;
        targets.emplace_back(game, target);
        if (made)
            created.push_back(target);
    }
    // This plan only words the question; the one that is carried out is made again after the
    // answer.
    const TrayPlan asked = cart::planTrayMove(first, targets, *_store, sourceOf);
    const std::optional<bool> go = co_await _confirmSheet(
        kit::kOk, u"Move"_s, cart_overlay::trayMoveLines(targets, asked), cart_overlay::trayMoveTitle(asked));
    if (!self || go != true)
        co_return;
    // The Tray may have changed while the question showed: rows gone are left out, quantities capped.
    cart::TrayRowList now;
    // Rows are matched by pointer. min() keeps to what was agreed: 3 asked with 2 left gives 2,
    // and 3 asked with 5 there now gives 3.
    for (const auto &[row, qty] : first) {
        const auto at = std::find(_tray.rows().begin(), _tray.rows().end(), row);
        if (at != _tray.rows().end())
            now.emplace_back(row, std::min(qty, row->qty()));
    }
    const TrayPlan plan = cart::planTrayMove(now, targets, *_store, sourceOf);
    QString oneName;
    if (targets.size() == 1)
        oneName = targets.front().second->name();
    TrayTake take;
    BinderManyResult result;
    // The callback writes into take, a local of this coroutine, which stays alive because the
    // batch is awaited before take is read.
    auto running = cart::runTrayBatch(
        *_store, _tray, plan, [&take](const BinderManyResult &, const TrayTake &t) { take = t; }, created);
    result = co_await std::move(running);
    if (!self)
        co_return;
    cart_overlay::TrayBatchWords words;
    // With a single target called Deck box and n = 3 this reads Moved 3 to Deck box; with several
    // targets no binder is named.
    words.doneLine = [oneName](qint64 n) {
        return oneName.isEmpty() ? u"Moved "_s + cart_overlay::countCards(n)
                                 : u"Moved "_s + QString::number(n) + u" to "_s + oneName;
    };
    words.failWords = u"they couldn't be moved"_s;
    words.nothingLine = u"Nothing changed"_s;
    words.staleWords = u"their binder no longer holds them"_s;
    _finishBatch(plan, result, take, words, false);
}

// Unlike move and remove this asks nothing first. It shares the batch and the closing step with a
// move.
QCoro::Task<void> CartFloat::_trashFlow()
{
    if (!_store || _tray.count() == 0)
        co_return;
    const QPointer<CartFloat> self(this);
    const TrayPlan plan
        = cart::planTrayTrash(_trayRows(), *_store, [this](const BinderEntry &row) { return _tray.sourceOf(row); });
    TrayTake take;
    auto running
        = cart::runTrayBatch(*_store, _tray, plan, [&take](const BinderManyResult &, const TrayTake &t) { take = t; });
    const BinderManyResult result = co_await std::move(running);
    if (!self)
        co_return;
    cart_overlay::TrayBatchWords words;
    words.doneLine = [](qint64 n) { return u"Trashed "_s + cart_overlay::countCards(n); };
    words.failWords = u"they couldn't be taken out"_s;
    words.nothingLine = u"Nothing trashed"_s;
    words.staleWords = u"their binder no longer held them"_s;
    _finishBatch(plan, result, take, words, true);
}

// An emptied Tray closes the panel first, so open doesn't stay true for the next copies. The
// outcome is then told through the window's overlay, unless the window or the store is missing.
void CartFloat::_finishBatch(const TrayPlan &plan, const BinderManyResult &result, const TrayTake &take,
    const cart_overlay::TrayBatchWords &words, bool trash)
{
    if (_tray.count() == 0) {
        _state.open = false;
        rebuild();
    }
    if (!_root || !_store)
        return;
    cart_overlay::sayTrayBatch(_windowOverlay(), *_store, _tray, plan, result, take, words, trash);
}

// Takes the Tray's cards out of the binders in two passes: one with true that counts for the
// question, and one with false that changes the binders once confirmed. The Tray itself isn't
// touched.
QCoro::Task<void> CartFloat::_removeFlow()
{
    if (!_store || _tray.count() == 0)
        co_return;
    const QPointer<CartFloat> self(this);
    BinderRows copies;
    for (const auto &row : _tray.rows())
        copies.push_back(cart::cloneEntry(*row));
    const auto [notFound, removed] = cart::removeCartFromBinders(copies, _store->binders(), true);
    QStringList lines {u"×"_s + QString::number(removed) + u" will come out of your binders"_s};
    if (notFound > 0)
        lines << u"×"_s + QString::number(notFound) + u" aren't in any binder — they stay put"_s;
    const std::optional<bool> go
        = co_await _confirmSheet(kit::kDanger, u"Remove"_s, lines, u"Remove from your binders?"_s);
    if (!self || go != true)
        co_return;
    // Fresh copies again: the dry run's may have been counted down.
    copies.clear();
    for (const auto &row : _tray.rows())
        copies.push_back(cart::cloneEntry(*row));
    // The copies come from the Tray as it stands after the answer, so gone can differ from the
    // number in the question.
    const auto [stayed, gone] = cart::removeCartFromBinders(copies, _store->binders(), false);
    const bool saved = co_await _store->save();
    if (!self)
        co_return;
    // The removal is announced only after the save has succeeded; a failed save gets its own toast
    // and a log line.
    if (!saved) {
        Diag::log(u"cart: the binders could not be saved after removing the Tray's cards"_s);
        _toast(u"Your binders could not be saved"_s);
        co_return;
    }
    _toast(u"Removed "_s + cart_overlay::countCards(gone) + u" from your binders"_s);
}

}  // namespace tandrel
