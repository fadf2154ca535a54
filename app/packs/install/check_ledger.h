// When each data-service item was last found current, per owner, plus in-memory reasons why the last
// check of an item did not complete.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tandrel {

struct CheckRecord {
    qint64 at = 0;  // UTC seconds since the epoch
    qint64 gen = 0;  // manifest generation; 0 when the file has none
    QString build;  // "<version>+<build number>"; empty when the file has none

    // None when `value` is not an object, "at" is not a number, or "gen"/"build" are present with
    // the wrong type.
    static std::optional<CheckRecord> fromJson(const nlohmann::ordered_json &value);
};

enum class CheckTrouble {
    offline,  // the data service could not be reached
    unfinished,  // the service answered, but an offered item did not land
};

// Process-wide change counter of every ledger: +1 on each stamp, forget and trouble.
class CheckChanges final : public QObject {
    Q_OBJECT
public:
    static CheckChanges &instance();
    int value() const { return _value; }
    void bump();

signals:
    void changed(int value);

private:
    int _value = 0;
};

class CheckLedger final {
public:
    // `folder` is asked once, when the file is first needed.
    CheckLedger(std::function<QString()> folder, QString owner);

    // "checks_" + owner + ".txt"
    static QString fileName(const QString &owner);

    // Records the item as checked now under `generation` and the running build; clears its trouble.
    void stamp(const QString &item, qint64 generation);
    // Drops the item's record (writing the file only when there was one) and its trouble flag.
    void forget(const QString &item);
    // Sets the item's trouble flag; the file and the last good record stay.
    void trouble(const QString &item, CheckTrouble kind);
    static std::optional<CheckTrouble> troubleFor(const QString &owner, const QString &item);
    // Every launch checks.
    static bool due() { return everyLaunch; }

    // The item's record as loaded or stamped; none when there is none.
    std::optional<CheckRecord> recordOf(const QString &item);
    QString owner() const { return _owner; }
    // The ledger file; resolved on first use.
    QString file();

    // "<version>+<build number>", set once the application information is known; empty until then.
    static void setRunningBuild(const QString &build);
    static QString runningBuild();
    static void resetForTest();

    static constexpr bool everyLaunch = true;

private:
    void load();
    void write();

    std::function<QString()> _folder;
    QString _owner;
    nlohmann::ordered_json _records = nlohmann::ordered_json::object();
    bool _loaded = false;
    QString _file;
};

}  // namespace tandrel
