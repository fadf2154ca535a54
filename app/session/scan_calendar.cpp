// The per-day scan counts with their file and save chain, and the active scanning time.
#include "app/session/scan_calendar.h"

#include "app/binders/store/binder_files.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/carddata_file.h"
#include "app/model/json/json_number.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Matches the shape that dayKey writes and does not check that the date exists. Other keys in the
// file are skipped on load.
const QRegularExpression &dayRe()
{
    static const QRegularExpression re(u"^\\d{4}-\\d{2}-\\d{2}$"_s);
    return re;
}

// The last argument turns parse exceptions off: broken text gives a discarded value, which is not
// an object, so a half-written file is turned down.
bool decodesToObject(const QString &text)
{
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    return j.is_object();
}

}  // namespace

ScanCalendar &ScanCalendar::instance()
{
    static ScanCalendar calendar;
    return calendar;
}

ScanCalendar::ScanCalendar(DataDir dataDir, Clock *clock)
    : _dataDirFn(std::move(dataDir))
    , _clockPtr(clock)
{
}

// Without a clock of its own the calendar asks for the current one at each call, so a clock
// replaced later is still followed.
Clock &ScanCalendar::_clock() const
{
    return _clockPtr ? *_clockPtr : Clock::current();
}

// Months and days are padded to two digits, so 7 March 2025 gives "2025-03-07", the form that the
// load accepts.
QString ScanCalendar::dayKey(const QDateTime &time)
{
    const QDate d = time.date();
    return QString::number(d.year()) + u'-' + QString::number(d.month()).rightJustified(2, u'0') + u'-'
        + QString::number(d.day()).rightJustified(2, u'0');
}

QCoro::Task<std::optional<QString>> ScanCalendar::_file()
{
    auto finding = carddata_file::pathOf(_dataDirFn, u"scan_calendar.json"_s);
    const std::optional<QString> path = co_await finding;
    co_return path;
}

// Each save awaits this too, so the body goes through the join. Running it again would add the
// file's counts to _days a second time.
QCoro::Task<void> ScanCalendar::load()
{
    auto loading = _loads.join([this] { return _loadBody(); });
    co_await loading;
}

QCoro::Task<void> ScanCalendar::_loadBody()
{
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    if (!file)
        co_return;
    // A first save killed between its ".tmp" and the rename left the whole map there.
    if (!QFileInfo::exists(*file) && !binders::adoptOrphanTmp(*file, decodesToObject))
        co_return;
    // Stays false when opening, reading or parsing fails and when the JSON is not an object. A
    // single bad entry is only skipped and does not make the file unreadable.
    bool readable = false;
    // Cards counted before the read finished are added to the file's counts, not replaced by them.
    std::map<QString, qint64> found;
    try {
        QFile in(*file);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(in.errorString().toStdString());
        const QByteArray bytes = in.readAll();
        // readAll returns what it got before an error, so the error has to be checked separately.
        if (in.error() != QFileDevice::NoError)
            throw std::runtime_error(in.errorString().toStdString());
        const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (j.is_object()) {
            readable = true;
            for (const auto &[key, value] : j.items()) {
                const QString day = QString::fromStdString(key);
                if (!dayRe().match(day).hasMatch() || !value.is_number() || !(value.get<double>() > 0))
                    continue;
                // A count past 64 bits is no count.
                const std::optional<qint64> n = json_number::integerOf<qint64>(value, json_number::Fraction::truncate);
                if (!n)
                    continue;
                found[day] = *n;
            }
        }
    } catch (const std::exception &e) {
        Diag::log(u"calendar: load failed, starting empty: "_s + QString::fromUtf8(e.what()));
    }
    // With 5 in the file and 2 recorded during the read, the day ends at 7.
    for (const auto &[day, count] : found)
        _days[day] = binders::clampedSum(_days[day], count);
    if (readable)
        co_return;
    // The next save writes the whole map over the file: keep what could not be read first.
    QString aside = *file + u".corrupt"_s;
    // An earlier copy is kept; the new one gets the current milliseconds added to its name.
    if (QFileInfo::exists(aside))
        aside += u'.' + QString::number(_clock().nowMs());
    QString error;
    if (atomic_write::copyFile(*file, aside, &error)) {
        Diag::log(u"calendar: unreadable file copied to "_s + QFileInfo(aside).fileName());
    } else {
        // Makes _save return false from now on, so the only copy of the unreadable file is not
        // overwritten. Counting in memory goes on.
        _holdSaves = true;
        Diag::log(u"calendar: could not copy the unreadable file aside, not saving this run: "_s + error);
    }
}

// Counts in memory at once, without waiting for the load, which adds the file's counts later.
void ScanCalendar::record()
{
    qint64 &today = _days[dayKey(_clock().localNow())];
    today = binders::clampedSum(today, 1);
    _queueSave();
}

// Each save first waits for the one before it, so two never write the file at the same time. An
// exception from the earlier save is swallowed, or it would stop all those behind it.
void ScanCalendar::_queueSave()
{
    std::optional<Completion<bool>> previous = _saveTail;
    _saveTail = share<bool>([this, previous]() -> QCoro::Task<bool> {
        if (previous) {
            try {
                co_await *previous;
            } catch (...) {
            }
        }
        auto saving = _save();
        co_return co_await saving;
    });
}

// Loops because a record made during the wait puts a new save at the tail. The local copy keeps
// the awaited one alive when that happens.
QCoro::Task<void> ScanCalendar::saved()
{
    while (_saveTail && _saveTail->pending()) {
        const Completion<bool> tail = *_saveTail;
        try {
            co_await tail;
        } catch (...) {
        }
    }
}

QCoro::Task<bool> ScanCalendar::_save()
{
    // Never over a file not read yet: the map would lose every earlier day.
    auto loading = load();
    co_await loading;
    if (_holdSaves)
        co_return false;
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    if (!file)
        co_return false;
    // Built after the waits above, so it also holds what was recorded in the meantime.
    Json j = Json::object();
    for (const auto &[day, count] : _days)
        j[day.toStdString()] = count;
    // A failed save is silent: the next record writes the whole map again.
    QString error;
    co_return binders::FileLayer::current().writeWhole(*file, QByteArray::fromStdString(j.dump()), &error);
}

// Gives 30 days ending today, oldest first, with 0 for days without scans. On 30 June it starts at
// 1 June.
std::vector<ScanCalendar::Day> ScanCalendar::recent() const
{
    // Walking dates, not hours, keeps a daylight-saving day from being skipped or repeated.
    const QDate today = _clock().localNow().date();
    std::vector<Day> out;
    out.reserve(30);
    for (int n = 29; n >= 0; --n) {
        const QString key = dayKey(today.addDays(-n).startOfDay());
        const auto it = _days.find(key);
        out.emplace_back(key, it == _days.end() ? 0 : it->second);
    }
    return out;
}

// Only a strictly higher count replaces the best, so among equal days the first one visited stays.
// Without any counts there is no result.
std::optional<ScanCalendar::Day> ScanCalendar::busiest() const
{
    std::optional<Day> best;
    for (const auto &[day, count] : _days) {
        if (!best || count > best->second)
            best = Day {day, count};
    }
    return best;
}

qint64 ScanCalendar::total() const
{
    // Counts read from the file may be as large as 64 bits hold: the sum is held at the range.
    qint64 sum = 0;
    for (const auto &[day, count] : _days)
        sum = binders::clampedSum(sum, count);
    return sum;
}

// ---------------------------------------------------------------- active time

namespace {
// A longer gap is a pause and counts nothing at all; it is not cut down to 4000.
constexpr qint64 kLongestGapMs = 4000;
// The most that sheet frames can add before a frame or an idle frame resets the stretch.
constexpr qint64 kSheetStretchMs = 60000;
}  // namespace

// Gives -1 when there is no earlier frame, which a lastFrameMs of 0 stands for. The time moves on
// even if the caller then rejects the gap.
qint64 ActiveTime::_gapAt(qint64 nowMs)
{
    const qint64 gap = lastFrameMs == 0 ? -1 : nowMs - lastFrameMs;
    lastFrameMs = nowMs;
    return gap;
}

// Returns the gap even when it is too long to count. Frames at 1000, 3500 and 9000 return 0, 2500
// and 5500, and only the 2500 is added to activeMs.
qint64 ActiveTime::frame(qint64 nowMs)
{
    const qint64 gap = _gapAt(nowMs);
    sheetMs = 0;
    if (gap >= 1 && gap <= kLongestGapMs)
        activeMs += gap;
    return gap < 0 ? 0 : gap;
}

void ActiveTime::discarded(qint64 nowMs, DiscardVerdict verdict)
{
    switch (verdict) {
    case DiscardVerdict::working:
        sheetFrame(nowMs);
        break;
    case DiscardVerdict::idle:
        idleFrame(nowMs);
        break;
    // Changes nothing, so the next gap is measured from the frame before this one.
    case DiscardVerdict::unobserved:
        break;
    }
}

void ActiveTime::sheetFrame(qint64 nowMs)
{
    const qint64 gap = _gapAt(nowMs);
    if (gap < 1 || gap > kLongestGapMs)
        return;
    const qint64 room = kSheetStretchMs - sheetMs;
    if (room <= 0)
        return;
    // With 58000 already used, a gap of 3000 adds only 2000. After that sheet frames add nothing
    // until the stretch is reset.
    const qint64 counted = std::min(gap, room);
    sheetMs += counted;
    activeMs += counted;
}

// Moves the time without counting, so the idle spell is not part of the next gap.
void ActiveTime::idleFrame(qint64 nowMs)
{
    lastFrameMs = nowMs;
    sheetMs = 0;
}

// Scans per minute: 30 over 60000 ms gives 30. Fewer than 2 scans or under 10 seconds is too
// little to go by, and the limit also rules out dividing by zero. A rate above 200, such as 50
// scans in 10 seconds, is dropped.
std::optional<double> ActiveTime::rateOver(qint64 spanMs) const
{
    if (scans < 2 || spanMs < 10000)
        return std::nullopt;
    const double rate = double(scans) * 60000.0 / double(spanMs);
    if (rate > 200.0)
        return std::nullopt;
    return rate;
}

// Held at zero when the active time exceeds the wall time.
double idleMinutes(double wallMinutes, double activeMinutes)
{
    return std::max(0.0, wallMinutes - activeMinutes);
}

}  // namespace tandrel
