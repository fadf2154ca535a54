// The row sheet's edits of one session row: one more or one fewer copy, a finish row or a finish
// picked, each on the live row, journalled, with the page redrawn.
#include "app/scan_screen/row_sheet/row_sheet_edits.h"

#include <algorithm>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

RowSheetEdits::RowSheetEdits(Host host)
    : _host(std::move(host))
{
    // Every hook is filled by the page that owns the edits; a missing one is a wiring fault.
    if (!_host.row || !_host.journalUpdate || !_host.rebuild || !_host.removeRow || !_host.foilStackAsk)
        throw std::invalid_argument("row sheet edits: a host hook is missing (row, journalUpdate, rebuild, removeRow "
                                    "and foilStackAsk are needed)");
}

bool RowSheetEdits::oneMore(qint64 seq)
{
    ScanEntry *row = _host.row(seq);
    if (!row)
        return false;
    row->qty += 1;
    _host.journalUpdate(*row);
    _host.rebuild();
    return true;
}

bool RowSheetEdits::oneFewer(qint64 seq, const std::function<void()> &close)
{
    ScanEntry *row = _host.row(seq);
    if (!row)
        return false;
    if (row->qty > 1) {
        row->qty -= 1;
        _host.journalUpdate(*row);
        _host.rebuild();
        return true;
    }
    if (close)
        close();
    return _host.removeRow(seq);
}

bool RowSheetEdits::pickFinishRow(qint64 seq, int index, const std::function<void()> &close)
{
    ScanEntry *row = _host.row(seq);
    if (!row)
        return false;
    const int rows = int(row->finishRows.size());
    if (index < 0 || index >= std::max(rows, 1))
        return true;
    if (row->qty >= 2 && row->finishIndex == 0 && index != 0) {
        const ScanEntry asked = *row;
        if (close)
            close();
        if (hooks.askFoilFamily)
            hooks.askFoilFamily(asked, index);
        return true;
    }
    if (row->finishIndex == index)
        return true;
    for (int step = 0; step < rows && row->finishIndex != index; ++step)
        row->cycleFinish();
    const ScanEntry changed = *row;
    _host.journalUpdate(changed);
    _host.rebuild();
    // The price goes with the finish row; the fetch journals the row again once it is priced.
    if (hooks.fetchPrice)
        hooks.fetchPrice(changed);
    return true;
}

bool RowSheetEdits::pickFinish(qint64 seq, const QString &finish, const std::function<void()> &close)
{
    ScanEntry *row = _host.row(seq);
    if (!row)
        return false;
    if (row->qty >= 2 && row->finish == u"nonfoil"_s && finish != u"nonfoil"_s) {
        const ScanEntry asked = *row;
        if (close)
            close();
        if (hooks.askFoilFlag)
            hooks.askFoilFlag(asked, finish);
        else
            _host.foilStackAsk(asked);
        return true;
    }
    if (row->finish == finish)
        return true;
    // The row's prices already hold each finish's price: no refetch.
    row->finish = finish;
    _host.journalUpdate(*row);
    _host.rebuild();
    return true;
}

}  // namespace tandrel
