// The card-data artifacts one by one: what each served body must hold, how each is taken from the poll
// or from its file, and the start-up reload of all of them.
#include "app/packs/updates/updates.h"

#include "app/diag/diag.h"
#include "app/model/json/json_file.h"
#include "app/packs/updates/shared_tables.h"
#include "app/packs/updates/updates_json.h"
#include "app/platform/files/atomic_write.h"
#include "app/search/sealed_packs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

using namespace updates_json;

namespace {

// A failed read is logged under the label and comes back as an empty optional, so callers need no
// log line of their own. The strings are taken by value so that they last across the wait.
QCoro::Task<std::optional<Json>> readBack(QString file, QString label)
{
    auto reading = readJsonFile(std::move(file));
    JsonRead read = co_await std::move(reading);
    if (!read) {
        Diag::log(u"updates: "_s + label + u" load failed: "_s + read.error);
        co_return std::nullopt;
    }
    co_return std::move(read.value);
}

}  // namespace

// The table is built on first use and lives as long as the process, so references into it stay
// valid across waits. An entry has to set either takeBody, for content kept as parsed JSON, or
// takeFile, for a sheet read again from its file; pollArtifact and reloadArtifact choose their
// path by that.
const std::vector<CardDataUpdates::Artifact> &CardDataUpdates::artifacts()
{
    static const std::vector<Artifact> table {
        {.key = u"index_delta"_s,
            .label = u"delta"_s,
            .mustBeObject = true,
            .usable = [](const Json &b) { return isObjectMember(b, "rows"); },
            .takeBody = &CardDataUpdates::takeDelta},
        {.key = u"index_ids"_s,
            .label = u"ids patch"_s,
            .dropWhenAbsent = true,
            .usable = [](const Json &b) { return updates::parseIndexIds(b).has_value(); },
            .takeBody = &CardDataUpdates::takeIdsPatch},
        {.key = u"breaks_mtg"_s,
            .label = u"Magic break table"_s,
            .dropWhenAbsent = true,
            .usable =
                [](const Json &b) {
                    const auto it = b.find("breaks");
                    return it != b.end() && !shared_tables::parseBreaks(*it).isEmpty();
                },
            .takeBody = &CardDataUpdates::takeBreaks},
        {.key = u"hit_tables"_s,
            .label = u"hit tables"_s,
            .dropWhenAbsent = true,
            .usable = [](const Json &b) { return shared_tables::parseHitTables(b).has_value(); },
            .takeBody = &CardDataUpdates::takeHitTables},
        {.key = u"prices_en"_s,
            .mustBeObject = true,
            .pricing = true,
            .usable = [](const Json &b) { return isNonEmptyObject(b, "prices"); },
            .takeFile = &CardDataUpdates::takePriceSheet},
        {.key = u"sealed_en"_s,
            .label = u"sealed"_s,
            .mustBeObject = true,
            .dropWhenAbsent = true,
            .usable = [](const Json &b) { return SealedPacks::usable(b); },
            .takeBody = &CardDataUpdates::takeSealed,
            // The catalogue is the process's own: one adopted earlier still counts.
            .held = [] { return SealedPacks::instance().ready(); }},
        {.key = u"comps_en"_s,
            .mustBeObject = true,
            .pricing = true,
            .onDemand = true,
            .usable = [](const Json &b) { return isNonEmptyObject(b, "comps"); },
            .takeFile = &CardDataUpdates::takeComps},
    };
    return table;
}

// The key must be one the table holds: a miss runs into Q_UNREACHABLE, which is undefined
// behaviour and not an error return. A language sheet such as prices_ja is not in the table and
// has to go through languageSheet.
const CardDataUpdates::Artifact &CardDataUpdates::artifact(const QString &key)
{
    for (const Artifact &a : artifacts()) {
        if (a.key == key) {
            return a;
        }
    }
    Q_UNREACHABLE();
}

// Unlike the entry for prices_en, this one accepts an empty "prices" object and leaves
// mustBeObject unset, so a manifest member of the wrong type is passed over and the poll goes on.
CardDataUpdates::Artifact CardDataUpdates::languageSheet(const QString &key)
{
    return {.key = key,
        .pricing = true,
        .usable = [](const Json &b) { return isObjectMember(b, "prices"); },
        .takeFile = &CardDataUpdates::takePriceSheet};
}

// _install gets the usable check with the entry and yields the body, or nothing when the artifact
// did not land. The body then goes to takeBody, or to takeFile together with the file's path. out
// is held by reference across the wait, so the caller must keep it alive until the task ends.
QCoro::Task<bool> CardDataUpdates::pollArtifact(Artifact artifact, Json entry, QString folder, PollResult &out)
{
    QPointer<CardDataUpdates> self(this);
    const QString file = artifact.key + u".json"_s;
    auto installing = _install(artifact.key, file, std::move(entry), folder, artifact.usable);
    const std::optional<Json> body = co_await std::move(installing);
    // The updater may have been destroyed during the wait, so self has to be tested before a
    // member is used again. A co_await added to these coroutines needs the same test after it.
    if (!self || !body) {
        co_return false;
    }
    if (artifact.takeBody) {
        co_return (this->*artifact.takeBody)(*body, /*atStart=*/false, out);
    }
    auto taking = (this->*artifact.takeFile)(artifact.key, QDir(folder).filePath(file), body);
    co_return co_await std::move(taking);
}

// The result tells a missing file, after which reloadPriceSheets carries on, from an unusable one,
// which stops it. The usable check is not run here, so the take methods must validate what the
// file holds.
QCoro::Task<CardDataUpdates::Reload> CardDataUpdates::reloadArtifact(Artifact artifact, QString folder, PollResult &out)
{
    QPointer<CardDataUpdates> self(this);
    const QString file = QDir(folder).filePath(artifact.key + u".json"_s);
    const bool present = QFileInfo::exists(file);
    bool held = false;
    if (present && artifact.takeFile) {
        auto taking = (this->*artifact.takeFile)(artifact.key, file, std::nullopt);
        held = co_await std::move(taking);
    } else if (present) {
        auto reading = readBack(file, artifact.label);
        const std::optional<Json> body = co_await std::move(reading);
        held = self && body && (this->*artifact.takeBody)(*body, /*atStart=*/true, out);
    }
    if (!self) {
        co_return Reload::failed;
    }
    // For sealed_en this replaces the result of the file: with the file gone but a catalogue
    // already adopted in this process, the version survives.
    if (artifact.held) {
        held = artifact.held();
    }
    // The next poll fetches what is not held again; a file that is simply missing keeps its version
    // unless the artifact says otherwise.
    if (!held && (present || artifact.dropWhenAbsent)) {
        // With no file on disk, index_ids loses its version through dropWhenAbsent, while
        // prices_en recorded at 11 stays at 11. A present but unusable file costs either of them
        // its version.
        _versions.remove(artifact.key);
    }
    co_return !present ? Reload::absent : held ? Reload::held : Reload::failed;
}

// Fills out.rows at the start and on a poll alike, but out.newCards just on a poll. A body without
// a "rows" object gives an empty delta.
bool CardDataUpdates::takeDelta(const Json &body, bool atStart, PollResult &out)
{
    if (atStart && !body.is_object()) {
        Diag::log(u"updates: delta load failed: not a JSON object"_s);
        return false;
    }
    const auto rows = body.find("rows");
    out.rows = rows != body.end() && rows->is_object() ? *rows : Json::object();
    const QStringList keys = keysOf(out.rows);
    if (atStart) {
        Diag::log(u"updates: persisted delta loaded ("_s + QString::number(keys.size()) + u" cards)"_s);
    } else {
        // This has to run before _deltaKeys is replaced below, as it compares the arriving keys
        // with the previous ones. If seven of ten arriving cards were in the earlier delta, the
        // count is 3; with no earlier delta it is 10.
        out.newCards = updates::newDeltaCards(keys, _deltaKeys);
        Diag::log(u"updates: delta v"_s + QString::number(wholeMember(body, "version")) + u" → "_s
            + QString::number(keys.size()) + u" cards, "_s + QString::number(out.newCards) + u" new"_s);
    }
    _deltaKeys = QSet<QString>(keys.begin(), keys.end());
    return true;
}

// The new patch replaces the old one whole, without merging. A body that does not parse leaves the
// patch in use untouched.
bool CardDataUpdates::takeIdsPatch(const Json &body, bool atStart, PollResult &)
{
    auto patch = updates::parseIndexIds(body);
    if (!patch) {
        if (atStart) {
            Diag::log(u"updates: ids patch on disk is not usable — ignored"_s);
        }
        return false;
    }
    _idsPatch = std::move(*patch);
    const QString size = u" ("_s + QString::number(_idsPatch.size()) + u" cards)"_s;
    Diag::log(atStart ? u"updates: ids patch loaded"_s + size
                      : u"updates: ids patch v"_s + QString::number(wholeMember(body, "version")) + size);
    return true;
}

bool CardDataUpdates::takeBreaks(const Json &body, bool atStart, PollResult &)
{
    // The reload hands over parsed JSON unchecked, so the top level may be something other than an
    // object. That case ends in an empty list, and _breaks keeps its earlier content.
    const auto it = body.is_object() ? body.find("breaks") : body.end();
    QList<Json> tables = it != body.end() ? shared_tables::parseBreaks(*it) : QList<Json> {};
    if (tables.isEmpty()) {
        if (atStart) {
            Diag::log(u"updates: Magic break table on disk is not usable — ignored"_s);
        }
        return false;
    }
    _breaks = std::move(tables);
    if (!atStart) {
        Diag::log(u"updates: Magic break table v"_s + QString::number(wholeMember(body, "version")));
    }
    return true;
}

bool CardDataUpdates::takeHitTables(const Json &body, bool atStart, PollResult &)
{
    auto tables = shared_tables::parseHitTables(body);
    if (!tables) {
        if (atStart) {
            Diag::log(u"updates: hit tables on disk are not usable — ignored"_s);
        }
        return false;
    }
    _hitTables = std::move(tables);
    if (!atStart) {
        Diag::log(u"updates: hit tables v"_s + QString::number(wholeMember(body, "version")));
    }
    return true;
}

// The catalogue lives in the process-wide SealedPacks object and not in this updater, so a second
// updater sees what the first one adopted. The counts are read after adopt because they describe
// the new content.
bool CardDataUpdates::takeSealed(const Json &body, bool atStart, PollResult &)
{
    SealedPacks &sealed = SealedPacks::instance();
    if (!sealed.adopt(body)) {
        if (atStart) {
            Diag::log(u"updates: sealed pack on disk is not usable — ignored"_s);
        }
        return false;
    }
    const QString counts = QString::number(sealed.keyCount()) + u" barcodes over "_s
        + QString::number(sealed.rowCount()) + u" products, "_s;
    if (atStart) {
        Diag::log(u"updates: sealed pack loaded ("_s + counts + u'v' + QString::number(sealed.version()) + u')');
    } else {
        Diag::log(u"updates: sealed pack v"_s + QString::number(wholeMember(body, "version")) + u" ("_s + counts
            + QString::number(sealed.games().size()) + u" games)"_s);
    }
    return true;
}

// served is set after a fetch and empty at the start. Either way _loadPriceSheet reads the prices
// from the file and returns the rest of the document, which is where the version comes from.
QCoro::Task<bool> CardDataUpdates::takePriceSheet(QString key, QString file, std::optional<Json> served)
{
    QPointer<CardDataUpdates> self(this);
    auto loading = _loadPriceSheet(key, file);
    const std::optional<Json> header = co_await std::move(loading);
    if (!self || !header) {
        // _loadPriceSheet logged the reason.
        co_return false;
    }
    const QString version = QString::number(wholeMember(*header, "version"));
    const bool english = key == u"prices_en"_s;
    if (served && english) {
        Diag::log(u"updates: price sheet v"_s + version + u" ("_s + QString::number(served->at("prices").size())
            + u" printings)"_s);
    } else if (served) {
        Diag::log(u"updates: "_s + key + u" v"_s + version);
    } else if (english) {
        Diag::log(
            u"updates: price sheet loaded ("_s + QString::number(sheetSize(key)) + u" printings, v"_s + version + u')');
    } else {
        // sizeof counts the closing zero of the literal, hence the minus one: 8 - 1 = 7 characters
        // are skipped, and prices_ja is logged as ja.
        Diag::log(u"updates: "_s + key.mid(qsizetype(sizeof("prices_") - 1)) + u" price sheet loaded ("_s
            + QString::number(sheetSize(key)) + u')');
    }
    co_return true;
}

QCoro::Task<bool> CardDataUpdates::takeComps(QString, QString file, std::optional<Json> served)
{
    QPointer<CardDataUpdates> self(this);
    auto adopting = _adoptCompsFile(file);
    const bool adopted = co_await std::move(adopting);
    if (!self || !adopted) {
        co_return false;
    }
    // A served sheet is announced by the fetch that asked for it.
    if (!served) {
        Diag::log(u"updates: comps sheet loaded ("_s + QString::number(_comps.length()) + u" printings)"_s);
    }
    co_return true;
}

// _versions is cleared only once a readable object is in hand, so a missing or broken
// versions.json leaves it as it was. Given {"prices_en": 11.9, "x": "y"}, prices_en is recorded as
// 11 and x gets no entry.
QCoro::Task<void> CardDataUpdates::reloadVersions(QString folder)
{
    QPointer<CardDataUpdates> self(this);
    const QString file = QDir(folder).filePath(u"versions.json"_s);
    if (!QFileInfo::exists(file)) {
        co_return;
    }
    auto reading = readBack(file, u"versions"_s);
    const std::optional<Json> body = co_await std::move(reading);
    if (!self || !body) {
        co_return;
    }
    if (!body->is_object()) {
        Diag::log(u"updates: versions load failed: not a JSON object"_s);
        co_return;
    }
    _versions.clear();
    for (const auto &item : body->items()) {
        if (item.value().is_number()) {
            _versions.insert(q(item.key()), wholeNumber(item.value()));
        }
    }
}

// An absent English sheet does not stop the step. An unusable one does, and then no language sheet
// is read from disk.
QCoro::Task<void> CardDataUpdates::reloadPriceSheets(QString folder)
{
    QPointer<CardDataUpdates> self(this);
    PollResult unused;
    // English first, so that it wins a printing both hold; the first failure ends the step.
    auto reloading = reloadArtifact(artifact(u"prices_en"_s), folder, unused);
    if (const Reload english = co_await std::move(reloading); !self || english == Reload::failed) {
        co_return;
    }
    for (const QString &lang : _languageSheetsOnDisk(folder)) {
        auto reloadingSheet = reloadArtifact(languageSheet(u"prices_"_s + lang), folder, unused);
        if (const Reload sheet = co_await std::move(reloadingSheet); !self || sheet == Reload::failed) {
            co_return;
        }
    }
}

// Compares the build that last marked this folder with the running one and rewrites the mark when
// they differ. It deletes nothing. Without a runningBuild hook the current build is the empty
// string.
void CardDataUpdates::markBuild(const QString &folder)
{
    // The delta is kept across builds, and the log says so.
    const QString current = runningBuild ? runningBuild() : QString();
    const QString markFile = QDir(folder).filePath(u"app_version.txt"_s);
    std::optional<QString> previous;
    if (QFileInfo::exists(markFile)) {
        QFile file(markFile);
        if (!file.open(QIODevice::ReadOnly)) {
            Diag::log(u"updates: app version check failed: "_s + file.errorString());
            return;
        }
        previous = QString::fromUtf8(file.readAll()).trimmed();
    }
    // An empty optional differs even from an empty string, so a folder without a mark file goes on
    // and gets one.
    if (previous == current) {
        return;
    }
    Diag::log(u"updates: delta kept across "_s + previous.value_or(u"an unmarked build"_s) + u" -> "_s + current
        + u" (the bundle wins any card it ships)"_s);
    QString error;
    if (!atomic_write::writeFile(markFile, current.toUtf8(), &error)) {
        Diag::log(u"updates: app version check failed: "_s + error);
    }
}

// Returns the delta rows, or an empty object when there is no folder or the updater is gone.
// Versions come first because reloadArtifact removes entries from _versions; read later,
// versions.json would put them back and the poll would skip what failed to load. A failed artifact
// does not end the sequence.
QCoro::Task<Json> CardDataUpdates::loadPersisted()
{
    QPointer<CardDataUpdates> self(this);
    auto finding = dir();
    const std::optional<QString> folderFound = co_await std::move(finding);
    if (!self || !folderFound) {
        co_return Json::object();
    }
    const QString folder = *folderFound;
    auto readingVersions = reloadVersions(folder);
    co_await std::move(readingVersions);
    if (!self) {
        co_return Json::object();
    }
    auto readingSheets = reloadPriceSheets(folder);
    co_await std::move(readingSheets);
    if (!self) {
        co_return Json::object();
    }
    PollResult persisted;
    for (const QString &key : {u"sealed_en"_s, u"comps_en"_s}) {
        auto reloading = reloadArtifact(artifact(key), folder, persisted);
        co_await std::move(reloading);
        if (!self) {
            co_return Json::object();
        }
    }
    markBuild(folder);
    // The delta last: its rows are what the reload yields.
    for (const QString &key : {u"index_ids"_s, u"breaks_mtg"_s, u"hit_tables"_s, u"index_delta"_s}) {
        auto reloading = reloadArtifact(artifact(key), folder, persisted);
        co_await std::move(reloading);
        if (!self) {
            co_return Json::object();
        }
    }
    co_return std::move(persisted.rows);
}

}  // namespace tandrel
