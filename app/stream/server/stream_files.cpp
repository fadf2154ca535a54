// Reading the stream files with their damaged forms kept aside, and their one coalescing writer each.
#include "app/stream/server/stream_files.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/model/json/json_number.h"
#include "app/platform/files/atomic_write.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace stream_files {

// Only joins the text and creates nothing; the writer makes the folder before it writes. The
// result is also the key of StreamFileWriter::of, so reader and writer of a file must spell its
// path alike.
QString carddataFile(const QString &dataDir, const QString &name)
{
    return dataDir + u"/carddata/"_s + name;
}

namespace {

// Turns the parser's exception into none, with its message in `reason` unless that is null. The
// whole byte range must be one JSON value, so an empty file or text after the value fails too.
std::optional<nlohmann::ordered_json> parsed(const QByteArray &bytes, QString *reason)
{
    try {
        return nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception &e) {
        if (reason)
            *reason = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// A copy of the unreadable file beside it, never over an earlier copy of something else; a copy of the
// same bytes already there is enough.
std::optional<QString> keepAside(const QString &file, const QByteArray &bytes, QString *error)
{
    const QFileInfo info(file);
    const QString aside = file + u".corrupt"_s;
    // The pattern finds the plain ".corrupt" copy and the ones with a time behind it, so the bytes
    // are compared with every copy kept so far.
    QStringList kept = info.dir().entryList({info.fileName() + u".corrupt*"_s}, QDir::Files);
    kept.sort();
    for (const QString &name : kept) {
        QFile earlier(info.dir().filePath(name));
        if (earlier.open(QIODevice::ReadOnly) && earlier.readAll() == bytes)
            return earlier.fileName();
    }
    // The first copy takes the plain name; later ones add the milliseconds since the epoch, so
    // different damage gets a name of its own.
    const QString target = kept.isEmpty() ? aside : aside + u'.' + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (!atomic_write::copyFile(file, target, error))
        return std::nullopt;
    return target;
}

}  // namespace

// `accept` may see the same value twice in one call, first in the ".tmp" sibling and then in the
// file made from it. A callback that stores something must bear that, as readRecord's does by
// overwriting its result.
std::optional<nlohmann::ordered_json> readJson(
    const QString &file, const QString &fallback, const std::function<bool(const nlohmann::ordered_json &)> &accept)
{
    const QString name = QFileInfo(file).fileName();
    if (!QFileInfo::exists(file)) {
        const auto whole = [&accept](const QString &text) {
            const std::optional<nlohmann::ordered_json> value = parsed(text.toUtf8(), nullptr);
            return value && accept(*value);
        };
        if (!binders::adoptOrphanTmp(file, whole))
            return std::nullopt;
    }
    QFile in(file);
    QString reason;
    QByteArray bytes;
    bool read = in.open(QIODevice::ReadOnly);
    if (read) {
        bytes = in.readAll();
        // readAll gives back what it got even when it fails part way; only the error state tells a
        // short read from a complete one.
        read = in.error() == QFileDevice::NoError;
    }
    if (!read) {
        reason = in.errorString();
    } else if (std::optional<nlohmann::ordered_json> value = parsed(bytes, &reason)) {
        if (accept(*value))
            return value;
        reason = u"not what the file holds"_s;
    }
    // What could not be read is not ours to write over without a copy of it.
    QString error = reason;
    // Bytes that did not all arrive are no basis for a copy, so a failed read goes straight to the
    // hold. `error` starts as the read's reason, which gives the hold a message in that case too.
    const std::optional<QString> aside = read ? keepAside(file, bytes, &error) : std::nullopt;
    if (aside) {
        Diag::log(name + u": unreadable ("_s + reason + u") — "_s + fallback + u"; kept as "_s
            + QFileInfo(*aside).fileName());
    } else {
        Diag::log(name + u": unreadable ("_s + reason + u") — "_s + fallback);
        StreamFileWriter::of(file).hold(u"what is there could not be kept aside: "_s + error);
    }
    return std::nullopt;
}

}  // namespace stream_files

namespace stream_json {

// The pointer leads into `object` and is good only while that lives and is not changed.
const nlohmann::ordered_json *member(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The type is tested first because asking a string or an object for a double throws.
bool finite(const nlohmann::ordered_json &value)
{
    return value.is_number() && std::isfinite(value.get<double>());
}

std::optional<QString> text(const nlohmann::ordered_json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// The test is on the JSON type, not the value: 60 passes, 60.0 does not.
std::optional<int> integer(const nlohmann::ordered_json *value)
{
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return json_number::integerOf<int>(*value);
}

}  // namespace stream_json

// The map is keyed by the exact path text and has no lock. Each writer sits behind its own pointer
// and is never erased, so the reference stays good while other writers are added.
StreamFileWriter &StreamFileWriter::of(const QString &path)
{
    // Never destroyed: a write still on the file worker at exit is left as a kill would leave it.
    static auto *const writers = new std::map<QString, std::unique_ptr<StreamFileWriter>>;
    auto &slot = (*writers)[path];
    if (!slot)
        slot.reset(new StreamFileWriter(path));
    return *slot;
}

// Only the first reason is logged. The flag is tested in _queue alone, so a change already taken
// in is still written; nothing sets it back.
void StreamFileWriter::hold(const QString &why)
{
    if (_held)
        return;
    _held = true;
    Diag::log(QFileInfo(_path).fileName() + u": not saved this run — "_s + why);
}

void StreamFileWriter::save(Encode encode)
{
    // An empty encoder means removal further on, so one handed in here is dropped rather than
    // deleting the file.
    if (encode)
        _queue(std::move(encode));
}

void StreamFileWriter::save(QByteArray bytes)
{
    _queue([bytes = std::move(bytes)] { return bytes; });
}

// Takes the same slot as a save, so the later call wins: a removal replaces a waiting save, and a
// save replaces a waiting removal.
void StreamFileWriter::remove()
{
    _queue(Encode {});
}

void StreamFileWriter::_queue(Encode encode)
{
    if (_held)
        return;
    // Whatever was waiting here is dropped without its encoder ever being run.
    _next = std::move(encode);
    if (!_running) {
        // Set before the loop is entered, so a change that comes while it is suspended only fills
        // _next and starts no second loop.
        _running = true;
        _drain();
    }
}

// Changes made while waiting put the completion off, since _drain resolves the waiters only once
// it finds _next empty. A failed write completes it as well.
QCoro::Task<void> StreamFileWriter::idle()
{
    if (!_running)
        co_return;
    Completion<Done> done;
    _idle.push_back(done);
    co_await done;
    co_return;
}

Detached StreamFileWriter::_drain()
{
    while (_next) {
        Encode encode = std::move(*_next);
        // Moving out of the optional leaves it set, so it is emptied here, before the wait.
        // Anything found in it on the next pass is then a newer change.
        _next.reset();
        ++_writes;
        const QString path = _path;
        // Noted before the encoder is moved into the step; the log line below needs it afterwards.
        const bool remove = !encode;
        // The step runs on the file worker and captures its own path and encoder, so it touches no
        // member of the writer.
        std::function<bool(QString *)> step = [path, encode = std::move(encode)](QString *error) {
            binders::FileLayer &layer = binders::FileLayer::current();
            const QString tmp = atomic_write::tmpSibling(path);
            if (!encode) {
                // The sibling first: a whole ".tmp" left by a kill must not come back as the file.
                return layer.remove(tmp, error) && layer.remove(path, error);
            }
            const QByteArray bytes = encode();
            if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
                *error = u"could not create "_s + QFileInfo(path).absolutePath();
                return false;
            }
            const std::unique_ptr<binders::FileLayer::Writer> out = layer.create(tmp, error);
            // The chain stops at the first failure, so the rename happens only after all bytes are
            // written and finished; until then the old file stays as it was.
            const bool ok = out && out->append(bytes, error) && out->finish(error) && layer.rename(tmp, path, error);
            // A sibling left here could later be taken in by readJson if the file itself were
            // missing.
            if (!ok && out)
                QFile::remove(tmp);
            return ok;
        };
        // Named before it is awaited: GCC 12 mishandles temporaries inside a co_await expression.
        auto writing = binders::onFileWorker(std::move(step));
        const binders::FileStepDone done = co_await writing;
        // A failure is not retried; the loop goes on with whatever has been handed over since.
        if (!done.ok) {
            Diag::log(
                QFileInfo(_path).fileName() + (remove ? u": delete failed: "_s : u": write failed: "_s) + done.error);
        }
    }
    // Cleared before the waiters are told, and their list is moved out first: a waiter that goes
    // on may save or wait again, which must start a new loop and must not change the list being
    // walked.
    _running = false;
    std::vector<Completion<Done>> waiting = std::move(_idle);
    _idle.clear();
    for (Completion<Done> &c : waiting)
        c.resolve(Done {});
}

}  // namespace tandrel
