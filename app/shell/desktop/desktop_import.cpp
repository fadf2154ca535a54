/*
 * Carries CSV files named in an environment variable into binders at start-up, one file at a time.
 * importFilesFor picks the paths and runDesktopImports loops over them: it checks the ledger,
 * streams the file through CsvLineCutter and GameSniff to find its game, asks for that game's pack
 * and hands over to importInto. The order is import, save, ledger line, so a file counts as done
 * only once its cards are saved. A refused file just gets an outcome with an error, but a ledger
 * that cannot be read or written ends the run.
 */
#include "app/shell/desktop/desktop_import.h"

#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The sniff's state over one file.
struct GameSniff {
    bool first = true;
    // Position of the id column, or -1 when the header has none; later rows are then ignored.
    qsizetype column = -1;
    QStringList games;

    // Expects whole lines in file order, since the first one fed is taken as the header.
    void feed(QString line)
    {
        // A byte order mark left in place would stick to the first cell, and an id column standing
        // first would not be recognised.
        if (first) {
            first = false;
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
        if (column >= cells.size())
            return;
        // Keeps first-seen order without duplicates: ygo:1, ptcg:2, ygo:3 give yugioh, pokemon. An
        // unknown prefix adds nothing, while an empty cell has no colon and counts as mtg.
        if (const auto game = desktop_import::gameOfRowId(cells[column].trimmed()); game && !games.contains(*game))
            games.append(*game);
    }
};

}  // namespace

QString DesktopImportOutcome::describe() const
{
    const QString head = u"desktop import: "_s + path + u" -> \""_s + binderName + u"\" ("_s + game + u"): "_s;
    // The error wins over the result: after a failed save both are set, and only the failure is
    // printed.
    if (error)
        return head + u"FAILED: "_s + *error;
    const ImportResult r = result.value_or(ImportResult {});
    QString line = head + QString::number(r.rows) + u" rows, "_s + QString::number(r.cards) + u" cards, "_s
        + QString::number(r.skipped) + u" skipped"_s;
    if (!r.refusals.isEmpty())
        line += u" ("_s + r.refusals.first() + u")"_s;
    return line;
}

// Keeps the unfinished line and the carriage-return flag between calls, so it does not matter
// where a chunk ends. For example, push("a\r") answers "a"; push("\nb") then drops the "\n" and
// answers nothing, with "b" pending. Blank lines are answered as empty strings, which keeps line
// counts right.
QStringList CsvLineCutter::push(const QString &text)
{
    QStringList lines;
    for (const QChar c : text) {
        // The flag lasts for one character only, so "\r\r" still makes two line ends.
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

// Meant for after the last push. Text that ended in a line break leaves nothing pending, so no
// extra empty line appears.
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
        struct stat st { };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            // Saved at once, because the string building and logging below may change errno.
            const int err = errno;
            // ENOTDIR means a parent in the path is not a folder, so the file is absent just as
            // with ENOENT.
            if (err == ENOENT || err == ENOTDIR)
                continue;
            Diag::log(u"desktop import: could not check "_s + path + u" ("_s + errnoText(err) + u")"_s);
            return {};
        }
        // stat follows links, so a link to a regular file is listed under the link's own path;
        // folders and devices drop out without a log line.
        if (S_ISREG(st.st_mode))
            files.append(path);
    }
    return files;
}

QString binderNameOf(const QString &path)
{
    // Without a slash lastIndexOf gives -1, and -1 + 1 takes the whole path.
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.left(dot) : last;
}

std::optional<QString> gameOfRowId(const QString &id)
{
    const qsizetype colon = id.indexOf(u':');
    // Covers both no colon (-1) and a colon in front (0), so "1234-abcd" and ":odd" are mtg.
    if (colon < 1)
        return u"mtg"_s;
    const QString prefix = id.left(colon);
    // Tried before the aliases, which are reached only when packOfRowId finds no pack for the id.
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

QStringList splitCsvLine(const QString &line)
{
    return binder_io::_splitCsv(line);
}

// The path is taken by value so that it lives in the coroutine across the pauses. Without an
// error, games holds at least one entry; with one it stays empty, even if rows were already
// sniffed.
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
        // read() answers empty both at the end and on a failure; error() tells them apart, so a
        // failed read does not pass as a short file.
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                answer.error = file.errorString();
                co_return answer;
            }
            break;
        }
        // decode() is lazy: storing its answer in a QString runs it, so hasError() has to come
        // after.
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
    // A last line without a line break still holds a row.
    if (const auto last = cutter.finish())
        sniff.feed(*last);
    answer.games = sniff.games.isEmpty() ? QStringList {u"mtg"_s} : sniff.games;
    co_return answer;
}

namespace {

// One file that sniffed as one ready game: its binder, the import and save, then the ledger line.
// False when the ledger could not be written: the run ends there.
QCoro::Task<bool> importInto(DesktopImportOutcome &out, const QString &game, std::optional<QString> signature,
    const DesktopImportLedger &ledger, ImportPriceLookup priceFor, ImportMagicResolver mtgResolve, BinderStore &store,
    CsvImportPacks packs)
{
    std::shared_ptr<Binder> target;
    // Name and game must both match, so a namesake of another game is left alone and a second
    // binder is made.
    for (const auto &b : store.binders()) {
        if (b->name() == out.binderName && b->game() == game) {
            target = b;
            break;
        }
    }
    // Remembered so that a failed import removes only a binder created here, not one that already
    // existed.
    const bool made = !target;
    if (made)
        target = store.create(out.binderName, game);
    std::optional<ImportAndRecord> done;
    try {
        // The ledger line is written here, after the save, so its failure is told apart.
        auto importing = importAndRecord(out.path, target, store, ledger, std::nullopt, std::move(priceFor),
            std::move(mtgResolve), std::move(packs));
        done = co_await std::move(importing);
    } catch (const std::exception &e) {
        out.error = u"unreadable: "_s + QString::fromStdString(e.what());
    }
    // A failed import can arrive as an exception or as result.failure; done is empty after an
    // exception.
    if (done && done->result.failure)
        out.error = u"unreadable: "_s + *done->result.failure;
    if (out.error) {
        // Nothing was imported: a binder made for this file goes again.
        if (made)
            store.remove(target);
        co_return true;
    }
    // Set before the save check, so the caller still gets the counts when saving fails.
    out.result = done->result;
    if (!done->saved) {
        out.error = u"the binders could not be saved; the file is imported again at the next start"_s;
        co_return true;
    }
    // Without a signature nothing can be recorded; the import stands and the run goes on.
    if (!signature)
        co_return true;
    try {
        ledger.append(*signature);
    } catch (const std::exception &e) {
        // The import itself still counts as a success, with out.error unset. Going on would import
        // more files without a record, and the next start would add their cards again.
        Diag::log(u"desktop import: could not write the ledger ("_s + QString::fromStdString(e.what())
            + u"); later files wait for the next start"_s);
        co_return false;
    }
    co_return true;
}

}  // namespace

QCoro::Task<QList<DesktopImportOutcome>> runDesktopImports(PackCheck packCheck, QStringList paths,
    DesktopImportLedger ledger, ImportPriceLookup priceFor, ImportMagicResolver mtgResolve, BinderStore &store,
    CsvImportPacks packs)
{
    QList<DesktopImportOutcome> outcomes;
    for (const QString &path : paths) {
        DesktopImportOutcome out;
        out.path = path;
        out.binderName = binderNameOf(path);
        bool goOn = true;
        std::optional<QString> signature;
        std::optional<QSet<QString>> seen;
        QString ledgerError;
        if (!pathHasControl(path)) {
            // Taken before the file is read: if it is rewritten during the import, the ledger
            // holds the earlier version's signature.
            signature = DesktopImportLedger::signatureOf(path);
            try {
                // Read again for each file, so a path listed twice in one run meets the line its
                // first import wrote.
                seen = ledger._read();
            } catch (const std::exception &e) {
                ledgerError = QString::fromStdString(e.what());
            }
        }
        if (pathHasControl(path)) {
            // Such a path could forge a ledger line.
            out.game = u"?"_s;
            out.error = u"unreadable: the path holds a control character"_s;
        } else if (!seen) {
            // Without the ledger a file could be imported twice.
            out.game = u"?"_s;
            out.error = u"the import ledger cannot be read ("_s + ledgerError + u")"_s;
            goOn = false;
        } else if (signature && seen->contains(*signature)) {
            out.game = u"-"_s;
            out.error = u"already imported (unchanged since); regenerate the export to import it again"_s;
        } else {
            auto sniffing = sniffCsvGamesStream(path);
            const GameSniffAnswer sniffed = co_await std::move(sniffing);
            if (sniffed.error) {
                out.game = u"?"_s;
                out.error = u"unreadable: "_s + *sniffed.error;
            } else if (sniffed.games.size() > 1) {
                out.game = sniffed.games.join(u'+');
                out.error = u"mixed games ("_s + sniffed.games.join(u", "_s) + u"); split the export per game"_s;
            } else {
                // An answer without an error holds at least one game, and several were turned away
                // above.
                const QString game = sniffed.games.first();
                out.game = game;
                // mtg skips the pack check; for other games an empty packCheck leaves ready false.
                bool ready = game == u"mtg";
                if (!ready && packCheck) {
                    auto checking = packCheck(game);
                    ready = co_await std::move(checking);
                }
                if (!ready) {
                    out.error = u"the "_s + game + u" pack is not available"_s;
                } else {
                    auto importing = importInto(out, game, signature, ledger, priceFor, mtgResolve, store, packs);
                    // importInto keeps references to out, game, ledger and store, so it has to
                    // finish within this pass. The lookups and packs are copied into it, as the
                    // next file needs them too.
                    goOn = co_await std::move(importing);
                }
            }
        }
        // Logged before the loop can end, so the file that stops the run is reported too; files
        // after it get no outcome.
        Diag::log(out.describe());
        outcomes.append(out);
        if (!goOn)
            break;
    }
    co_return outcomes;
}

}  // namespace desktop_import

}  // namespace tandrel
