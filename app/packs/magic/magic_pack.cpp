// The Magic pack keeper: install from the data service, the kept check, the head version and the
// rows read into a packed map.
#include "app/packs/magic/magic_pack.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/backup_scope.h"
#include "app/model/json/json_number.h"
#include "app/model/json/json_packing.h"
#include "app/packs/install/pack_download.h"
#include "app/packs/updates/game_picks.h"
#include "app/platform/net/http_request.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Bounds the whole manifest request. The "within 10s" text in _fetchManifest repeats this value by
// hand, so the two must change together.
constexpr std::chrono::milliseconds kManifestTimeout {10'000};

// Runs one install to its end and hands the result to every caller waiting on `done`. The entry
// and the completion come by value so that they live in the coroutine frame, while `pack` and
// `slot` must outlive the run. `start` is a plain function pointer, so only a lambda without
// captures fits.
Detached runShared(QCoro::Task<bool> (*start)(MagicPack &, std::optional<nlohmann::ordered_json>), MagicPack &pack,
    std::optional<nlohmann::ordered_json> entry, std::optional<Completion<bool>> *slot, Completion<bool> done)
{
    bool ok = false;
    try {
        QCoro::Task<bool> task = start(pack, std::move(entry));
        ok = co_await task;
    } catch (...) {
        // Nobody awaits this coroutine, so an exception becomes a plain false here and the waiters
        // below are still answered.
        ok = false;
    }
    // Emptied before the waiters are answered: one that calls install() again straight away then
    // starts a new run instead of joining the finished one.
    slot->reset();
    done.resolve(ok);
}

QString failureText(const pack_download::Failure &failure)
{
    return failure.message;
}

// Frees a large decoded document off the UI thread: a pack of 100000 rows takes a while to destroy.
void dropOffThread(nlohmann::ordered_json value)
{
    // The shared pointer lets the lambda be copied without copying the document it holds.
    auto holder = std::make_shared<nlohmann::ordered_json>(std::move(value));
    QFuture<void> gone = QtConcurrent::run([holder]() mutable { holder.reset(); });
    Q_UNUSED(gone);
}

}  // namespace

namespace {
// One slot per thread, null when the thread starts. Returning a reference lets setThreadInstance()
// write the same slot that instance() reads.
MagicPack *&threadPack()
{
    thread_local MagicPack *pack = nullptr;
    return pack;
}
}  // namespace

std::unique_ptr<MagicPack> MagicPack::makeDetached()
{
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<MagicPack>(new MagicPack());
}
// Stores the bare pointer and takes no ownership: whoever holds the pack must keep it alive until
// this thread's slot is changed or set back to null.
void MagicPack::setThreadInstance(MagicPack *pack)
{
    threadPack() = pack;
}

MagicPack &MagicPack::instance()
{
    if (MagicPack *own = threadPack())
        return *own;
    static MagicPack pack;
    return pack;
}

// Answers where the pack file belongs, whether or not it exists yet, so callers test for the file
// themselves. `error` is written after a suspension and must therefore stay valid until the task
// is done.
QCoro::Task<std::optional<QString>> MagicPack::file(QString *error)
{
    auto dataTask = app_dirs::appDataDir();
    const std::optional<QString> data = co_await dataTask;
    if (!data) {
        if (error) {
            *error = u"the application data folder is unavailable"_s;
        }
        co_return std::nullopt;
    }
    auto folderTask = backup_scope::ensureUnbackedUpDir(*data + u"/carddata/magic"_s);
    const std::optional<QString> folder = co_await folderTask;
    if (!folder) {
        if (error) {
            *error = u"cannot create "_s + *data + u"/carddata/magic"_s;
        }
        co_return std::nullopt;
    }
    co_return *folder + u"/mtg_index.json"_s;
}

QCoro::Task<bool> MagicPack::install(std::optional<ordered_json> entry, ProgressSink onProgress)
{
    // 0 stands for "no listener added" and is what the removal below tests.
    int listener = 0;
    if (onProgress) {
        // Added before the run starts, so that the 0.0 set at the start of the download reaches
        // this caller too. A caller that joins a running install gets its own listener in the same
        // way.
        listener = downloadProgress.addListener([onProgress](const std::optional<double> &value) {
            // The none that marks the end of an install is not passed on, as the sink takes only
            // numbers.
            if (value) {
                onProgress(*value);
            }
        });
    }
    Completion<bool> done;
    if (_installing) {
        done = *_installing;
    } else {
        // The slot is filled before the run starts. Stored afterwards, it would let a second call
        // slip in beside the first, and a run that ended at once would leave its finished
        // completion in the slot.
        _installing = done;
        runShared([](MagicPack &pack, std::optional<ordered_json> e) { return pack._install(std::move(e)); }, *this,
            std::move(entry), &_installing, done);
    }
    const bool ok = co_await done;
    if (listener) {
        downloadProgress.removeListener(listener);
    }
    co_return ok;
}

// "packs/magic/mtg_index.json" passes. "mtg_index.json" fails, because the first segment allows no
// dot and a slash must follow it. "packs/../a.json" fits the pattern, since a later segment may
// hold dots, and is refused by the separate test for "..".
bool MagicPack::usablePath(const QString &path)
{
    static const QRegularExpression shape(u"^[a-z0-9_]+(/[a-z0-9_.-]+)+$"_s);
    return shape.match(path).hasMatch() && !path.contains(u".."_s);
}

// Goes from entry to download, decode, check and commit, with failures in those steps thrown to
// the one catch at the end. packVersion, onDisk and the kept check answer change only after the
// commit, so an attempt that fails earlier leaves them as they were.
QCoro::Task<bool> MagicPack::_install(std::optional<ordered_json> entry)
{
    QString error;
    auto fileTask = file(&error);
    const std::optional<QString> target = co_await fileTask;
    if (!target) {
        lastOutcome = MagicPackOutcome::failed;
        Diag::log(u"magic pack: no data folder (%1) -- nothing fetched"_s.arg(error));
        co_return false;
    }
    // Owned by the coroutine frame, so it outlives both the manifest request and the download that
    // use it.
    auto client = std::make_unique<QNetworkAccessManager>();
    bool ok = false;
    try {
        // Turns false once an outcome is recorded, so that a missing manifest stays `failed` and
        // is not overwritten with `unavailable` below.
        bool usable = true;
        if (!entry) {
            auto manifestTask = _fetchManifest(client.get());
            const std::optional<ordered_json> manifest = co_await manifestTask;
            if (!manifest) {
                lastOutcome = MagicPackOutcome::failed;
                Diag::log(u"magic pack: no manifest -- offline or the host is down"_s);
                usable = false;
            } else {
                const auto it = manifest->find("mtg_index");
                // A manifest without a usable "mtg_index" object leaves the entry empty, which the
                // next block reports as `unavailable`, not as an error.
                entry = it != manifest->end() && it->is_object() ? std::optional<ordered_json>(*it) : std::nullopt;
            }
        }
        QString path;
        qint64 version = 0;
        if (usable) {
            usable = false;
            if (entry && entry->is_object()) {
                const auto p = entry->find("path");
                const auto v = entry->find("version");
                const auto offered = v != entry->end()
                    ? json_number::integerOf<qint64>(*v, json_number::Fraction::truncate)
                    : std::nullopt;
                if (p != entry->end() && p->is_string() && offered) {
                    path = QString::fromStdString(p->get<std::string>());
                    version = *offered;
                    usable = usablePath(path);
                }
            }
            if (!usable) {
                lastOutcome = MagicPackOutcome::unavailable;
                Diag::log(u"magic pack: the manifest offers none yet"_s);
            }
        }
        if (usable) {
            downloadProgress.set(0.0);
            // The version in the query gives each pack version its own address, for example
            // ".../mtg_index.json?v=7", so a cache keyed by address cannot answer with an older
            // pack.
            const QUrl url(service_settings::dataServiceBase() + u'/' + path + u"?v="_s + QString::number(version));
            auto download = pack_download::downloadToTmp(
                client.get(), url, *target, [this](double p) { downloadProgress.set(p); });
            const pack_download::TmpResult tmp = co_await download;
            if (!tmp) {
                throw std::runtime_error(failureText(*tmp.failure).toStdString());
            }
            auto decoding = pack_download::decodeTmpJson(tmp.tmpPath);
            pack_download::JsonResult decoded = co_await decoding;
            if (!decoded.value) {
                throw std::runtime_error(failureText(*decoded.failure).toStdString());
            }
            // Only a reference, and the iterators below point into the same document. All that is
            // needed from it must be worked out before dropOffThread() moves it away.
            const ordered_json &doc = *decoded.value;
            const auto game = doc.find("game");
            const auto rows = doc.find("rows");
            const auto fileVersion = doc.find("version");
            // A missing "rows", or one that is not an object, counts as 0 and so fails the size
            // test below.
            const qsizetype count = rows != doc.end() && rows->is_object() ? static_cast<qsizetype>(rows->size()) : 0;
            const auto fileNumber = fileVersion != doc.end()
                ? json_number::integerOf<qint64>(*fileVersion, json_number::Fraction::truncate)
                : std::nullopt;
            // A file of 99999 rows is refused and one of 100000 passes. The test runs before the
            // commit, so a short file or another game's pack does not replace the one in place.
            const bool isMagic = game != doc.end() && game->is_string() && game->get_ref<const std::string &>() == "mtg"
                && count > 99999 && fileNumber;
            const qint64 newVersion = isMagic ? *fileNumber : 0;
            dropOffThread(std::move(*decoded.value));
            if (!isMagic) {
                QFile::remove(tmp.tmpPath);
                throw std::runtime_error(u"not a Magic pack (%1 rows)"_s.arg(count).toStdString());
            }
            if (const auto failed = pack_download::commitPackTmp(tmp.tmpPath, *target)) {
                QFile::remove(tmp.tmpPath);
                throw std::runtime_error(failureText(*failed).toStdString());
            }
            // Taken from the file itself, not from the manifest entry, so it describes what is
            // really on disk.
            packVersion = newVersion;
            onDisk = true;
            // Replaces an earlier "not here" answer, which check() would otherwise go on
            // repeating.
            _keepCheck(true);
            lastOutcome = MagicPackOutcome::installed;
            Diag::log(u"magic pack installed: %1 cards (v%2)"_s.arg(count).arg(packVersion));
            // Raised after the other fields are set, so a listener that reacts to it already sees
            // the new version and outcome.
            revision.set(revision.value() + 1);
            ok = true;
        }
    } catch (const std::exception &e) {
        lastOutcome = MagicPackOutcome::failed;
        Diag::log(u"magic pack install error: "_s + QString::fromUtf8(e.what()));
        ok = false;
    }
    downloadProgress.set(std::nullopt);
    co_return ok;
}

// Gives none for every failure it handles. A status other than 200 and a body that is not an
// object end without a log line here; _install() then logs that there is no manifest.
QCoro::Task<std::optional<nlohmann::ordered_json>> MagicPack::_fetchManifest(QNetworkAccessManager *client)
{
    // The current second in the query makes the address differ between fetches, which keeps a
    // cached manifest from being served.
    const qint64 seconds = QDateTime::currentMSecsSinceEpoch() / 1000;
    const QUrl address(service_settings::dataServiceBase() + u"/manifest.json?v="_s + QString::number(seconds));
    QFuture<http_request::Reply> sending = http_request::get(client, address,
        {{"User-Agent", service_settings::userAgent().toUtf8()}}, {.limits = {.whole = kManifestTimeout}});
    const http_request::Reply reply = co_await sending;
    try {
        if (reply.failed()) {
            throw std::runtime_error(
                (reply.failure == http_request::Failure::wholeTimeout ? u"no answer within 10s"_s : reply.error)
                    .toStdString());
        }
        if (reply.status != 200) {
            co_return std::nullopt;
        }
        // The parser expects UTF-8, so the body is converted from the reply's charset first; an
        // unknown charset ends in the catch below.
        const std::optional<QByteArray> body = http_request::jsonUtf8(reply.body, reply.charset());
        if (!body) {
            throw std::runtime_error(http_request::unknownCharset(reply.charset()).toStdString());
        }
        ordered_json value = ordered_json::parse(body->toStdString());
        if (!value.is_object()) {
            co_return std::nullopt;
        }
        co_return value;
    } catch (const std::exception &e) {
        Diag::log(u"magic pack: manifest read failed: "_s + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// Swaps in a completion that is already resolved. Callers still waiting on the earlier one hold
// their own copy and get that one's answer.
void MagicPack::_keepCheck(bool answer)
{
    Completion<bool> kept;
    kept.resolve(answer);
    _checkResult = kept;
}

QCoro::Task<bool> MagicPack::check()
{
    if (preinstalled) {
        co_return true;
    }
    // Unlike the install slot, this one stays filled after the answer arrives. A false is kept as
    // well, so later calls do not look at the disk again.
    if (!_checkResult) {
        Completion<bool> kept;
        _checkResult = kept;
        // Takes parameters instead of captures: the lambda object dies at the end of this
        // statement, while its coroutine may still be suspended, and parameters live in the
        // coroutine frame.
        [](MagicPack &pack, Completion<bool> c) -> Detached {
            bool answer = false;
            try {
                QCoro::Task<bool> task = pack._check();
                answer = co_await task;
            } catch (...) {
                answer = false;
            }
            c.resolve(answer);
        }(*this, kept);
    }
    // A copy, because an install or a read may replace _checkResult during the wait.
    Completion<bool> kept = *_checkResult;
    const bool answer = co_await kept;
    co_return answer;
}

QCoro::Task<bool> MagicPack::_check()
{
    QString error;
    auto fileTask = file(&error);
    const std::optional<QString> path = co_await fileTask;
    if (!path) {
        Diag::log(u"magic pack: no data folder (%1)"_s.arg(error));
        onDisk = false;
        co_return false;
    }
    onDisk = QFileInfo::exists(*path);
    // A version already known from an install or a read is kept, which saves opening the file.
    if (onDisk && packVersion == 0) {
        // headVersion() answers 0 both for a file it cannot open and for one without a leading
        // version. Opening it here first tells them apart: only the unopenable file counts as
        // absent.
        QFile head(*path);
        if (!head.open(QIODevice::ReadOnly)) {
            Diag::log(u"magic pack: no data folder (%1)"_s.arg(head.errorString()));
            onDisk = false;
            co_return false;
        }
        head.close();
        packVersion = headVersion(*path);
    }
    co_return onDisk;
}

// Finds the version without parsing the whole pack. A file starting {"version":3,"game" gives 3; a
// space after the colon or another key in front gives 0.
qint64 MagicPack::headVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray head = file.read(128);
    file.close();
    // The comma is required so that digits cut off by the end of the file or of the 128 bytes are
    // not taken for a complete number.
    static const QRegularExpression version(u"^\\{\"version\":(\\d+),"_s);
    // A byte-order mark is kept as a character, so a file that starts with one has no head version.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const auto m = version.match(QString(decode(head)));
    if (!m.hasMatch()) {
        return 0;
    }
    bool ok = false;
    const qint64 v = m.captured(1).toLongLong(&ok);
    // Digits too large for 64 bits also answer 0.
    return ok ? v : 0;
}

QCoro::Task<std::optional<PackedCards>> MagicPack::readRows()
{
    Completion<std::optional<PackedCards>> done;
    if (_reading) {
        done = *_reading;
    } else {
        _reading = done;
        // Say this read gets id 1. A reset raises the counter to 2 and the next read takes 3; when
        // read 1 ends, 1 is not 3, so it leaves the newer read's slot alone and answers only its
        // own waiters.
        const int id = ++_readId;
        [](MagicPack &pack, Completion<std::optional<PackedCards>> c, int id) -> Detached {
            std::optional<PackedCards> rows;
            try {
                QCoro::Task<std::optional<PackedCards>> task = pack._readRows();
                rows = co_await task;
            } catch (...) {
                rows.reset();
            }
            // Only this read's own slot: a reset in between may have started another.
            if (pack._readId == id) {
                pack._reading.reset();
            }
            c.resolve(std::move(rows));
        }(*this, done, id);
    }
    std::optional<PackedCards> rows = co_await done;
    co_return rows;
}

// Each way out updates onDisk along with the kept rows, so the two do not drift apart. The kept
// rows are served only while the file's stamp still matches.
QCoro::Task<std::optional<PackedCards>> MagicPack::_readRows()
{
    QString error;
    auto fileTask = file(&error);
    const std::optional<QString> path = co_await fileTask;
    if (!path) {
        Diag::log(u"magic pack: no data folder (%1)"_s.arg(error));
        onDisk = false;
        co_return std::nullopt;
    }
    const QFileInfo info(*path);
    if (!info.exists()) {
        // The file has gone, so the rows in memory go too, and check() answers false from now on.
        _rows.reset();
        _rowsStamp.reset();
        onDisk = false;
        _keepCheck(false);
        co_return std::nullopt;
    }
    // Path, size and modification time joined with "|". After an install they differ from the kept
    // stamp, which is why _install() need not clear _rows itself.
    const QString stamp
        = *path + u'|' + QString::number(info.size()) + u'|' + QString::number(info.lastModified().toMSecsSinceEpoch());
    if (_rows && _rowsStamp == stamp) {
        onDisk = true;
        // A copy: co_return of a member lvalue would move the kept rows out.
        co_return std::optional<PackedCards>(_rows);
    }
    QString readError;
    auto reading
        = json_packing::readPackedJsonField(*path, u"rows"_s, [&readError](const QString &e) { readError = e; });
    std::optional<json_packing::PackedField> field = co_await reading;
    // A pack with an empty "rows" is of no use, so it takes the same path as an unreadable one and
    // is set aside.
    if (field && field->field.isEmpty()) {
        readError = u"no rows"_s;
        field.reset();
    }
    if (!field) {
        Diag::log(u"magic pack unreadable (%1) -- quarantined; it downloads again"_s.arg(readError));
        _rows.reset();
        _rowsStamp.reset();
        onDisk = false;
        _keepCheck(false);
        // rename(2) replaces an older quarantined copy; a failure leaves the file where it is.
        std::rename(QFile::encodeName(*path).constData(), QFile::encodeName(*path + u".corrupt"_s).constData());
        co_return std::nullopt;
    }
    // `rest` holds the fields other than the rows. Without a usable version there, packVersion
    // keeps its earlier value.
    const auto version = field->rest.find("version");
    if (version != field->rest.end()) {
        if (const auto n = json_number::integerOf<qint64>(*version, json_number::Fraction::truncate)) {
            packVersion = *n;
        }
    }
    onDisk = true;
    _rows = PackedCards(std::move(field->field));
    // This stamp was taken before the read. If the file was replaced meanwhile, the next call
    // computes a different one and reads again.
    _rowsStamp = stamp;
    co_return std::optional<PackedCards>(_rows);
}

// Goes through file(), so asking for the size also creates the folder when it is missing.
QCoro::Task<qint64> MagicPack::footprint()
{
    auto fileTask = file();
    const std::optional<QString> path = co_await fileTask;
    if (!path) {
        co_return 0;
    }
    const QFileInfo info(*path);
    co_return info.exists() ? info.size() : 0;
}

bool MagicPack::magicInUse(const std::optional<QString> &activeGame, bool onboarded, const QStringList &picks)
{
    // No active game and one of only spaces both become empty, and " mtg" followed by a line break
    // still equals "mtg". An empty game counts as Magic only once onboarded.
    const QString active = activeGame.value_or(QString()).trimmed();
    return picks.contains(u"mtg"_s) || active == u"mtg"_s || (onboarded && active.isEmpty());
}

// Leans towards true: when the answer cannot be read, Magic is taken to be in use.
QCoro::Task<bool> MagicPack::magicInUseOnDisk(bool hasMagicBinder)
{
    if (hasMagicBinder) {
        co_return true;
    }
    auto dataTask = app_dirs::appDataDir();
    const std::optional<QString> data = co_await dataTask;
    if (!data) {
        co_return true;
    }
    const QString folder = *data + u"/carddata/"_s;
    // A missing file is a normal state and gives none; a file that exists but cannot be opened
    // also sets `failed`, which decides the answer below.
    auto readText = [](const QString &path, bool *failed) -> std::optional<QString> {
        QFile f(path);
        if (!f.exists()) {
            return std::nullopt;
        }
        if (!f.open(QIODevice::ReadOnly)) {
            *failed = true;
            return std::nullopt;
        }
        return QString::fromUtf8(f.readAll());
    };
    bool failed = false;
    const std::optional<QString> onboarded = readText(folder + u"onboarded.txt"_s, &failed);
    const std::optional<QString> active = readText(folder + u"active_game.txt"_s, &failed);
    if (failed) {
        co_return true;
    }
    const QStringList picks = onboarded ? game_picks::parseOnboardedPicks(*onboarded) : QStringList();
    // The presence of onboarded.txt is what counts as onboarded, so even an empty one does.
    co_return magicInUse(active, onboarded.has_value(), picks);
}

// Cancels nothing: a read under way still finishes and answers its own waiters.
void MagicPack::resetForTest()
{
    revision.set(0);
    downloadProgress.set(std::nullopt);
    onDisk = false;
    preinstalled = false;
    packVersion = 0;
    lastOutcome.reset();
    _installing.reset();
    _checkResult.reset();
    _rows.reset();
    _rowsStamp.reset();
    _reading.reset();
    // Makes the id of a read still under way stale, so it cannot clear the slot of one started
    // after the reset.
    ++_readId;
}

}  // namespace tandrel
