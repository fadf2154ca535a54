// Where the user sells: the sheet of the marketplaces whose numbers may lead the comps sheet, and the
// rows it offers.
#pragma once

#include "app/market/prices/comps.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace tandrel::marketplace_sheet {

struct MarketRow {
    CompSource source = CompSource::tcg;
    QString title;
    std::optional<QString> subtitle;
    // The small source badge a row shows when it is not the current choice.
    QString badge;
    bool selectable = false;
};

// The rows in the order offered; Star City Games is never one.
QList<MarketRow> offeredRows();

// Shows "Where do you sell?" over `context` with `current` checked: the marketplace chosen, none when
// the sheet was closed otherwise.
QCoro::Task<std::optional<CompSource>> askMarketplace(QWidget *context, CompSource current);

}  // namespace tandrel::marketplace_sheet
