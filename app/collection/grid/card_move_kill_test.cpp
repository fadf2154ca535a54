// A kill -9 at every file step of a move into a new binder and of its undo finds every copy in the
// source or in the new binder (in both while the move or its undo was half written), never in neither.
#include "app/binders/store/binder_store.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

// Copies of each card by binder name, as a fresh store loads them.
QHash<QString, QHash<QString, qint64>> reopen(const QString &data)
{
    BinderStore store([data] { return folderOf(data); });
    test::run(store.load());
    QHash<QString, QHash<QString, qint64>> out;
    for (const auto &b : store.binders()) {
        auto &cards = out[b->name()];
        for (const auto &r : b->entries())
            cards[r->card().id()] += r->qty();
    }
    return out;
}

TEST(CardMoveKill, AMoveIntoANewBinderAndItsUndoNeverLoseACopy)
{
    test::KillSweep sweep;
    sweep.program = QStringLiteral(CARD_MOVE_KILL_CHILD);
    sweep.minSteps = 6;
    sweep.prepare = [](const QString &data) {
        const QString folder = data + u"/carddata/binders"_s;
        QDir().mkpath(folder);
        ASSERT_TRUE(test::writeAll(folder + u"/bulk.jsonl"_s,
            R"({"id":"bulk","name":"Bulk","game":"mtg","created":1})"
            "\n"
            R"({"name":"X","set":"S","cn":"1","id":"x","qty":3,"at":1})"
            "\n"
            R"({"name":"Y","set":"S","cn":"2","id":"y","qty":1,"at":1})"
            "\n{\"end\":2}\n"));
        ASSERT_TRUE(test::writeAll(folder + u"/order.json"_s, R"({"version":2,"order":["bulk"]})"));
    };
    test::sweepKills(sweep, [](const test::KillPoint &point) {
        auto held = reopen(point.folder);
        ASSERT_TRUE(held.contains(u"Bulk"_s)) << point.at;
        const qint64 inBulk = held[u"Bulk"_s].value(u"x"_s);
        const qint64 inTrade = held.contains(u"Trade"_s) ? held[u"Trade"_s].value(u"x"_s) : 0;
        EXPECT_TRUE(inBulk == 3 || inBulk == 1) << point.at << " bulk " << inBulk;
        EXPECT_TRUE(inTrade == 0 || inTrade == 2) << point.at << " trade " << inTrade;
        EXPECT_GE(inBulk + inTrade, 3) << point.at;
        EXPECT_EQ(held[u"Bulk"_s].value(u"y"_s), 1) << point.at;
        EXPECT_LE(held.size(), 2) << point.at;
        if (point.whole) {
            EXPECT_EQ(inBulk, 3);
            EXPECT_FALSE(held.contains(u"Trade"_s));
        }
    });
}

}  // namespace
}  // namespace tandrel
