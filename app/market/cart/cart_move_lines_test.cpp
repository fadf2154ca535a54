// The Tray move's picker binders and its question over real binders: the source binder left out,
// other games' binders never offered, and each line of the question counted from the plan.
#include "app/market/cart/cart_move_lines.h"
#include "app/market/cart/tray_test_rows.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using test::run;
using test::trayRow;

// Runs the picker and the question against real stores and a real Tray in a temporary folder, with
// plans that mostly come from planTrayMove. MoveWorld holds the folder, store and Tray of one test
// and hands the Tray's rows over in the form the picker and planner take. A test fills its binders
// before it picks from them, because addFromBinder adds no more copies than the binder holds.
std::shared_ptr<BinderEntry> pokemonRow(const QString &name, qint64 qty)
{
    BinderEntryInit init;
    init.qty = qty;
    return std::make_shared<BinderEntry>(CardResult(name, u"sv1"_s, u"Scarlet & Violet"_s, u"7"_s, name.toLower(),
                                             QString(), u"pokemon:"_s + name.toLower(), std::nullopt, std::nullopt),
        u"pokemon"_s, std::nullopt, init);
}

// The order of the members matters: store and tray read dir's path while they are built, and since
// destruction runs backwards the folder is the last to go.
struct MoveWorld {
    test::TempDir dir;
    BinderStore store {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    CartService tray {[path = dir.path()]() -> QCoro::Task<std::optional<QString>> { co_return path; }};
    MoveWorld()
    {
        // Both loads finish before a test adds rows, so none of them has to be merged into rows
        // read from the file.
        run(store.load());
        run(tray.load());
    }
    // The Tray writes a test's changes queued end before the Tray and its folder go.
    ~MoveWorld() { run(tray.saved()); }
    // Offers each row with its full quantity. The list shares the Tray's row objects, which
    // sourceOf needs because it looks rows up by address.
    cart::TrayRowList all() const
    {
        cart::TrayRowList out;
        for (const auto &r : tray.rows())
            out.emplace_back(r, r->qty());
        return out;
    }
    cart::SourceOf sourceOf()
    {
        // Captures this, so the function must not outlive the MoveWorld.
        return [this](const BinderEntry &r) { return tray.sourceOf(r); };
    }
    QStringList names(const BinderList &binders) const
    {
        QStringList out;
        for (const auto &b : binders)
            out << b->name();
        return out;
    }
};

TEST(TrayMovePicker, LeavesOutTheOneSourceBinderAndOtherGames)
{
    MoveWorld w;
    auto a = w.store.create(u"A"_s, u"mtg"_s);
    auto b = w.store.create(u"B"_s, u"mtg"_s);
    w.store.create(u"Pika"_s, u"pokemon"_s);
    a->add(trayRow(u"Bolt"_s, 3));
    a->add(trayRow(u"Elf"_s, 1));
    b->add(trayRow(u"Ox"_s, 1));
    // Both Magic rows now have A as their source; 2 of the 3 Bolts are enough for that.
    w.tray.addFromBinder(*a, {{a->entries()[0], 2}, {a->entries()[1], 1}});
    EXPECT_EQ(
        w.names(cart_overlay::trayPickerBinders(w.store, u"mtg"_s, w.all(), w.sourceOf())), (QStringList {u"B"_s}))
        << "every Magic row came from A";
    // No Tray row is a slab, so no source binder is found to leave out and A is offered as well.
    EXPECT_EQ(w.names(cart_overlay::trayPickerBinders(w.store, u"slab"_s, w.all(), w.sourceOf())),
        (QStringList {u"A"_s, u"B"_s, u"Pika"_s}))
        << "a slab goes into any binder";

    // A row of quantity 0 does not count; a row from another binder offers both again.
    w.tray.addFromBinder(*b, {{b->entries()[0], 1}});
    EXPECT_EQ(w.names(cart_overlay::trayPickerBinders(w.store, u"mtg"_s, w.all(), w.sourceOf())),
        (QStringList {u"A"_s, u"B"_s}));
    cart::TrayRowList lowered = w.all();
    // Ox was picked last and so is at the back. The zero goes into this list and not into the
    // Tray, whose row keeps its 1 copy.
    lowered.back().second = 0;
    EXPECT_EQ(
        w.names(cart_overlay::trayPickerBinders(w.store, u"mtg"_s, lowered, w.sourceOf())), (QStringList {u"B"_s}));

    // A new copy has no source: nothing is left out.
    w.tray.addEntry(*trayRow(u"Fresh"_s, 1));
    lowered = w.all();
    EXPECT_EQ(w.names(cart_overlay::trayPickerBinders(w.store, u"mtg"_s, lowered, w.sourceOf())),
        (QStringList {u"A"_s, u"B"_s}));
}

TEST(TrayMoveQuestion, CountsEveryKindOfCopy)
{
    MoveWorld w;
    auto a = w.store.create(u"Trade"_s, u"mtg"_s);
    auto b = w.store.create(u"Bulk"_s, u"mtg"_s);
    auto gone = w.store.create(u"Gone"_s, u"mtg"_s);
    auto p = w.store.create(u"Pika"_s, u"pokemon"_s);
    a->add(trayRow(u"Bolt"_s, 3));
    b->add(trayRow(u"Elf"_s, 2));
    gone->add(trayRow(u"Ox"_s, 1));
    w.tray.addFromBinder(*a, {{a->entries()[0], 3}});
    w.tray.addFromBinder(*b, {{b->entries()[0], 2}});
    w.tray.addFromBinder(*gone, {{gone->entries()[0], 1}});
    w.tray.addEntry(*trayRow(u"Fresh"_s, 1));
    w.tray.addEntry(*pokemonRow(u"Pikachu"_s, 1));
    // The Ox row keeps the id of a binder the store no longer has, which makes it the stuck copy
    // of the plan.
    w.store.remove(gone);
    const cart::TrayTargets targets {{u"mtg"_s, a}, {u"pokemon"_s, p}};
    const TrayPlan plan = cart::planTrayMove(w.all(), targets, w.store, w.sourceOf());
    // The 4 are 2 Elf, 1 Fresh and 1 Pikachu. The 3 Bolts already sit in the target Trade, and the
    // Ox is stuck.
    EXPECT_EQ(cart_overlay::trayGoing(plan), 4);
    EXPECT_EQ(cart_overlay::trayMoveTitle(plan), u"Move 4 cards?"_s);
    // The Magic line adds 2 Elf and 1 Fresh. The same 4 copies are then split by origin: 2 Elf
    // from Bulk, and Fresh with Pikachu as the 2 new ones.
    EXPECT_EQ(cart_overlay::trayMoveLines(targets, plan),
        (QStringList {
            u"×3 Magic → Trade"_s,
            u"×1 Pokémon → Pika"_s,
            u"×2 come out of the binders they were picked from"_s,
            u"×2 are new copies (no binder gave them)"_s,
            u"×3 are already there"_s,
            u"×1 can't go: their binder no longer holds them"_s,
        }));

    // Only copies already there: the question says so and has only that line.
    const cart::TrayRowList onlyTrade {w.all().front()};
    // The front row is Bolt, the first one picked, whose source is the Magic target itself.
    const TrayPlan there = cart::planTrayMove(onlyTrade, targets, w.store, w.sourceOf());
    EXPECT_EQ(cart_overlay::trayMoveTitle(there), u"Already there"_s);
    EXPECT_EQ(cart_overlay::trayMoveLines(targets, there), (QStringList {u"×3 are already there"_s}));
    EXPECT_EQ(cart_overlay::trayMoveTitle(TrayPlan {}), u"Nothing can move"_s);
    EXPECT_EQ(cart_overlay::countCards(1), u"1 card"_s);
}

}  // namespace
}  // namespace tandrel
