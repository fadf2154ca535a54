// The price alerts' writes the kill test stops at every file step: in the data folder given as the
// argument (prepared by the test), one refresh records today's prices over the day already there and
// prunes two old days, the seen file is written twice (a stale key dropped, then the new alert seen),
// then one setting changes.
#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/market/prices/movers.h"
#include "app/platform/core/clock.h"
#include "app/recognition/core/timer_source.h"
#include "tests/support/kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<std::optional<QString>> folderOf(QString data)
{
    co_return data;
}

QCoro::Task<int> work(QString data)
{
    const auto folder = [data] { return folderOf(data); };
    BinderStore store(folder);
    co_await store.load();
    auto binder = store.create(u"Main"_s, u"mtg"_s);
    binder->add(std::make_shared<BinderEntry>(CardResult(u"Card"_s, u"set"_s, u"Set"_s, u"1"_s, u"card"_s, QString(),
                                                  u"binder"_s, std::nullopt, std::nullopt),
        u"mtg"_s));
    PriceMemory memory(folder);
    MoverKnobs knobs(folder);
    FakeClock clock(QDateTime(QDate(2026, 6, 15), QTime(12, 0)).toMSecsSinceEpoch());
    FakeTimerSource timers(&clock);
    MoversService service(&memory, &knobs, nullptr, folder);
    service.start({.store = &store,
        .sheetTime = [](const QString &) { return std::optional<qint64>(); },
        .timers = &timers,
        .clock = &clock,
        .copyPrice = [](const QString &, const QString &, const QString &, const QString &, const QString &,
                         const QString &, const QString &, const QString &) { return std::optional<double>(20.0); },
        .peekComps = [](const QString &, const QString &, const QString &) { return std::optional<CardComps>(); }});
    binders::FileLayer::current().setStepHook(test::stepGate());
    co_await service.refresh();
    co_await service.markSeen();
    if (service.moves().size() != 1) {
        co_return 3;
    }
    const bool written = co_await knobs.update({.windowDays = 3});
    co_return written ? 0 : 4;
}

}  // namespace

// The gate goes on the file layer only once the set-up is done, from inside the work.
int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, {}, work);
}
