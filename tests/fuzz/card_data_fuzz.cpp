// The persisted card-data artifacts and versions.json, read back at start as after a crash.
#include "tests/fuzz/fuzz_target.h"

#include "app/packs/updates/updates.h"

#include <qcoro/qcorotask.h>

#include <array>

using namespace tandrel;

// Input: the files below in order, separated by "\n--\n"; an empty piece leaves its file out.
TANDREL_FUZZ_TARGET(card_data)
{
    static const std::array<QString, 9> files {QStringLiteral("versions.json"), QStringLiteral("index_delta.json"),
        QStringLiteral("index_ids.json"), QStringLiteral("breaks_mtg.json"), QStringLiteral("hit_tables.json"),
        QStringLiteral("prices_en.json"), QStringLiteral("sealed_en.json"), QStringLiteral("comps_en.json"),
        QStringLiteral("prices_ja.json")};
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), int(files.size()));
    const QString folder = fuzz::scratchFolder();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!parts[qsizetype(i)].isEmpty() && !fuzz::writeFile(folder + u'/' + files[i], parts[qsizetype(i)])) {
            return 0;
        }
    }
    CardDataUpdates updates(folder);
    const nlohmann::ordered_json rows = QCoro::waitFor(updates.loadPersisted());
    (void)rows.dump();
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("00000000-0000-0000-0000-000000000001")}) {
        (void)updates.priceFor(id);
        (void)updates.mtgCompsFor(id);
    }
    for (const QString &name : updates.sheetNames()) {
        (void)updates.sheetSize(name);
    }
    (void)updates.breaks().size();
    (void)updates.hitTables();
    return 0;
}
