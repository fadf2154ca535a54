// A kill -9 at every file step of the list's delete and reorder saves leaves the old list or the new
// one, every card of the binders that stay still there.
#include "app/binders/store/binder_store.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

// Each binder holds one entry with the given quantity, so its card count equals `copies`; the
// different counts show whose cards were read back.
std::shared_ptr<Binder> binderWith(const QString &id, qint64 copies)
{
    auto b = std::make_shared<Binder>(id, u"Binder "_s + id);
    BinderEntryInit init;
    init.qty = copies;
    b->add(std::make_shared<BinderEntry>(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, u"card-"_s + id, {},
                                             u"binder"_s, std::nullopt, std::nullopt),
        u"mtg"_s, 1.0, init));
    return b;
}

TEST(CollectionKill, ADeleteAndAReorderLeaveTheOldListOrTheNewOne)
{
    test::KillSweep sweep;
    sweep.program = QStringLiteral(COLLECTION_KILL_CHILD);
    sweep.minSteps = 3;
    // Writes the list the child starts from. The child gives up with code 3 unless it finds three
    // binders with B among them.
    sweep.prepare = [](const QString &folder) {
        BinderStore store([folder] { return folderOf(folder); });
        test::run(store.load());
        store._setBinders({binderWith(u"A"_s, 2), binderWith(u"B"_s, 5), binderWith(u"C"_s, 3)});
        ASSERT_TRUE(test::run(store.save()));
    };
    // The three lists a kill may leave: before the delete, after B has gone, and after the move of
    // C from place 1 to place 0.
    const QList<QStringList> allowed = {{u"A"_s, u"B"_s, u"C"_s}, {u"A"_s, u"C"_s}, {u"C"_s, u"A"_s}};
    test::sweepKills(sweep, [&allowed](const test::KillPoint &point) {
        const QString folder = point.folder;
        BinderStore store([folder] { return folderOf(folder); });
        test::run(store.load());
        QStringList ids;
        for (const auto &b : store.binders()) {
            ids << b->id();
            const qint64 want = b->id() == u"A"_s ? 2 : b->id() == u"B"_s ? 5 : 3;
            EXPECT_EQ(b->cardCount(), want) << point.at << " " << b->id().toStdString();
        }
        EXPECT_TRUE(allowed.contains(ids)) << point.at << ": " << ids.join(u',').toStdString();
        // At a whole point both saves must have taken effect, so the earlier two lists no longer
        // count as right.
        if (point.whole) {
            EXPECT_EQ(ids, (QStringList {u"C"_s, u"A"_s}));
        }
    });
}

}  // namespace
}  // namespace tandrel
