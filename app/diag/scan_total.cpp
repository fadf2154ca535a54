// The daily scan-total report over the stand-alone request helper, its two small files and the
// lifecycle channel; and the thousands grouping the counts are written with.
#include "app/diag/scan_total.h"

#include "app/diag/device_identity.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/platform/core/app_lifecycle.h"
#include "app/platform/core/clock.h"
#include "app/platform/core/secure_random.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/files/data_folder.h"
#include "app/platform/net/http_request.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace scan_total {

// The same grouping the other screens' counts use.
QString groupThousands(qint64 n)
{
    return device_identity::groupedInt(n);
}

// The split keeps empty parts, so two spaces between the words give three parts and the text is
// refused. A tab does not split, so it leaves a single word, which is refused too.
std::optional<std::pair<QString, qint64>> parseIdFile(const QByteArray &text)
{
    // Anchored whole: a plain "$" would also match before a line end inside the word.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(u"[0-9a-f]{32}"_s));
    // A sign is not a digit here, so "-5" fails and the base cannot be negative.
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(u"[0-9]+"_s));
    const QStringList words = QString::fromUtf8(text).trimmed().split(u' ');
    if (words.size() != 2 || !hex.match(words[0]).hasMatch() || !decimal.match(words[1]).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 base = words[1].toLongLong(&ok);
    if (!ok) {
        return std::nullopt;  // more digits than a count can have
    }
    return std::pair {words[0], base};
}

}  // namespace scan_total

namespace {

const QString kPrefix = u"scan total: "_s;

// The member as an integer of 0 or more, when it is one.
std::optional<qint64> countAt(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    // The parser stores 250 as unsigned and -1 as signed, and is_number_integer() is true for
    // both, so the unsigned case has to be asked first.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        // A value above 9223372036854775807 would turn negative in the cast below, so it counts as
        // absent.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        return v >= 0 ? std::optional<qint64>(v) : std::nullopt;
    }
    // Nothing is converted: 2.5, "250" and null all count as absent.
    return std::nullopt;
}

// 16 bytes from the kernel's secure source as 32 lower-case hex digits; none with the error.
std::optional<QString> freshId(QString *error)
{
    const std::optional<QByteArray> bytes = secure_random::bytes(16, error);
    if (!bytes) {
        return std::nullopt;
    }
    return QString::fromLatin1(bytes->toHex());
}

// The reply's JSON object, or none with the one log line that says why.
std::optional<Json> decodeReply(const QString &method, const http_request::Reply &reply)
{
    // The checks go from the transport inwards: request, status, charset, JSON, shape. The first
    // that fails writes its line and ends the decoding, so a bad reply logs once.
    if (reply.failed()) {
        Diag::log(kPrefix + method + u" failed: "_s + reply.error);
        return std::nullopt;
    }
    if (reply.status != 200) {
        Diag::log(kPrefix + method + u" -> HTTP "_s + QString::number(reply.status));
        return std::nullopt;
    }
    const std::optional<QByteArray> utf8 = http_request::jsonUtf8(reply.body, reply.charset());
    if (!utf8) {
        Diag::log(kPrefix + method + u" failed: "_s + http_request::unknownCharset(reply.charset()));
        return std::nullopt;
    }
    Json parsed;
    try {
        parsed = Json::parse(utf8->constBegin(), utf8->constEnd());
    } catch (const Json::exception &e) {
        Diag::log(kPrefix + method + u" failed: "_s + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    // A list or a bare number is valid JSON but has no named members to read.
    if (!parsed.is_object()) {
        Diag::log(kPrefix + method + u" reply unusable"_s);
        return std::nullopt;
    }
    return parsed;
}

// An inactive window still counts as in front; any state other than these two does not.
bool inFrontNow(AppLifecycleState state)
{
    return state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
}

// Clears the busy flag however the cycle ends.
struct BusyGuard {
    // Refers to the reporter's own flag. The guard lives in the coroutine's frame, so the flag
    // stays set across every wait and falls when the cycle returns.
    bool &flag;
    ~BusyGuard() { flag = false; }
};

}  // namespace

ScanTotal &ScanTotal::instance()
{
    static ScanTotal total;
    return total;
}

// Ids count up and are not reused, so a stale id cannot remove a later listener. The listener is
// not told the present value here; it reads total() for that.
int ScanTotal::addTotalListener(std::function<void(std::optional<qint64>)> listener)
{
    const int id = _nextListener++;
    _listeners.emplace(id, std::move(listener));
    return id;
}

void ScanTotal::removeTotalListener(int id)
{
    _listeners.erase(id);
}

void ScanTotal::_setTotal(std::optional<qint64> total)
{
    if (total == _total) {
        return;
    }
    // Stored before anyone is told, so a listener that calls total() already gets the new value.
    _total = total;
    // A copy: a listener may remove itself, or another, while being told.
    const auto listeners = _listeners;
    for (const auto &[id, listener] : listeners) {
        // A listener removed earlier in this round is skipped. One added during the round is not
        // in the copy and first hears of the next change.
        if (_listeners.count(id) && listener) {
            listener(total);
        }
    }
}

void ScanTotal::start()
{
    // The timer doubles as the mark of running; without this check a second call would follow the
    // lifecycle twice.
    if (_timer) {
        return;
    }
    _inFront = inFrontNow(lifecycle::current());
    _lifecycle = lifecycle::follow([this](AppLifecycleState state) {
        // Only resumed and hidden change the flag. Passing through inactive neither starts a cycle
        // nor stops the timer's ones.
        if (state == AppLifecycleState::resumed) {
            _inFront = true;
            tick();
        } else if (state == AppLifecycleState::hidden) {
            _inFront = false;
        }
    });
    _timer = std::make_unique<QTimer>();
    _timer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kPeriod));
    QObject::connect(_timer.get(), &QTimer::timeout, [this] { onTimer(); });
    _timer->start();
    // Without this the first cycle would wait for the first timeout, 1800 s away.
    if (_inFront) {
        tick();
    }
}

// Ends what starts new cycles; a cycle already under way runs on to its end.
void ScanTotal::stop()
{
    _timer.reset();
    if (_lifecycle) {
        lifecycle::unfollow(*_lifecycle);
        _lifecycle.reset();
    }
}

void ScanTotal::onTimer()
{
    // The flag follows only two of the lifecycle states, so the present state is asked as well
    // before a cycle runs.
    if (_inFront && inFrontNow(lifecycle::current())) {
        tick();
    }
}

// A QCoro task starts at once, so the cycle has run to its first real wait when this returns, and
// busy() already tells whether it is under way.
void ScanTotal::tick()
{
    // Runs on by itself; the task may go.
    QCoro::Task<void> running = cycle();
    Q_UNUSED(running);
}

// The shell around _cycleBody(): it keeps cycles from overlapping and stops exceptions here, since
// tick() drops the task and nobody else would see them.
QCoro::Task<void> ScanTotal::cycle()
{
    // An overlapping call finishes at once instead of queueing. No wait lies between this check
    // and setting the flag, so on the one thread no lock is needed.
    if (_busy) {
        co_return;
    }
    _busy = true;
    const BusyGuard guard {_busy};
    try {
        QCoro::Task<void> running = _cycleBody();
        co_await std::move(running);
    } catch (...) {
        Diag::log(kPrefix + u"cycle failed"_s);
    }
}

QCoro::Task<void> ScanTotal::_cycleBody()
{
    // Must come first: the day, the acknowledged count, the base and the right to report are all
    // filled by it.
    co_await load();
    // With no day saved the comparison is unequal too, so a first run counts as due.
    if (_reportedDay != _day(_now()) && _canReport) {
        QCoro::Task<std::optional<qint64>> counting = _calendar();
        if (const std::optional<qint64> calendar = co_await std::move(counting)) {
            // The base is what the calendar held when the id was made: with base 10 and calendar
            // 25 the local total is 15. A calendar cleared to 30 under base 100 gives 0, not -70.
            const qint64 local = std::max<qint64>(0, *calendar - _base);
            // A refused report is not sent again unchanged on every return to the front.
            const bool refusedToday = _unacked && *_unacked == std::pair {_day(_now()), local};
            // No acknowledged count stands for 0, so an installation without scans posts nothing.
            // An unchanged count leaves the day open: a card scanned later that day is still
            // reported by a later cycle.
            if (local != _acked.value_or(0) && !refusedToday) {
                QCoro::Task<bool> reporting = _report(local);
                if (!co_await std::move(reporting)) {
                    // Kept in memory only, so after a restart the same total may be posted again.
                    _unacked = std::pair {_day(_now()), local};
                }
                // Ends the cycle either way. An acknowledged report has already brought or
                // requested the global total; after a failed one the fetch is left to a later
                // cycle.
                co_return;
            }
        }
    }
    // The limit is 60 s below the timer's period. A total stamped 5 s after one tick is 1795 s old
    // at the next and so is fetched again; with equal times it would be skipped every other tick.
    constexpr qint64 refreshAge = std::chrono::duration_cast<std::chrono::milliseconds>(kRefreshAge).count();
    const qint64 age = _totalAt ? _now() - *_totalAt : 0;
    // A total stamped in the future (the clock was set back) is as good as old.
    if (!_totalAt || age < 0 || age >= refreshAge) {
        QCoro::Task<bool> refreshing = refresh();
        // The result is not needed: a failed fetch leaves the old stamp, so the next cycle finds
        // the total just as old and tries again.
        co_await std::move(refreshing);
    }
}

// Posts without the checks cycle() makes: neither the day, nor an unchanged count, nor an earlier
// refusal holds it back.
QCoro::Task<bool> ScanTotal::report()
{
    co_await load();
    if (!_canReport) {
        co_return false;
    }
    QCoro::Task<std::optional<qint64>> counting = _calendar();
    const std::optional<qint64> calendar = co_await std::move(counting);
    if (!calendar) {
        co_return false;
    }
    QCoro::Task<bool> reporting = _report(std::max<qint64>(0, *calendar - _base));
    co_return co_await std::move(reporting);
}

QCoro::Task<bool> ScanTotal::_report(qint64 local)
{
    if (!_id) {
        co_return false;
    }
    // The ordered JSON type writes the members as listed, id before total.
    const Json body = {{"id", _id->toStdString()}, {"total", local}};
    QCoro::Task<std::optional<Json>> calling = _call("POST", QByteArray::fromStdString(body.dump()));
    const std::optional<Json> reply = co_await std::move(calling);
    if (!reply) {
        co_return false;
    }
    // Nothing is changed before this member is read, so a reply without a usable "last" leaves
    // memory and file as they were.
    const std::optional<qint64> last = countAt(*reply, "last");
    if (!last) {
        co_return false;
    }
    _reportedDay = _day(_now());
    // Takes the service's number, not the one sent. If 42 was posted and 41 comes back, the count
    // still differs the next day and is posted again.
    _acked = *last;
    if (const std::optional<qint64> total = countAt(*reply, "total")) {
        _adopt(*total);
    } else {
        // Saved before the fetch, so the acknowledgement is kept even when the fetch fails. The
        // fetch does not affect the result, which speaks for the report alone.
        _save();
        QCoro::Task<bool> refreshing = refresh();
        co_await std::move(refreshing);
    }
    co_return true;
}

QCoro::Task<bool> ScanTotal::refresh()
{
    // Without loading first, a later load would put the saved total over the fetched one, and the
    // save in _adopt() would write a file without the saved day and acknowledged count.
    co_await load();
    QCoro::Task<std::optional<Json>> calling = _call("GET", {});
    const std::optional<Json> reply = co_await std::move(calling);
    if (!reply) {
        co_return false;
    }
    const std::optional<qint64> total = countAt(*reply, "total");
    if (!total) {
        co_return false;
    }
    _adopt(*total);
    co_return true;
}

// The parameters are taken by value so that the coroutine's frame owns them across the wait. The
// body is used for POST only.
QCoro::Task<std::optional<Json>> ScanTotal::_call(QByteArray method, QByteArray body)
{
    const QString name = QString::fromLatin1(method);
    http_request::Headers headers {{"User-Agent", service_settings::userAgent().toUtf8()}};
    // The deadline covers the request as a whole, so a reply that starts and then stalls is ended
    // too.
    const http_request::Options options {.limits = {.whole = _deadline}, .closeConnection = true};
    const QUrl url(service_settings::dataServiceBase() + u"/v1/scans"_s);
    QFuture<http_request::Reply> sending;
    if (method == "POST") {
        headers.append(std::pair<QByteArray, QByteArray>("content-type", "application/json"));
        sending = http_request::post(_network(), url, headers, body, options);
    } else {
        sending = http_request::get(_network(), url, headers, options);
    }
    const http_request::Reply reply = co_await sending;
    co_return decodeReply(name, reply);
}

// Turns every failure of the source into none, so a cycle goes on to fetch the global total
// instead of ending with an exception.
QCoro::Task<std::optional<qint64>> ScanTotal::_calendar()
{
    if (!_calendarTotal) {
        co_return std::nullopt;
    }
    try {
        QCoro::Task<qint64> counting = _calendarTotal();
        const qint64 total = co_await std::move(counting);
        co_return total;
    } catch (...) {
        Diag::log(kPrefix + u"scan count unavailable"_s);
        co_return std::nullopt;
    }
}

// The first caller reads the files, callers during that read wait for it, and later ones return at
// once.
QCoro::Task<void> ScanTotal::load()
{
    if (_loaded) {
        // The loaded flag is set before the files are read, so only this future tells a load in
        // flight from a finished one. A caller that did not wait would find no id and no right to
        // report.
        if (_loadWaiting && !_loadWaiting->isFinished()) {
            QFuture<void> waiting = *_loadWaiting;
            co_await waiting;
        }
        co_return;
    }
    // Set first: a load that fails is not tried again in this run.
    _loaded = true;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    _loadWaiting = done->future();
    try {
        QCoro::Task<void> reading = _loadBody();
        co_await std::move(reading);
    } catch (...) {
        Diag::log(kPrefix + u"load failed"_s);
    }
    // Reached after a failed load as well; otherwise those waiting on the future would never go
    // on.
    done->finish();
}

QCoro::Task<void> ScanTotal::_loadBody()
{
    const std::optional<QString> folder = _carddata();
    if (!folder) {
        Diag::log(kPrefix + u"id unreadable this session, not reporting: no data folder"_s);
        // No id and no right to report remain, but the global total can still be fetched.
        co_return;
    }
    bool damaged = false;
    if (_readId(*folder, &damaged)) {
        // A missing file gives base 0, so everything already in the calendar is reported. After a
        // damaged one with 40 in the calendar the base is 40, and 43 later reports 3.
        qint64 base = 0;
        if (damaged) {
            // Scans counted under the old id are not sent again.
            QCoro::Task<std::optional<qint64>> counting = _calendar();
            base = (co_await std::move(counting)).value_or(0);
            Diag::log(kPrefix + u"id file damaged, new id from "_s + QString::number(base));
        }
        _makeId(*folder, base);
    }
    // Read whether or not there is a usable id, so the last known global total can be shown in
    // either case.
    _readState(*folder);
}

// False has two meanings: the id was taken, or the file could not be read. In the second case
// _canReport stays false and the file is left alone, as a new id would replace one that may be
// sound.
bool ScanTotal::_readId(const QString &folder, bool *damaged)
{
    QFile file(folder + u'/' + QLatin1String(scan_total::kIdFile));
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Diag::log(kPrefix + u"id unreadable this session, not reporting: "_s + file.errorString());
        return false;
    }
    QByteArray text = file.readAll();
    // A failed read can still return part of the text. Without this check that part would pass for
    // a damaged file and the id would be replaced.
    if (file.error() != QFileDevice::NoError) {
        Diag::log(kPrefix + u"id unreadable this session, not reporting: "_s + file.errorString());
        return false;
    }
    if (const auto sound = scan_total::parseIdFile(text)) {
        _id = sound->first;
        _base = sound->second;
        _canReport = true;
        return false;
    }
    *damaged = true;
    return true;
}

// The right to report is given last, after the file is written. An id that is not on disk would be
// replaced at the next start, and the same scans would then be reported under two ids.
void ScanTotal::_makeId(const QString &folder, qint64 base)
{
    QString error;
    const std::optional<QString> id = freshId(&error);
    if (!id) {
        Diag::log(kPrefix + u"id not saved, not reporting: "_s + error);
        return;
    }
    _id = *id;
    _base = base;
    // The form parseIdFile() accepts: 32 hex digits, one space and the base, as in "... 40".
    const QByteArray line = (*id + u' ' + QString::number(base)).toUtf8();
    if (!QDir().mkpath(folder)) {
        Diag::log(kPrefix + u"id not saved, not reporting: cannot create "_s + folder);
        return;
    }
    if (!atomic_write::writeFile(folder + u'/' + QLatin1String(scan_total::kIdFile), line, &error)) {
        Diag::log(kPrefix + u"id not saved, not reporting: "_s + error);
        return;
    }
    _canReport = true;
}

// Each member is taken on its own: one that is missing or of the wrong kind is skipped and the
// others still count. No file at all is the normal first run and logs nothing.
void ScanTotal::_readState(const QString &folder)
{
    QFile file(folder + u'/' + QLatin1String(scan_total::kStateFile));
    if (!file.exists()) {
        return;
    }
    const auto unreadable
        = [](const QString &why) { Diag::log(kPrefix + u"state unreadable, starting fresh: "_s + why); };
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        unreadable(file.errorString());
        return;
    }
    // With exceptions turned off, broken text comes back as a discarded value, which the next
    // check catches.
    const Json state = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (state.is_discarded()) {
        unreadable(u"not JSON"_s);
        return;
    }
    if (!state.is_object()) {
        unreadable(u"not a JSON object"_s);
        return;
    }
    if (const auto it = state.find("reportedDay"); it != state.end() && it->is_string()) {
        _reportedDay = QString::fromStdString(it->get<std::string>());
    }
    if (const std::optional<qint64> acked = countAt(state, "acked")) {
        _acked = acked;
    }
    if (const std::optional<qint64> total = countAt(state, "total")) {
        // Goes through _setTotal(), so listeners hear the saved total before any request is made.
        _setTotal(total);
    }
    // A stamp of 0 is not taken; with no stamp the next cycle fetches.
    if (const std::optional<qint64> at = countAt(state, "totalAt"); at && *at > 0) {
        _totalAt = at;
    }
}

// The stamp is set before the listeners are told, so totalAt() already fits the new total. An
// equal total tells nobody but still renews the stamp and is saved.
void ScanTotal::_adopt(qint64 total)
{
    _totalAt = _now();
    _setTotal(total);
    _save();
}

// Rewrites the whole file from memory, leaving out what is not set. A failure is only logged, and
// the values stay in use for this run.
void ScanTotal::_save()
{
    Json state = Json::object();
    if (_reportedDay) {
        state["reportedDay"] = _reportedDay->toStdString();
    }
    if (_acked) {
        state["acked"] = *_acked;
    }
    if (_total) {
        state["total"] = *_total;
    }
    if (_totalAt) {
        state["totalAt"] = *_totalAt;
    }
    const std::optional<QString> folder = _carddata();
    if (!folder) {
        Diag::log(kPrefix + u"save failed: no data folder"_s);
        return;
    }
    QString error;
    if (!QDir().mkpath(*folder)) {
        Diag::log(kPrefix + u"save failed: cannot create "_s + *folder);
        return;
    }
    if (!atomic_write::writeFile(
            *folder + u'/' + QLatin1String(scan_total::kStateFile), QByteArray::fromStdString(state.dump()), &error)) {
        Diag::log(kPrefix + u"save failed: "_s + error);
    }
}

std::optional<QString> ScanTotal::_carddata()
{
    const std::optional<QString> data = _dataFolder ? _dataFolder() : data_folder::path();
    // An empty path would otherwise become "/carddata" at the root of the file system.
    if (!data || data->isEmpty()) {
        return std::nullopt;
    }
    return *data + u"/carddata"_s;
}

QNetworkAccessManager *ScanTotal::_network()
{
    // A client set from outside wins. The guarded pointer turns null when that client is
    // destroyed, and the reporter then falls back to its own.
    if (_client) {
        return _client;
    }
    if (!_ownClient) {
        // Owned by the application, so it goes before the event loop does.
        _ownClient = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return _ownClient;
}

qint64 ScanTotal::_now() const
{
    return (_clock ? *_clock : Clock::current()).nowMs();
}

// Uses local time, so the day changes at local midnight. The padding gives 2026-03-04 and, for the
// year 987, 0987-12-31.
QString ScanTotal::_day(qint64 ms)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

void ScanTotal::resetForTest()
{
    stop();
    _total.reset();
    _totalAt.reset();
    _acked.reset();
    _reportedDay.reset();
    _id.reset();
    _base = 0;
    _canReport = _loaded = _busy = false;
    _unacked.reset();
    _loadWaiting.reset();
    _inFront = true;
    _listeners.clear();
    _calendarTotal = {};
    _dataFolder = {};
    _clock = nullptr;
    _client = nullptr;
    _deadline = kDeadline;
}

}  // namespace tandrel
