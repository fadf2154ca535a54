// Copying a followed shared binder into an own binder, its question, unfollow and Undo, and its sheet.
#include "app/collection/tab/shared_add.h"

#include "app/binders/csv/csv_lanes.h"
#include "app/binders/rules/shared_add_rules.h"
#include "app/collection/grid/card_move.h"
#include "app/collection/tab/collection_views.h"
#include "app/index/card_lookup.h"
#include "app/packs/install/game_packs.h"
#include "app/platform/core/completion.h"
#include "app/recognition/core/timer_source.h"
#include "app/share/binder_share.h"
#include "app/share/request_cart.h"
#include "app/shell/desktop/import_door.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/window/tandrel_shell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <map>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel::shared_add {

namespace {

// Copies the cards of a followed shared binder into an own or a new binder, as a chain of
// coroutines that ask, wait and then write. addSharedThroughSheet gets a target from
// showSharedAddSheet and hands it to offerSharedAdd, which checks, asks, waits in
// sharedAddCardDataReady, builds the rows in sharedRowsForAdd and lets the store add them.
// Unfollowing and Undo come last, when the cards are already in the binder. Stores, lookups and
// timers arrive through SharedAddServices, so a caller can swap them.
QCoro::Task<void> programPacksLoaded()
{
    co_await GamePacks::instance().ensureInstalled();
}

// The placeholder a new binder stands as in the question: never stored.
std::shared_ptr<Binder> placeholderFor(const SharedCopy &copy)
{
    // A copy with the code ABCD gets the id "new:shared:ABCD", so the two sides of the question
    // carry different ids.
    return std::make_shared<Binder>(u"new:"_s + copy.binderId(), copy.name, BinderRows {}, copy.game);
}

// A picture address from another user is kept only when the program would fetch it anyway.
std::optional<QString> sharedImage(const SharedRow &row)
{
    return row.img ? binder_share::sharedImageUrl(*row.img) : std::nullopt;
}

// The fallback, made from the row alone. `matched` is "binder" to mark that no lookup supplied it,
// and the price stays empty because the binder entry carries the row's price.
CardResult cardOfRow(const SharedRow &row)
{
    return CardResult(row.name, row.set, row.setName, row.cn, row.id, QString(), u"binder"_s, sharedImage(row),
        std::nullopt, QStringList {row.finish}, row.lang);
}

// Passes each field on and exchanges the picture. Keep the list in step with CardResult's
// constructor, or looked-up cards that borrow the share's picture lose a field here.
CardResult withImage(const CardResult &card, std::optional<QString> img)
{
    return CardResult(card.name(), card.set(), card.setName(), card.cn(), card.id(), card.tells(), card.matched(),
        std::move(img), card.price(), card.finishes(), card.lang(), card.mark());
}

// Runs after Undo is pressed with nobody awaiting it, so the shared data comes by value. The two
// stores come as bare pointers and must outlive it.
Detached undoShared(card_move::Say say, BinderStore *store, SharedWithMeStore *followed,
    std::shared_ptr<BinderMergeUndo> undo, std::shared_ptr<Binder> shared, std::optional<SharedRemoval> removal)
{
    auto undoing = store->undoMerge(undo);
    const BinderMergeUndoOutcome outcome = co_await std::move(undoing);
    bool back = false;
    // The share comes back only together with the undone add. After a refused undo the cards stay
    // in the binder, and the share stays unfollowed.
    if (outcome == BinderMergeUndoOutcome::restored && removal) {
        auto restoring = followed->restore(std::move(*removal));
        back = co_await std::move(restoring);
    }
    say(sharedUndoLine(outcome, *shared, *undo->into, undo->newBinder, back));
}

}  // namespace

// Runs at the start of offerSharedAdd, so a missing service shows before the user is asked and not
// halfway through an add. `timers` is left out because null is a valid choice.
void SharedAddServices::require() const
{
    if (!followed)
        throw std::invalid_argument("shared add: the followed-binder store is not given");
    if (!mtgResolve)
        throw std::invalid_argument("shared add: the Magic lookup source is not given");
    if (!ensurePacks)
        throw std::invalid_argument("shared add: the pack wait is not given");
    if (!packs)
        throw std::invalid_argument("shared add: the installed packs are not given");
}

// The functions read the lookup and the packs when they are called, so a poll sees a lookup that
// was installed during the wait.
SharedAddServices defaultSharedAddServices()
{
    SharedAddServices services;
    services.followed = &SharedWithMeStore::instance();
    services.mtgResolve = [] { return MagicResolve(CardLookup::mtgResolve()); };
    services.ensurePacks = programPacksLoaded;
    services.packs = [] { return GamePacks::instance().packs; };
    return services;
}

// Does not report success: after a wait that gave up, the caller finds the lookup still empty and
// the rows fall back to the share's own data.
QCoro::Task<void> sharedAddCardDataReady(QString game, std::function<void()> onWait, SharedAddServices services)
{
    if (game == u"slab"_s)
        co_return;
    if (game != u"mtg"_s) {
        auto loading = services.ensurePacks();
        co_await std::move(loading);
        co_return;
    }
    if (services.mtgResolve())
        co_return;
    // The shell builds the scanner page, which loads the Magic card data and installs the lookup.
    TandrelShellState::warmScanner().set(true);
    if (onWait)
        onWait();
    TimerSource &timers = services.timers ? *services.timers : TimerSource::system();
    // 50 rounds of 400 ms make 20 s. Each round pauses first and checks afterwards, so a lookup
    // installed during the last pause still counts.
    for (int wait = 0; wait < kLookupPolls; ++wait) {
        auto pausing = import_door::pauseOn(timers, std::chrono::milliseconds(kLookupPollMs));
        co_await std::move(pausing);
        if (services.mtgResolve())
            co_return;
    }
}

QCoro::Task<std::shared_ptr<Binder>> sharedRowsForAdd(
    SharedCopyPtr copy, MagicResolve mtgResolve, binder_io::InstalledPacks packs)
{
    BinderInit init;
    init.game = copy->game;
    auto binder = std::make_shared<Binder>(copy->binderId(), copy->name, std::move(init));
    // One lane per language, asked for on first need. A language without a pack is kept as an
    // empty lane, so it is not asked for again.
    std::map<QString, std::optional<PackCsvLane>> lanes;
    const bool slabGame = copy->game == u"slab"_s;
    const bool magic = copy->game == u"mtg"_s;
    // The rows are held by the copy, which never changes once made.
    const SharedRows rows = copy->rows;
    qint64 taken = 0;
    for (const SharedRow &row : *rows) {
        if (row.qty < 1)
            continue;
        // Tested before the row is counted: 2500 rows pause after rows 1000 and 2000, and the
        // check after the loop pauses once more. 999 rows run through.
        if (taken > 0 && taken % kRowsPerTurn == 0)
            co_await QCoro::sleepFor(0ms);
        ++taken;
        // A share of another game can hold slabs, such as "slab:psa-77" in a Magic one. The prefix
        // makes such a row skip the lookup and be filed under "slab".
        const bool slabRow = row.id.startsWith(u"slab:"_s);
        std::optional<CardResult> card;
        // A lookup that throws costs its own row the looked-up data and nothing more; the loop
        // goes on with the fallback.
        try {
            if (slabRow || slabGame) {
                // Slabs are not looked up.
            } else if (magic) {
                if (mtgResolve)
                    card = mtgResolve(row.set, row.cn, row.lang);
            } else {
                auto lane = lanes.find(row.lang);
                if (lane == lanes.end())
                    lane = lanes.emplace(row.lang, binder_io::csvLaneFor(copy->game, row.lang, packs)).first;
                if (lane->second)
                    card = lane->second->resolve(row.cn, row.finish, row.lang, row.name, row.price, row.id, row.set);
            }
        } catch (...) {
            card.reset();
        }
        // Set and number can lead to a different card. If the share says "dmu-2" and the lookup
        // answers "other", the answer is dropped, so the copy keeps the shared id.
        if (card && card->id() != row.id)
            card.reset();
        if (!card)
            card = cardOfRow(row);
        else if (!card->img() && sharedImage(row))
            card = withImage(*card, sharedImage(row));
        // Count, finish, condition, grade and price describe the sharer's copies, so they come
        // from the row even when the card was looked up.
        BinderEntryInit entry;
        entry.qty = row.qty;
        entry.finish = row.finish;
        entry.cond = row.cond;
        entry.gradeCo = row.gradeCo;
        entry.grade = row.grade;
        binder->add(
            std::make_shared<BinderEntry>(std::move(*card), slabRow ? u"slab"_s : copy->game, row.price, entry));
    }
    // A large share's last slice ends its turn too: what the caller does next starts on a fresh one.
    if (taken >= kRowsPerTurn)
        co_await QCoro::sleepFor(0ms);
    co_return binder;
}

// Ends as `refused` when a check, the may-create question or the store says no, as `cancelled`
// when the confirm question is turned down or its screen is gone, and as `merged` once the cards
// are in. `store` is used across the waits and by Undo, so it must outlive both.
QCoro::Task<BinderMergeFlow> offerSharedAdd(QWidget *context, BinderStore &store, SharedCopyPtr copy,
    std::shared_ptr<Binder> binder, bool newBinder, std::function<QCoro::Task<bool>()> mayCreate,
    SharedAddServices services)
{
    services.require();
    if (newBinder && !mayCreate)
        throw std::invalid_argument("shared add: a new binder needs its may-create question");
    const card_move::Say say(context);
    // `context` can be destroyed during a wait; this pointer turns null then, so later code uses
    // it instead.
    const QPointer<QWidget> screen(context);
    if (!copy) {
        say(kChangedNothingAdded);
        co_return BinderMergeFlow::refused;
    }
    const std::shared_ptr<Binder> display = copy->toBinder();
    const std::shared_ptr<Binder> placeholder = binder ? binder : placeholderFor(*copy);
    std::optional<BinderMergeRefusal> refusal;
    // Without a target there is nothing for the store to compare, so just emptiness is checked:
    // rows all at quantity 0 count 0 cards and end here.
    if (binder)
        refusal = store.checkAddShared(display, binder);
    else if (display->cardCount() < 1)
        refusal = BinderMergeRefusal::empty;
    if (refusal) {
        say(sharedAddRefusalLine(*refusal, *display, *placeholder));
        co_return BinderMergeFlow::refused;
    }
    // Asked again after the wait for card data, because by then the first answer may no longer
    // hold.
    if (newBinder) {
        auto asking = mayCreate();
        if (!(co_await std::move(asking)))
            co_return BinderMergeFlow::refused;
    }
    if (!screen || !screen->isVisible())
        co_return BinderMergeFlow::cancelled;
    auto asking = binder_merge::showBinderMergeConfirm(screen, placeholder, display,
        newBinder ? u"becomes a new binder"_s : u"is added to"_s, sharedAddSentence(*display, *placeholder, newBinder),
        u"Add this shared binder?"_s, u"Yes, add"_s);
    if (!(co_await std::move(asking)))
        co_return BinderMergeFlow::cancelled;
    // From here the add runs to its end whatever happens to the screen; its lines go to the overlay.
    auto waiting = sharedAddCardDataReady(
        copy->game, [say] { say(kLoadingCards); }, services);
    co_await std::move(waiting);
    auto copying = sharedRowsForAdd(copy, services.mtgResolve(), services.packs());
    const std::shared_ptr<Binder> rows = co_await std::move(copying);
    if (newBinder) {
        auto asking = mayCreate();
        if (!(co_await std::move(asking)))
            co_return BinderMergeFlow::refused;
    }
    std::shared_ptr<Binder> destination = binder;
    // Made this late so that a no or a closed question leaves no empty binder behind.
    if (newBinder)
        destination = store.create(copy->name, copy->game);
    auto adding = store.addShared(rows, destination, newBinder);
    const BinderMergeResult result = co_await std::move(adding);
    if (result.refusal || !result.undo) {
        // Takes the new binder out again after a failed add and saves that. An own binder that was
        // picked is left as it is.
        if (newBinder && store.holds(destination)) {
            store.remove(destination);
            store._mergeChanged();
            auto saving = store.save();
            co_await std::move(saving);
        }
        say(sharedAddRefusalLine(result.refusal.value_or(BinderMergeRefusal::failed), *display, *destination));
        co_return BinderMergeFlow::refused;
    }
    const std::shared_ptr<BinderMergeUndo> undo = result.undo;
    std::optional<SharedRemoval> removal;
    // The cards are in by now; with the screen gone the question is skipped and the share stays
    // followed.
    if (screen && screen->isVisible()) {
        auto unfollowAsk = showUnfollowSharedAsk(screen, destination, copy);
        if (co_await std::move(unfollowAsk)) {
            auto removing = services.followed->removeForUndo(copy->code);
            removal = co_await std::move(removing);
        }
    }
    // The Undo action outlives this coroutine, so it captures pointers to the stores and its own
    // copies of the rest. An empty `removal` means the share is still followed.
    BinderStore *storePtr = &store;
    SharedWithMeStore *followed = services.followed;
    say(sharedAddedLine(undo->cardCount, *destination, *display, removal.has_value()), u"Undo"_s,
        card_move::kUndoHoldMs, [say, storePtr, followed, undo, display, removal] {
            undoShared(say, storePtr, followed, undo, display, removal);
        });
    co_return BinderMergeFlow::merged;
}

// Yes arrives as 1. No, a dismissed popup and a popup that did not open all give false, which
// keeps the share.
QCoro::Task<bool> showUnfollowSharedAsk(QWidget *context, std::shared_ptr<Binder> destination, SharedCopyPtr copy)
{
    const std::shared_ptr<RequestCart> cart = RequestCart::peek(copy->code);
    const bool pending = cart && !cart->isEmpty();
    const std::shared_ptr<Binder> shared = copy->toBinder();
    QLabel *said
        = binder_merge::plainMergeLabel(unfollowSentence(*destination, *shared, pending), kit::font(12.5), kit::kInk55);
    said->setObjectName(u"unfollow-sentence"_s);
    KitModal *modal = theme::openAskPopup(context, u"Do you want to unfollow this binder too?"_s, {said}, u"No"_s,
        u"unfollow-no"_s, u"Yes, unfollow"_s, u"unfollow-yes"_s);
    if (!modal)
        co_return false;
    modal->setObjectName(u"unfollow-ask"_s);
    const std::optional<QVariant> answer = co_await modal->result();
    co_return answer && answer->toInt() == 1;
}

// The sheet ends with a number: 0 or more is a place in `candidates`, -1 means a new binder, and
// no answer means closed. A new binder comes back as a pick with a null binder, which callers must
// tell apart from no pick.
QCoro::Task<std::optional<SharedAddPick>> showSharedAddSheet(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> display)
{
    if (!display)
        co_return std::nullopt;
    // Taken once and copied into the sheet, so an index still means the same binder if the store
    // changes while the sheet is open.
    const BinderList candidates = sharedAddCandidates(store.binders(), *display);
    const QString game = binder_io::gameLabel(display->game());
    auto asking = theme::showTdSheet(
        [candidates, display, game](KitModal &sheet, QVBoxLayout &body) {
            QVBoxLayout *column = nullptr;
            QWidget *box = binder_merge::sheetColumn(u"shared-add-sheet"_s, column);
            QLabel *intro = binder_merge::plainMergeLabel(
                sharedAddIntro(display->game(), !candidates.empty()), kit::body(), kit::kInk55);
            intro->setObjectName(u"shared-add-intro"_s);
            column->addWidget(intro);
            binder_merge::addCandidateRows(
                sheet, *column, candidates,
                [&](const Binder &target) {
                    return u"Adds the cards of "_s + display->name() + u" to "_s + target.name();
                },
                u"shared-add"_s);
            // Last, always: a new binder named after the share.
            auto *made = new QPushButton;
            made->setObjectName(u"shared-add-new"_s);
            made->setFlat(true);
            made->setCursor(Qt::PointingHandCursor);
            made->setMinimumHeight(56);
            made->setAccessibleName(u"New "_s + game + u" binder, named "_s + display->name());
            auto *line = new QHBoxLayout(made);
            line->setContentsMargins(12, 8, 12, 8);
            line->setSpacing(12);
            QLabel *icon = binder_merge::plainMergeLabel(u"add"_s, kit::icons(20), kit::kAccent);
            icon->setWordWrap(false);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(icon);
            auto *lines = new QVBoxLayout;
            lines->setSpacing(2);
            QLabel *title
                = binder_merge::plainMergeLabel(u"New "_s + game + u" binder"_s, kit::font(14.5, 600), kit::kAccent);
            title->setObjectName(u"shared-add-new-title"_s);
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *named = new OneLineLabel(u"Named "_s + display->name(), kit::font(11), kit::kInk55, made);
            named->setObjectName(u"shared-add-new-name"_s);
            named->setAttribute(Qt::WA_TransparentForMouseEvents);
            lines->addWidget(title);
            lines->addWidget(named);
            line->addLayout(lines, 1);
            // With the sheet as the connection's context, the captured reference is not used after
            // the sheet is gone.
            QObject::connect(made, &QPushButton::clicked, &sheet, [&sheet] { sheet.finish(QVariant(-1)); });
            column->addWidget(made);
            body.addWidget(box);
        },
        context,
        [display](QVBoxLayout &header) {
            binder_merge::sheetHeaderWithCancel(header, u"Add "_s + display->name() + u" to..."_s, u"shared-add"_s);
        });
    const std::optional<QVariant> answer = co_await std::move(asking);
    if (!answer)
        co_return std::nullopt;
    const int index = answer->toInt();
    if (index == -1)
        co_return SharedAddPick {};
    if (index < 0 || index >= static_cast<int>(candidates.size()))
        co_return std::nullopt;
    co_return SharedAddPick {candidates[static_cast<size_t>(index)]};
}

// An empty result means no add was started; otherwise it is how offerSharedAdd ended. A new binder
// picked here is allowed without a further question.
QCoro::Task<std::optional<BinderMergeFlow>> addSharedThroughSheet(
    QWidget *context, BinderStore &store, SharedCopyPtr copy, SharedAddServices services)
{
    if (!copy)
        co_return std::nullopt;
    const QPointer<QWidget> screen(context);
    auto picking = showSharedAddSheet(context, store, copy->toBinder());
    const std::optional<SharedAddPick> pick = co_await std::move(picking);
    if (!pick || !screen)
        co_return std::nullopt;
    const bool newBinder = !pick->binder;
    auto adding = offerSharedAdd(
        screen, store, copy, pick->binder, newBinder, []() -> QCoro::Task<bool> { co_return true; },
        std::move(services));
    co_return co_await std::move(adding);
}

}  // namespace tandrel::shared_add
