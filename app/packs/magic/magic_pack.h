// The Magic card-data pack: the one keeper of mtg_index.json, its install from the data service,
// its version and its rows as a packed map.
#pragma once

#include "app/model/json/packed_map_view.h"
#include "app/platform/core/completion.h"
#include "app/platform/core/notifier.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tandrel {

enum class MagicPackOutcome {
    installed,  // the file was downloaded and kept
    unavailable,  // the manifest offers no usable Magic pack entry yet
    failed,  // no data folder, no manifest, a refused download or any other error
};

// The single process-wide keeper of <data>/carddata/magic/mtg_index.json. Lives on the UI thread; no
// operation throws: failures are one log line and a false, none or 0.
class MagicPack final {
public:
    using ordered_json = nlohmann::ordered_json;
    using ProgressSink = std::function<void(double)>;

    static MagicPack &instance();
    // A pack of a worker's own, made for setThreadInstance.
    static std::unique_ptr<MagicPack> makeDetached();
    // Makes instance() answer `pack` on the calling thread; null goes back to the process-wide one.
    static void setThreadInstance(MagicPack *pack);
    MagicPack(const MagicPack &) = delete;
    MagicPack &operator=(const MagicPack &) = delete;

    // +1 after every successful install.
    Notifier<int> revision {0};
    // 0.0 when a download starts, then its fraction (-1 per chunk when the length is unknown); none
    // while no install runs.
    Notifier<std::optional<double>> downloadProgress {std::nullopt};
    bool onDisk = false;
    bool preinstalled = false;
    qint64 packVersion = 0;
    std::optional<MagicPackOutcome> lastOutcome;

    // The pack file, its "magic" folder created first; none (and `error`) without a data folder.
    QCoro::Task<std::optional<QString>> file(QString *error = nullptr);
    // Installs or refreshes the pack from the manifest entry {"path", "version"}, or from the
    // manifest fetched here when `entry` is none. True when a new file was kept. Calls made while an
    // install runs share it and its result, whatever entry they pass.
    QCoro::Task<bool> install(std::optional<ordered_json> entry = std::nullopt, ProgressSink onProgress = {});
    // Whether Magic data is on this computer; the answer is kept until an install or a read changes it.
    QCoro::Task<bool> check();
    // The rows as a packed map, or none when the file is missing or unreadable (then set aside as
    // "<file>.corrupt"). A read of an unchanged file answers the rows read before.
    QCoro::Task<std::optional<PackedCards>> readRows();
    // The file's size in bytes; 0 when it is missing or on any error.
    QCoro::Task<qint64> footprint();

    // Whether Magic is in use: picked at first run, the active game, or onboarded with no active game.
    static bool magicInUse(const std::optional<QString> &activeGame, bool onboarded, const QStringList &picks);
    // The same from onboarded.txt and active_game.txt; true at once for a Magic binder; errors answer true.
    QCoro::Task<bool> magicInUseOnDisk(bool hasMagicBinder);

    // The version in the first 128 bytes ({"version":<digits>,), or 0.
    static qint64 headVersion(const QString &path);
    // Whether an entry's path may be fetched: "^[a-z0-9_]+(/[a-z0-9_.-]+)+$" without "..".
    static bool usablePath(const QString &path);

    // Back to the state at start (tests only).
    void resetForTest();

private:
    MagicPack() = default;
    QCoro::Task<bool> _install(std::optional<ordered_json> entry);
    QCoro::Task<std::optional<ordered_json>> _fetchManifest(QNetworkAccessManager *client);
    QCoro::Task<bool> _check();
    QCoro::Task<std::optional<PackedCards>> _readRows();
    void _keepCheck(bool answer);

    std::optional<Completion<bool>> _installing;
    std::optional<Completion<bool>> _checkResult;
    std::optional<PackedCards> _rows;
    std::optional<QString> _rowsStamp;
    std::optional<Completion<std::optional<PackedCards>>> _reading;
    int _readId = 0;  // which read holds the slot
};

}  // namespace tandrel
