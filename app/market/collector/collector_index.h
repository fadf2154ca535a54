// The builds of a game's Master Sets index: a pack game's from its card map and clue lanes, Magic's
// from the printings index. Both run on the UI thread and give the event loop a turn as they go.
#pragma once

#include "app/market/collector/collector_data.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tandrel::collector_index {

// Rows of one pack key of three or more members make one printing in these games.
bool isKeyFamilyGame(const QString &game);

// The pack game's index: kept rows (six fields or more, fields 0, 1, 2 and 5 text) sorted into sets
// by set name, one cell per printing, one unit per finish row, and homes over every kept row.
// A turn of the event loop after every 6,000 rows read and about every 6,000 rows of sets finished.
// Fails only when the card-data hooks are missing or the map cannot be read.
QCoro::Task<std::shared_ptr<CollectorGameIndex>> buildPackIndex(
    QString game, std::shared_ptr<const JsonMap> cards, CollectorClues clues, QHash<QString, int> years);

// The printings of the Magic index, name by name.
struct MtgPrintings {
    QStringList names;
    std::function<QList<Printing>(const QString &name)> forName;
};

// Magic's index: one set per set code, one cell per printing, one unit per finish; a turn of the
// event loop after every 8,000 printings.
QCoro::Task<std::shared_ptr<CollectorGameIndex>> buildMtgIndex(MtgPrintings printings, CollectorMtgMeta meta);
// The same over the installed printings index and the set metadata asset.
QCoro::Task<std::shared_ptr<CollectorGameIndex>> buildMtgIndexFromSources(CollectorHooks hooks);

// Field 0 of the row, or "Standard" for a plain printing.
QString _packLabel(const nlohmann::ordered_json &row);
// The row's label; for the key-family games with its "trt" clue worked in.
QString _packTells(const QString &game, const CollectorClues &clues, const nlohmann::ordered_json &row);
// The words of a printing beyond name and number: the label's parts (without the set's name or code;
// for a finish family only those that are not finish words), then the alternate-art pairs of `av`.
QString _packVariant(const QString &game, const QString &label, const QString &setName, const QString &code,
    const QString &av, bool family);
CollectorCell _mtgCell(const Printing &printing);

}  // namespace tandrel::collector_index
