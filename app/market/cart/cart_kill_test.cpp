// Killed before any file step of the Tray's writes and of a batch, a restart finds every copy in a
// binder file or in the Tray file, never in neither.
#include "app/binders/store/binder_store.h"
#include "app/market/cart/cart_service.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

qint64 copiesIn(const BinderRows &rows, const QString &name)
{
    qint64 n = 0;
    for (const auto &r : rows) {
        if (r->card().name() == name)
            n += r->qty();
    }
    return n;
}

TEST(TrayKill, EveryCopyIsInABinderFileOrTheTrayFile)
{
    test::sweepKills({QStringLiteral(CART_KILL_CHILD), 6, true, {}}, [](const test::KillPoint &point) {
        const QString data = point.folder;
        const auto folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
        BinderStore store(folder);
        test::run(store.load());
        CartService tray(folder);
        test::run(tray.load());
        qint64 boltInBinders = 0;
        qint64 freshInBinders = 0;
        for (const auto &binder : store.binders()) {
            boltInBinders += copiesIn(binder->entries(), u"Bolt"_s);
            freshInBinders += copiesIn(binder->entries(), u"Fresh"_s);
        }
        // What had reached the disk before the kill: the binder save, then the Tray's two writes.
        qint64 cartRenames = 0;
        bool binderSaved = false;
        for (int i = 0; i < point.taken; ++i) {
            const QString &step = point.run.names[i];
            if (step.startsWith(u"rename "_s) && step.endsWith(u"/cart.json"_s))
                ++cartRenames;
            if (step.startsWith(u"rename "_s) && step.contains(u"binders"_s))
                binderSaved = true;
        }
        if (point.whole) {
            EXPECT_EQ(tray.count(), 0);
            EXPECT_EQ(boltInBinders, 3);
            EXPECT_EQ(freshInBinders, 2);
            return;
        }
        if (binderSaved) {
            EXPECT_GE(boltInBinders + copiesIn(tray.rows(), u"Bolt"_s), 3) << point.at;
        }
        if (cartRenames >= 2) {
            EXPECT_GE(freshInBinders + copiesIn(tray.rows(), u"Fresh"_s), 2) << point.at;
        }
        EXPECT_LE(freshInBinders, 2) << point.at;
    });
}

}  // namespace
}  // namespace tandrel
