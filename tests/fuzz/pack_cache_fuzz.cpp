// The pack-cache container read back from disk, bare and as a built game pack's cache.
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/fuzz_walk.h"

#include "app/model/json/pack_cache.h"
#include "app/packs/build/pack_build.h"

using namespace tandrel;

// Writes the input as one cache file and opens it twice as a bare container, then once as a built
// game pack, reading the tables of each opening that succeeds.
TANDREL_FUZZ_TARGET(pack_cache)
{
    const QString path = fuzz::scratchFolder() + QStringLiteral("/game.tdpk");
    if (!fuzz::writeFile(path, fuzz::bytesOf(data, size))) {
        return 0;
    }
    // The same bytes are tried with both counts, so a file refused for one can still be read with
    // the other.
    for (const int count : {1, 4}) {
        if (const auto cache = pack_cache::openPackCache(path, QStringLiteral("fuzz"), count)) {
            for (const PackedJsonMap &map : cache->maps) {
                fuzz::walkPacked(map);
            }
            (void)cache->header.dump();
        }
    }
    if (const auto built = pack_build::openBuiltCache(path, QStringLiteral("fuzz"))) {
        fuzz::walkView(built->cards);
        (void)built->rest.dump();
        (void)built->clues.toJson();
        if (built->sheet) {
            fuzz::walkPacked(built->sheet->comps);
            fuzz::walkPacked(built->sheet->prices);
        }
    }
    // One call releases the mappings of all three openings, whose results have gone out of scope
    // by now.
    fuzz::unmapFile(path);
    return 0;
}
