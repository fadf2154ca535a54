// Small pieces the scanner screen's tests share: a data folder answered at once, a session row of a
// plain card keyed "<game>:<id>" with a given number of copies, and rows put in a page's session.
#pragma once

#include "app/model/card/model.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "tests/support/test_support.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace tandrel::test {

inline QCoro::Task<std::optional<QString>> folderNow(QString path)
{
    co_return path;
}

inline ScanEntry plainRow(const QString &key, int qty)
{
    using namespace Qt::Literals::StringLiterals;
    const QString id = key.section(u':', -1);
    ScanEntry e(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, key, std::nullopt, std::nullopt));
    e.qty = qty;
    return e;
}

// Starts the page's session at `nowMs` with `rows` (the first one newest), each add journaled and written.
inline void addJournaledRows(ScannerPageState &state, qint64 nowMs, const QList<ScanEntry> &rows)
{
    state.sessionStartedAt = nowMs;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        state.sessionRows.prepend(*it);
        state.journal().noteAdd(*it);
    }
    run(state.journal().drained());
}

}  // namespace tandrel::test
