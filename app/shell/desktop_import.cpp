/*
 * Takes CSV files into binders one after another and remembers which file versions are done. The
 * paths come from an environment variable; for each one the run compares a signature of path, size
 * and time with the ledger, finds the file's game by reading its id column, makes sure of that
 * game's pack, picks or creates a binder and hands the file to the importer it was given. The game
 * is found by passing chunks through a decoder, a line cutter and a cell splitter. The store is
 * saved before the signature is appended, and that order must stay.
 */
#include "app/shell/desktop_import.h"

#include "app/binders/binder_store.h"
#include "app/binders/binders.h"
#include "app/diag/diag.h"
#include "app/model/model.h"
#include "app/packs/card_languages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Catches U+0000 to U+001F and U+007F. The newline matters most, because the ledger is split into
// entries at it.
bool hasControlCharacter(const QString &path)
{
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

struct FileStatus {
    qint64 size = 0;
    qint64 mtimeMs = 0;
};

// Follows symbolic links, so size and time are those of the target. `err` is written on failure
// and left alone otherwise.
std::optional<FileStatus> statusOf(const QString &path, int *err)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *err = errno;
        return std::nullopt;
    }
    FileStatus s;
    s.size = static_cast<qint64>(st.st_size);
    // Whole milliseconds, the rest cut off: 1700000000 s and 123456789 ns give 1700000000123. The
    // value goes into the ledger signature, so another rounding would make files already listed
    // there look new.
    s.mtimeMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + static_cast<qint64>(st.st_mtim.tv_nsec) / 1'000'000;
    return s;
}

// The sniff's state over one file.
struct GameSniff {
    bool first = true;
    qsizetype column = -1;
    QStringList games;

    // The first line is taken as the header and fixes the id column; later lines add the game of
    // their cell in that column. Without such a header `column` stays -1 and the remaining lines
    // are passed over.
    void feed(QString line)
    {
        if (first) {
            first = false;
            // A byte order mark left here would become part of the first cell, which trimmed()
            // does not cure, and an id column in first place would be missed.
            if (line.startsWith(QChar(0xFEFF)))
                line.remove(0, 1);
            const QStringList cells = desktop_import::splitCsvLine(line);
            for (qsizetype i = 0; i < cells.size(); ++i) {
                if (cells[i].trimmed().toLower() == u"tandrel id") {
                    column = i;
                    break;
                }
            }
            return;
        }
        if (column < 0 || line.trimmed().isEmpty())
            return;
        const QStringList cells = desktop_import::splitCsvLine(line);
        // A row may have fewer cells than the header; one that ends before the id column says
        // nothing about the game.
        if (column >= cells.size())
            return;
        // Ids with an unknown prefix add nothing, and a game already seen is not added again, so
        // more than one entry means a truly mixed file.
        if (const auto game = desktop_import::gameOfRowId(cells[column].trimmed()); game && !games.contains(*game))
            games.append(*game);
    }
};

}  // namespace

// An error wins over a result. A file whose cards were imported but could not be saved carries
// both and is reported as failed.
QString DesktopImportOutcome::describe() const
{
    const QString head = u"desktop import: "_s + path + u" -> \""_s + binderName + u"\" ("_s + game + u"): "_s;
    if (error)
        return head + u"FAILED: "_s + *error;
    const DesktopImportResult r = result.value_or(DesktopImportResult {});
    QString line = head + QString::number(r.rows) + u" rows, "_s + QString::number(r.cards) + u" cards, "_s
        + QString::number(r.skipped) + u" skipped"_s;
    // The line quotes the first refusal as a sample; the others stay in the result.
    if (!r.refusals.isEmpty())
        line += u" ("_s + r.refusals.first() + u")"_s;
    return line;
}

// A ledger that is absent or cannot be opened reads as empty, which makes each file look new.
QSet<QString> DesktopImportLedger::_read() const
{
    QSet<QString> lines;
    QFile file(_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return lines;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &line : text.split(u'\n')) {
        // Trimming is just for the blank test. The line goes in unchanged because the caller looks
        // up the exact signature, in which spaces in a path count.
        if (!line.trimmed().isEmpty())
            lines.insert(line);
    }
    return lines;
}

bool DesktopImportLedger::append(const QString &line, QString *error) const
{
    const QString folder = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = u"could not make "_s + folder;
        return false;
    }
    // O_APPEND places the write at the current end of the file, so earlier entries are kept;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(_path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = errnoText(errno);
        return false;
    }
    const QByteArray bytes = (line + u'\n').toUtf8();
    const ssize_t wrote = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    // Kept at once, since the fsync and close calls below may overwrite errno.
    const int writeErr = errno;
    // The flush is tried after a complete write alone, so `syncErr` has a meaning only once the
    // length check below has passed.
    const bool synced = wrote == bytes.size() && ::fsync(fd) == 0;
    const int syncErr = errno;
    ::close(fd);
    if (wrote != bytes.size()) {
        if (error)
            *error = wrote < 0 ? errnoText(writeErr) : u"short write"_s;
        return false;
    }
    if (!synced) {
        if (error)
            *error = errnoText(syncErr);
        return false;
    }
    return true;
}

// Both the unfinished line and the memory of a "\r" last through to the next call, so chunk
// borders do not matter: "a\r" then "\nb\n" answers "a", then "b", with no empty line between
// them.
QStringList CsvLineCutter::push(const QString &text)
{
    QStringList lines;
    for (const QChar c : text) {
        if (_afterCr) {
            _afterCr = false;
            if (c == u'\n')
                continue;
        }
        if (c == u'\n' || c == u'\r') {
            lines.append(_pending);
            _pending.clear();
            _afterCr = c == u'\r';
            continue;
        }
        _pending.append(c);
    }
    return lines;
}

// Text that ended with a line break leaves nothing pending, so no extra empty line appears. To be
// called once, after the last push().
std::optional<QString> CsvLineCutter::finish()
{
    if (_pending.isEmpty())
        return std::nullopt;
    QString last = _pending;
    _pending.clear();
    return last;
}

namespace desktop_import {

QStringList importFilesFor(const QProcessEnvironment &environment)
{
    const QString value = environment.value(u"TANDREL_IMPORT"_s).trimmed();
    if (value.isEmpty())
        return {};
    QStringList files;
    for (const QString &piece : value.split(u';')) {
        const QString path = piece.trimmed();
        if (path.isEmpty())
            continue;
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            const int err = errno;
            // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist
            // either; both cases count as plain absence.
            if (err == ENOENT || err == ENOTDIR)
                continue;
            Diag::log(u"desktop import: could not check "_s + path + u" ("_s + errnoText(err) + u")"_s);
            return {};
        }
        // Folders, pipes and devices are dropped without a message; a link to a regular file
        // passes, because stat() follows it.
        if (S_ISREG(st.st_mode))
            files.append(path);
    }
    return files;
}

// "/x/My.Cards.csv" gives "My.Cards" and ".csv" stays ".csv". Without a "/" lastIndexOf() answers
// -1, and the + 1 then takes the path from its start.
QString binderNameOf(const QString &path)
{
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.left(dot) : last;
}

std::optional<QString> gameOfRowId(const QString &id)
{
    const qsizetype colon = id.indexOf(u':');
    // Covers an id without a colon (-1) and one that begins with it (0). An empty cell therefore
    // counts as "mtg" too.
    if (colon < 1)
        return u"mtg"_s;
    const QString prefix = id.left(colon);
    if (const auto pack = model::packOfRowId(id))
        return card_languages::packGameOf(*pack);
    // The names the games go by in older exports.
    static const QHash<QString, QString> aliases {
        {u"onepiece"_s, u"onepiece"_s},
        {u"gundam"_s, u"gundam"_s},
        {u"riftbound"_s, u"riftbound"_s},
        {u"pokemonjp"_s, u"pokemon"_s},
    };
    if (const auto it = aliases.constFind(prefix); it != aliases.constEnd())
        return *it;
    return std::nullopt;
}

// One pass with a flag for being inside quotes: a,"b,""c""",d gives the three cells a, then b,"c"
// and then d. An empty line gives one empty cell, so the answer has at least one entry. A quote
// left open takes in the rest of the line, commas included.
QStringList splitCsvLine(const QString &line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < line.size() && line[i + 1] == u'"') {
                    cell.append(u'"');
                    // Steps over the second quote of the pair, which would otherwise end the
                    // quoted part.
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            cells.append(cell);
            cell.clear();
        } else {
            cell.append(c);
        }
    }
    cells.append(cell);
    return cells;
}

QCoro::Task<GameSniffAnswer> sniffCsvGamesStream(QString path)
{
    GameSniffAnswer answer;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        answer.error = file.errorString();
        co_return answer;
    }
    // Stateful: a sequence split across two chunks decodes whole; a malformed one sets the error.
    QStringDecoder decoder(QStringConverter::Utf8);
    CsvLineCutter cutter;
    GameSniff sniff;
    qint64 lines = 0;
    const QString stopped = u"the file stops being text after line "_s;
    while (true) {
        const QByteArray chunk = file.read(kChunkBytes);
        if (chunk.isEmpty()) {
            // An empty read stands for the end of the file as well as for a failure; the error
            // state tells them apart.
            if (file.error() != QFileDevice::NoError) {
                answer.error = file.errorString();
                co_return answer;
            }
            break;
        }
        const QString text = decoder.decode(chunk);
        if (decoder.hasError()) {
            // Lines before the bad bytes still count; the line holding them does not.
            const qsizetype bad = text.indexOf(QChar(QChar::ReplacementCharacter));
            lines += cutter.push(bad < 0 ? QString() : text.left(bad)).size();
            answer.error = stopped + QString::number(lines);
            co_return answer;
        }
        QStringList done = cutter.push(text);
        for (QString &line : done) {
            sniff.feed(std::move(line));
            // The zero-length sleep goes back to the event loop, so a long file does not hold up
            // other work on this thread. The count also feeds the messages about where the text
            // stops.
            if (++lines % 1000 == 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    // An unfinished sequence at the very end is malformed too.
    const QString tail = decoder.decode(QByteArray());
    if (decoder.hasError() || !tail.isEmpty()) {
        answer.error = stopped + QString::number(lines);
        co_return answer;
    }
    // A last line without a line break is still held by the cutter and would be lost without this.
    if (const auto last = cutter.finish())
        sniff.feed(*last);
    // Falls back to "mtg" for a file with no id column, with no rows, or with unknown prefixes
    // alone.
    answer.games = sniff.games.isEmpty() ? QStringList {u"mtg"_s} : sniff.games;
    co_return answer;
}

// Paths, ledger and callbacks are taken by value so that they live in the coroutine across its
// suspensions; `store` is a reference and must outlive the task. A file that fails gets an outcome
// with an error and the loop goes on to the next.
QCoro::Task<QList<DesktopImportOutcome>> runDesktopImports(PackCheck packCheck, QStringList paths,
    DesktopImportLedger ledger, FileImport importFile, BinderStore &store)
{
    QList<DesktopImportOutcome> outcomes;
    for (const QString &path : paths) {
        DesktopImportOutcome out;
        out.path = path;
        out.binderName = binderNameOf(path);
        bool endRun = false;
        if (hasControlCharacter(path)) {
            // Such a path could forge a ledger line.
            out.game = u"?"_s;
            out.error = u"unreadable: the path holds a control character"_s;
        } else {
            int statErr = 0;
            const std::optional<FileStatus> status = statusOf(path, &statErr);
            std::optional<QString> signature;
            // Taken before the file is read, so a change during the import gives another signature
            // at the next start. Example: /x/a.csv|120|1700000000123.
            if (status)
                signature = path + u'|' + QString::number(status->size) + u'|' + QString::number(status->mtimeMs);
            // Read afresh for each file, so a path listed twice is found here the second time if
            // its first import went through.
            if (signature && ledger._read().contains(*signature)) {
                out.game = u"-"_s;
                out.error = u"already imported (unchanged since); regenerate the export to import it again"_s;
            } else {
                std::optional<QStringList> games;
                QString readError;
                if (!status) {
                    readError = errnoText(statErr);
                } else {
                    auto sniffing = sniffCsvGamesStream(path);
                    GameSniffAnswer sniffed = co_await std::move(sniffing);
                    if (sniffed.error)
                        readError = *sniffed.error;
                    else
                        games = sniffed.games;
                }
                if (!games) {
                    out.game = u"?"_s;
                    out.error = u"unreadable: "_s + readError;
                } else if (games->size() > 1) {
                    out.game = games->join(u'+');
                    out.error = u"mixed games ("_s + games->join(u", "_s) + u"); split the export per game"_s;
                } else {
                    const QString game = games->first();
                    out.game = game;
                    // "mtg" needs no pack. For other games a missing check counts as not
                    // available.
                    bool ready = game == u"mtg";
                    if (!ready && packCheck) {
                        auto checking = packCheck(game);
                        ready = co_await std::move(checking);
                    }
                    if (!ready) {
                        out.error = u"the "_s + game + u" pack is not available"_s;
                    } else {
                        std::shared_ptr<Binder> target;
                        for (const auto &b : store.binders()) {
                            // Name and game must both match; a binder of the same name for another
                            // game is left alone and a new one is made.
                            if (b->name() == out.binderName && b->game() == game) {
                                target = b;
                                break;
                            }
                        }
                        // Remembered so that a failed import removes a binder made here, but not
                        // one the user already had.
                        const bool made = !target;
                        if (made)
                            target = store.create(out.binderName, game);
                        std::optional<DesktopImportResult> result;
                        try {
                            // `games` is set only if the file status was read, so `status` holds a
                            // value here.
                            auto importing = importFile(path, status->size, target);
                            result = co_await std::move(importing);
                        } catch (const std::exception &e) {
                            out.error = u"unreadable: "_s + QString::fromStdString(e.what());
                        }
                        // The importer can fail in two ways, by throwing or by setting `failure`;
                        // both end up in `out.error` and share the clean-up below.
                        if (result && result->failure)
                            out.error = u"unreadable: "_s + *result->failure;
                        if (out.error) {
                            // Nothing was imported: a binder made for this file goes again.
                            if (made)
                                store.remove(target);
                        } else {
                            out.result = result;
                            // If the program stops between save and ledger, the file is imported
                            // twice at worst. The other order could mark cards as done that never
                            // reached the disk.
                            const bool saved = co_await store.save();
                            if (!saved) {
                                out.error = u"the binders could not be saved; the file is imported again at the next start"_s;
                            } else if (signature) {
                                QString appendError;
                                if (!ledger.append(*signature, &appendError)) {
                                    Diag::log(u"desktop import: could not write the ledger ("_s + appendError
                                        + u"); later files wait for the next start"_s);
                                    // Without its ledger line this file will be imported again at
                                    // the next start. Stopping here keeps that to one file; its
                                    // own outcome remains a success and is still logged and
                                    // returned.
                                    endRun = true;
                                }
                            }
                        }
                    }
                }
            }
        }
        Diag::log(out.describe());
        outcomes.append(out);
        if (endRun)
            break;
    }
    co_return outcomes;
}

}  // namespace desktop_import

}  // namespace tandrel
