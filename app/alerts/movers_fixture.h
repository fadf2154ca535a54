// A price-alerts service over a real binder store, snapshot store and settings in a temporary folder,
// with live prices and comps the test sets, for the alerts screens' tests.
#pragma once

#include "app/binders/ops/binder_prices.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/market/prices/movers.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/test_support.h"

#include <QDir>

namespace tandrel::movers_test {

using namespace Qt::Literals::StringLiterals;

// Sets up the world that the alerts screens are tested in, with a fake clock and timers and with
// prices read from tables. own() puts a card in a binder, then() records past prices under that
// card's key, and links() connects a service to the tables. The links read the tables when called,
// so a test can change a price after the service is built. They capture the MoversWorld itself,
// which must therefore outlive the service and stay at one address.
inline QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

inline qint64 mondayNoon()
{
    // This is local time, so the date is Monday in whatever zone the tests run.
    return QDateTime(QDate(2026, 10, 19), QTime(12, 0)).toMSecsSinceEpoch();
}

struct MoversWorld {
    explicit MoversWorld(const QString &folder)
        : data(folder)
    {
        clock.setNowMs(mondayNoon());
        QDir().mkpath(data + u"/carddata/price_memory"_s);
        test::writeAll(data + u"/carddata/price_memory/.reset-price-freshness-20261019"_s, "price-freshness-20261019");
    }

    std::shared_ptr<BinderEntry> own(const std::shared_ptr<Binder> &binder, const QString &name, const QString &game,
        const QString &finish = u"nonfoil"_s)
    {
        // Only name, game and finish vary between cards, so two rows that agree in all three share
        // a price key.
        BinderEntryInit init;
        init.finish = finish;
        auto row
            = std::make_shared<BinderEntry>(CardResult(name, u"set"_s, u"Set"_s, u"1"_s, name, QString(), u"binder"_s,
                                                std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}),
                game, std::nullopt, init);
        binder->add(row);
        return row;
    }
    QString keyOf(const BinderEntry &row) const
    {
        return price_memory::priceKey(row.game(), row.card().id(), row.card().lang(), row.finish(), row.card().cn(),
            row.card().mark(), row.card().set());
    }
    // With the clock at its starting time, 7 gives the key of 12 October.
    QString daysBack(int n) const { return price_memory::dayKey(clock.localNow().addDays(-n)); }
    void then(PriceMemory &memory, int n, const std::vector<std::pair<std::shared_ptr<BinderEntry>, qint64>> &rows)
    {
        // All rows go into one snapshot for the day, with prices in cents.
        PriceSnapshot s;
        for (const auto &[row, cents] : rows) {
            s.set(keyOf(*row), cents);
        }
        test::run(memory.record(daysBack(n), s));
    }
    MoversService::Links links(BinderStore &store)
    {
        MoversService::Links l;
        l.store = &store;
        // The time follows the fake clock, in seconds, so the sheet stays current however far a
        // test advances.
        l.sheetTime = [this](const QString &) -> std::optional<qint64> { return clock.nowMs() / 1000; };
        l.timers = &timers;
        l.clock = &clock;
        l.copyPrice = [this](const QString &, const QString &id, const QString &, const QString &, const QString &,
                          const QString &, const QString &, const QString &) -> std::optional<double> {
            // Only the id is looked up, so foil and nonfoil share one price. An id not in the
            // table has no price, which differs from a price of 0.
            if (!dollars.contains(id)) {
                return std::nullopt;
            }
            return dollars.value(id);
        };
        l.peekComps = [this](const QString &id, const QString &, const QString &) -> std::optional<CardComps> {
            if (!comps.contains(id)) {
                return std::nullopt;
            }
            return CardComps {{comps.value(id)}, std::nullopt};
        };
        return l;
    }

    QString data;
    FakeClock clock;
    // Declared after the clock it points to, so it is destroyed first.
    FakeTimerSource timers {&clock};
    QHash<QString, double> dollars;
    QHash<QString, SourceComps> comps;
};

}  // namespace tandrel::movers_test
