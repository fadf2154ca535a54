// The filing walk's sheets on screen: the binder offer with its tiles, the duplicate question and the
// pile question, and the page's filing questions filled with them.
#pragma once

#include "app/scan_screen/page/scanner_page_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel {

class BinderStore;

namespace filing_sheets {

// The binder offer over the window of `context`. A binder tile answers with its binder, "New binder…"
// with the binder it made (of `currentGame` for graded slabs), the buyer tile with the buyer's new
// binder, the trash tile without a binder; dismissed (or the context gone): none.
QCoro::Task<std::optional<ScannerPageState::GroupRoute>> offerGroup(
    QPointer<QWidget> context, BinderStore *store, ScannerPageState::GroupOffer offer, QString currentGame);
// "Add them again?" / "Some are already in there"; a tap outside closes it without an answer.
QCoro::Task<std::optional<DupChoice>> askDuplicate(QPointer<QWidget> context, GroupFileSplit split, QString binderName);
// The pile question after a filing; a tap outside does not close it.
QCoro::Task<std::optional<PileChoice>> askPile(QPointer<QWidget> context, QString body, bool showNext, QString title);

// Fills the page state's filing questions with these sheets over `page`; a gone page answers none.
void fillFilingAsks(ScannerPageState &state, QWidget *page);

}  // namespace filing_sheets
}  // namespace tandrel
