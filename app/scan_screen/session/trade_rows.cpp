// The trade list of the scanner page: its rows from trade scanning and its header.
#include "app/scan_screen/session/trade_rows.h"

#include "app/market/cart/cart_service.h"
#include "app/share/trade_scan.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/plural.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::trade_rows {

// The hooks keep the address of `trade`, so the specs and the rows drawn from them must not
// outlive it.
QList<SessionRow::Spec> tradeRowSpecs(TradeScan &trade)
{
    QList<SessionRow::Spec> specs;
    const std::vector<TradeScan::Row> rows = trade.rows();
    for (const TradeScan::Row &row : rows) {
        SessionRow::Spec spec {*row, trade.topId() == row->seq, false, false, false, {}, {}, {}};
        TradeScan *scan = &trade;
        // Held weakly, so a drawn row does not keep its entry alive; a swipe after the entry is
        // freed does nothing.
        const std::weak_ptr<ScanEntry> weak = row;
        spec.onSwipe = [scan, weak] {
            if (const auto alive = weak.lock())
                scan->removeRow(alive);
        };
        // Only the front row gets a tap, because cycleTopFinish() takes no row and acts on
        // whichever is on top when the tap comes.
        if (row == rows.front()) {
            spec.onTap = [scan] { scan->cycleTopFinish(); };
        }
        specs.append(std::move(spec));
    }
    return specs;
}

QString tradeCounterText(const TradeScan &trade)
{
    return plural::countNoun(trade.landed(), u"card"_s) + u" to the Tray"_s;
}

QWidget *tradeHeader(TradeScan &trade, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"scan-trade-header"_s);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 8, 0);
    // The text is read once, when the header is built; nothing here updates it as more cards land.
    auto *counter = new QLabel(tradeCounterText(trade), box);
    counter->setObjectName(u"scan-trade-counter"_s);
    counter->setStyleSheet(u"color:%1; font-weight:600;"_s.arg(kit::kInk.name()));
    row->addWidget(counter);
    row->addStretch(1);
    auto *open = new QPushButton(u"Open Tray"_s, box);
    open->setObjectName(u"scan-trade-open-tray"_s);
    // With `box` as the context the connection ends when the header is destroyed.
    QObject::connect(open, &QPushButton::clicked, box, [] { CartOverlay::openPanel(); });
    row->addWidget(open);
    return box;
}

}  // namespace tandrel::trade_rows
