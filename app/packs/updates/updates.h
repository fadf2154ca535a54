// The card-data artifacts shared by the whole program (Magic index delta, card-ids patch, Magic break
// tables, hit tables, Magic price sheets, sealed catalogue, comps sheet): the manifest poll that
// fetches them, their files in the card-data folder, and their reload at start.
#pragma once

#include "app/model/json/packed_json_map.h"
#include "app/packs/install/check_ledger.h"
#include "app/packs/updates/http_get.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class LangPacks;

// One member of the card-ids patch: the printing id and the marketplace ids of the printing and of
// its etched version.
struct IdsPatchEntry {
    qint64 eid = 0;
    QString sid;
    qint64 tid = 0;
    bool operator==(const IdsPatchEntry &) const = default;
};
using IdsPatch = QHash<QString, IdsPatchEntry>;

// What the Magic pack says of itself when the poll asks.
struct MagicPackState {
    bool installed = false;
    qint64 version = 0;
};

namespace updates {

// The patch of an "index_ids.json" body; none when the body is not an object or its "ids" is not an
// object. Members with a key that is not "<set>/<number>" text, or a value other than [36-character
// text, integer >= 0, integer >= 0], are skipped.
std::optional<IdsPatch> parseIndexIds(const nlohmann::ordered_json &body);

// The number of keys not in the previous key set; all of them when there was none.
int newDeltaCards(const QStringList &keys, const std::optional<QSet<QString>> &previous);

// Whether a manifest key may name a language price sheet (and so a file): "prices_" and two or
// three lower-case letters.
bool isLanguageSheetKey(const QString &key);

}  // namespace updates

class CardDataUpdates final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardDataUpdates)
public:
    using ordered_json = nlohmann::ordered_json;

    struct Limits {
        std::chrono::milliseconds manifest {3000};  // the whole manifest response
        std::chrono::milliseconds news {3000};  // the followed-shares question
        std::chrono::milliseconds bigHeaders {20'000};
        std::chrono::milliseconds bigStall {30'000};
        std::chrono::milliseconds bigWhole {600'000};
    };

    // `cardDataFolder` empty: "<data folder>/carddata", found when first needed. `network` is the
    // ambient HTTP client; a private one is made when it is null.
    explicit CardDataUpdates(
        QString cardDataFolder = {}, QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~CardDataUpdates() override;

    // Reloads every artifact on disk; yields the persisted delta rows (an object, empty when none).
    // An artifact that fails to load has its recorded version dropped so that the next poll fetches
    // it again. Never fails.
    QCoro::Task<ordered_json> loadPersisted();

    struct PollResult {
        int newCards = 0;  // delta keys not in the previous delta
        ordered_json rows = ordered_json::object();  // rows of a delta adopted by this poll
    };
    // Polls the manifest once and installs what changed. Never fails: a failed poll yields (0, {}),
    // sets the card service's slow mode, and leaves versions.json as it was. A program that did not
    // install the share hooks is a wiring fault: the poll then throws std::logic_error naming the hook.
    QCoro::Task<PollResult> checkForUpdates(LangPacks *langPacks);

    const QHash<QString, qint64> &versions() const { return _versions; }
    const std::optional<QSet<QString>> &deltaKeys() const { return _deltaKeys; }
    const IdsPatch &idsPatch() const { return _idsPatch; }
    // The Magic break tables, each as its JSON object.
    const QList<ordered_json> &breaks() const { return _breaks; }
    // The published hit tables document, or none.
    const std::optional<ordered_json> &hitTables() const { return _hitTables; }

    // --- Magic price sheets and comps ---
    // {"usd", "usd_foil", "usd_etched"} in dollars (each may be null) from the first sheet that holds
    // the printing (English first); none when no sheet does or its value is not a list of 3.
    std::optional<ordered_json> priceFor(const QString &printingId) const;
    // The comps record of the printing when it is an object; else none.
    std::optional<ordered_json> mtgCompsFor(const QString &printingId) const;
    // True once a comps sheet with at least one printing is loaded, fetching it on first demand.
    // Concurrent callers share one load. Never fails.
    QCoro::Task<bool> ensureComps();
    qint64 compsAsof() const { return _compsAsof; }
    const PackedJsonMap &comps() const { return _comps; }
    // Sheet names in lookup order.
    QStringList sheetNames() const;
    // Printings in the named sheet; 0 when there is no such sheet.
    qsizetype sheetSize(const QString &name) const;

    // The card-data ledger (owner "cards").
    CheckLedger &checks();

    // Whether the user follows a binder shared with them; asked before each manifest fetch.
    static std::function<QCoro::Task<bool>()> followsShares;
    // Handed the manifest's "share_news" value, not awaited.
    static std::function<QCoro::Task<void>(ordered_json)> shareNewsHook;
    // Sets both share hooks; throws std::invalid_argument naming one that is empty. The program calls
    // it once at start; a poll without them throws.
    static void installShareHooks(
        std::function<QCoro::Task<bool>()> follows, std::function<QCoro::Task<void>(ordered_json)> news);
    // The Magic pack's own check and install (the process-wide Magic pack unless replaced); without
    // them the poll leaves the pack alone.
    static std::function<QCoro::Task<MagicPackState>()> magicPackCheck;
    static std::function<void(ordered_json entry)> magicPackInstall;
    // Told whenever Magic prices may have changed (a sheet loaded), so cached copy prices are redone;
    // bumps the binders' price stamp unless replaced.
    static std::function<void()> pricesChanged;
    // "<version>+<build number>" of the running program; app_version.txt records it.
    static std::function<QString()> runningBuild;
    // Also lets polls run without the share hooks (no news asked for), as tests of the poll alone do.
    static void resetHooksForTest();

    void setLimitsForTest(Limits limits) { _limits = limits; }

private:
    QCoro::Task<std::optional<QString>> dir();
    QNetworkAccessManager *network();
    QString base() const;
    http_get::Headers headers() const;

    QCoro::Task<http_get::Answer> _get(QUrl url);
    QCoro::Task<http_get::Answer> _getBig(QUrl url);
    QCoro::Task<std::optional<QByteArray>> _fetch(QString path, qint64 version);
    static qint64 _served(const ordered_json &entry);
    bool _wants(const QString &key, qint64 served) const;
    using BodyCheck = std::function<bool(const ordered_json &)>;
    QCoro::Task<std::optional<ordered_json>> _install(
        QString key, QString fileName, ordered_json entry, QString folder, BodyCheck check);
    bool writeVersions(const QString &folder);
    QCoro::Task<bool> askFollowsShares();
    static void requireShareHooks();
    static bool _shareHooksOptional;

    // One artifact of the card-data folder: what a served body must hold, and how it is taken, from the
    // poll or from its file at start.
    struct Artifact {
        QString key {};  // the manifest member and the versions key; its file is key + ".json"
        QString label {};  // names it in the line of a failed read at start
        bool mustBeObject = false;  // a manifest member of another kind ends the poll
        bool pricing = false;  // not landing leaves the Magic prices unfinished
        bool dropWhenAbsent = false;  // a missing file drops its recorded version as well
        bool onDemand = false;  // first fetched when a screen asks; from then on the poll keeps it current
        BodyCheck usable {};
        // Exactly one of the two takes it. `atStart`: read back from the file, else just served.
        bool (CardDataUpdates::*takeBody)(const ordered_json &body, bool atStart, PollResult &out) = nullptr;
        // `served`: the body the poll has just written to `file`; none at start.
        QCoro::Task<bool> (CardDataUpdates::*takeFile)(QString key, QString file, std::optional<ordered_json> served)
            = nullptr;
        // Whether it counts as held after the start-up read, where that is not simply whether it was taken.
        bool (*held)() = nullptr;
    };
    enum class Reload { absent, held, failed };
    struct PollState;
    // In poll order: the delta, the ids patch, the break and hit tables, the English sheet, the sealed
    // catalogue and the comps.
    static const std::vector<Artifact> &artifacts();
    static const Artifact &artifact(const QString &key);
    static Artifact languageSheet(const QString &key);

    // `_install` and the take; false when it did not land.
    QCoro::Task<bool> pollArtifact(Artifact artifact, ordered_json entry, QString folder, PollResult &out);
    // Reads the artifact's file back and takes it; drops its recorded version when it is not held.
    QCoro::Task<Reload> reloadArtifact(Artifact artifact, QString folder, PollResult &out);
    QCoro::Task<void> reloadVersions(QString folder);
    QCoro::Task<void> reloadPriceSheets(QString folder);
    void markBuild(const QString &folder);

    bool takeDelta(const ordered_json &body, bool atStart, PollResult &out);
    bool takeIdsPatch(const ordered_json &body, bool atStart, PollResult &out);
    bool takeBreaks(const ordered_json &body, bool atStart, PollResult &out);
    bool takeHitTables(const ordered_json &body, bool atStart, PollResult &out);
    bool takeSealed(const ordered_json &body, bool atStart, PollResult &out);
    QCoro::Task<bool> takePriceSheet(QString key, QString file, std::optional<ordered_json> served);
    QCoro::Task<bool> takeComps(QString key, QString file, std::optional<ordered_json> served);

    // The steps of one poll.
    QCoro::Task<bool> readManifest(PollState &poll);
    static std::optional<ordered_json> entryOf(PollState &poll, const char *key, bool mustBeObject);
    QCoro::Task<void> pollArtifacts(PollState &poll);
    QCoro::Task<void> pollLanguageSheets(PollState &poll);
    QCoro::Task<void> pollMagicPack(PollState &poll);
    PollResult endPoll(PollState &poll, QPointer<LangPacks> packs);
    static QCoro::Task<void> _fireShareNews(ordered_json news);
    static QCoro::Task<void> _refreshLangPacks(
        QPointer<LangPacks> packs, ordered_json manifestPacks, std::shared_ptr<CheckLedger> ledger);

    // Magic price sheets and comps.
    QCoro::Task<std::optional<ordered_json>> _loadPriceSheet(QString name, QString file);
    static QStringList _languageSheetsOnDisk(const QString &folder);
    QCoro::Task<bool> _adoptCompsFile(QString file);
    // `persistVersions`: write versions.json afterwards (on demand; the poll writes it once at its end).
    QCoro::Task<bool> _fetchComps(ordered_json entry, QString folder, bool persistVersions = false);
    QCoro::Task<bool> loadComps();

    QString _dirPath;
    QNetworkAccessManager *_network = nullptr;
    std::unique_ptr<QNetworkAccessManager> _ownNetwork;
    Limits _limits;

    std::vector<std::pair<QString, PackedJsonMap>> _sheets;
    QHash<QString, qint64> _versions;
    std::optional<QSet<QString>> _deltaKeys;
    IdsPatch _idsPatch;
    QList<ordered_json> _breaks;
    std::optional<ordered_json> _hitTables;
    PackedJsonMap _comps;
    qint64 _compsAsof = 0;
    std::optional<ordered_json> _compsEntry;
    std::optional<QFuture<bool>> _compsLoading;
    std::shared_ptr<CheckLedger> _checks;
};

}  // namespace tandrel
