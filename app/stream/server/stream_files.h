// The stream files of the data folder's carddata folder: where each lies, how a damaged one is read
// and kept aside, and the one writer per file that writes it whole off the UI thread.
#pragma once

#include "app/platform/core/completion.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {

namespace stream_files {

// `dataDir` + "/carddata/" + `name`.
QString carddataFile(const QString &dataDir, const QString &name);

// Reads a stream file as JSON. A missing file answers none without a word (a ".tmp" sibling that a
// kill left whole in its place is taken in first, when `accept` takes it). A file that cannot be read,
// is not JSON, or that `accept` refuses answers none after one log line, "<file name>: unreadable
// (<reason>) — <fallback>; kept as <aside>", and a copy of it beside it as ".corrupt", so that the next
// write over it loses nothing. When even the copy fails, the file's writer is held for this run.
std::optional<nlohmann::ordered_json> readJson(
    const QString &file, const QString &fallback, const std::function<bool(const nlohmann::ordered_json &)> &accept);

}  // namespace stream_files

// Reading members of the stream files' JSON, each by itself.
namespace stream_json {

// The member `key` of an object; null when `object` is not an object or lacks it.
const nlohmann::ordered_json *member(const nlohmann::ordered_json &object, const char *key);
// A number that is finite.
bool finite(const nlohmann::ordered_json &value);
// The text of a string value; none for anything else (or no value).
std::optional<QString> text(const nlohmann::ordered_json *value);
// A JSON integer inside int; none for a number written with a fraction and for anything else.
std::optional<int> integer(const nlohmann::ordered_json *value);

}  // namespace stream_json

// The one writer of one stream file. Every change hands it how to make the file's whole new text (or
// asks for the file's removal) and goes on at once; the text is made and written on the file worker,
// through the ".tmp" sibling, fsync and rename, one write at a time. What is handed over while a write
// is under way waits, and only the newest of it is written next: ten changes during a write give one
// more write, of the last. A failed write is logged in one line; the caller's state stays as it is and
// the next change writes again. Used on the UI thread only.
class StreamFileWriter final {
public:
    // Makes the file's text on the file worker: it must own what it reads (a copy of the state; the
    // stream records share their lists implicitly, so a copy is cheap and later changes leave it be).
    using Encode = std::function<QByteArray()>;

    // The process's writer of `path`, made on first use and kept to the end.
    static StreamFileWriter &of(const QString &path);

    void save(Encode encode);
    void save(QByteArray bytes);
    // The file (and a ".tmp" a kill left beside it) goes.
    void remove();
    // Completes once nothing is being written or waiting.
    QCoro::Task<void> idle();
    bool busy() const { return _running; }
    // Writes (and removals) started since the writer was made.
    int writesStarted() const { return _writes; }
    // Refuses every later change for this run, after one log line: the file on disk is something this
    // run could not read and could not keep aside either.
    void hold(const QString &why);
    const QString &path() const { return _path; }

private:
    explicit StreamFileWriter(QString path)
        : _path(std::move(path))
    {
    }
    void _queue(Encode encode);
    Detached _drain();

    QString _path;
    // The newest change not yet handed to the file worker; an empty encoder removes the file.
    std::optional<Encode> _next;
    bool _running = false;
    bool _held = false;
    int _writes = 0;
    std::vector<Completion<Done>> _idle;
};

namespace stream_files {

// A stream record file read as readJson reads it, the record made with `Record::fromJson`; none when
// there is no file or the record refuses what it holds.
template <typename Record> std::optional<Record> readRecord(const QString &file, const QString &fallback)
{
    std::optional<Record> read;
    const auto accept = [&read](const nlohmann::ordered_json &j) {
        read = Record::fromJson(j);
        return read.has_value();
    };
    if (!readJson(file, fallback, accept))
        return std::nullopt;
    return read;
}

// Hands the record file's writer a copy of `record` (its lists are shared until the next change), made
// into text with `Record::toJson` on the file worker, so a change costs the UI thread next to nothing
// however large the record; no record removes the file.
template <typename Record> void writeRecord(const QString &file, const Record *record)
{
    StreamFileWriter &writer = StreamFileWriter::of(file);
    if (!record) {
        writer.remove();
        return;
    }
    writer.save([snapshot = *record] { return QByteArray::fromStdString(snapshot.toJson().dump()); });
}

}  // namespace stream_files

}  // namespace tandrel
