// Reads every entry of a packed map the way its users do, so that damaged entries are met.
#pragma once

#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"

namespace tandrel::fuzz {

// Every key and value by index and by lookup; a damaged entry may only fail with PackedFormatError.
inline void walkPacked(const PackedJsonMap &map)
{
    for (qsizetype i = 0; i < map.length() && i < 4096; ++i) {
        try {
            const QString key = map.keyAt(i);
            (void)map.valueAt(i);
            (void)map.containsKey(key);
            (void)map[key];
        } catch (const PackedFormatError &) {
        }
    }
    try {
        (void)map[QStringLiteral("absent key")];
        (void)map.valueUtf8("");
    } catch (const PackedFormatError &) {
    }
}

// A card table through its map view, as the indexes walk it.
inline void walkView(const JsonMap &map)
{
    try {
        qsizetype seen = 0;
        map.forEach([&seen](const QString &, const ordered_json &value) {
            ++seen;
            (void)value.dump();
        });
    } catch (const PackedFormatError &) {
    }
}

}  // namespace tandrel::fuzz
