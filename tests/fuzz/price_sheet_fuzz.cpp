// A price sheet file read back, then applied to card rows and tested for lone asks.
#include "tests/fuzz/fuzz_target.h"

#include "app/binders/csv/lone_asks.h"
#include "app/model/json/json_file.h"
#include "app/packs/build/price_sheets.h"

#include <qcoro/qcorotask.h>

using namespace tandrel;

// Input: the sheet file, "\n--\n", a cards object the prices are applied to.
TANDREL_FUZZ_TARGET(price_sheet)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 2);
    const QString file = fuzz::scratchFolder() + QStringLiteral("/prices_en.json");
    if (!fuzz::writeFile(file, parts[0])) {
        return 0;
    }
    const SheetRead read = QCoro::waitFor(price_sheets::readPriceSheet(file));
    JsonRead cards = decodeJsonShared(parts[1]);
    if (!cards) {
        return 0;
    }
    static LoneAsks asks;
    const price_sheets::RefusedFn refused
        = [](const nlohmann::ordered_json &rowId, const nlohmann::ordered_json &price) {
              return rowId.is_string() && price.is_number() && price.is_number_integer();
          };
    QHash<QString, double> prices;
    QSet<QString> pcPriced;
    if (read.sheet) {
        prices = read.sheet->prices;
        pcPriced = read.sheet->pcPriced;
        (void)LoneAsks::asksIn(read.comps);
    }
    (void)price_sheets::applyPricesTo(*cards.value, prices, refused);
    (void)price_sheets::refuseAsksIn(*cards.value, refused);
    (void)price_sheets::pricedFlags(&*cards.value, pcPriced);
    return 0;
}
