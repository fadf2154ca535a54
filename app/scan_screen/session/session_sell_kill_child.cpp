// The store sale the kill test stops at every file step: three cards committed, then a sale to Card
// Kingdom answered "Clear it" (the sell file, then the journal's clear). Each journal append names
// the line it writes.
#include "app/scan_screen/session/session_kill_child.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<std::optional<QString>> answerClear(QString, QString)
{
    co_return u"clear"_s;
}

QCoro::Task<int> work(QString data)
{
    test::SessionKillChild child(data);
    ScannerPageState &state = child.state;
    QString &label = child.label;
    // A started page (the pile question needs one) that opens no camera; started before the cards
    // come, as the program's page is, so its restore finds the fresh journal empty.
    state.keepCamera = false;
    state._initScreen();
    auto committing = child.commitCards(u"dom/"_s, 3);
    co_await committing;
    state._installPrices();
    state.sellHooks.exportsDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data + u"/exports"_s; };
    // The real Card Kingdom file; its sets are named by the cards themselves.
    state.sellHooks.setName = [](const QString &code) { return code.toUpper(); };
    state.sellHooks.dataDir = [data]() -> QCoro::Task<std::optional<QString>> { co_return data; };
    state.endHooks.askPile = answerClear;
    label = u"clear"_s;
    auto selling = state._sellSession(ExportDest::sellCardKingdom, QList<ScanEntry>(state.sessionRows));
    co_await selling;
    auto draining = state.journal().drained();
    co_await draining;
    const bool cleared = state.sessionRows.isEmpty();
    state._disposeScreen();
    co_return cleared ? 0 : 5;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
