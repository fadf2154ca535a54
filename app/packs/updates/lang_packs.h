// The optional Magic language packs (Japanese, Phyrexian): install, load, refresh, remove, and the
// texts that explain a print that a missing or old pack could not find.
#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

enum class LangMiss {
    packMissing,  // the pack is not installed
    noRow,  // the pack knows the set but has no printing for that number
    packStale,  // the pack does not know the set yet
};

struct LangMissRead {
    LangMiss reason = LangMiss::packMissing;
    QString code;
    QString key;
    bool operator==(const LangMissRead &) const = default;
};

struct LangPackInfo {
    QString code;
    QString name;
    qint64 advertisedBytes;
};

class LangPacks final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LangPacks)
public:
    // The language table, in its order.
    static const QList<LangPackInfo> &table();

    // `packsFolder` is "<data folder>/packs" (see defaultFolder); created when first written to.
    explicit LangPacks(QString packsFolder, QObject *parent = nullptr);

    // "<data folder>/packs", or none when the data folder cannot be had.
    static QCoro::Task<std::optional<QString>> defaultFolder();

    // Loads every installed pack of the table; a pack that cannot be read is renamed ".corrupt" and
    // one loaded before stays in memory. Never fails.
    QCoro::Task<void> loadInstalled();

    QString fileFor(const QString &code) const;
    // The pack file's size in bytes, 0 when there is none.
    qint64 sizeOf(const QString &code) const;

    using Progress = std::function<void(double)>;
    // Downloads, checks and installs the pack; with an advertised count the URL carries it as "?v=".
    // False (and one log line) on any failure, leaving the file and the loaded pack as they were.
    QCoro::Task<bool> install(QString code, std::optional<qint64> advertisedBytes = {}, Progress onProgress = {});
    void remove(const QString &code);

    // The lower-case set codes of the loaded pack; empty when none is loaded.
    QSet<QString> setsIn(const QString &code) const;
    // The loaded pack, or none.
    const nlohmann::ordered_json *packOf(const QString &code) const;

    // Refetches the installed packs whose size differs from what the manifest's "packs" member
    // advertises (once per advertised count). True when nothing needed doing or every needed refresh
    // landed. Concurrent callers share one run.
    QCoro::Task<bool> refreshChanged(nlohmann::ordered_json packs);

    int revision() const { return _revision; }

signals:
    void revisionChanged(int revision);

private:
    QString advertFile(const QString &code) const;
    void store(const QString &code, nlohmann::ordered_json pack);
    void bumpRevision();
    QCoro::Task<bool> runRefresh(nlohmann::ordered_json packs);

    QString _folder;
    QHash<QString, nlohmann::ordered_json> _packs;
    QHash<QString, QSet<QString>> _sets;
    int _revision = 0;
    std::optional<QFuture<bool>> _refreshing;
};

namespace lang_packs {

// The advertised size of the table as "12 KB" / "13 MB"; "a few MB" for a code outside the table.
QString langPackSizeLabel(const QString &code);
// The key, a space and the reason's trace body.
QString langMissTrace(LangMiss reason, const QString &key, const QString &code);
// The miss a trace made by langMissTrace describes; none for any other text.
std::optional<LangMissRead> langMissOf(const QString &trace);
// The coach line shown for a miss.
QString langMissCoach(const LangMissRead &miss);

}  // namespace lang_packs

}  // namespace tandrel
