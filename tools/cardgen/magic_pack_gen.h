// Synthetic Magic card-data packs: invented names, artists and sets in the pack's row layout, large
// enough for the install refusal, the mapped cache and the benchmarks. Nothing comes from real card data.
#pragma once

#include <QByteArray>
#include <QString>

namespace tandrel::cardgen {

struct MagicPackSpec {
    int rows = 100000;  // printings, spread over sets of about 300
    qint64 version = 1;
    QString game = QStringLiteral("mtg");
    unsigned seed = 1;
    // When false the document is the bare rows object (the shape of the shipped index).
    bool wrapped = true;
};

// {"version":V,"game":"mtg","rows":{"<set>/<cn>":[id,name,set name,tells,image,flags,artist,rarity,
// product id,etched product id],...}}, compact UTF-8. The same spec always gives the same bytes.
QByteArray magicPackJson(const MagicPackSpec &spec);
// The set list of the pack's sets: {"meta":{"<set>":[name, release year, release order],...}}.
QByteArray magicSetsJson(const MagicPackSpec &spec);
// Writes both (the set list beside the pack when `setsPath` is not empty); false with `error` on failure.
bool writeMagicPack(const QString &path, const MagicPackSpec &spec, const QString &setsPath, QString *error);

}  // namespace tandrel::cardgen
