// The row sheet on screen: the detail of one session row in a bottom sheet (card lines, chips,
// picture and price, versions, "Add to a binder"), the finish hint and the bar of edits.
#pragma once

#include "app/model/card/model.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QHBoxLayout;
class QScrollArea;

namespace tandrel {

class KitModal;
struct RowSheetTexts;
class ScannerPageState;

// What the page adds to a sheet; each empty: not shown.
struct RowSheetExtras {
    // The versions picker of the row; `switched` rebuilds the sheet after a version was picked.
    std::function<QWidget *(const ScanEntry &row, std::function<void()> switched, QWidget *parent)> versionPicker;
};

// The sheet's content, rebuilt from the live row on every edit.
class ScanRowSheet final : public QWidget {
public:
    ScanRowSheet(ScannerPageState &state, qint64 seq, QPointer<QWidget> page, std::function<void()> close,
        RowSheetExtras extras, QWidget *parent = nullptr);
    // Shows the live row again; closes the sheet when the row has left the session.
    void rebuild();
    qint64 seq() const { return _seq; }
    bool closed() const { return _closed; }

private:
    void _close();
    bool _live() const;
    void _oneMore();
    void _oneFewer();
    void _remove();
    void _pickFinish(const QString &finish);
    void _pickFinishRow(int index);
    void _addToBinder();
    QWidget *_build(const ScanEntry &row);
    QScrollArea *_buildDetail(const ScanEntry &row, const RowSheetTexts &t, QWidget *content);
    QHBoxLayout *_buildPriceBody(const ScanEntry &row, const RowSheetTexts &t, QWidget *inner);
    QWidget *_buildEditBar(const ScanEntry &row, const RowSheetTexts &t, QWidget *content);

    ScannerPageState &_state;
    qint64 _seq;
    QPointer<QWidget> _page;
    std::function<void()> _closeSheet;
    RowSheetExtras _extras;
    QPointer<QWidget> _content;
    // The card id, finish and finish row the finish choice was last shown for.
    QString _finishKey;
    bool _closed = false;
};

// Opens the sheet of a row over the window of `page` (a bottom sheet over a dimmed barrier, at most
// 90% of the window's height); completes when it closes. Closes with the page.
QCoro::Task<void> showScanRowSheet(
    ScannerPageState &state, ScanEntry row, QPointer<QWidget> page, RowSheetExtras extras = {});
namespace row_sheet {
// Opens the card page of a row from the sheet's picture; filled by the program's start-up. Unset: the
// picture takes no tap.
using CardPageOpener = std::function<void(QWidget *context, const ScanEntry &row)>;
CardPageOpener &cardPageOpener();
}  // namespace row_sheet

// The page's row opener for `rowHooks.openRowSheet`.
std::function<void(const ScanEntry &)> rowSheetOpener(
    ScannerPageState &state, QWidget *page, std::function<RowSheetExtras()> extras = {});

}  // namespace tandrel
