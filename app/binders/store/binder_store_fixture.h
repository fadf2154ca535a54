// A store on a temporary data folder and small row builders, for tests of the store's operations.
#pragma once

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/platform/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::test {

// Builds rows, binders and a loaded store for tests without going through an import or a file.
// card() starts a RowSpec, whose chained setters each change the same spec and return it; rowOf()
// turns the spec into an entry and binderOf() gathers entries into a binder, which use() puts in
// the store. StoreFixture loads its store on an empty temporary folder before each test and counts
// finished saves and merge calls. writeLongBinder() instead writes files directly, to be read by a
// load.
struct RowSpec {
    QString id;
    qint64 qty = 1;
    std::optional<double> price;
    std::optional<qint64> value;
    QList<double> sold;
    QString game = QStringLiteral("mtg");
    QString finish = QStringLiteral("nonfoil");
    bool own = false;
    QString lang = QStringLiteral("en");
    QString cond = QStringLiteral("nm");

    RowSpec &copies(qint64 n)
    {
        qty = n;
        return *this;
    }
    RowSpec &at(double usd)
    {
        price = usd;
        return *this;
    }
    RowSpec &valued(qint64 cents, bool byUser = false)
    {
        value = cents;
        own = byUser;
        return *this;
    }
    RowSpec &soldFor(QList<double> records)
    {
        sold = std::move(records);
        return *this;
    }
    RowSpec &of(QString g)
    {
        game = std::move(g);
        return *this;
    }
    RowSpec &in(QString f)
    {
        finish = std::move(f);
        return *this;
    }
    RowSpec &language(QString l)
    {
        lang = std::move(l);
        return *this;
    }
    RowSpec &condition(QString c)
    {
        cond = std::move(c);
        return *this;
    }
};

// A long binder "big" of `rows` plain rows (ids r0, r1, …) and the order file that lists it, in the
// binder folder of the data folder `data`.
inline void writeLongBinder(const QString &data, int rows)
{
    const QString folder = data + QStringLiteral("/carddata/binders");
    QDir().mkpath(folder);
    QByteArray big = R"({"id":"big","name":"Big"})"
                     "\n";
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        big += R"({"name":"R","id":"r)" + n + R"(","set":"S","cn":")" + n
            + R"(","qty":1,"at":1})"
              "\n";
    }
    // The end line carries the row count, which the loader compares with the rows it read. With
    // rows = 2 the file has four lines: head, r0, r1 and an end of 2.
    big += "{\"end\":" + QByteArray::number(rows) + "}\n";
    writeAll(folder + QStringLiteral("/big.jsonl"), big);
    writeAll(folder + QStringLiteral("/order.json"), R"({"version":2,"order":["big"]})");
}

inline RowSpec card(QString id)
{
    RowSpec r;
    r.id = std::move(id);
    return r;
}

// Set and number are the same for every row, so two rows differ only by what their specs say, such
// as id, finish or language.
inline std::shared_ptr<BinderEntry> rowOf(const RowSpec &r)
{
    BinderEntryInit init;
    init.qty = r.qty;
    init.addedAt = 1000;
    init.sold = r.sold;
    init.finish = r.finish;
    init.cond = r.cond;
    init.yourValueCents = r.value;
    init.yourValueOwn = r.own;
    // Tests for presence, not size, so valued(0) also gets a time, while a row without a value
    // gets none.
    if (r.value)
        init.yourValueAt = 2000;
    return std::make_shared<BinderEntry>(
        CardResult(QStringLiteral("Card ") + r.id, QStringLiteral("S"), QStringLiteral("Set"), QStringLiteral("1"),
            r.id, {}, QStringLiteral("binder"), std::nullopt, std::nullopt, CardResult::defaultFinishes(), r.lang),
        r.game, r.price, init);
}

// `game` is the binder's alone; each row keeps the game of its own spec, "mtg" unless of() changed
// it.
inline std::shared_ptr<Binder> binderOf(
    const QString &id, const std::vector<RowSpec> &rows = {}, const QString &game = QStringLiteral("mtg"))
{
    BinderInit init;
    init.createdAt = 5;
    init.game = game;
    for (const RowSpec &r : rows)
        init.entries.push_back(rowOf(r));
    return std::make_shared<Binder>(id, QStringLiteral("Name ") + id, init);
}

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        captureLog(log);
        BinderPrices::resetForTest();
        const QString data = dir.path();
        store = std::make_unique<BinderStore>([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
        run(store->load());
        store->addSaveListener([this] { ++saves; });
        store->addMergeListener([this] { ++merges; });
    }
    void TearDown() override
    {
        // The price look-up is shared by the whole process, so one set by throwFor() would
        // otherwise reach the next test.
        BinderPrices::resetForTest();
        stopCapturingLog();
    }
    void use(BinderList list) { store->_setBinders(std::move(list)); }
    // A price look-up that throws for one card id, to make an operation fail half-way.
    static void throwFor(const QString &boom)
    {
        BinderPrices::setLookup(
            [boom](const QString &, const QString &id, const QString &, const QString &, const QString &,
                const QString &, const QString &, const QString &) -> std::optional<double> {
                // Rows with other ids are answered with no price, so work on them goes on until
                // the row with this id is priced.
                if (id == boom)
                    throw std::runtime_error("no price table");
                return std::nullopt;
            });
    }

    // Members are destroyed in reverse order: the store goes before the clock and the folder it
    // works on.
    TempDir dir;
    QStringList log;
    FakeClock clock {50'000};
    ScopedClock scoped {clock};
    std::unique_ptr<BinderStore> store;
    int saves = 0;
    int merges = 0;
};

}  // namespace tandrel::test
