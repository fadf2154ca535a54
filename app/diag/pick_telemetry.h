// Counts of the scanner's printing pickers per question kind and game, kept in pick_telemetry.json;
// keys come only from a closed list of kinds and the ten game ids, never from card names.
#pragma once

#include <QFuture>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <vector>

namespace tandrel {

enum class PickOutcome { chose, dismissed };

struct PickTally {
    qint64 shown = 0;
    qint64 chose = 0;
    qint64 dismissed = 0;
    qint64 suggested = 0;
    qint64 agreed = 0;
    qint64 overruled = 0;
    qint64 offeredSum = 0;
    std::array<qint64, 10> byIndex {};
};

class PickTelemetry final {
public:
    // `file`: pick_telemetry.json in the carddata folder; empty: counts in memory only.
    explicit PickTelemetry(QString file);

    // Reads the file once per instance; later calls do nothing.
    QCoro::Task<void> load();
    // Counts one answered or dismissed picker and saves.
    void record(std::optional<int> chosenPosition, int offered, PickOutcome outcome, const QString &pickId,
        std::optional<int> suggestedPosition);
    qint64 totalShown() const;
    // "No picker answers recorded yet." or "Pickers answered: ...".
    QString summary() const;
    // {"schema":1,"day":…,"app":…,"tallies":{…}}
    nlohmann::ordered_json snapshot(const QString &app, const QString &day) const;
    static bool isSafeKey(const QString &key);
    // The tallies in insertion order (key, tally).
    const std::vector<std::pair<QString, PickTally>> &tallies() const;
    // Resolves when every write started so far has finished (tests, shutdown).
    QCoro::Task<void> settled();

private:
    // The reading of load(), done at most once; record() runs it first, so a count made before the
    // load never writes a file without what it held.
    void _loadOnce();
    PickTally &_tally(const QString &key);
    // Queues a write of the whole map after the previous one.
    void _save();

    QString _file;
    std::vector<std::pair<QString, PickTally>> _tallies;
    bool _loaded = false;
    // The last write queued; each one starts after the one before it has finished.
    QFuture<void> _saving;
};

namespace pick_telemetry {
QString tallyNamespace(const QString &pickId);
QString pickGameOf(const QString &ns);
// The position of `rowIndex` among `shownRows`; none below 0 or when not shown.
std::optional<int> readingIndexOf(int rowIndex, const std::vector<int> &shownRows);
}  // namespace pick_telemetry

}  // namespace tandrel
