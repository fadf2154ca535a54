// The usability rules of the shared break and hit tables.
#include "app/packs/updates/shared_tables.h"

#include "app/stream/breaks/pack_breaks.h"
#include "app/stream/breaks/published_hit_tables.h"

using Json = nlohmann::ordered_json;

namespace tandrel::shared_tables {

QList<Json> parseBreaks(const Json &value)
{
    QList<Json> tables;
    if (!value.is_array()) {
        return tables;
    }
    for (const Json &t : value) {
        // The object built here only decides usability; the original JSON is what is kept, so
        // extra members such as "label" survive.
        if (BreakTable::fromJson(t)) {
            tables.append(t);
        }
    }
    return tables;
}

std::optional<Json> parseHitTables(const Json &doc)
{
    // The parsed form is dropped and a copy of the document itself is returned.
    if (!PublishedHitTables::parse(doc))
        return std::nullopt;
    return doc;
}

}  // namespace tandrel::shared_tables
