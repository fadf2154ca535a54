// One change of a lane delta on one card record: never a crash, and applying it a second time changes
// nothing (a delta stopped half-way is applied again from its start).
#include "tests/fuzz/fuzz_target.h"

#include "app/market/lanes/card_lanes.h"

using namespace tandrel;
using Json = nlohmann::ordered_json;

TANDREL_FUZZ_TARGET(card_file_change)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 2);
    const Json old = Json::parse(parts.value(0).constBegin(), parts.value(0).constEnd(), nullptr, false);
    const Json change = Json::parse(parts.value(1).constBegin(), parts.value(1).constEnd(), nullptr, false);
    if (change.is_discarded()) {
        return 0;
    }
    const std::optional<Json> record = old.is_discarded() ? std::nullopt : std::optional<Json>(old);
    try {
        const std::optional<Json> once = applyCardFileChange(record, change);
        const std::optional<Json> twice = applyCardFileChange(once, change);
        if (once.has_value() != twice.has_value() || (once && once->dump() != twice->dump())) {
            fuzz::roundTripFailed(
                "card_file_change", QString::fromStdString(once ? once->dump() : std::string("none")));
        }
    } catch (const CardLaneFormat &) {
    }
    return 0;
}
