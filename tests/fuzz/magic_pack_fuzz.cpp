// The Magic card-data pack on disk: read as rows, built into the mapped index cache, then looked up.
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_walk.h"

#include "app/packs/magic/magic_index_cache.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/printings_index.h"

#include <QDir>

#include <qcoro/qcorotask.h>

using namespace tandrel;

// Input: the pack file, "\n--\n", the set list.
TANDREL_FUZZ_TARGET(magic_pack)
{
    // Always two pieces: without a separator the set list is empty.
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 2);
    MagicPack &pack = MagicPack::instance();
    // The pack is one instance for the whole process, so it is reset to keep one input's state out
    // of the next.
    pack.resetForTest();
    const std::optional<QString> file = QCoro::waitFor(pack.file());
    if (!file || !fuzz::writeFile(*file, parts[0])) {
        return 0;
    }
    (void)MagicPack::headVersion(*file);
    if (const std::optional<PackedCards> rows = QCoro::waitFor(pack.readRows())) {
        fuzz::walkView(*rows);
    }
    // The file may be gone after the row read; it is written again so that the build below still
    // gets the same bytes.
    if (!QFileInfo::exists(*file) && !fuzz::writeFile(*file, parts[0])) {
        return 0;
    }
    const QString folder = fuzz::scratchFolder();
    const QString sets = QString::fromUtf8(parts[1]);
    const auto tables = QCoro::waitFor(magic_index_cache::mappedMagicPack(*file, folder, [sets]() { return sets; }));
    if (tables) {
        fuzz::walkView(tables->cards);
        (void)tables->title.names();
        if (tables->printings) {
            // Puts the tables into process-wide state that the static lookups below read; the
            // reset after the loops must undo it before the cache files are unmapped.
            PrintingsIndex::adoptPacked(tables->printings);
            const QStringList names = PrintingsIndex::allNames();
            for (qsizetype i = 0; i < names.size() && i < 16; ++i) {
                for (const Printing &p : PrintingsIndex::forName(names[i])) {
                    (void)PrintingsIndex::namesOfSetCn(p.set, p.cn);
                }
            }
            PrintingsIndex::resetForTest();
        }
    }
    // The build chooses its own cache file names, so each file found in the folder is unmapped.
    const QStringList caches = QDir(folder).entryList(QDir::Files);
    for (const QString &name : caches) {
        fuzz::unmapFile(folder + u'/' + name);
    }
    return 0;
}
