// The group flows and their toasts with Undo.
#include "app/collection/grid/group_move.h"

#include "app/binders/rules/card_move_rules.h"
#include "app/collection/grid/card_move.h"
#include "app/market/cart/cart_service.h"
#include "app/platform/core/completion.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::group_move {

namespace {

using card_move::Say;

// The calling screen is still there and shown.
bool shown(const QPointer<QWidget> &screen)
{
    // QPointer turns null once the widget is destroyed, so the null test has to come before
    // isVisible(). A screen that still exists but is hidden counts as gone too.
    return screen && screen->isVisible();
}

// The flows take an optional tray, and null means the shared CartService. The reference returned
// here is held across waits and by Undo toasts, so a tray that is passed in must outlive both.
CartService &trayOr(CartService *tray)
{
    return tray ? *tray : CartService::instance();
}

// Nothing awaits this coroutine: the toast's callback starts it and drops the result. It therefore
// takes its arguments by value, so its frame keeps its own Say, undo handle and take even if the
// toast goes away during the wait. The store and tray are plain pointers and must still exist when
// the undo finishes.
Detached undoGroupAndSay(
    Say say, BinderStore *store, std::shared_ptr<BinderGroupUndo> undo, CartService *tray, TrayTake take)
{
    auto undoing = store->undoGroup(undo);
    const BinderMoveUndoOutcome outcome = co_await undoing;
    // Tray copies that left with a moved group come back only when the move itself did.
    if (outcome == BinderMoveUndoOutcome::restored && tray && !take.isEmpty())
        tray->putBack(take);
    // Said for every outcome, so an undo that could not restore the group also gets its line.
    say(groupUndoLine(outcome));
}

void offerUndo(const Say &say, BinderStore &store, const QString &text, std::shared_ptr<BinderGroupUndo> undo,
    CartService *tray = nullptr, TrayTake take = {})
{
    BinderStore *storePtr = &store;
    // The callback can fire long after the flow has returned, so it captures everything by value,
    // and the shared undo handle lives as long as the callback does. With the default null tray,
    // an undo leaves the tray alone.
    say(text, u"Undo"_s, card_move::kUndoHoldMs,
        [say, storePtr, undo = std::move(undo), tray, take] { undoGroupAndSay(say, storePtr, undo, tray, take); });
}

// The group's name as the binder has it now (a rename meanwhile), else as given.
QString nameNow(const Binder &binder, const BinderGroup &group)
{
    // Looked up by id, since the name is the part that may have changed. If the group is no longer
    // in the binder, the name the caller handed in is used.
    const std::optional<BinderGroup> now = binder.groupById(group.id);
    return now ? now->name : group.name;
}

// Adds the picks to the group or a new group, and says the outcome while the screen is shown.
QCoro::Task<void> fillGroup(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, PickMap picks,
    std::optional<BinderGroup> group)
{
    // The screen can be destroyed while the store works, so after the wait it is only reached
    // through this guarded pointer, not through context.
    const QPointer<QWidget> screen(context);
    const Say say(context);
    // Summed before the store call because picks is moved into it. The total is a fallback for the
    // toast when the result carries no count.
    qint64 copies = 0;
    for (const auto &[row, count] : picks)
        copies = binders::clampedSum(copies, count);
    BinderGroupResult result;
    if (group) {
        auto adding = store.addToGroup(binder, *group, std::move(picks));
        result = co_await adding;
    } else {
        auto making = store.createGroup(binder, std::move(picks));
        result = co_await making;
    }
    // With the screen gone there is no toast and so no Undo, but whatever the store did stands.
    if (!shown(screen))
        co_return;
    // A result with neither a refusal nor an undo handle is treated as a plain failure, since
    // there would be nothing to offer Undo with.
    if (result.refusal || !result.undo) {
        say(groupRefusalLine(result.refusal.value_or(BinderGroupRefusal::failed)));
        co_return;
    }
    // The group the store returned names the toast first, then the caller's group under its
    // present name. With picks of 2 and 3 copies, a result count of 4 is shown as 4, while a count
    // of 0 shows the 5 that were asked for.
    const QString name = result.group ? result.group->name : (group ? nameNow(*binder, *group) : QString());
    offerUndo(say, store, addedLine(result.count > 0 ? result.count : copies, name), result.undo);
}

}  // namespace

void groupToastWithUndo(
    QWidget *context, BinderStore &store, const QString &text, std::shared_ptr<BinderGroupUndo> undo)
{
    offerUndo(Say(context), store, text, std::move(undo));
}

QCoro::Task<std::optional<BinderGroup>> groupNew(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder)
{
    const QPointer<QWidget> screen(context);
    const Say say(context);
    auto making = store.createGroup(binder);
    const BinderGroupResult result = co_await making;
    // A closed screen only drops the toast: the caller still gets the new group, or nothing if the
    // store refused.
    if (!shown(screen))
        co_return result.refusal ? std::nullopt : result.group;
    if (result.refusal || !result.undo || !result.group) {
        say(groupRefusalLine(result.refusal.value_or(BinderGroupRefusal::failed)));
        co_return std::nullopt;
    }
    offerUndo(say, store, madeLine(result.group->name), result.undo);
    co_return result.group;
}

QCoro::Task<void> groupRename(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group)
{
    const QPointer<QWidget> screen(context);
    // The field starts with the binder's present name, not the one in the caller's possibly older
    // copy.
    const QString name = nameNow(*binder, group);
    auto asking = theme::showTdSheet(
        [name](KitModal &sheet, QVBoxLayout &body) {
            // The handlers below share this guarded pointer, so one that runs after the sheet is
            // destroyed does nothing.
            QPointer<KitModal> modal(&sheet);
            auto *field = new QLineEdit(name);
            field->setObjectName(u"group-rename-field"_s);
            // QLineEdit cuts text that is already too long: a 45-character name opens with its
            // first 40, and saving hands on that shortened name.
            field->setMaxLength(40);
            body.addWidget(field);
            // Enter gives the same answer as Save. With the field as context object, the
            // connection ends when the field is destroyed.
            QObject::connect(field, &QLineEdit::returnPressed, field, [modal, field] {
                if (modal)
                    modal->finish(QVariant(field->text()));
            });
            auto *buttons = new QHBoxLayout;
            auto *cancel = new TdButton(
                u"Cancel"_s,
                [modal] {
                    if (modal)
                        modal->finish(std::nullopt);
                },
                TdButtonKind::secondary, 44);
            auto *save = new TdButton(
                u"Save"_s,
                [modal, field] {
                    if (modal)
                        modal->finish(QVariant(field->text()));
                },
                TdButtonKind::primary, 44);
            save->setObjectName(u"group-rename-save"_s);
            buttons->addWidget(cancel, 1);
            buttons->addWidget(save, 1);
            body.addLayout(buttons);
            // With the old name selected, the first key typed replaces it.
            field->setFocus();
            field->selectAll();
        },
        context,
        [](QVBoxLayout &header) {
            auto *title = new QLabel(u"Rename group"_s);
            title->setTextFormat(Qt::PlainText);
            title->setFont(kit::screenTitle());
            header.addWidget(title);
        });
    // No answer ends the flow with the name untouched. Here the screen only has to exist, not be
    // visible, for the rename to go ahead.
    const std::optional<QVariant> answer = co_await asking;
    if (!answer || !screen)
        co_return;
    // The store cleans the name and refuses a blank or unchanged one; a rename says nothing either way.
    auto renaming = store.renameGroup(std::move(binder), std::move(group), answer->toString());
    co_await renaming;
}

QCoro::Task<bool> groupDelete(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group)
{
    const QPointer<QWidget> screen(context);
    const Say say(context);
    // Read before the delete. Afterwards the lookup by id would find nothing and fall back to the
    // caller's copy: a group passed in as "Reds" and since renamed "Blues" would be announced as
    // "Reds".
    const QString name = nameNow(*binder, group);
    auto deleting = store.deleteGroup(binder, group);
    const BinderGroupResult result = co_await deleting;
    // Worked out before the screen check, so the caller learns the true outcome even when no toast
    // is shown.
    const bool done = !result.refusal && result.undo;
    if (!shown(screen))
        co_return done;
    if (!done) {
        say(groupRefusalLine(result.refusal.value_or(BinderGroupRefusal::failed)));
        co_return false;
    }
    offerUndo(say, store, deletedLine(name, result.count), result.undo);
    co_return true;
}

QCoro::Task<bool> groupToBinder(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group,
    std::shared_ptr<Binder> destination, bool createdDest, CartService *tray)
{
    // Captured before the wait: the lines show even when the calling screen closed meanwhile.
    const Say say(context);
    const QString name = nameNow(*binder, group);
    CartService &cart = trayOr(tray);
    auto moving = store.moveGroup(binder, group, destination, createdDest);
    const BinderGroupResult result = co_await moving;
    if (result.refusal || !result.undo) {
        say(groupRefusalLine(result.refusal.value_or(BinderGroupRefusal::failed)));
        co_return false;
    }
    // Runs only once the move has succeeded, so a refused move leaves the tray as it was. The take
    // records what left the tray, and the toast keeps it for a later undo.
    const TrayTake take = cart.reconcile(*binder);
    // Passes the resolved cart, not the tray parameter, which may be null: a null there would make
    // the undo skip putting the copies back.
    offerUndo(say, store, movedGroupLine(name, destination ? destination->name() : QString(), result.count),
        result.undo, &cart, take);
    co_return true;
}

QCoro::Task<void> groupToNewBinder(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group, CartService *tray)
{
    // The destination comes first, made for the same game as the source binder. Without one the
    // flow ends and the group stays where it is.
    auto making = card_move::cardNewBinderFor(context, store, binder->game());
    const std::shared_ptr<Binder> made = co_await making;
    if (!made)
        co_return;
    // The binder was made and named for this group: the move runs even when the page closed
    // meanwhile, so no empty binder is left behind by a closed page.
    auto moving = groupToBinder(context, store, binder, std::move(group), made, true, tray);
    const bool moved = co_await moving;
    // groupToBinder has already said why the move failed, so all that remains is to drop the
    // binder made for it.
    if (!moved) {
        auto dropping = card_move::dropMadeBinder(store, made);
        co_await dropping;
    }
}

QCoro::Task<bool> groupMoveTo(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group,
    BinderGroup other, PickMap picks)
{
    const QPointer<QWidget> screen(context);
    const Say say(context);
    // Only the receiving group is named in the toast, and its name is read before the store
    // changes anything.
    const QString otherName = nameNow(*binder, other);
    auto moving = store.moveBetweenGroups(binder, std::move(group), other, std::move(picks));
    const BinderGroupResult result = co_await moving;
    const bool done = !result.refusal && result.undo;
    if (!shown(screen))
        co_return done;
    if (!done) {
        say(groupRefusalLine(result.refusal.value_or(BinderGroupRefusal::failed)));
        co_return false;
    }
    offerUndo(say, store, movedBetweenLine(result.count, otherName), result.undo);
    co_return true;
}

QCoro::Task<bool> groupTakeOut(
    QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderGroup group, PickMap picks)
{
    const QPointer<QWidget> screen(context);
    const Say say(context);
    // Must be read before the next statement, which moves group into the store call.
    const QString name = nameNow(*binder, group);
    auto taking = store.takeOutOfGroup(binder, std::move(group), std::move(picks));
    const BinderGroupResult result = co_await taking;
    const bool done = !result.refusal && result.undo;
    if (!shown(screen))
        co_return done;
    if (!done) {
        say(groupRefusalLine(result.refusal.value_or(BinderGroupRefusal::failed)));
        co_return false;
    }
    offerUndo(say, store, tookOutLine(result.count, name), result.undo);
    co_return true;
}

// Offers only copies that are in no group yet. With none loose it says so and stops, a single
// loose copy is added without asking, and with more the how-many sheet decides.
QCoro::Task<void> cardToGroup(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderRows rows,
    std::optional<BinderGroup> group)
{
    const QPointer<QWidget> screen(context);
    const Say say(context);
    const QString title = group ? u"Add to "_s + nameNow(*binder, *group) : u"Add to a new group"_s;
    const LooseCopies loose = looseRows(rows);
    if (loose.copies.empty()) {
        qint64 total = 0;
        for (const auto &row : card_move::cardCopies(rows))
            total = binders::clampedSum(total, row->qty());
        QString name;
        // Rows may be null, so the name comes from the first real one and stays empty if there is
        // none.
        for (const auto &row : rows) {
            if (row) {
                name = row->card().name();
                break;
            }
        }
        say(allGroupedLine(name, total));
        co_return;
    }
    PickMap picks;
    if (loose.total() == 1) {
        picks = {{loose.from.front(), 1}};
    } else {
        auto asking = card_move::showHowManySheet(context, loose.copies, title, u"Add"_s);
        const std::optional<PickMap> answer = co_await asking;
        if (!answer)
            co_return;
        // The sheet counts against loose.copies, so its answer is mapped back to picks the store
        // can take, like the row from loose.from used for a single copy.
        picks = loose.mapBack(*answer);
    }
    if (picks.empty() || !shown(screen))
        co_return;
    auto filling = fillGroup(context, store, std::move(binder), std::move(picks), std::move(group));
    co_await filling;
}

// Turns a pile of tray rows into picks on the binder's own rows, never taking more than a row has
// outside groups. Null rows, rows the tray does not hold for this binder and rows without copies
// are skipped.
PickMap _pilePicks(Binder &binder, const BinderRows &pile, CartService &tray)
{
    // Kept as a local for the whole function because held stores bare addresses of these rows.
    const BinderRows inTray = tray.rowsFrom(binder.id());
    QSet<const BinderEntry *> held;
    for (const auto &row : inTray)
        held.insert(row.get());
    // The binder's rows by identity key, the first of a key winning, made only for the keys asked.
    QSet<QString> wanted;
    for (const auto &row : pile) {
        if (row && held.contains(row.get()) && row->qty() > 0)
            wanted.insert(binders::entryKey(*row));
    }
    // Pile rows are matched to binder rows by key, not by address. If two binder rows share a key,
    // only the first in entry order can receive picks.
    QHash<QString, std::shared_ptr<BinderEntry>> byKey;
    if (!wanted.isEmpty()) {
        for (const auto &row : binder.entries()) {
            const QString key = binders::entryKey(*row);
            if (wanted.contains(key) && !byKey.contains(key))
                byKey.insert(key, row);
        }
    }
    PickMap picks;
    // Maps a binder row to its index in picks. An index stays valid when emplace_back reallocates
    // the vector, where a pointer to the pick would not.
    QHash<const BinderEntry *, std::size_t> at;
    for (const auto &row : pile) {
        if (!row || !held.contains(row.get()) || row->qty() <= 0)
            continue;
        const std::shared_ptr<BinderEntry> target = byKey.value(binders::entryKey(*row));
        if (!target)
            continue;
        // A row of 5 with 3 copies in groups has 2 loose. The floor of 0 covers a grouped count
        // above the quantity.
        const qint64 loose = std::max<qint64>(0, target->qty() - target->groupedCopies());
        const auto it = at.constFind(target.get());
        const qint64 already = it == at.constEnd() ? 0 : picks[it.value()].second;
        // Several pile rows can land on one binder row, so earlier picks count against its loose
        // copies. With 2 loose and pile rows of 1 and 4, the first adds 1 and the second min(4, 2
        // - 1) = 1; a third would add 0 and be skipped.
        const qint64 add = std::min(row->qty(), loose - already);
        if (add <= 0)
            continue;
        if (it == at.constEnd()) {
            // Stored before the append, while size() is still the index the new pick will get.
            at.insert(target.get(), picks.size());
            picks.emplace_back(target, add);
        } else {
            picks[it.value()].second += add;
        }
    }
    return picks;
}

QCoro::Task<void> cardPileToGroup(QWidget *context, BinderStore &store, std::shared_ptr<Binder> binder, BinderRows pile,
    std::optional<BinderGroup> group, CartService *tray)
{
    // Worked out before any wait, so the tray and the binder are read at the same moment.
    // fillGroup then handles the store call and the toast.
    PickMap picks = _pilePicks(*binder, pile, trayOr(tray));
    if (picks.empty()) {
        const Say say(context);
        say(u"Those cards are already in groups."_s);
        co_return;
    }
    auto filling = fillGroup(context, store, std::move(binder), std::move(picks), std::move(group));
    co_await filling;
}

// Puts the group's copies in the tray in one go, without waiting and without an Undo.
void cardGroupToTray(QWidget *context, std::shared_ptr<Binder> binder, const BinderGroup &group, CartService *tray)
{
    const Say say(context);
    const QString name = nameNow(*binder, group);
    PickMap picks;
    for (const auto &row : binder->groupRows(group)) {
        qint64 count = 0;
        // A row may have no group map, or no entry for this group; both count as 0. A row of 4
        // with 2 in this group gives a pick of 2, leaving its other copies out.
        if (const std::optional<GroupMap> &map = row->groups()) {
            if (const auto it = map->find(group.id); it != map->end())
                count = it->second;
        }
        if (count > 0)
            picks.emplace_back(row, count);
    }
    if (picks.empty()) {
        say(groupTrayNothingLine(name));
        return;
    }
    // The toast is built from what the tray reports back, not from the number of copies asked for.
    say(groupTrayLine(name, trayOr(tray).addFromBinder(*binder, picks)));
}

}  // namespace tandrel::group_move
