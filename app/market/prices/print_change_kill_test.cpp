// A kill -9 at every file step of a change of print and of the what-I-paid edit after it finds each
// copy once, on its old print or its new one, with its Your Value of before or after the edit.
#include "app/binders/store/binder_store.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

QCoro::Task<std::optional<QString>> changeFolder(QString data)
{
    co_return data;
}

TEST(PrintChangeKill, EachCopyStaysOnceWithItsOldOrNewValue)
{
    test::KillSweep sweep;
    sweep.program = QStringLiteral(PRINT_CHANGE_KILL_CHILD);
    sweep.minSteps = 4;
    sweep.prepare = [](const QString &data) {
        const QString folder = data + u"/carddata/binders"_s;
        QDir().mkpath(folder);
        // Three copies of x whose price the user set at $9.00 in all, and one copy of y.
        ASSERT_TRUE(test::writeAll(folder + u"/bulk.jsonl"_s,
            R"({"id":"bulk","name":"Bulk","game":"mtg","created":1})"
            "\n"
            R"({"name":"X","set":"S","cn":"1","id":"x","qty":3,"at":1,"yv":900,"yvAt":1,"yvo":true})"
            "\n"
            R"({"name":"Y","set":"S","cn":"2","id":"y","qty":1,"at":1})"
            "\n{\"end\":2}\n"));
        ASSERT_TRUE(test::writeAll(folder + u"/order.json"_s, R"({"version":2,"order":["bulk"]})"));
    };
    test::sweepKills(sweep, [](const test::KillPoint &point) {
        BinderStore store([data = point.folder] { return changeFolder(data); });
        ASSERT_TRUE(test::run(store.load())) << point.at;
        ASSERT_EQ(store.binders().size(), 1u) << point.at;
        QHash<QString, qint64> copies;
        QHash<QString, std::optional<qint64>> values;
        for (const auto &r : store.binders().front()->entries()) {
            copies[r->card().id()] += r->qty();
            if (r->qty() > 0)
                values[r->card().id()] = r->yourValueCents();
        }
        const qint64 old = copies.value(u"x"_s), moved = copies.value(u"t"_s);
        EXPECT_TRUE((old == 3 && moved == 0) || (old == 0 && moved == 3)) << point.at << " x " << old << " t " << moved;
        EXPECT_EQ(copies.value(u"y"_s), 1) << point.at;
        if (old == 3) {
            EXPECT_EQ(values.value(u"x"_s), 900) << point.at;
        }
        if (moved == 3) {
            const std::optional<qint64> value = values.value(u"t"_s);
            EXPECT_TRUE(value == 900 || value == 1500) << point.at << " " << value.value_or(-1);
        }
        if (point.whole) {
            EXPECT_EQ(moved, 3);
            EXPECT_EQ(values.value(u"t"_s), 1500);
        }
    });
}

}  // namespace
}  // namespace tandrel
