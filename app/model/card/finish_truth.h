// FinishTruth, the registry of loaded finish lanes by pack and the per-game foil rules: which pack
// printings are foil, and the finish a scanned entry or binder row shows. One lane as parsed is
// finish_lane.h.
#pragma once

#include "app/model/card/finish_lane.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tandrel {

// A process-wide registry of finish lanes by pack id, used on the user-interface thread. Where a
// lane says nothing about a row, per-game rules over the row's label decide.
class FinishTruth final {
public:
    FinishTruth() = delete;

    // False, and the registry unchanged, when the value does not parse as a lane.
    static bool load(const QString &pack, const nlohmann::ordered_json &decoded);
    // Reads and registers a lane file; a missing, unreadable or undecodable file forgets the pack's
    // lane and gives false. Never fails.
    static QCoro::Task<bool> loadFile(QString pack, QString file);
    // Drops the pack's lane; the removed lane, or none.
    static std::optional<FinishLane> forget(const QString &pack);
    static std::optional<FinishLane> laneOf(const QString &pack);
    // 0 when the pack has no lane.
    static qint64 versionOf(const QString &pack);
    // Whether lanes and label rules apply to the pack at all (Magic never).
    static bool covers(const QString &pack);

    // The lane first (foil, then non-foil), then the label rule.
    static bool isFoil(const QString &pack, const QString &rowId, const QString &tells);
    // The label rule alone.
    static bool r1IsFoil(const QString &pack, const QString &rowId, const QString &tells);
    // The word that names the row's foil finish: the lane's non-empty word, else the game's rule.
    static QString foilWord(const QString &pack, const QString &rowId, const QString &tells);

    // The labels of a pick list led by a foil row, with the plain rows among the others marked
    // " · Non-foil" (" · Non-holo" for Pokémon); otherwise the labels unchanged. The lists run parallel.
    static QStringList nameFamily(
        const QString &pack, const QStringList &rowIds, const QStringList &tells, const QStringList &labels);

    // The finish to show for a stored finish: "foil" or "nonfoil" where lanes or labels know, else
    // the stored finish unchanged. Never fails.
    static QString shownFinish(
        const QString &stored, const QString &game, bool graded, const QString &rowId, const QString &tells);
};

}  // namespace tandrel
