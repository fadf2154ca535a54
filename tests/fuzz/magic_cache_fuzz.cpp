// The mapped Magic index cache read back from disk, whole or damaged.
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_walk.h"

#include "app/packs/magic/magic_index_cache.h"
#include "app/packs/magic/printings_index.h"

using namespace tandrel;

// Writes the input as an index file, opens it as the mapped cache and reads the card table, four
// name indexes and, when present, the printings tables. Damage found while reading surfaces as
// PackedFormatError, caught close to each read so that the remaining tables are still visited.
TANDREL_FUZZ_TARGET(magic_cache)
{
    const QString path = fuzz::scratchFolder() + QStringLiteral("/index.tdpk");
    if (!fuzz::writeFile(path, fuzz::bytesOf(data, size))) {
        return 0;
    }
    if (const auto tables = magic_index_cache::openMagicCache(path, QStringLiteral("fuzz"))) {
        fuzz::walkView(tables->cards);
        for (const PackedNameIndex *names : {&tables->title, &tables->lookalike, &tables->classic, &tables->modern}) {
            try {
                const QStringList all = names->names();
                for (qsizetype i = 0; i < all.size() && i < 64; ++i) {
                    (void)(*names)[all[i]];
                }
            } catch (const PackedFormatError &) {
            }
        }
        if (tables->printings) {
            fuzz::walkPacked(tables->printings->keysByNorm);
            fuzz::walkPacked(tables->printings->display);
            fuzz::walkPacked(tables->printings->normsBySetCn);
            try {
                (void)tables->printings->setCodes();
            } catch (const PackedFormatError &) {
            }
        }
    }
    // Comes after the block that owns the tables, so they are already gone when the memory they
    // may view is released.
    fuzz::unmapFile(path);
    return 0;
}
