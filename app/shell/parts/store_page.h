// A sale's two window pieces, shared by every screen that sells: the store's page (the import
// hand-over page over the window) and the one-button notice shown before it.
#pragma once

#include "app/market/sale/store_sale.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace tandrel::store_page {

// The store's page over the window of `context`, given the sale's page arguments; completes when the
// page is closed (at once without a window).
QCoro::Task<void> openStorePage(QPointer<QWidget> context, StorePageArgs page);

// The title, the text in the secondary colour and one primary 44 px "Got it" ("sell-notice-ok") that
// closes it; completes when it is closed.
QCoro::Task<void> showSellNotice(QPointer<QWidget> context, QString title, QString text);

}  // namespace tandrel::store_page
