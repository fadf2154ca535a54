// The row sheet's edits of one session row: one more or one fewer copy, a finish row or a finish
// picked, each on the live row, journalled, with the page redrawn.
#pragma once

#include "app/model/card/model.h"

#include <QString>

#include <functional>

namespace tandrel {

// UI thread only. Owned by the page whose session rows it edits.
class RowSheetEdits final {
public:
    // What the edits stand on, all required (the page fills them): the live session row with this
    // number (null when gone), the journal's update line, the page's redraw, the removal of a row (false
    // when it is no longer there), and the list's own foil-count question of a stack.
    struct Host {
        std::function<ScanEntry *(qint64 seq)> row;
        std::function<void(const ScanEntry &)> journalUpdate;
        std::function<void()> rebuild;
        std::function<bool(qint64 seq)> removeRow;
        std::function<void(const ScanEntry &)> foilStackAsk;
    };
    explicit RowSheetEdits(Host host);

    // Who answers the sheet's stack questions and refetches a price; empty: the foil question falls
    // back to the host's foil-count question, the finish-row question and the refetch do nothing.
    struct Hooks {
        std::function<void(const ScanEntry &, const QString &finish)> askFoilFlag;
        std::function<void(const ScanEntry &, int finishRow)> askFoilFamily;
        std::function<void(const ScanEntry &)> fetchPrice;
    };
    Hooks hooks;

    // Each edit changes the live row, journals it and redraws; an edit that first closes the sheet
    // calls `close` before it goes on. False when the row is no longer in the session.
    bool oneMore(qint64 seq);
    bool oneFewer(qint64 seq, const std::function<void()> &close);
    bool pickFinishRow(qint64 seq, int index, const std::function<void()> &close);
    bool pickFinish(qint64 seq, const QString &finish, const std::function<void()> &close);

private:
    Host _host;
};

}  // namespace tandrel
