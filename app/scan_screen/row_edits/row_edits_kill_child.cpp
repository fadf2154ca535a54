// The row edits the kill test stops at every file step: cards committed, a foil tap that arms the
// foil pile, nonfoil adds, moves onto the pile, a removal and its undo, a stack split and the clear.
// Every step carries the edit under way and the copies a restore must keep: "<edit> <least> <most>".
#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/page/scanner_page_test_stores.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/kill_child.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QString g_label;

CardResult card(const QString &id, QStringList finishes = {u"nonfoil"_s})
{
    return CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"mtg:"_s + id, std::nullopt, std::nullopt,
        std::move(finishes));
}

qint64 copies(const QList<ScanEntry> &rows)
{
    qint64 n = 0;
    for (const ScanEntry &r : rows)
        n += r.qty;
    return n;
}

QCoro::Task<int> work(QString data)
{
    const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    FakeClock clock;
    test::NullScanEngine engine;
    ScanCalendar calendar(folder, &clock);
    ScannerPageState state(engine, std::make_unique<SessionJournal>(folder), calendar, clock);
    state.cameraEnv.dataDir = data;
    QDir().mkpath(data + u"/frames"_s);
    QProcessEnvironment env;
    env.insert(u"TANDREL_FRAMES"_s, data + u"/frames"_s);
    state.cameraEnv.env = env;
    state.cameraEnv.listCameras
        = []() -> QCoro::Task<std::vector<CameraDevice>> { co_return std::vector<CameraDevice> {}; };
    state.cameraEnv.log = [](const QString &) {};
    QList<ToastSpec> undo;
    state.rowHooks.toastWith = [&undo](const ToastSpec &spec) { undo.append(spec); };
    state.toast = [](const QString &) {};
    state.rowHooks.confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return true; };
    test::PageStores stores(folder);
    stores.give(state);
    state._initScreen();

    // Runs one edit with its label; the copies it must keep are given around it.
    const auto edit
        = [&](const QString &name, qint64 least, qint64 most, const std::function<void()> &step) -> QCoro::Task<void> {
        g_label = name + u" "_s + QString::number(least) + u" "_s + QString::number(most);
        step();
        auto draining = state.journal().drained();
        co_await draining;
    };

    for (int i = 1; i <= 4; ++i) {
        const qint64 n = copies(state.sessionRows);
        auto adding = edit(u"add"_s, n, n + 1, [&] { state._addCard(card(u"c"_s + QString::number(i))); });
        co_await adding;
    }
    const CardResult opt = card(u"opt"_s, {u"nonfoil"_s, u"foil"_s});
    {
        const qint64 n = copies(state.sessionRows);
        auto adding = edit(u"add"_s, n, n + 1, [&] { state._addCard(opt); });
        co_await adding;
        auto tapping = edit(u"tap"_s, n + 1, n + 1, [&] { state.rowEdits.cycleTopFinish(); });
        co_await tapping;
    }
    for (int i = 0; i < 2; ++i) {
        const qint64 n = copies(state.sessionRows);
        state.foilFlow.onCardGone();
        auto adding = edit(u"nonfoil"_s, n, n + 1, [&] { state._addCard(opt); });
        co_await adding;
    }
    for (int i = 0; i < 2; ++i) {
        // The pile's gain lands before the nonfoil row's loss: a stop between keeps one copy twice.
        const qint64 n = copies(state.sessionRows);
        auto moving = edit(u"transfer"_s, n, n + 1, [&] { state.rowEdits.cycleTopFinish(); });
        co_await moving;
    }
    if (state.sessionRows.size() != 5 || copies(state.sessionRows) != 7)
        co_return 2;
    {
        const qint64 n = copies(state.sessionRows);
        const qint64 third = state.sessionRows.at(2).seq;
        auto removing = edit(u"remove"_s, n - 1, n, [&] { state._removeEntry(third); });
        co_await removing;
        if (undo.isEmpty())
            co_return 3;
        auto undoing = edit(u"undo"_s, n - 1, n, [&] { undo.last().action(); });
        co_await undoing;
    }
    {
        // A stack of three of one card, one of them foil.
        const qint64 n = copies(state.sessionRows);
        auto adding = edit(u"add"_s, n, n + 3, [&] {
            state._addCard(card(u"c5"_s, {u"nonfoil"_s, u"foil"_s}));
            state.sessionRows.first().qty = 3;
            state.journal().noteUpdate(state.sessionRows.first());
        });
        co_await adding;
        const qint64 m = copies(state.sessionRows);
        g_label = u"split "_s + QString::number(m) + u" "_s + QString::number(m + 1);
        auto splitting = state.rowEdits.foilStackAskTop(state.sessionRows.first(), 1);
        co_await splitting;
        auto draining = state.journal().drained();
        co_await draining;
        if (state.sessionRows.size() != 7)
            co_return 4;
    }
    {
        const qint64 n = copies(state.sessionRows);
        g_label = u"clear 0 "_s + QString::number(n);
        auto clearing = state._clearSession();
        co_await clearing;
        auto draining = state.journal().drained();
        co_await draining;
    }
    state._disposeScreen();
    co_return state.sessionRows.isEmpty() ? 0 : 5;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel;
    return test::runKillChild(
        argc, argv, {.steps = {test::fileLayerSteps(&g_label), test::journalSteps(&g_label)}}, work);
}
