// The stream files of the data folder's carddata folder: where each lies, how a damaged one is read
// and kept aside, and the one writer per file that writes it whole off the UI thread.
#pragma once

#include "app/platform/completion.h"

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
std::optional<nlohmann::ordered_json> readJson(const QString &file, const QString &fallback,
    const std::function<bool(const nlohmann::ordered_json &)> &accept);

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

// The one writer of one stream file. Every change hands it the file's whole new text (or none, to
// delete the file) and goes on at once; the write runs on the file worker through the ".tmp" sibling,
// fsync and rename, one at a time. A state handed over while a write is under way waits, and only the
// newest one waiting is written next: ten changes during a write give one more write, of the last.
// A failed write is logged in one line; the caller's state stays as it is and the next change writes
// again. Used on the UI thread only.
class StreamFileWriter final {
public:
    // The process's writer of `path`, made on first use and kept to the end.
    static StreamFileWriter &of(const QString &path);

    void save(std::optional<QByteArray> bytes);
    // Completes once nothing is being written or waiting.
    QCoro::Task<void> idle();
    bool busy() const { return _running; }
    // Writes (and deletes) started since the writer was made.
    int writesStarted() const { return _writes; }
    // Refuses every later save for this run, after one log line: the file on disk is something this
    // run could not read and could not keep aside either.
    void hold(const QString &why);
    const QString &path() const { return _path; }

private:
    explicit StreamFileWriter(QString path) : _path(std::move(path)) {}
    Detached _drain();

    QString _path;
    // The newest state not yet handed to the file worker: bytes, or none for a delete.
    std::optional<std::optional<QByteArray>> _next;
    bool _running = false;
    bool _held = false;
    int _writes = 0;
    std::vector<Completion<Done>> _idle;
};

}  // namespace tandrel
