// The scanner page's one road to the scan engine: the page's facts pushed in before every frame and
// the engine's updates applied to the page, plus the read state those updates write.
#pragma once

#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/readers/stamp/stamp_match.h"
#include "app/scan_core/worker/scan_frames.h"
#include "app/scan_core/worker/scan_updates.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class ScanEngine;
class ScannerPageState;

// The stamp templates asset handed to the engine, with the stamp settings line in the log; an asset
// that cannot be read or parsed leaves the engine without templates. Nothing for the stamp mode off.
void loadStampData(ScanEngine &engine, StampMode mode, const QString &assetsDir);

// Whether card-data changes touch the title index of old Magic cards: a key "<set>/<number>" of one
// of the title-read sets.
bool touchesTitleIndex(const QStringList &changedKeys);

// The Magic name families: every printing's index key under its card's name, built once per index
// map (the same map of the same length is not gone through again). The scanner builds it on a worker
// from the index's packed base and keeps it up to date with each delta's rows.
class MtgFamilies final {
public:
    void warm(const std::shared_ptr<const JsonMap> &index);
    // The same over the packed base of `index` on a worker thread; what the index holds beyond its base
    // (a delta adopted meanwhile) is added when the worker is done. A warm or build started later wins.
    QCoro::Task<void> warmOffThread(std::shared_ptr<const PackedOverlayMap> index);
    // A delta's keys: `before` is each key's value in the index before the delta (null for a new key),
    // and the index now holds the new values. Only those keys move. Nothing happens while the table
    // belongs to another map or is still being built (the build takes the delta in).
    void applyDelta(
        const QStringList &keys, const std::vector<ordered_json> &before, const std::shared_ptr<const JsonMap> &index);
    // The index keys of every printing with that name; empty when none. While the worker builds the
    // table of this very index, the one name is looked up in the index itself, so a card committed
    // meanwhile does not hold the window for a walk over every row.
    QStringList keysFor(const QString &name, const std::shared_ptr<const JsonMap> &index);

private:
    // Moves one key from the family of its old value to that of its new one.
    void _move(const QString &key, const ordered_json &before, const ordered_json &after);
    QStringList _listOf(const QString &name) const;

    PackedJsonMap _table;
    // The families a delta changed since the table was packed, whole.
    QHash<QString, QStringList> _changed;
    const JsonMap *_built = nullptr;
    qsizetype _length = -1;
    // Tells a build from the one that replaced it.
    quint64 _generation = 0;
    bool _building = false;
    // The index the running build is of.
    const JsonMap *_buildingFor = nullptr;
};

class EngineBridge final {
public:
    // What the page does with an update. Each has a least behaviour (nothing happens) until its
    // owner fills it in.
    struct Hooks {
        // Empty: the page state's own rebuild.
        std::function<void()> rebuild;
        // The coach line is cleared when the wide aim box ends.
        std::function<void()> clearCoach;
        std::function<void(const CoachLine &)> coachLine;
        std::function<void(const ActionCoachShown &)> actionCoach;
        std::function<void()> tick;
        std::function<void(const QString &lang)> langPackNudge;
        std::function<void(const QString &game)> jpPackNudge;
        std::function<void()> refocus;
        std::function<void(const ZoomRequest &)> zoomRequest;
        // Whether the page takes updates; empty: the page state's own mount.
        std::function<bool()> mounted;
    };

    // The camera facts of the moment (the desktop frame source: no controller, no 4K preset).
    struct CameraFacts {
        std::optional<qint64> gapMs;
        double zoom = 1.0;
        int rotation = 0;
    };

    // Listens to the engine's updates until destroyed.
    EngineBridge(ScanEngine &engine, ScannerPageState &state);
    ~EngineBridge();
    Q_DISABLE_COPY_MOVE(EngineBridge)

    // Before every frame: the page's facts, as one syncFacts call.
    void _syncCore(const CameraFacts &camera);
    // Every engine update, in the order the engine sends it; dropped when the page is not mounted.
    void _applyUpdate(const ScanUpdate &update);
    // loadStampData over the bridge's engine.
    void _loadStampData(StampMode mode, const QString &assetsDir);
    // Forgets the frame's read (and with `clearCommitted` the committed one too).
    void _clearReadSnapshot(bool clearCommitted = false);

    Hooks hooks;
    // The raw text of the last read status (the status line itself is the page state's).
    QString readText;
    std::optional<ReadSnapshot> snapshot;
    std::optional<ReadSnapshot> committedSnapshot;

private:
    void _rebuild();
    ScanEngine &_engine;
    ScannerPageState &_state;
    int _listener = 0;
};

}  // namespace tandrel
