// The page state's members behind the row sheet: one more or one fewer copy, a finish row or a
// finish picked, each on the live row, journalled, with the page rebuilt.
#include "app/scan_screen/row_sheet.h"
#include "app/scan_screen/scanner_page_state.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

ScanEntry *ScannerPageState::_sessionRow(qint64 seq)
{
    const auto at = std::find_if(sessionRows.begin(), sessionRows.end(), [seq](const ScanEntry &e) { return e.seq == seq; });
    return at == sessionRows.end() ? nullptr : &*at;
}

bool ScannerPageState::_rowSheetOneMore(qint64 seq)
{
    ScanEntry *row = _sessionRow(seq);
    if (!row)
        return false;
    row->qty += 1;
    _journal->noteUpdate(*row);
    _rebuild();
    return true;
}

bool ScannerPageState::_rowSheetOneFewer(qint64 seq, const std::function<void()> &close)
{
    ScanEntry *row = _sessionRow(seq);
    if (!row)
        return false;
    if (row->qty > 1) {
        row->qty -= 1;
        _journal->noteUpdate(*row);
        _rebuild();
        return true;
    }
    if (close)
        close();
    return _removeEntry(seq);
}

bool ScannerPageState::_rowSheetPickFinishRow(qint64 seq, int index, const std::function<void()> &close)
{
    ScanEntry *row = _sessionRow(seq);
    if (!row)
        return false;
    const int rows = int(row->finishRows.size());
    if (index < 0 || index >= std::max(rows, 1))
        return true;
    if (row->qty >= 2 && row->finishIndex == 0 && index != 0) {
        const ScanEntry asked = *row;
        if (close)
            close();
        if (rowSheetHooks.askFoilFamily)
            rowSheetHooks.askFoilFamily(asked, index);
        return true;
    }
    if (row->finishIndex == index)
        return true;
    for (int step = 0; step < rows && row->finishIndex != index; ++step)
        row->cycleFinish();
    const ScanEntry changed = *row;
    _journal->noteUpdate(changed);
    _rebuild();
    // The price goes with the finish row; the fetch journals the row again once it is priced.
    if (rowSheetHooks.fetchPrice)
        rowSheetHooks.fetchPrice(changed);
    return true;
}

bool ScannerPageState::_rowSheetPickFinish(qint64 seq, const QString &finish, const std::function<void()> &close)
{
    ScanEntry *row = _sessionRow(seq);
    if (!row)
        return false;
    if (row->qty >= 2 && row->finish == u"nonfoil"_s && finish != u"nonfoil"_s) {
        const ScanEntry asked = *row;
        if (close)
            close();
        if (rowSheetHooks.askFoilFlag)
            rowSheetHooks.askFoilFlag(asked, finish);
        else if (rowHooks.foilStackAsk)
            rowHooks.foilStackAsk(asked);
        return true;
    }
    if (row->finish == finish)
        return true;
    // The row's prices already hold each finish's price: no refetch.
    row->finish = finish;
    _journal->noteUpdate(*row);
    _rebuild();
    return true;
}

}  // namespace tandrel
