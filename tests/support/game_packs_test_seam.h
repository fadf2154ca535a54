// The test seam of the game packs: their private state and helpers, for tests that check what a step
// left behind or drive one step alone.
#pragma once

#include "app/packs/install/game_packs.h"

namespace tandrel {

// Forwards each call to one member of GamePacks and keeps no state of its own. The state accessors
// return references, so a test can read what a step left behind or plant a value before driving
// the next one. The step forwarders add no checks and no waiting: arguments and results pass
// straight through.
class GamePacksTestSeam {
public:
    // Binds to the member itself, so a write through the result changes the live object; storing
    // it in a plain `auto` variable makes a copy instead.
    static auto &packSummaries(GamePacks &p) { return p.packSummaries; }
    static auto &disabledLanes(GamePacks &p) { return p.disabledLanes; }
    static auto &packVersions(GamePacks &p) { return p.packVersions; }
    static auto &sheetVersions(GamePacks &p) { return p.sheetVersions; }
    static auto &sheetAsOf(GamePacks &p) { return p.sheetAsOf; }
    static auto &comps(GamePacks &p) { return p.comps; }
    static auto &estimated(GamePacks &p) { return p.estimated; }
    static auto &pcPriced(GamePacks &p) { return p.pcPriced; }
    static auto &mappedInUse(GamePacks &p) { return p.mappedInUse; }
    static auto &stamps(GamePacks &p) { return p.stamps; }
    static CheckLedger &checks(GamePacks &p) { return p.checks(); }

    static bool foilRefuses(const QString &game, const QString &finish, const std::optional<QString> &label)
    {
        return GamePacks::_foilRefuses(game, finish, label);
    }
    static void forget(GamePacks &p, const QString &game) { p._forget(game); }
    // Hands the task on without awaiting it; the caller must await it, with `p` still alive, to
    // get the result.
    static QCoro::Task<ManifestFetch> fetchManifest(GamePacks &p, QNetworkAccessManager *client, bool bust)
    {
        return p._fetchManifest(client, bust);
    }
    static std::optional<QString> usableSheet(GamePacks &p, const QString &game) { return p._usableSheet(game); }
    static const PackedJsonMap *ownComps(const GamePacks &p, const QString &pack) { return p._ownComps(pack); }
    static QFuture<void> loadAskFloor(GamePacks &p) { return p._loadAskFloor(); }
    static QCoro::Task<void> saveAskFloor(GamePacks &p) { return p._saveAskFloor(); }
    static std::optional<QList<PackHit>> idRows(GamePacks &p, const QString &pack, const QString &rowId)
    {
        return p._idRows(pack, rowId);
    }
    // `hits` is a plain list, so a result of `idRows` must be checked and unwrapped before it is
    // passed here.
    static std::optional<nlohmann::ordered_json> rowFor(const GamePacks &p, const QString &pack,
        const QList<PackHit> &hits, const QString &set, const QString &cn, const QString &label,
        const QString &mark = {})
    {
        return p._rowFor(pack, hits, set, cn, label, mark);
    }
};

}  // namespace tandrel
