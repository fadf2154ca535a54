// The import's view of the installed packs: one lane per language, and the walk that tells a row of
// another pack game.
#include "app/binders/csv/csv_import.h"
#include "app/binders/csv/csv_lanes.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

CsvImportPacks csvImportPacksOver(QMap<QString, PackedCards> packs)
{
    auto installed = std::make_shared<const QMap<QString, PackedCards>>(std::move(packs));
    CsvImportPacks out;
    out.laneFor = [installed](const QString &game, const QString &language) -> std::optional<CsvLaneResolve> {
        auto lane = binder_io::csvLaneFor(game, language, *installed);
        if (!lane)
            return std::nullopt;
        auto held = std::make_shared<PackCsvLane>(std::move(*lane));
        return [held](const CsvLaneQuery &q) {
            return held->resolve(q.number, q.finish, q.language, q.name, q.priceUsd, q.id, q.edition, q.mark);
        };
    };
    out.foreignPackGame = [installed](const QString &targetGame, const QString &edition, const QString &number,
                              const QString &name) -> std::optional<QString> {
        const QString wanted = binder_io::_normName(name);
        for (auto it = installed->constBegin(); it != installed->constEnd(); ++it) {
            const PackCsvLane lane(it.key(), std::make_shared<const PackedCards>(it.value()));
            const QString game = lane.packGame();
            // A Japanese pack on the English keys only prices the English rows; it names no card itself.
            if ((game != it.key() && !lane.jp()) || game == targetGame)
                continue;
            const QList<LaneRow> rows = lane.directRows(edition, number);
            if (rows.isEmpty())
                continue;
            if (name.isEmpty())
                return game;
            for (const LaneRow &row : rows) {
                const auto &cells = row.second;
                if (cells.is_array() && cells.size() > 1 && cells[1].is_string()
                    && binder_io::_normName(QString::fromStdString(cells[1].get<std::string>())) == wanted)
                    return game;
            }
        }
        return std::nullopt;
    };
    return out;
}

}  // namespace tandrel
