// Synthetic Gundam card-data packs: the small fixture pack of the tests, optionally grown by invented
// codes for the benchmarks. Each row's "txt" clue is the word mask of the card's effect text, made with
// the program's own mask rules, as the card-data service writes it.
#pragma once

#include "app/readers/stamp/art_prints.h"

#include <QImage>
#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace tandrel::cardgen {

// One row of the fixture pack.
struct GundamCardSpec {
    QString code;
    QString label;  // cell 0: rarity, then " · " and more
    QString name;  // cell 1, as the pack prints it
    QString set;  // cell 2: set name
    QString type;  // first clue cell: card type
    QString text;  // effect text; its mask fills the "txt" clue
    QString variant;  // last part of the row id
};

// The fixture pack's rows, in pack order.
std::vector<GundamCardSpec> gundamFixtureCards();
// {"game":"gundam","clues":["type","txt"],"cards":{code:[[label,name,set,"",null,id,"",type,txt],...]}},
// the fixture rows followed by `extraCodes` invented codes (one row each). The same arguments always
// give the same document.
nlohmann::ordered_json gundamPack(int extraCodes = 0, unsigned seed = 1);
// Writes gundamPack(extraCodes) as JSON indented by one space; false with `error` on failure.
bool writeGundamPack(const QString &path, int extraCodes, QString *error);

// The drawn artwork of one art of a code (a seeded pattern of shapes), 256 x 176 grey pixels.
QImage gundamArt(const QString &code, int art);
// The art-print table of the fixture pack's printings: per code, the base art (art 0) and, when the code
// has parallel or SP printings, their alternate art (art 1); each stored signature is the 32 x 32 look of
// the drawn art. "ask" is set on codes of two arts.
ArtTable gundamArtTable();
// Writes gundamArtTable() as its JSON text; false with `error` on failure.
bool writeGundamArtTable(const QString &path, QString *error);

}  // namespace tandrel::cardgen
