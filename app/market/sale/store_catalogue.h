// The outside stores' catalogue tables the sell files name printings by: Star City Games' set names
// and product-id rows, Card Kingdom's editions and title tables. Shipped in the program
// (assets/stores/store_catalogue.json); a file of the same shape at carddata/store_catalogue.json
// replaces it. Values stay packed texts; each unit splits the entry of a set or edition on first use.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel::store_catalogue {

struct Catalogue {
    // Set code (lower case) -> the store's set name; a null name still lets the set have product ids.
    QHash<QString, std::optional<QString>> scgSets;
    // Set code -> product-id rows, one per line.
    QHash<QString, QString> scgSkuRows;
    // Set code -> edition name.
    QHash<QString, QString> ckEditions;
    // Edition -> lines.
    QHash<QString, QString> ckTitleSuffixes;
    QHash<QString, QString> ckVariantSuffixes;
    QHash<QString, QString> ckBareTitles;
    QHash<QString, QString> ckBothFaces;
    // Lower-case card name -> its List labels, one per line.
    QHash<QString, QString> ckListOrigins;
    // "<set code>/<number>★" printings whose number the store counts without the star.
    QSet<QString> ckStarTrim;
};

// Reads a catalogue file: an object whose members are the tables above (any may be missing); a table
// member of the wrong kind fails the whole file, a value of the wrong kind is skipped.
std::optional<Catalogue> parse(const QByteArray &json, QString *error);

// The catalogue in force: the replacement once ensureLoaded() found one, else the shipped one.
const Catalogue &current();
// Raised whenever the catalogue in force changes; the units' caches compare it.
qint64 generation();

// Looks once per run for carddata/store_catalogue.json (the data folder from `dataDir`, the
// application's when empty). One that does not parse logs "stores: catalogue unreadable (<error>);
// using the shipped one".
QCoro::Task<void> ensureLoaded(std::function<QCoro::Task<std::optional<QString>>()> dataDir = {});

// Tests: puts a catalogue in force (none: the shipped one again) and forgets the file look-up.
void setForTest(std::optional<Catalogue> catalogue);

// The shipped file's text.
QByteArray shippedJson();

}  // namespace tandrel::store_catalogue
