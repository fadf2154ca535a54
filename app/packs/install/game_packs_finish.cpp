// Whether a pack game refuses a finish for the row a per-card price file asks about.
#include "app/packs/install/game_packs.h"

#include "app/model/card/card_languages.h"

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

// Asks the game's id packs in order and lets the first one holding hits for the row id decide,
// even when no row there fits the set, cn and label. Without such a row the finish is not refused.
bool GamePacks::finishRefusesRow(const QString &cn, const QString &finish, const QString &game, const QString &rowId,
    const QString &set, const QString &label)
{
    if (finish == u"nonfoil"_s || rowId.isEmpty()) {
        return false;
    }
    for (const QString &pack : card_languages::idPacksOf(game)) {
        const std::optional<QList<PackHit>> hits = _idRows(pack, rowId);
        if (!hits || hits->isEmpty()) {
            continue;
        }
        const std::optional<Json> row = _rowFor(pack, *hits, set, cn, label);
        if (!row) {
            return false;
        }
        std::optional<QString> rowLabel;
        // A row without a leading string leaves the label unset, and `_foilRefuses` then refuses
        // nothing.
        if (row->is_array() && !row->empty() && (*row)[0].is_string()) {
            rowLabel = QString::fromStdString((*row)[0].get<std::string>());
        }
        return _foilRefuses(pack, finish, rowLabel);
    }
    return false;
}

}  // namespace tandrel
