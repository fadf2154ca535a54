// Ending a session: the review, then the binder walk, a sell file or the session CSV, and the pile
// question after an export.
#include "app/scan_screen/page/scanner_page_state.h"

#include "app/binders/store/binder_files.h"
#include "app/model/json/app_dirs.h"
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_engine.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Takes a finished session from the stopped camera through the review to one destination. Binder
// and sale answers are handed to a hook or to the filing code and end there; the three file
// answers share one export, which then asks about the pile. Clearing or keeping works on the copy
// of the rows made when the export began, not on the live list. The page can go away during an
// await, so the two long coroutines check a weak pointer to _alive before they touch members
// again.
QString cardsText(qint64 count)
{
    return QString::number(count) + u" card"_s + (count == 1 ? u""_s : u"s"_s);
}

QString minutesText(double minutes)
{
    return QString::number(minutes, 'f', 1);
}

// ActiveTime wants milliseconds, so the minutes are scaled and rounded: 2.0 minutes is asked as
// 120000. When it has no rate to give, a dash takes the number's place, as in "min @ —/min".
QString rateText(const ActiveTime &time, double minutes)
{
    const std::optional<double> rate = time.rateOver(std::llround(minutes * 60000.0));
    return u" min @ "_s + (rate ? QString::number(*rate, 'f', 1) : u"—"_s) + u"/min"_s;
}

}  // namespace

QCoro::Task<void> ScannerPageState::_endSession()
{
    if (sessionRows.isEmpty()) {
        status = u"nothing to export — session is empty"_s;
        _rebuild();
        co_return;
    }
    // A weak pointer in the coroutine's own frame can be tested after the page is destroyed, while
    // reading _mounted first would touch a dead object. That is why expired() comes first in each
    // condition.
    const std::weak_ptr<int> alive = _alive;
    // The flag goes off before the await, so whatever runs while the stream stops already sees
    // auto scan as ended.
    if (autoScan) {
        autoScan = false;
        co_await camera.stopStream();
        if (!alive.expired() && _mounted)
            co_await camera.settleFrame();
        if (alive.expired() || !_mounted)
            co_return;
    }
    // Stays empty for a session with no start time. The lower bound of 0 covers a clock set back:
    // a start one minute ahead of now gives 0, not -60000.
    std::optional<qint64> elapsed;
    if (sessionStartedAt)
        elapsed = std::max<qint64>(0, _clock.nowMs() - *sessionStartedAt);
    if (!endHooks.openReview)
        co_return;
    SessionJournal *journalPtr = _journal.get();
    // The review lives in this frame, which stays in place while the coroutine waits, so its
    // address can be lent to openReview until the answer comes.
    SessionReviewState review(
        sessionRows, elapsed.value_or(0), [journalPtr](const ScanEntry &row) { return journalPtr->filedTo(row); },
        endHooks.stores);
    auto reviewing = endHooks.openReview(&review);
    const std::optional<ExportDest> dest = co_await reviewing;
    // No destination means the review gave no choice; the rows and the journal stay as they are.
    if (!dest || alive.expired() || !_mounted)
        co_return;
    switch (*dest) {
    case ExportDest::binder:
        if (endHooks.saveToBinder) {
            auto walk = endHooks.saveToBinder();
            co_await walk;
        } else {
            auto walk = filing.saveSession();
            co_await walk;
        }
        co_return;
    case ExportDest::sellScg:
    case ExportDest::sellCardKingdom:
    case ExportDest::sellTcgplayer:
        // With no sale hook installed this answer does nothing. The hook gets its own list, so
        // later scans don't change what is sold.
        if (endHooks.sellSession) {
            auto selling = endHooks.sellSession(*dest, QList<ScanEntry>(sessionRows));
            co_await selling;
        }
        co_return;
    case ExportDest::csv:
    case ExportDest::moxfield:
    case ExportDest::archidekt:
        break;
    }
    // The destination is still needed here: the file is the same for all three, but two of them go
    // on to an import page.
    auto exporting = _exportSessionCsv(*dest);
    co_await exporting;
}

// The order is the rule here: folder, journal line, file, filed mark, status, import page, pile
// question. A failure at one step keeps the later ones from running.
QCoro::Task<void> ScannerPageState::_exportSessionCsv(ExportDest dest)
{
    const std::weak_ptr<int> alive = _alive;
    // Rows, list text, count and total are all taken before the first await, so they describe the
    // same pile even if cards are scanned while the export waits.
    const QList<ScanEntry> rows = sessionRows;
    const QString listText = model::buildMoxfieldText(rows);
    // Counts copies, not rows: two rows with quantities 2 and 1 give 3.
    qint64 count = 0;
    for (const ScanEntry &row : rows)
        count += row.qty;
    const QString total = QString::number(_total(), 'f', 2);
    std::optional<qint64> elapsedMs;
    if (sessionStartedAt)
        elapsedMs = std::max<qint64>(0, _clock.nowMs() - *sessionStartedAt);
    QString path;
    QString stamp;
    try {
        auto findingDir = app_dirs::appExportsDir();
        const std::optional<QString> dir = co_await findingDir;
        if (alive.expired())
            co_return;
        // Both folder failures are thrown so that they end in the catch below, which shows them in
        // the status.
        if (!dir)
            throw binders::FileError(u"no data folder"_s);
        if (!QDir().mkpath(*dir))
            throw binders::FileError(u"could not create "_s + *dir);
        const QDateTime now = _clock.localNow();
        // The first 19 characters keep date and time to the second and drop any offset. Colons
        // can't stand in a Windows file name, so 05:46:46 becomes 05-46-46.
        stamp = now.toString(Qt::ISODate).left(19).replace(u':', u'-');
        path = *dir + u"/session_"_s + stamp + u".csv"_s;

        // The journal must name the path and rows before the file exists. Written the other way
        // round, a kill between the two would leave a file the journal knows nothing of, and its
        // cards would come back in the session as well.
        auto noting = _journal->noteFiledCsv(path, rows);
        const bool noted = co_await noting;
        if (alive.expired())
            co_return;
        if (!noted) {
            _log(u"session: export abandoned — the journal fingerprint could not be written"_s);
            status = u"export cancelled — storage wouldn't take it, nothing written"_s;
            _rebuild();
            co_return;
        }
        binders::atomicWrite(path, model::buildMoxfieldCsv(rows, now));

        QString line = u"EXPORT "_s + path + u" ("_s + QString::number(count) + u" cards, "_s
            + QString::number(_scansThisRun()) + u" scanned this run, $"_s + total;
        const double activeMinutes = double(_activeMs()) / 60000.0;
        if (elapsedMs) {
            // Integer division drops the part second first, so 119999 ms counts as 119 seconds.
            const double wallMinutes = double(*elapsedMs / 1000) / 60.0;
            line += u", wall "_s + minutesText(wallMinutes) + rateText(_activeTime, wallMinutes);
            line += u", active "_s + minutesText(activeMinutes) + rateText(_activeTime, activeMinutes);
            line += u", idle "_s + minutesText(idleMinutes(wallMinutes, activeMinutes)) + u" min"_s;
        } else {
            line += u", active "_s + minutesText(activeMinutes) + rateText(_activeTime, activeMinutes);
        }
        _log(line + u')');

        // Marked only once the write has returned, because a failed write throws past this line
        // and leaves the rows unmarked. The mark is "csv" for all three file destinations.
        _journal->markFiled(rows, u"csv"_s);
        status = u"exported "_s + cardsText(count) + u" ($"_s + total + u") → session_"_s + stamp + u".csv"_s;
        _rebuild();
        if (alive.expired() || !_mounted)
            co_return;

        // Moxfield gets the file's path and false as the last argument, Archidekt no path and
        // true. Both get the list text.
        if (endHooks.importScreen && dest == ExportDest::moxfield) {
            auto importing = endHooks.importScreen(endHooks.moxfieldUrl, u"Moxfield import"_s, listText, path, false);
            co_await importing;
        } else if (endHooks.importScreen && dest == ExportDest::archidekt) {
            auto importing
                = endHooks.importScreen(endHooks.archidektUrl, u"Archidekt import"_s, listText, std::nullopt, true);
            co_await importing;
        }
        if (alive.expired() || !_mounted)
            co_return;
    } catch (const std::exception &e) {
        // The exception may arrive after the page is gone, so the status is set only while it
        // lives. Returning here also skips the pile question.
        if (!alive.expired()) {
            status = u"export failed: "_s + QString::fromUtf8(e.what());
            _rebuild();
        }
        co_return;
    }

    const bool one = count == 1;
    const QString body = cardsText(count) + u" went out — and "_s + (one ? u"it's"_s : u"they're"_s)
        + u" still in your pile, so you can save "_s + (one ? u"it"_s : u"them"_s)
        + u" to a binder or export again. Only Clear deletes."_s;
    auto asking = _askSentPile(u"Exported."_s, body);
    const std::optional<QString> answer = co_await std::move(asking);
    if (alive.expired() || !_mounted)
        co_return;
    // An empty answer equals neither string, so it falls through to the last line: the pile stays,
    // but nothing is passed on as kept.
    if (answer == u"clear"_s) {
        _clearSent(rows);
        coach.set(u"Exported "_s + cardsText(count) + u" — list cleared"_s);
        co_return;
    }
    if (answer == u"keep"_s) {
        auto keeping = _keepSent(rows);
        co_await std::move(keeping);
        if (alive.expired() || !_mounted)
            co_return;
    }
    coach.set(u"Exported "_s + cardsText(count) + u" — the pile is still here"_s);
}

// Brings two kinds of dialog to one answer: "clear", "keep" or none. Any choice of the walk's
// dialog other than clear counts as keep. The two hooks take title and body in opposite order.
QCoro::Task<std::optional<QString>> ScannerPageState::_askSentPile(QString title, QString body)
{
    // The walk's pile question when a screen gives one (without "Next group"), else the end's own.
    if (filingAsks.askPile) {
        auto asking = filingAsks.askPile(std::move(body), false, std::move(title));
        const std::optional<PileChoice> choice = co_await std::move(asking);
        if (choice == PileChoice::clear)
            co_return u"clear"_s;
        if (choice)
            co_return u"keep"_s;
        co_return std::nullopt;
    }
    if (endHooks.askPile) {
        auto asking = endHooks.askPile(std::move(title), std::move(body));
        co_return co_await std::move(asking);
    }
    co_return std::nullopt;
}

// Removes by seq instead of emptying the list, because cards may have been scanned while the
// question was open, and those were never exported.
void ScannerPageState::_clearSent(const QList<ScanEntry> &rows)
{
    QSet<qint64> sent;
    for (const ScanEntry &row : rows)
        sent.insert(row.seq);
    sessionRows.removeIf([&sent](const ScanEntry &row) { return sent.contains(row.seq); });
    if (endHooks.pruneFoilFlow)
        endHooks.pruneFoilFlow(sessionRows);
    _engine.clearBallots(true);
    freshEntryNumber.reset();
    // Start time, active time and the remembered picks belong to the whole session, so they are
    // reset only when no row is left.
    if (sessionRows.isEmpty()) {
        sessionStartedAt.reset();
        _activeTime.reset();
        pickState.sticky.clear();
        pickState.answers.clear();
        _clearReadSnapshot();
        committedFlagSnapshot.reset();
    }
    _rebuild();
    // The journal follows the rows as they now stand: an empty session is noted as cleared,
    // otherwise a snapshot of the remaining rows is taken with the start time.
    if (sessionRows.isEmpty())
        _journal->noteClear();
    else
        _journal->snapshot(QList<ScanEntry>(sessionRows), sessionStartedAt);
}

QCoro::Task<void> ScannerPageState::_keepSent(QList<ScanEntry> rows)
{
    if (endHooks.keepPile) {
        auto keeping = endHooks.keepPile(std::move(rows));
        co_await std::move(keeping);
    } else {
        auto keeping = filing.keepPile(std::move(rows));
        co_await std::move(keeping);
    }
}

}  // namespace tandrel
