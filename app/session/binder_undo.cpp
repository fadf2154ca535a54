// The filing undo log, its file and reading rules, the undo check and the undo itself, and its texts.
#include "app/session/binder_undo.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/device_identity.h"
#include "app/diag/diag.h"
#include "app/model/card/copy_kind.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/carddata_file.h"
#include "app/model/json/json_number.h"
#include "app/platform/core/clock.h"
#include "app/session/session_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

// Keeps a log of filings in binder_undo.json and takes a filing back out of its binder.
// undoRecordForFiling turns filed scans into a record whose rows hold the count before (b), the
// count after (a) and the difference (add); UndoLog::add stores it, newest first, and rewrites the
// file. For an undo, checkUndo compares the binder's present counts with those numbers, and
// applyUndo then subtracts without any check of its own, so it must come second. markUndone
// records the outcome. The log's public methods await load before they use the records or the id
// sequence.
QString text(const Json &j)
{
    return QString::fromStdString(j.get<std::string>());
}
std::string utf8(const QString &s)
{
    return s.toStdString();
}

// The exception leaves readRecord and _parseLog, so one value of the wrong kind fails the whole
// load and the file is set aside. A null or empty return from the readers drops just one record.
[[noreturn]] void wrongKind(const char *key)
{
    throw std::runtime_error(std::string("\"") + key + "\" has the wrong kind of value");
}

// An explicit null counts as absent. The pointer leads into `object` and is good only while that
// lives.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (v == nullptr)
        return std::nullopt;
    if (!v->is_string())
        wrongKind(key);
    return text(*v);
}

// A number truncated to a whole number; none when absent. Throws on another kind of value and on a
// number past 64 bits.
std::optional<qint64> optionalWhole(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (v == nullptr)
        return std::nullopt;
    // Truncation drops the fraction: 2.7 reads as 2.
    const std::optional<qint64> whole = json_number::integerOf<qint64>(*v, json_number::Fraction::truncate);
    if (!whole)
        wrongKind(key);
    return whole;
}

// Another kind of value, such as 1 or "true", reads as false here instead of failing the load as
// optionalText and optionalWhole do.
bool exactlyTrue(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// A row as the file has it; none for a row that makes its record drop. Throws on a wrong kind.
std::optional<UndoRow> readRow(const Json &j)
{
    if (!j.is_object())
        return std::nullopt;
    // Absent texts become empty and an absent name becomes "?", so a missing text does not drop
    // the row; only the counts below can.
    UndoRow row;
    row.id = optionalText(j, "id").value_or(QString());
    row.set = optionalText(j, "set").value_or(QString());
    row.cn = optionalText(j, "cn").value_or(QString());
    row.fin = optionalText(j, "fin").value_or(QString());
    row.lang = optionalText(j, "lang").value_or(QString());
    row.pk = optionalText(j, "pk").value_or(QString());
    row.n = optionalText(j, "n").value_or(u"?"_s);
    const auto add = optionalWhole(j, "add");
    const auto b = optionalWhole(j, "b");
    const auto a = optionalWhole(j, "a");
    // The grade pair is both or neither: a company without a grade (or the reverse) stands for no grade,
    // as the file is written.
    const std::optional<QString> gco = optionalText(j, "gco");
    const std::optional<QString> gr = optionalText(j, "gr");
    if (gco && gr) {
        row.gco = gco;
        row.gr = gr;
    }
    // These are read before the counts are checked, so a wrong kind here throws even for a row
    // that would be dropped anyway.
    const auto marked = optionalWhole(j, "yvK");
    const auto cents = optionalWhole(j, "yv");
    const auto at = optionalWhole(j, "yvAt");
    const auto own = optionalWhole(j, "yvO");
    const auto last = optionalWhole(j, "yvLast");
    // a = b + add, checked as a - b so that numbers near the 64-bit end cannot overflow.
    if (!add || !b || !a || *add < 1 || *b < 0 || *a < *b || *a - *b != *add)
        return std::nullopt;
    row.add = *add;
    row.b = *b;
    row.a = *a;
    // yvK says that a value record was kept, even one with no amount: yvK 1 without yv restores
    // "no value", while no yvK leaves the value alone at undo.
    if (marked == 1)
        row.valueBefore = YourValueRecord {at, cents, last, own == 1};
    return row;
}

// Null means that this record is dropped and the rest of the log is still read. A wrong kind in
// bn, at or a row's fields throws instead.
std::shared_ptr<UndoRecord> readRecord(const Json &j)
{
    if (!j.is_object())
        return nullptr;
    const auto bn = optionalText(j, "bn");
    const auto at = optionalWhole(j, "at");
    const Json *rows = member(j, "rows");
    std::vector<UndoRow> read;
    bool rowsGood = rows != nullptr && rows->is_array() && !rows->empty();
    if (rowsGood) {
        // One bad row drops the whole record, because a filing is checked and taken back as a
        // whole. The loop still runs to the end, so a wrong kind in a later row throws.
        for (const Json &r : *rows) {
            auto row = readRow(r);
            if (!row)
                rowsGood = false;
            else
                read.push_back(std::move(*row));
        }
    }
    const Json *id = member(j, "id");
    const Json *b = member(j, "b");
    // The id must not be empty, since markUndone finds a record by it. A wrong kind in id or b
    // only drops the record.
    if (!rowsGood || id == nullptr || !id->is_string() || id->get<std::string>().empty() || b == nullptr
        || !b->is_string())
        return nullptr;
    auto record = std::make_shared<UndoRecord>();
    record->id = text(*id);
    record->b = text(*b);
    if (bn)
        record->bn = *bn;
    // 0 stands for a time that was not recorded; the texts below test for it.
    record->at = at.value_or(0);
    record->exp = exactlyTrue(j, "exp");
    record->undone = exactlyTrue(j, "undone");
    record->rows = std::move(read);
    return record;
}

// Writes what readRow reads back. Optional parts are left out rather than written as null or
// empty, and the reader gives absent keys the same meaning.
Json rowJson(const UndoRow &row)
{
    Json j = Json::object();
    j["id"] = utf8(row.id);
    j["set"] = utf8(row.set);
    j["cn"] = utf8(row.cn);
    j["fin"] = utf8(row.fin);
    j["lang"] = utf8(row.lang);
    if (!row.pk.isEmpty())
        j["pk"] = utf8(row.pk);
    j["n"] = utf8(row.n);
    j["add"] = row.add;
    j["b"] = row.b;
    j["a"] = row.a;
    // Written only as a pair, the same rule readRow applies.
    if (row.gco && row.gr) {
        j["gco"] = utf8(*row.gco);
        j["gr"] = utf8(*row.gr);
    }
    if (row.valueBefore) {
        const YourValueRecord &v = *row.valueBefore;
        // Written even when all the fields below are absent; without this mark the reader would
        // take the row as having no value record.
        j["yvK"] = 1;
        if (v.cents)
            j["yv"] = *v.cents;
        if (v.at)
            j["yvAt"] = *v.at;
        if (v.own)
            j["yvO"] = 1;
        if (v.last)
            j["yvLast"] = *v.last;
    }
    return j;
}

QString cardsText(qint64 n)
{
    return device_identity::groupedInt(n) + (n == 1 ? u" card"_s : u" cards"_s);
}

QDateTime localOf(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

// The test a leftover temporary file must pass before load adopts it as the log. Parsing runs
// without exceptions, so broken JSON just gives false. Only the outer shape is looked at;
// _parseLog judges the records.
bool decodesToObject(const QString &content)
{
    const Json j = Json::parse(content.toStdString(), nullptr, false);
    return !j.is_discarded() && j.is_object();
}

}  // namespace

// ---------------------------------------------------------------- records

std::shared_ptr<BinderEntry> UndoRow::rowIn(Binder &binder) const
{
    return binder.entryOf(id, set, cn, fin, lang, gr, gco, u"nm"_s, pk);
}

// readRow lets each add be as large as 64 bits allow, so the total goes through clampedSum and not
// a plain addition.
qint64 UndoRecord::cards() const
{
    qint64 n = 0;
    for (const UndoRow &r : rows)
        n = binders::clampedSum(n, r.add);
    return n;
}

// A count of 0 before the filing means that the filing made the row, and an undo removes it
// entirely.
qint64 UndoRecord::createdRows() const
{
    return std::count_if(rows.begin(), rows.end(), [](const UndoRow &r) { return r.b == 0; });
}

// Counts copies, not rows: a new row with add 4 gives 4 here and 1 in createdRows.
qint64 UndoRecord::createdCards() const
{
    qint64 n = 0;
    for (const UndoRow &r : rows) {
        if (r.b == 0)
            n = binders::clampedSum(n, r.add);
    }
    return n;
}

// ---------------------------------------------------------------- the log

UndoLog &UndoLog::instance()
{
    // Made on first use and shared by the whole program, so all callers see the same records and
    // id sequence.
    static UndoLog log;
    return log;
}

UndoLog::UndoLog(DataDir dataDir)
    : _dataDirFn(std::move(dataDir))
{
}

QCoro::Task<std::optional<QString>> UndoLog::_file()
{
    auto finding = carddata_file::pathOf(_dataDirFn, u"binder_undo.json"_s);
    const std::optional<QString> path = co_await finding;
    co_return path;
}

// mintId, add and markUndone each await this first. Without it, an id could repeat a number
// already on file, and a write could replace stored records with a list that lacks them.
QCoro::Task<void> UndoLog::load()
{
    auto loading = _loads.join([this] { return _loadBody(); });
    co_await loading;
}

QCoro::Task<void> UndoLog::_loadBody()
{
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    QString failure;
    try {
        if (!file)
            throw std::runtime_error("no data folder");
        // With neither a log nor a leftover file fit to adopt there is nothing to read; this is
        // the normal first run and not a failure.
        if (!QFileInfo::exists(*file) && !binders::adoptOrphanTmp(*file, decodesToObject))
            co_return;
        QFile in(*file);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(in.errorString().toStdString());
        auto records = binder_undo::_parseLog(in.readAll());
        // Starts from the current sequence and only goes up. It is kept in a local until all ids
        // are read, then stored together with the records.
        qint64 sequence = _sequence;
        for (const auto &r : records) {
            bool ok = false;
            // The number after the last dash counts: "u1700-12" gives 12, so the next id ends in
            // 13. Ids without a dash or a number are kept but do not move the sequence.
            const qint64 n = r->id.section(u'-', -1).toLongLong(&ok);
            // The next id takes the number after it: the last number of 64 bits cannot be followed.
            if (ok && r->id.contains(u'-') && n > sequence && n < std::numeric_limits<qint64>::max())
                sequence = n;
        }
        _records = std::move(records);
        _sequence = sequence;
        Diag::log(u"binder undo: loaded "_s + QString::number(_records.size()) + u" filing"_s
            + (_records.size() == 1 ? QString() : u"s"_s));
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    Diag::log(u"binder undo: LOAD FAILED, preserving file: "_s + failure);
    // The log goes on empty after a failed read. The rename below is what keeps the unreadable
    // file from being replaced by the next _write. Without a data folder there is no file to move.
    _records.clear();
    if (file && QFileInfo::exists(*file)) {
        // Never over an earlier damaged copy.
        QString aside = *file + u".corrupt"_s;
        if (QFileInfo::exists(aside))
            aside += u'.' + QString::number(Clock::current().nowMs());
        binders::FileLayer::current().rename(*file, aside, nullptr);
    }
}

// With time 1700 and the sequence at 12 this gives "u1700-13", so two filings in the same
// millisecond still differ. The number is raised in memory only and reaches the file as part of
// the record that uses it.
QCoro::Task<QString> UndoLog::mintId(qint64 at)
{
    auto loading = load();
    co_await loading;
    // Held at the last number of 64 bits rather than wrapped: an id there still differs by its time.
    if (_sequence < std::numeric_limits<qint64>::max())
        ++_sequence;
    co_return u"u"_s + QString::number(at) + u'-' + QString::number(_sequence);
}

// False means that the file was not written; the record stays in memory all the same, and the next
// successful write includes it.
QCoro::Task<bool> UndoLog::add(UndoRecord record)
{
    auto loading = load();
    co_await loading;
    _records.insert(_records.begin(), std::make_shared<UndoRecord>(std::move(record)));
    // New records go in at the front, so cutting the end drops the oldest ones.
    if (_records.size() > static_cast<size_t>(kKept))
        _records.resize(kKept);
    auto writing = _write();
    co_return co_await writing;
}

// An unknown id returns false without touching the file. For a known one the flag stays set in
// memory even when the write fails, so false does not mean that the record is unmarked.
QCoro::Task<bool> UndoLog::markUndone(QString id)
{
    auto loading = load();
    co_await loading;
    bool found = false;
    for (const auto &r : _records) {
        if (r->id == id) {
            r->undone = true;
            found = true;
        }
    }
    if (!found)
        co_return false;
    auto writing = _write();
    co_return co_await writing;
}

QCoro::Task<bool> UndoLog::_write()
{
    // Turned into bytes before the first co_await, so a change to the records while the path is
    // being found cannot alter this write.
    const QByteArray bytes = binder_undo::_logJson(_records);
    auto finding = _file();
    const std::optional<QString> file = co_await finding;
    QString failure = u"no data folder"_s;
    if (file) {
        try {
            binders::atomicWriteBytes(*file, bytes);
            co_return true;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    Diag::log(u"binder undo: write failed: "_s + failure);
    co_return false;
}

namespace binder_undo {

// exp and undone are written only when true, as the reader takes their absence for false. The list
// keeps the order of the records, newest first, and _parseLog keeps it too.
QByteArray _logJson(const std::vector<std::shared_ptr<UndoRecord>> &records)
{
    Json list = Json::array();
    for (const auto &r : records) {
        Json j = Json::object();
        j["id"] = utf8(r->id);
        j["b"] = utf8(r->b);
        j["bn"] = utf8(r->bn);
        j["at"] = r->at;
        if (r->exp)
            j["exp"] = true;
        if (r->undone)
            j["undone"] = true;
        Json rows = Json::array();
        for (const UndoRow &row : r->rows)
            rows.push_back(rowJson(row));
        j["rows"] = std::move(rows);
        list.push_back(std::move(j));
    }
    // Each inner pair starts with a string, so nlohmann makes an object of the list and not an
    // array.
    return binders::dumpJsonBytes(Json {{"version", 1}, {"records", std::move(list)}});
}

// Throws when the file as a whole cannot be trusted to be a log, and skips single records that
// readRecord turns down.
std::vector<std::shared_ptr<UndoRecord>> _parseLog(const QByteArray &bytes)
{
    if (!binders::validUtf8(bytes))
        throw std::runtime_error("invalid UTF-8");
    const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    if (!j.is_object())
        throw std::runtime_error("the log is not a JSON object");
    std::vector<std::shared_ptr<UndoRecord>> out;
    const auto it = j.find("records");
    // A missing "records" is an empty log, but a null one is not an array and throws below.
    if (it == j.end())
        return out;
    if (!it->is_array())
        throw std::runtime_error("\"records\" is not a list");
    for (const Json &r : *it) {
        if (auto record = readRecord(r))
            out.push_back(std::move(record));
    }
    return out;
}

// ---------------------------------------------------------------- a filing's record

std::optional<UndoRecord> undoRecordForFiling(qint64 at, bool exported, const QList<ScanEntry> &rows, const QString &id,
    Binder &binder, const ValuesBefore &valuesBefore)
{
    // The filed scans of one kind of copy, added together. `first` points into `rows` and supplies
    // the texts for the undo row.
    struct Filed {
        const ScanEntry *first = nullptr;
        qint64 qty = 0;
    };
    // QHash has no fixed order, so the keys are also listed as first met, and the record's rows
    // follow the scans.
    QStringList order;
    QHash<QString, Filed> filed;
    const auto rowOf = [&binder](const ScanEntry &e) {
        return binder.entryOf(e.result.id(), e.result.set(), e.result.cn(), e.finish, e.result.lang(), e.grade,
            e.gradeCompany, e.condition, e.result.mark());
    };
    for (const ScanEntry &e : rows) {
        // A scan without a row in the binder has nothing to take back and is left out.
        if (!rowOf(e))
            continue;
        // Joins the fields that tell copies apart, so scans of one kind share an entry: quantities
        // 1 and 2 of the same copy become a single row with add 3.
        QString key = e.result.id() + u'|' + e.result.set() + u'|' + e.result.cn() + u'|' + e.finish + u'|'
            + e.result.lang() + u'|' + copy_kind::copyKindKey(e.condition, e.gradeCompany, e.grade);
        if (!e.result.mark().isEmpty())
            key += u"|pk:"_s + e.result.mark();
        auto it = filed.find(key);
        if (it == filed.end()) {
            order.append(key);
            it = filed.insert(key, Filed {&e, 0});
        }
        it->qty += e.qty;
    }
    UndoRecord record;
    for (const QString &key : order) {
        const Filed &f = filed[key];
        const ScanEntry &e = *f.first;
        const auto held = rowOf(e);
        // The binder must already hold the filed cards, because the count before is worked out
        // backwards: 3 filed and 5 held now gives a 5 and b 2.
        const qint64 holds = held ? held->qty() : 0;
        // Holding fewer than were filed would make b negative, which readRow refuses, so such a
        // row is logged and skipped while the others go on.
        if (f.qty < 1 || holds < f.qty) {
            Diag::log(u"binder undo: skipping "_s + e.result.name() + u" — binder holds "_s + QString::number(holds)
                + u" after a filing of "_s + QString::number(f.qty));
            continue;
        }
        UndoRow row;
        row.id = e.result.id();
        row.set = e.result.set();
        row.cn = e.result.cn();
        row.fin = e.finish;
        row.lang = e.result.lang();
        row.pk = e.result.mark();
        row.n = e.result.name();
        row.add = f.qty;
        row.a = holds;
        row.b = holds - f.qty;
        if (e.gradeCompany && e.grade) {
            row.gco = e.gradeCompany;
            row.gr = e.grade;
        }
        // The earlier value matters only if copies remain after an undo. With b at 0 the row is
        // removed and there is nothing to restore it on.
        if (row.b >= 1) {
            if (const auto v = valuesBefore.find(held); v != valuesBefore.end())
                row.valueBefore = v->second;
        }
        record.rows.push_back(std::move(row));
    }
    // No usable row means no record, which keeps empty filings out of the log; readRecord would
    // drop them anyway.
    if (record.rows.empty())
        return std::nullopt;
    record.id = id;
    record.at = at;
    record.b = binder.id();
    record.bn = binder.name();
    record.exp = exported;
    return record;
}

// ---------------------------------------------------------------- check and undo

UndoCheck checkUndo(const UndoRecord &record, Binder *binder)
{
    if (binder == nullptr) {
        return {UndoVerdict::binderGone,
            record.bn + u" isn't on this PC any more, so there's nothing to take these cards out of."_s};
    }
    // An undo is allowed only when all rows stand at their count after the filing. All at the
    // count before means nothing to undo, and any mixture counts as changed, so a filing is never
    // taken back in part.
    bool allAtA = true;
    bool allAtB = true;
    const UndoRow *first = nullptr;
    qint64 firstNow = 0;
    for (const UndoRow &row : record.rows) {
        const auto held = row.rowIn(*binder);
        // A row that is gone counts as 0, which equals b for a row the filing made. For b 2 and a
        // 5, a count of 5 fits the undo, 2 says it is already out, and 4 says the binder changed.
        const qint64 now = held ? held->qty() : 0;
        allAtB = allAtB && now == row.b;
        if (now != row.a) {
            allAtA = false;
            if (first == nullptr) {
                first = &row;
                firstNow = now;
            }
        }
    }
    if (allAtA)
        return {};
    if (allAtB) {
        return {UndoVerdict::nothingToUndo,
            record.undone ? u"You already took this one back."_s
                          : u"These cards aren't in "_s + record.bn
                    + u" — either this was already undone, or the filing "
                      u"never finished saving. Nothing to take back."_s};
    }
    // `first` is set here: allAtA turned false in the same branch that stored the first row that
    // differs.
    return {UndoVerdict::changed,
        record.bn + u" has changed since. This filing left "_s + first->n + u" at "_s + QString::number(first->a)
            + u", and it's at "_s + QString::number(firstNow) + u" now — so taking back "_s
            + QString::number(first->add) + u" could remove "_s + (first->add == 1 ? u"a card"_s : u"cards"_s)
            + u" you added another way. Nothing was changed."_s};
}

void applyUndo(const UndoRecord &record, Binder &binder)
{
    // Addresses of rows that reach zero. They stay valid because the binder still holds those
    // entries until removeWhere runs after the loop.
    QSet<const BinderEntry *> emptied;
    for (const UndoRow &row : record.rows) {
        const auto held = row.rowIn(binder);
        if (!held)
            continue;
        // Subtracts what was filed: 5 held with add 3 leaves 2, which is b when checkUndo has
        // passed.
        held->setQty(held->qty() - row.add);
        // The value from before the filing goes back only onto a row that still has copies. Rows
        // without a kept record keep their present value.
        if (held->qty() > 0 && row.valueBefore) {
            const YourValueRecord &v = *row.valueBefore;
            held->_setYourValue(v.cents, v.at, v.last, v.own);
        } else if (held->qty() <= 0) {
            emptied.insert(held.get());
        }
    }
    if (!emptied.isEmpty())
        binder.removeWhere([&emptied](const BinderEntry &r) { return emptied.contains(&r); });
}

// ---------------------------------------------------------------- texts

QString undoRowTitle(const UndoRecord &record)
{
    return cardsText(record.cards()) + u" → "_s + record.bn;
}

QString undoRowWhen(const UndoRecord &record, const QDateTime &now)
{
    if (record.at == 0)
        return u"time not recorded"_s;
    return u"Filed "_s + session_store::tdClockStamp(localOf(record.at), now);
}

// The text follows the record's own counts, not the binder's present ones, so it fits only while
// checkUndo still allows the undo.
QString undoConfirmBody(const UndoRecord &record, const QDateTime &now)
{
    QString body = u"Takes "_s + cardsText(record.cards()) + u" back out of "_s + record.bn;
    if (record.at != 0)
        body += u" — the filing you made "_s + session_store::tdClockStamp(localOf(record.at), now);
    body += u'.';
    const qint64 created = record.createdRows();
    const qint64 rows = static_cast<qint64>(record.rows.size());
    // Three cases: with 3 rows of which 1 was new, the new cards are counted and the rest drop
    // back; with 3 of 3 new, all go away; with none new, each drops back. The count shown is
    // copies, so one new row with add 4 reads "4 cards".
    if (created > 0 && created < rows) {
        const qint64 cards = record.createdCards();
        body += u' ' + device_identity::groupedInt(cards) + u' '
            + (cards == 1 ? u"card this filing added for the first time goes"_s
                          : u"cards this filing added for the first time go"_s)
            + u" away entirely; the rest drop back to the quantity they had."_s;
    } else if (created == rows) {
        body += u" Every one of them was new to this binder, so they go away entirely."_s;
    } else {
        body += u" Each one drops back to the quantity it had before."_s;
    }
    // exp was fixed when the filing was recorded. Without it a later export is still possible, so
    // that text speaks of it as an "if".
    if (record.exp) {
        body += u" These cards were also exported to a file before this filing — undo only changes the binder on "
                u"this PC, and it cannot reach a CSV or a Moxfield upload."_s;
    } else {
        body += u" Undo only changes the binder on this PC. If you exported this pile or pushed it to Moxfield, "
                u"that copy stays as it is."_s;
    }
    return body;
}

}  // namespace binder_undo
}  // namespace tandrel
