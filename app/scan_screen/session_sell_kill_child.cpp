// The store sale the kill test stops at every file step: three cards committed, then a sale to Card
// Kingdom answered "Clear it" (the sell file, then the journal's clear). Each journal append names
// the line it writes.
#include "app/platform/clock.h"
#include "app/scan_screen/scanner_page_state.h"
#include "app/scan_screen/scanner_page_test_engine.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<std::optional<QString>> answerClear(QString, QString) { co_return u"clear"_s; }

QCoro::Task<int> work(QString data)
{
    qputenv("TANDREL_DATA", data.toUtf8());
    const SessionJournal::DataDir folder = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    test::NullScanEngine engine;
    ScanCalendar calendar(folder, &Clock::system());
    ScannerPageState state(engine, std::make_unique<SessionJournal>(folder), calendar, Clock::system());
    QString label;
    const auto gate = test::stepGate();
    SessionJournal::setAppendHook([&label, gate](const QString &step) { return gate(step + u" "_s + label); });

    for (int i = 1; i <= 3; ++i) {
        const QString id = u"c"_s + QString::number(i);
        const ScanEntry row(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, u"dom/"_s + id,
            std::nullopt, std::nullopt));
        state.sessionRows.prepend(row);
        label = u"add "_s + id;
        state.journal().noteAdd(row);
        auto draining = state.journal().drained();
        co_await draining;
    }
    // A started page (the pile question needs one) that opens no camera.
    state.keepCamera = false;
    state._initScreen();
    state._installPrices();
    state.sellHooks.exportsDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data + u"/exports"_s; };
    state.sellHooks.plan = [](const StoreFile &store, const QList<ScanEntry> &rows) {
        return std::optional<StoreFilePlan>(StoreFilePlan {store, rows, {}});
    };
    state.sellHooks.fileText = [](const StoreFilePlan &plan, const std::function<QString(const QString &)> &) {
        QString text;
        for (const ScanEntry &r : plan.rows)
            text += r.result.name() + u'\n';
        return text;
    };
    state.endHooks.askPile = answerClear;
    label = u"clear"_s;
    auto selling = state._sellSession(ExportDest::sellCardKingdom, QList<ScanEntry>(state.sessionRows));
    co_await selling;
    auto draining = state.journal().drained();
    co_await draining;
    SessionJournal::setAppendHook({});
    const bool cleared = state.sessionRows.isEmpty();
    state._disposeScreen();
    co_return cleared ? 0 : 5;
}

}  // namespace

int main(int argc, char **argv) { return tandrel::test::runBinderKillChild(argc, argv, work); }
