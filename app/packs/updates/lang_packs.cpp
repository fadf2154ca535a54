// The Magic language packs store and its miss texts.
#include "app/packs/updates/lang_packs.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/packs/install/pack_download.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Matches the code exactly, case included. The returned pointer stays valid because the table is a
// function-local static that is never changed.
const LangPackInfo *infoOf(const QString &code)
{
    for (const LangPackInfo &info : LangPacks::table()) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

// Falls back to the code itself, so a text for an unlisted code such as "ko" still names
// something.
QString nameOf(const QString &code)
{
    const LangPackInfo *info = infoOf(code);
    return info ? info->name : code;
}

// Collects the part before the first slash of each key, in lower case: "mom/9" gives "mom", and
// further "mom/..." keys add nothing. Keys without a slash, or starting with one, name no set and
// are passed over.
QSet<QString> setIndex(const Json &pack)
{
    QSet<QString> sets;
    for (const auto &item : pack.items()) {
        const QString key = QString::fromStdString(item.key());
        const qsizetype slash = key.indexOf(u'/');
        if (slash > 0) {
            sets.insert(key.left(slash).toLower());
        }
    }
    return sets;
}

// A whole number above 0, written with or without a fraction of zero; none for anything else.
std::optional<qint64> advertisedOf(const Json &entry)
{
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto bytes = entry.find("bytes");
    if (bytes == entry.end()) {
        return std::nullopt;
    }
    // A fraction must be exact to stand for a whole number of bytes.
    if (bytes->is_number_float() && !(std::fabs(bytes->get<double>()) <= 9.0e15)) {
        // The test is written as a negated <= so that NaN is turned away too. 9.0e15 lies just
        // under 2^53 (about 9.007e15), up to which a double holds every whole number exactly.
        return std::nullopt;
    }
    const auto n = json_number::integerOf<qint64>(*bytes);
    // Zero and negative counts are treated like a missing one, so they cannot start a refresh.
    return n && *n > 0 ? n : std::nullopt;
}

// These bodies are also what langMissOf matches against, so a change of wording here stops it from
// reading traces made with the old wording.
QString traceBody(LangMiss reason, const QString &name)
{
    switch (reason) {
    case LangMiss::packMissing:
        return u"needs the "_s + name + u" pack"_s;
    case LangMiss::noRow:
        return u"— no "_s + name + u" printing on file"_s;
    case LangMiss::packStale:
        return u"— the "_s + name + u" pack predates this set"_s;
    }
    return {};
}

// Turns a key into the form used on screen: "neo/123" becomes "NEO 123" and a bare "sld" becomes
// "SLD". Only the set part is upper-cased when there is a number.
QString printedKey(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    if (slash > 0) {
        return key.left(slash).toUpper() + u' ' + key.mid(slash + 1);
    }
    return key.toUpper();
}

}  // namespace

// The order here is the order of loading, refreshing and trace matching. A refresh does not use
// these sizes; it compares the file with the count in the manifest it is given.
const QList<LangPackInfo> &LangPacks::table()
{
    static const QList<LangPackInfo> kTable {
        {u"ja"_s, u"Japanese"_s, 13296241},
        {u"ph"_s, u"Phyrexian"_s, 11448},
    };
    return kTable;
}

LangPacks::LangPacks(QString packsFolder, QObject *parent)
    : QObject(parent)
    , _folder(std::move(packsFolder))
{
}

QCoro::Task<std::optional<QString>> LangPacks::defaultFolder()
{
    auto finding = app_dirs::appDataDir();
    const std::optional<QString> data = co_await std::move(finding);
    if (!data) {
        co_return std::nullopt;
    }
    co_return QDir(*data).filePath(u"packs"_s);
}

QString LangPacks::fileFor(const QString &code) const
{
    return QDir(_folder).filePath(u"index_"_s + code + u".json"_s);
}

// The note beside the pack holds one decimal number: the advertised count for which a fetch landed
// but gave a file of another size. runRefresh reads it to avoid fetching again for the same count.
QString LangPacks::advertFile(const QString &code) const
{
    return QDir(_folder).filePath(u"index_"_s + code + u".advert"_s);
}

// Asks the disk, not the loaded pack, so a pack renamed to ".corrupt" counts as not installed even
// while an older copy is still in memory.
qint64 LangPacks::sizeOf(const QString &code) const
{
    const QFileInfo info(fileFor(code));
    return info.exists() ? info.size() : 0;
}

QSet<QString> LangPacks::setsIn(const QString &code) const
{
    return _sets.value(code);
}

// The pointer leads into _packs, so do not keep it across a store, a removal or a load, nor across
// a co_await during which one of these may run.
const Json *LangPacks::packOf(const QString &code) const
{
    const auto it = _packs.constFind(code);
    return it == _packs.constEnd() ? nullptr : &*it;
}

void LangPacks::store(const QString &code, Json pack)
{
    // The index must be built before the pack is moved away on the next line. Keeping both inserts
    // here keeps _sets in step with _packs.
    _sets.insert(code, setIndex(pack));
    _packs.insert(code, std::move(pack));
}

void LangPacks::bumpRevision()
{
    // The number rises before the signal goes out, so a slot that calls revision() already sees
    // the new value.
    ++_revision;
    emit revisionChanged(_revision);
}

QCoro::Task<void> LangPacks::loadInstalled()
{
    // The object may be deleted while a file is being read. Each resume therefore checks this
    // pointer before touching a member.
    QPointer<LangPacks> self(this);
    for (const LangPackInfo &info : table()) {
        const QString code = info.code;
        const QString path = fileFor(code);
        if (!QFileInfo::exists(path)) {
            // A file that is gone also drops the copy in memory, unlike an unreadable file, which
            // leaves the earlier copy in place.
            _packs.remove(code);
            _sets.remove(code);
            continue;
        }
        auto reading = readJsonFile(path);
        JsonRead read = co_await std::move(reading);
        if (!self) {
            co_return;
        }
        if (read && read.value->is_object()) {
            // Counted before the move, since the moved-from value no longer holds the printings.
            const qsizetype printings = qsizetype(read.value->size());
            store(code, std::move(*read.value));
            Diag::log(u"lang pack "_s + code + u" loaded: "_s + QString::number(printings) + u" printings, "_s
                + QString::number(_sets.value(code).size()) + u" sets"_s);
            continue;
        }
        const QString error = read ? u"not a JSON object"_s : read.error;
        Diag::log(u"lang pack "_s + code + u" load failed: "_s + error);
        if (QFileInfo::exists(path)) {
            const QString corrupt = path + u".corrupt"_s;
            // QFile::rename does not overwrite an existing file, so an earlier ".corrupt" has to
            // go first or the rename would fail.
            QFile::remove(corrupt);
            if (QFile::rename(path, corrupt)) {
                Diag::log(u"lang pack "_s + code + u" quarantined as .corrupt"_s);
            } else {
                Diag::log(u"lang pack "_s + code + u" quarantine failed: could not rename "_s + path);
            }
        }
    }
}

// Works in the order download, decode, commit, store. The new file replaces the installed one only
// after it has decoded to a non-empty value, so a bad download leaves both the file and the loaded
// pack alone.
QCoro::Task<bool> LangPacks::install(QString code, std::optional<qint64> advertisedBytes, Progress onProgress)
{
    QPointer<LangPacks> self(this);
    // Capturing by reference works across the awaits because code is a by-value parameter and
    // lives in the coroutine frame.
    auto failed = [&code](const QString &error) {
        Diag::log(u"lang pack "_s + code + u" install error: "_s + error);
        return false;
    };
    // The code names a file and a URL path: only the table's codes get that far.
    if (!infoOf(code)) {
        co_return failed(u"unknown language"_s);
    }
    // mkpath also answers true when the folder already exists, so repeated installs pass here.
    if (!QDir().mkpath(_folder)) {
        co_return failed(u"cannot create "_s + _folder);
    }
    QString address = service_settings::dataServiceBase() + u"/packs/index_"_s + code + u".json"_s;
    if (advertisedBytes) {
        // The count is padded to at least six digits: 11448 gives "?v=011448", while 13400000
        // stays as it is.
        address += u"?v="_s + QString::number(*advertisedBytes).rightJustified(6, u'0');
    }
    // Worked out before the first await, because fileFor reads a member and the object may be gone
    // afterwards.
    const QString target = fileFor(code);
    // Lives in the coroutine frame, so it lasts until the download it serves has ended.
    QNetworkAccessManager client;
    auto downloading = pack_download::downloadToTmp(&client, QUrl(address), target, std::move(onProgress));
    const pack_download::TmpResult tmp = co_await std::move(downloading);
    if (!tmp) {
        co_return failed(tmp.failure->message);
    }
    auto decoding = pack_download::decodeTmpJson(tmp.tmpPath);
    pack_download::JsonResult decoded = co_await std::move(decoding);
    if (!decoded.value) {
        co_return failed(decoded.failure->message);
    }
    if (decoded.value->empty()) {
        // An empty pack decodes without an error, so the temporary file is still there and has to
        // be deleted here.
        QFile::remove(tmp.tmpPath);
        co_return failed(u"empty pack"_s);
    }
    if (const auto failure = pack_download::commitPackTmp(tmp.tmpPath, target)) {
        QFile::remove(tmp.tmpPath);
        co_return failed(failure->message);
    }
    if (!self) {
        // The file is already in place at this point, so the install counts as done even though
        // there is no object left to load it into.
        co_return true;
    }
    const qsizetype printings = qsizetype(decoded.value->size());
    store(code, std::move(*decoded.value));
    Diag::log(u"lang pack "_s + code + u" installed: "_s + QString::number(printings) + u" printings, "_s
        + QString::number(static_cast<double>(sizeOf(code)) / 1048576.0, 'f', 1) + u"MB"_s);
    // Comes after store, so listeners that ask for the pack or its sets get the new ones.
    bumpRevision();
    co_return true;
}

void LangPacks::remove(const QString &code)
{
    _packs.remove(code);
    _sets.remove(code);
    const QString path = fileFor(code);
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (file.remove()) {
            Diag::log(u"lang pack "_s + code + u" removed"_s);
            bumpRevision();
        } else {
            Diag::log(u"lang pack "_s + code + u" remove failed: "_s + file.errorString());
        }
    }
    // Looked for even when the pack file was already gone. A note left behind would keep a pack
    // installed later from being refreshed for that count.
    const QString note = advertFile(code);
    if (QFileInfo::exists(note)) {
        QFile file(note);
        if (!file.remove()) {
            Diag::log(u"lang pack "_s + code + u" advert note not removed: "_s + file.errorString());
        }
    }
}

QCoro::Task<bool> LangPacks::refreshChanged(Json packs)
{
    if (_refreshing) {
        // A copy of the future is taken because the first caller resets the member while others
        // still wait. A joining caller's own packs argument is not looked at; it gets the result
        // of the run in progress.
        QFuture<bool> shared = *_refreshing;
        co_await shared;
        co_return shared.result();
    }
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    // Must be set before runRefresh is called: a QCoro task starts running at the call, and a
    // second caller may arrive as soon as it suspends.
    _refreshing = future;
    QPointer<LangPacks> self(this);
    auto running = runRefresh(std::move(packs));
    const bool ok = co_await std::move(running);
    if (self) {
        // Cleared before the result is published, so a waiter that resumes and asks again starts a
        // new run instead of joining the finished one.
        _refreshing.reset();
    }
    // Published even when the object is gone, since waiting callers need the future to finish.
    promise->addResult(ok);
    promise->finish();
    co_return ok;
}

// Takes the packs one after another; a failure turns the answer false but the remaining packs
// still get their turn. Example: the file has 500 bytes and the manifest says 600. The pack is
// fetched, and if it is again 500 bytes, "600" is noted. The next run with 600 skips it, while a
// run with 700 fetches again.
QCoro::Task<bool> LangPacks::runRefresh(Json packs)
{
    if (!packs.is_object()) {
        co_return true;
    }
    QPointer<LangPacks> self(this);
    bool ok = true;
    for (const LangPackInfo &info : table()) {
        if (!self) {
            co_return false;
        }
        const QString code = info.code;
        const auto entry = packs.find(code.toStdString());
        const std::optional<qint64> advertised = entry == packs.end() ? std::nullopt : advertisedOf(*entry);
        if (!advertised) {
            continue;
        }
        const qint64 installed = sizeOf(code);
        // Size 0 means not installed, and a refresh does not add packs the user has not installed.
        if (installed == 0 || installed == *advertised) {
            continue;
        }
        const QString note = advertFile(code);
        if (QFileInfo::exists(note)) {
            QFile file(note);
            if (!file.open(QIODevice::ReadOnly)) {
                // An unreadable note does not block the refresh: the code falls through to the
                // install, as it does for a note that is not a number.
                Diag::log(u"lang pack "_s + code + u" advert note unreadable: "_s + file.errorString());
            } else {
                bool isNumber = false;
                const qint64 held = QString::fromUtf8(file.readAll()).trimmed().toLongLong(&isNumber);
                if (isNumber && held == *advertised) {
                    continue;
                }
            }
        }
        auto installing = install(code, advertised);
        const bool landed = co_await std::move(installing);
        if (!self) {
            co_return false;
        }
        if (!landed) {
            ok = false;
            continue;
        }
        const qint64 size = sizeOf(code);
        if (size == *advertised) {
            // The sizes agree now, so an older note has no further use.
            QFile::remove(note);
            continue;
        }
        Diag::log(u"lang pack "_s + code + u": the manifest says "_s + QString::number(*advertised)
            + u" bytes, the file is "_s + QString::number(size) + u"; not fetched again for that count"_s);
        QString error;
        if (!atomic_write::writeFile(note, QString::number(*advertised).toUtf8(), &error)) {
            Diag::log(u"lang pack "_s + code + u" refresh error: "_s + error);
            // The pack itself landed, but without the note the next run would fetch it again, so
            // this run reports false.
            ok = false;
        }
    }
    co_return ok;
}

namespace lang_packs {

QString langPackSizeLabel(const QString &code)
{
    const LangPackInfo *info = infoOf(code);
    if (!info) {
        return u"a few MB"_s;
    }
    const qint64 size = info->advertisedBytes;
    if (size < 1048576) {
        // Rounds up, so a small pack never reads "0 KB": 11448 bytes are 11.2 KB and show as "12
        // KB". Megabytes below go to the nearest whole number: 13296241 bytes are 12.7 MB and show
        // as "13 MB".
        return QString::number((size + 1023) / 1024) + u" KB"_s;
    }
    return QString::number(static_cast<qint64>(std::round(static_cast<double>(size) / 1048576.0))) + u" MB"_s;
}

QString langMissTrace(LangMiss reason, const QString &key, const QString &code)
{
    return key + u' ' + traceBody(reason, nameOf(code));
}

// Builds each possible ending from the table and the three reasons and compares it with the end of
// the text. What stands before the ending is the key: "neo/123 needs the Japanese pack" leaves
// "neo/123". A trace made for a code outside the table is not recognised.
std::optional<LangMissRead> langMissOf(const QString &trace)
{
    for (const LangPackInfo &info : LangPacks::table()) {
        for (const LangMiss reason : {LangMiss::packMissing, LangMiss::noRow, LangMiss::packStale}) {
            const QString suffix = u' ' + traceBody(reason, info.name);
            // The strict > demands at least one character of key before the ending.
            if (trace.size() > suffix.size() && trace.endsWith(suffix)) {
                return LangMissRead {reason, info.code, trace.left(trace.size() - suffix.size())};
            }
        }
    }
    return std::nullopt;
}

QString langMissCoach(const LangMissRead &miss)
{
    const QString name = nameOf(miss.code);
    switch (miss.reason) {
    case LangMiss::packMissing:
        return name + u" card — get the "_s + name + u" pack ("_s + langPackSizeLabel(miss.code) + u") to read it"_s;
    case LangMiss::noRow:
        return name + u' ' + printedKey(miss.key) + u" — no "_s + name + u" printing on file for that number"_s;
    case LangMiss::packStale:
        return name + u' ' + printedKey(miss.key) + u" — your "_s + name + u" pack predates this set."_s;
    }
    return {};
}

}  // namespace lang_packs

}  // namespace tandrel
