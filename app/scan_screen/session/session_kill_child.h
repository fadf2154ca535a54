// What the scanner's session kill children share: a page over a data folder whose journal appends
// are step-gated, and plain cards committed to its session one journaled add at a time.
#pragma once

#include "app/platform/core/clock.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/page/scanner_page_test_stores.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/kill_child.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace tandrel::test {

// Every journal append names itself and the current `label` ("append ... add c1") before it is taken.
class SessionKillChild final {
public:
    explicit SessionKillChild(const QString &data)
        : folder([data]() -> QCoro::Task<std::optional<QString>> { co_return data; })
        , calendar(folder, &Clock::system())
        , stores(folder)
        , state(engine, std::make_unique<SessionJournal>(folder), calendar, Clock::system())
    {
        stores.give(state);
        qputenv("TANDREL_DATA", data.toUtf8());
        SessionJournal::setAppendHook(labelled(stepGate(), &label));
    }
    ~SessionKillChild() { SessionJournal::setAppendHook({}); }
    Q_DISABLE_COPY_MOVE(SessionKillChild)

    // Commits "c1" .. "c<count>" (row ids `idPrefix` + id), newest first, each add written before the next.
    QCoro::Task<void> commitCards(QString idPrefix, int count)
    {
        for (int i = 1; i <= count; ++i) {
            const QString id = u"c"_s + QString::number(i);
            const ScanEntry row(CardResult(
                u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, idPrefix + id, std::nullopt, std::nullopt));
            state.sessionRows.prepend(row);
            label = u"add "_s + id;
            state.journal().noteAdd(row);
            auto draining = state.journal().drained();
            co_await draining;
        }
    }

    SessionJournal::DataDir folder;
    NullScanEngine engine;
    ScanCalendar calendar;
    PageStores stores;
    ScannerPageState state;
    QString label;
};

}  // namespace tandrel::test
