// A fetched card file as the reader decodes it, and every record in it looked up again.
#include "tests/fuzz/fuzz_target.h"

#include "app/market/lanes/card_files.h"

using namespace tandrel;

// Results are dropped: an input counts as a finding only when reading it crashes.
TANDREL_FUZZ_TARGET(card_file)
{
    const CardFile::Decoded decoded = CardFile::decode(fuzz::bytesOf(data, size));
    if (!decoded.file) {
        return 0;
    }
    const QStringList tiers {QStringLiteral("psa10"), QStringLiteral("g9")};
    const QStringList names {QStringLiteral("LP"), QStringLiteral("MP"), QStringLiteral("HP"), QStringLiteral("DMG")};
    // The keys are fixed, so a record is read further only when the input files it under one of
    // these three.
    for (const QString &key : {QStringLiteral("a:normal"), QStringLiteral("a"), QStringLiteral("a|1")}) {
        if (const nlohmann::ordered_json *record = decoded.file->find(key)) {
            // Both entries go through the same reader. The contains() check comes first because []
            // on a const json object must not be given a missing key.
            for (const char *entry : {"pc", "pj"}) {
                if (record->contains(entry)) {
                    (void)price_proto::readPcEntry((*record)[entry], tiers);
                }
            }
            if (record->contains("c")) {
                (void)card_files::cardFileConditions((*record)["c"], names);
            }
            // Day 20000 with 400 days kept: card_index takes these two arguments from its index
            // (asof / 86400 and keepDays), and here there is none.
            if (record->contains("h")) {
                (void)card_files::cardFileHistory((*record)["h"], 20000, 400);
            }
        }
    }
    return 0;
}
