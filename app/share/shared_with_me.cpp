// The followed shares: copy records and files, pull, refresh (one per code), replacements of one code
// one after another, stop, remove with undo, load and the copy labels.
#include "app/share/shared_with_me.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/model/json/app_dirs.h"
#include "app/platform/files/atomic_write.h"
#include "app/share/request_cart.h"
#include "app/share/share_client.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using Json = nlohmann::ordered_json;

namespace {

// 3650 days of 86400000 ms. pull() adds it to the creation time of a permanent share that comes
// without an expiry.
constexpr qint64 kTenYearsMs = 315360000000;
// Seven days in ms, the same fallback for a share that is not permanent.
constexpr qint64 kSnapshotLifeMs = 604800000;

// Reads an optional member strictly: missing, not a string or not fitting the pattern all give
// nullopt, so a damaged value is dropped and the rest of the record still loads. The match may lie
// anywhere in the value, so a pattern must carry its own ^ and $.
std::optional<QString> matching(const Json &object, const char *key, const QRegularExpression &pattern)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    const QString value = QString::fromStdString(it->get<std::string>());
    return pattern.match(value).hasMatch() ? std::optional<QString>(value) : std::nullopt;
}

// The request of a share lies beside its copy and also ends in ".json": "X.json" is a copy,
// "X.picks.json" is not. Without the second test load would try to parse requests as copies.
bool isCopyFile(const QString &name)
{
    return name.endsWith(u".json"_s) && !name.endsWith(u".picks.json"_s);
}

// Newest fetch first. The sort is stable, so copies with equal times keep the order they came in,
// which after a load is that of the file names.
void sortLatestFirst(std::vector<SharedCopyPtr> &copies)
{
    std::stable_sort(copies.begin(), copies.end(),
        [](const SharedCopyPtr &a, const SharedCopyPtr &b) { return a->fetchedAt > b->fetchedAt; });
}

// Returns the error text, or an empty string when the file is gone afterwards. A file that was
// never there counts as success, so callers need not look first.
QString deleteIfThere(const QString &path)
{
    QFile file(path);
    if (file.exists() && !file.remove()) {
        return file.errorString();
    }
    return {};
}

}  // namespace

// ---- the copy ----

qint64 SharedCopy::cardCount() const
{
    // Counts cards, not rows: rows of 3 and 2 copies give 5.
    qint64 n = 0;
    for (const SharedRow &row : *rows) {
        n += row.qty;
    }
    return n;
}

// Finds a row through an index from key to position, built on the first call and kept. The pointer
// leads into this copy's rows, so it must not outlive them; an unknown key gives null. When two
// rows share a key, the later one is found, since its position overwrites the earlier.
const SharedRow *SharedCopy::rowFor(const QString &key) const
{
    if (!_byKey) {
        auto index = std::make_shared<std::unordered_map<QString, std::size_t>>();
        for (std::size_t i = 0; i < rows->size(); ++i) {
            (*index)[(*rows)[i].key()] = i;
        }
        _byKey = std::move(index);
    }
    const auto it = _byKey->find(key);
    return it == _byKey->end() ? nullptr : &(*rows)[it->second];
}

// A record in the store's list is held as const, so a change of state is made by putting a new
// record in its place. The new one points to the same rows; only the flag differs.
SharedCopy SharedCopy::asStopped() const
{
    SharedCopy out = *this;
    out.stopped = true;
    return out;
}

// Builds an ordinary binder under this copy's binderId(). The game is kept once on the copy and
// handed to each entry, and rows with a quantity of zero or less are left out, so the binder can
// have fewer entries than the copy has rows.
std::shared_ptr<Binder> SharedCopy::toBinder() const
{
    BinderRows entries;
    for (const SharedRow &row : *rows) {
        if (row.qty <= 0) {
            continue;
        }
        CardResult card(row.name, row.set, row.setName, row.cn, row.id, QString(), u"shared"_s, row.img, std::nullopt,
            QStringList {row.finish}, row.lang);
        BinderEntryInit init;
        init.qty = row.qty;
        init.finish = row.finish;
        init.cond = row.cond;
        init.gradeCo = row.gradeCo;
        init.grade = row.grade;
        entries.push_back(std::make_shared<BinderEntry>(std::move(card), game, row.price, init));
    }
    BinderInit init;
    init.createdAt = created;
    init.entries = std::move(entries);
    init.game = game;
    init.stackMode = stack;
    return std::make_shared<Binder>(binderId(), name, std::move(init));
}

// All members except "rows". Optional ones are written only when set, and fromJson reads their
// absence as the default: no "stack" means stacking by name, no "permanent" means false. "v" is
// always written, so the object is never empty, which fileText relies on when it adds a comma
// after the head.
Json SharedCopy::_headJson() const
{
    Json o = Json::object();
    o["v"] = 1;
    o["code"] = code.toStdString();
    o["name"] = name.toStdString();
    o["game"] = game.toStdString();
    o["created"] = created;
    o["expires"] = expires;
    o["fetchedAt"] = fetchedAt;
    if (stack == BinderStackMode::print) {
        o["stack"] = "print";
    }
    if (permanent) {
        o["permanent"] = true;
    }
    if (news) {
        o["news"] = news->toStdString();
    }
    if (newsT) {
        o["newsT"] = newsT->toStdString();
    }
    if (etag) {
        o["etag"] = etag->toStdString();
    }
    if (updated) {
        o["updated"] = *updated;
    }
    if (stopped) {
        o["stopped"] = true;
    }
    return o;
}

// The whole record as one document. The ordered JSON type keeps members as they were inserted, so
// "rows" comes last here just as in fileText.
Json SharedCopy::toJson() const
{
    Json o = _headJson();
    Json list = Json::array();
    for (const SharedRow &row : *rows) {
        list.push_back(row.toJson());
    }
    o["rows"] = std::move(list);
    return o;
}

// The text that _writeCopy puts on disk, in compact form. The replace handler turns invalid UTF-8
// into the replacement character; with the default handler dump would throw and the copy could not
// be written.
QByteArray SharedCopy::fileText() const
{
    // "rows" is the last member: the head's text is closed by the rows written one at a time, so no
    // document of every row is made.
    std::string text = _headJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    // Takes off the closing brace so that the object can go on: {"v":1,"code":"X"} becomes
    // {"v":1,"code":"X" and then gets ,"rows":[ and finally ]}.
    text.pop_back();
    text += ",\"rows\":[";
    bool first = true;
    for (const SharedRow &row : *rows) {
        // The exchange gives true for the first row alone, so commas stand between rows and an
        // empty list ends up as "rows":[].
        if (!std::exchange(first, false)) {
            text += ',';
        }
        text += row.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    text += "]}";
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Reads a record back from its file. Anything that is not an object, not version 1 or without a
// valid code gives nullopt, which _load passes over without a log line. A "rows" member of the
// wrong type throws instead, and _load logs that file. Other missing or mistyped members fall back
// to defaults.
std::optional<SharedCopy> SharedCopy::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto v = value.find("v");
    if (v == value.end() || !v->is_number() || v->get<double>() != 1.0) {
        return std::nullopt;
    }
    const auto codeField = value.find("code");
    if (codeField == value.end() || !codeField->is_string()) {
        return std::nullopt;
    }
    const std::optional<QString> code
        = binder_share::parseShareCode(QString::fromStdString(codeField->get<std::string>()));
    if (!code) {
        return std::nullopt;
    }
    const auto text = [&value](const char *key, const QString &fallback) {
        const auto it = value.find(key);
        return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : fallback;
    };
    SharedCopy copy;
    copy.code = *code;
    copy.name = text("name", QString());
    copy.game = text("game", u"mtg"_s);
    copy.created = shareRecordNumber(value, "created");
    copy.expires = shareRecordNumber(value, "expires");
    copy.fetchedAt = shareRecordNumber(value, "fetchedAt");
    copy.stack = text("stack", QString()) == u"print"_s ? BinderStackMode::print : BinderStackMode::name;
    const auto permanent = value.find("permanent");
    copy.permanent = permanent != value.end() && permanent->is_boolean() && permanent->get<bool>();
    // The members below belong to permanent shares only. In a record that is not permanent they
    // are ignored even when present, so such a copy never loads as stopped.
    if (copy.permanent) {
        static const QRegularExpression newsPattern(u"^[0-9a-f]{16}$"_s);
        static const QRegularExpression timePattern(u"^[0-9a-f]{12}$"_s);
        copy.news = matching(value, "news", newsPattern);
        copy.newsT = matching(value, "newsT", timePattern);
        if (const auto tag = value.find("etag"); tag != value.end() && tag->is_string()) {
            copy.etag = binder_share::parseShareEtag(QString::fromStdString(tag->get<std::string>()));
        }
        if (const auto up = value.find("updated"); up != value.end() && up->is_number()) {
            const double n = up->get<double>();
            // The range is checked before the cast, because converting a double that does not fit
            // into qint64 is undefined. The upper bound lies just under 2^53, up to which a double
            // holds each whole number exactly. A fraction is cut off: 1700000000000.7 becomes
            // 1700000000000.
            if (std::isfinite(n) && n > 0 && n < 9.0e15) {
                copy.updated = qint64(std::trunc(n));
            }
        }
        const auto stopped = value.find("stopped");
        copy.stopped = stopped != value.end() && stopped->is_boolean() && stopped->get<bool>();
    }
    std::vector<SharedRow> rows;
    if (const auto list = value.find("rows"); list != value.end()) {
        if (!list->is_array()) {
            throw std::runtime_error("\"rows\" is not an array");
        }
        for (const Json &element : *list) {
            // A row that cannot be read is dropped by itself; the rows around it are kept.
            if (auto row = SharedRow::fromJson(element)) {
                rows.push_back(std::move(*row));
            }
        }
    }
    copy.rows = binder_share::keepRows(std::move(rows));
    return copy;
}

// ---- the store ----

SharedWithMeStore &SharedWithMeStore::instance()
{
    // Made on the first call with an empty configuration, so it uses the shared client, the system
    // clock and the app's data folder. A store made with a Config can replace each of these.
    static SharedWithMeStore store;
    return store;
}

SharedWithMeStore::SharedWithMeStore() = default;
SharedWithMeStore::SharedWithMeStore(Config config)
    : _config(std::move(config))
{
}

BinderShareClient &SharedWithMeStore::client()
{
    return _config.client ? *_config.client : BinderShareClient::instance();
}

qint64 SharedWithMeStore::_now() const
{
    return _config.now ? _config.now() : QDateTime::currentMSecsSinceEpoch();
}

// The text is parsed to a canonical code before the comparison, so any spelling parseShareCode
// accepts finds the copy. Null means either that the text is no code or that no copy has it.
SharedCopyPtr SharedWithMeStore::byCode(const QString &text) const
{
    const std::optional<QString> code = binder_share::parseShareCode(text);
    if (!code) {
        return nullptr;
    }
    for (const SharedCopyPtr &copy : _copies) {
        if (copy->code == *code) {
            return copy;
        }
    }
    return nullptr;
}

qint64 SharedWithMeStore::addListener(std::function<void()> listener)
{
    return _listeners.add(std::move(listener));
}

void SharedWithMeStore::removeListener(qint64 handle)
{
    _listeners.remove(int(handle));
}

void SharedWithMeStore::_notify()
{
    _listeners.notify();
}

// Gives the folder of the copies and creates it when needed, so a path handed back exists. Nullopt
// covers both a missing data folder and a folder that could not be made. Code that must only look,
// such as hasFollowable, builds the path itself.
QCoro::Task<std::optional<QString>> SharedWithMeStore::dir()
{
    std::optional<QString> data;
    if (_config.dataDir) {
        data = co_await _config.dataDir();
    } else {
        data = co_await app_dirs::appDataDir();
    }
    if (!data) {
        co_return std::nullopt;
    }
    const QString folder = *data + u"/carddata/shared_with_me"_s;
    if (!QDir().mkpath(folder)) {
        co_return std::nullopt;
    }
    co_return folder;
}

// The first call starts the reading and later calls wait for that same run, finished or not:
// _loading is never cleared, so a store reads its folder once. A failed load settles too, and
// callers then go on with an empty list.
QCoro::Task<void> SharedWithMeStore::load()
{
    if (!_loading) {
        _loading = share<Done>([this]() -> QCoro::Task<Done> {
            co_await _load();
            co_return Done {};
        });
    }
    const Completion<Done> loading = *_loading;
    co_await loading.settled();
}

// Fills _copies from the folder. Each way out notifies, including the failures, so listeners learn
// that loading has ended even when there is nothing to show.
QCoro::Task<void> SharedWithMeStore::_load()
{
    const std::optional<QString> folder = co_await dir();
    if (!folder) {
        Diag::log(u"shared: load failed (no data folder)"_s);
        _notify();
        co_return;
    }
    QDir listing(*folder);
    if (!listing.exists()) {
        Diag::log(u"shared: load failed (cannot list "_s + *folder + u")"_s);
        _notify();
        co_return;
    }
    // Copies of 200,000 rows take seconds to read: the files are read and parsed on a worker, which
    // hands back the copies and the lines to log, in the order of the sorted listing.
    struct Read {
        std::vector<SharedCopyPtr> copies;
        QStringList unreadable;
    };
    // The worker gets the listing and names by value and touches no member of the store. Names are
    // sorted, so when two files hold the same code, the first by name is the one kept.
    QFuture<Read> reading = QtConcurrent::run([listing, names = listing.entryList(QDir::Files, QDir::Name)] {
        Read read;
        for (const QString &name : names) {
            if (!isCopyFile(name)) {
                continue;
            }
            QFile file(listing.filePath(name));
            // The try block surrounds one file, so an unreadable or malformed one costs only its
            // own copy and the loop goes on.
            try {
                if (!file.open(QIODevice::ReadOnly)) {
                    throw std::runtime_error(file.errorString().toStdString());
                }
                const QByteArray bytes = file.readAll();
                const Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
                if (std::optional<SharedCopy> copy = SharedCopy::fromJson(value)) {
                    // One copy per code: a second file naming the same code is not listed twice.
                    const bool known = std::any_of(read.copies.begin(), read.copies.end(),
                        [&copy](const SharedCopyPtr &c) { return c->code == copy->code; });
                    if (!known) {
                        read.copies.push_back(std::make_shared<const SharedCopy>(std::move(*copy)));
                    }
                }
            } catch (const std::exception &e) {
                read.unreadable.append(u"shared: unreadable copy "_s + name + u" ("_s + QString::fromUtf8(e.what())
                    + u") -- left where it is"_s);
            }
        }
        return read;
    });
    Read done = co_await reading;
    for (const QString &line : std::as_const(done.unreadable)) {
        Diag::log(line);
    }
    std::vector<SharedCopyPtr> read = std::move(done.copies);
    sortLatestFirst(read);
    // Replacing the whole list loses nothing: pull, refresh, markStopped, remove and restore all
    // wait for load() before they change it.
    _copies = std::move(read);
    _notify();
}

// Writes the record to <code>.json, over an earlier file of the same code. Failure comes as an
// exception, never as false, so callers need a try block or must pass the error on. The list is
// not touched; callers do that after the write.
QCoro::Task<bool> SharedWithMeStore::_writeCopy(const SharedCopy &copy)
{
    const std::optional<QString> folder = co_await dir();
    if (!folder) {
        throw std::runtime_error("no data folder");
    }
    // A copy of 200,000 rows takes a third of a second to write out as text: it is made on a worker
    // from a copy of the record (its rows are shared, never changed) and written on the file worker.
    QFuture<QByteArray> encoding = QtConcurrent::run([kept = copy] { return kept.fileText(); });
    const QByteArray bytes = co_await encoding;
    binders::FileLayer &layer = binders::FileLayer::current();
    // Path and bytes are captured by value, so the job on the file worker does not depend on this
    // function's locals.
    auto writing = binders::onFileWorker([&layer, path = *folder + u'/' + copy.code + u".json"_s, bytes](
                                             QString *error) { return layer.writeWhole(path, bytes, error); });
    const binders::FileStepDone written = co_await std::move(writing);
    if (!written.ok) {
        throw std::runtime_error(written.error.toStdString());
    }
    co_return true;
}

// Fetches a share and starts following it, or fetches a followed one anew. The file is written
// before the list changes, so when the write fails the list stays as it was and the user gets a
// message in place of a copy that would vanish at the next start.
QCoro::Task<ShareResult<SharedCopyPtr>> SharedWithMeStore::pull(QString text)
{
    using Result = ShareResult<SharedCopyPtr>;
    const std::optional<QString> code = binder_share::parseShareCode(text);
    if (!code) {
        co_return Result::fail(binder_share::kNotACode);
    }
    co_await load();
    const ShareResult<SharedBinder> fetched = co_await client().open(*code);
    if (!fetched.ok()) {
        co_return Result::fail(fetched.error->message);
    }
    const SharedBinder &share = *fetched.value;
    SharedCopy copy;
    copy.code = *code;
    copy.name = share.name;
    copy.game = share.game;
    copy.created = share.created;
    copy.rows = share.rows;
    copy.stack = share.stackMode;
    copy.permanent = share.permanent;
    copy.news = share.newsId;
    copy.newsT = share.newsTime;
    copy.etag = share.etag;
    copy.updated = share.updated;
    // An expiry from the service wins; otherwise it is counted from the creation time. Created at
    // 1700000000000, a share that is not permanent ends at 1700604800000 and a permanent one at
    // 2015360000000.
    copy.expires = share.expires.value_or(share.created + (share.permanent ? kTenYearsMs : kSnapshotLifeMs));
    copy.fetchedAt = _now();
    try {
        co_await _writeCopy(copy);
    } catch (const std::exception &e) {
        Diag::log(u"shared: could not keep "_s + *code + u" ("_s + QString::fromUtf8(e.what()) + u")"_s);
        co_return Result::fail(u"That share could not be kept on this PC."_s);
    }
    auto kept = std::make_shared<const SharedCopy>(std::move(copy));
    // The old record of this code goes first, so the list holds one per code. The new one has just
    // been fetched and belongs at the front of a list sorted latest first.
    std::erase_if(_copies, [&code](const SharedCopyPtr &c) { return c->code == *code; });
    _copies.insert(_copies.begin(), kept);
    // The request cart is given the new record before listeners are told, so a listener that looks
    // at both finds them in step.
    RequestCart::_rebind(kept);
    _notify();
    co_return Result::of(kept);
}

// Callers asking for the same code at the same time share one request and get the same answer.
// Nullopt means there was nothing to refresh or the answer no longer applied; an error inside
// comes back as failed, not as an exception.
QCoro::Task<std::optional<ShareFollowKind>> SharedWithMeStore::refresh(QString text)
{
    const std::optional<QString> code = binder_share::parseShareCode(text);
    if (!code) {
        co_return std::nullopt;
    }
    std::shared_ptr<Completion<std::optional<ShareFollowKind>>> running;
    if (const auto it = _refreshing.find(*code); it != _refreshing.end()) {
        running = it->second;
    } else {
        running = std::make_shared<Completion<std::optional<ShareFollowKind>>>(
            share<std::optional<ShareFollowKind>>([this, c = *code] { return _refresh(c); }));
        // Stored before the clean-up below starts. If the work has already settled, the clean-up
        // can erase the entry at once; stored afterwards, the entry would stay and answer later
        // refreshes with an old result.
        _refreshing[*code] = running;
        // The store, code and completion are passed as parameters, not captured: the lambda object
        // is gone at the end of this statement, while parameters live in the coroutine's frame
        // until it ends.
        [](SharedWithMeStore *self, QString c,
            std::shared_ptr<Completion<std::optional<ShareFollowKind>>> mine) -> Detached {
            co_await mine->settled();
            // Erases only its own entry, so a newer refresh of the same code is left in place.
            if (const auto it = self->_refreshing.find(c); it != self->_refreshing.end() && it->second == mine) {
                self->_refreshing.erase(it);
            }
        }(this, *code, running);
    }
    const Completion<std::optional<ShareFollowKind>> waiting = *running;
    co_await waiting.settled();
    co_return waiting.ok() ? waiting.value() : std::optional<ShareFollowKind>(ShareFollowKind::failed);
}

// One refresh from the request to the replaced copy. Only a permanent copy that is not stopped is
// asked about, and whatever is thrown on the way, a failed write included, is logged and becomes
// failed.
QCoro::Task<std::optional<ShareFollowKind>> SharedWithMeStore::_refresh(QString code)
{
    try {
        co_await load();
        const SharedCopyPtr before = byCode(code);
        if (!before || !before->permanent || before->stopped) {
            co_return std::nullopt;
        }
        const ShareFollow follow = co_await client().openIfChanged(code, before->etag);
        // Compares pointers, not contents: a pull, remove or replacement during the request leaves
        // another record or none under this code, and the answer for the old one is dropped.
        // Holding `before` keeps the old record alive, so its address cannot be reused by a new
        // one.
        if (byCode(code) != before) {
            co_return std::nullopt;
        }
        switch (follow.kind) {
        case ShareFollowKind::changed: {
            const SharedBinder &share = *follow.binder;
            // Later refreshes need both: the permanent flag to be allowed at all and the etag to
            // ask for changes only.
            if (!share.permanent || !share.etag) {
                co_return ShareFollowKind::failed;
            }
            // An answer without rows does not wipe a copy that has some. If the copy was already
            // empty, it is accepted.
            if (share.rows->empty() && !before->rows->empty()) {
                Diag::log(u"shared: refresh of "_s + code + u" refused (no rows)"_s);
                co_return ShareFollowKind::failed;
            }
            // Refuses an answer in which more rows were unreadable than readable: 3 read and 4
            // skipped is refused, 4 and 4 is accepted.
            if (share.skipped > qint64(share.rows->size())) {
                Diag::log(u"shared: refresh of "_s + code + u" refused ("_s + QString::number(share.skipped)
                    + u" unreadable rows)"_s);
                co_return ShareFollowKind::failed;
            }
            SharedCopy copy;
            copy.code = code;
            copy.name = share.name;
            copy.game = share.game;
            copy.created = share.created;
            copy.rows = share.rows;
            copy.stack = share.stackMode;
            copy.etag = share.etag;
            copy.updated = share.updated;
            // Without an expiry in the answer the known one is kept; it is not worked out again as
            // in pull().
            copy.expires = share.expires.value_or(before->expires);
            // The news id and its time are taken as a pair from one source, so a new id never
            // stands beside an old time.
            if (share.newsId) {
                copy.news = share.newsId;
                copy.newsT = share.newsTime;
            } else {
                copy.news = before->news;
                copy.newsT = before->newsT;
            }
            copy.permanent = true;
            copy.stopped = false;
            copy.fetchedAt = _now();
            SharedCopyPtr next = std::make_shared<const SharedCopy>(std::move(copy));
            QCoro::Task<void> replacing = _replace(std::move(next));
            co_await std::move(replacing);
            co_return ShareFollowKind::changed;
        }
        case ShareFollowKind::gone: {
            // The rows stay, so the user keeps the last known list. The stopped flag makes further
            // refreshes of this code end before any request.
            SharedCopyPtr next = std::make_shared<const SharedCopy>(before->asStopped());
            QCoro::Task<void> replacing = _replace(std::move(next));
            co_await std::move(replacing);
            co_return ShareFollowKind::gone;
        }
        // The record stays as it is, including fetchedAt, so that time tells when the kept rows
        // were fetched and not when the service was last asked.
        case ShareFollowKind::unchanged:
        case ShareFollowKind::failed:
            co_return follow.kind;
        }
    } catch (const std::exception &e) {
        Diag::log(u"shared: refresh of "_s + code + u" failed ("_s + QString::fromUtf8(e.what()) + u")"_s);
    }
    co_return ShareFollowKind::failed;
}

// Marks a copy stopped without asking the service. False means nothing was replaced: no code, no
// such copy, not permanent, stopped already, or a failed write, which is logged.
QCoro::Task<bool> SharedWithMeStore::markStopped(QString text)
{
    const std::optional<QString> code = binder_share::parseShareCode(text);
    if (!code) {
        co_return false;
    }
    try {
        co_await load();
        const SharedCopyPtr copy = byCode(*code);
        if (!copy || !copy->permanent || copy->stopped) {
            co_return false;
        }
        SharedCopyPtr next = std::make_shared<const SharedCopy>(copy->asStopped());
        QCoro::Task<void> replacing = _replace(std::move(next));
        co_await std::move(replacing);
        co_return true;
    } catch (const std::exception &e) {
        Diag::log(u"shared: could not mark "_s + *code + u" stopped ("_s + QString::fromUtf8(e.what()) + u")"_s);
    }
    co_return false;
}

// Queues a new record behind the replacements of the same code already under way. The map holds
// the latest one: with A running, B waits for A and C waits for B, so the files are written in the
// order of the calls and the last record wins. A failed write is thrown to the caller whose record
// it was.
QCoro::Task<void> SharedWithMeStore::_replace(SharedCopyPtr copy)
{
    const QString code = copy->code;
    std::shared_ptr<Completion<Done>> before;
    if (const auto it = _replacing.find(code); it != _replacing.end()) {
        before = it->second;
    }
    auto mine = std::make_shared<Completion<Done>>(share<Done>([this, copy, before]() -> QCoro::Task<Done> {
        co_await _replaceNow(copy, before);
        co_return Done {};
    }));
    _replacing[code] = mine;
    co_await mine->settled();
    // Only the last of the queue removes the entry. If A removed it while B was still at work, C
    // would find nothing to wait for and could write at the same time as B.
    if (const auto it = _replacing.find(code); it != _replacing.end() && it->second == mine) {
        _replacing.erase(it);
    }
    if (mine->failed()) {
        throw std::runtime_error(mine->errorText().toStdString());
    }
}

// Does the work for one place in the queue. An earlier replacement is waited for whether it
// succeeded or failed, so one failure does not hold up the next.
QCoro::Task<void> SharedWithMeStore::_replaceNow(SharedCopyPtr copy, std::shared_ptr<Completion<Done>> before)
{
    if (before) {
        co_await before->settled();
    }
    const QString code = copy->code;
    // The copy was removed while this one waited, so there is nothing to replace and no file is
    // written.
    if (!byCode(code)) {
        co_return;
    }
    // One turn of the event loop first, so a remove queued meanwhile is seen below.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await _writeCopy(*copy);
    // Looked up only after the write, since the list may have changed while it ran and an older
    // iterator would be invalid. The new record takes the old one's position even though its
    // fetchedAt may be later; the order is made anew at the next sort.
    const auto place
        = std::find_if(_copies.begin(), _copies.end(), [&code](const SharedCopyPtr &c) { return c->code == code; });
    if (place == _copies.end()) {
        // Removed while the file was written: the file must not bring it back.
        if (const std::optional<QString> folder = co_await dir()) {
            const QString path = *folder + u'/' + code + u".json"_s;
            if (const QString error = deleteIfThere(path); !error.isEmpty()) {
                Diag::log(u"shared: could not delete "_s + path + u" ("_s + error + u")"_s);
            }
        }
        co_return;
    }
    *place = copy;
    RequestCart::_rebind(copy);
    _notify();
}

// Waits for the newest replacement of the code, which itself waits for those before it. The local
// pointer keeps the completion alive when _replace erases the map entry. A replacement queued
// after this call is not waited for.
QCoro::Task<void> SharedWithMeStore::_waitReplacing(const QString &code)
{
    if (const auto it = _replacing.find(code); it != _replacing.end()) {
        const std::shared_ptr<Completion<Done>> running = it->second;
        co_await running->settled();
    }
}

// Ends the writers before it deletes: first a running replacement, then the request cart's writes.
// A write finishing after the deletion would put the file back. A file that cannot be deleted is
// logged, and the copy still leaves the list.
QCoro::Task<void> SharedWithMeStore::remove(QString text)
{
    const std::optional<QString> code = binder_share::parseShareCode(text);
    if (!code) {
        co_return;
    }
    co_await load();
    co_await _waitReplacing(*code);
    if (const std::shared_ptr<RequestCart> cart = RequestCart::peek(*code)) {
        cart->_close();
        co_await cart->_writesDone();
    }
    if (const std::optional<QString> folder = co_await dir()) {
        for (const QString &suffix : {u".json"_s, u".picks.json"_s}) {
            const QString path = *folder + u'/' + *code + suffix;
            if (const QString error = deleteIfThere(path); !error.isEmpty()) {
                Diag::log(u"shared: could not delete "_s + path + u" ("_s + error + u")"_s);
            }
        }
    }
    std::erase_if(_copies, [&code](const SharedCopyPtr &c) { return c->code == *code; });
    RequestCart::_forget(*code);
    _notify();
}

// Removes a copy and hands back what restore() needs: the record itself and the raw bytes of its
// request. The cart's writes are waited for first, so the bytes read are the latest, and the
// reading comes before remove(), which deletes the file.
QCoro::Task<std::optional<SharedRemoval>> SharedWithMeStore::removeForUndo(QString text)
{
    const std::optional<QString> code = binder_share::parseShareCode(text);
    if (!code) {
        co_return std::nullopt;
    }
    co_await load();
    // A refresh replacing the copy meanwhile ends first: Undo brings back the copy as it was removed.
    co_await _waitReplacing(*code);
    const SharedCopyPtr copy = byCode(*code);
    if (!copy) {
        co_return std::nullopt;
    }
    if (const std::shared_ptr<RequestCart> cart = RequestCart::peek(*code)) {
        co_await cart->_writesDone();
    }
    // The picks stay empty when there is no request file or it cannot be opened; restore() then
    // brings back the copy alone.
    SharedRemoval removal {copy, std::nullopt};
    if (const std::optional<QString> folder = co_await dir()) {
        QFile picks(*folder + u'/' + *code + u".picks.json"_s);
        if (picks.exists()) {
            if (picks.open(QIODevice::ReadOnly)) {
                removal.picks = picks.readAll();
            } else {
                Diag::log(u"shared: could not keep the request of "_s + *code + u" for undo ("_s + picks.errorString()
                    + u")"_s);
            }
        }
    }
    co_await remove(*code);
    co_return removal;
}

// Undoes removeForUndo. If the code is followed again by then, the copy in the list stays and the
// answer is false, as it is for a removal without a copy or a failed write.
QCoro::Task<bool> SharedWithMeStore::restore(SharedRemoval removal)
{
    co_await load();
    if (!removal.copy || byCode(removal.copy->code)) {
        co_return false;
    }
    const QString code = removal.copy->code;
    try {
        co_await _writeCopy(*removal.copy);
        if (removal.picks) {
            const std::optional<QString> folder = co_await dir();
            QString error;
            if (!folder
                || !binders::FileLayer::current().writeWhole(
                    *folder + u'/' + code + u".picks.json"_s, *removal.picks, &error)) {
                throw std::runtime_error(error.isEmpty() ? "no data folder" : error.toStdString());
            }
        }
    } catch (const std::exception &e) {
        Diag::log(u"shared: could not restore "_s + code + u" ("_s + QString::fromUtf8(e.what()) + u")"_s);
        co_return false;
    }
    // Asked a second time because a pull of the same code may have finished during the writes
    // above; adding the old record too would list the code twice.
    if (byCode(code)) {
        co_return false;
    }
    _copies.push_back(removal.copy);
    // The record still has its old fetchedAt, so sorting puts it back where it was: with 30 and 10
    // in the list, a restored 20 lands between them.
    sortLatestFirst(_copies);
    _notify();
    co_return true;
}

// Tells whether any copy could be refreshed, by the same test that _refresh applies. Before
// anything is loaded, a missing folder or one without copy files gives false at once, with no load
// started and no folder created. Any exception also counts as false.
QCoro::Task<bool> SharedWithMeStore::hasFollowable()
{
    try {
        if (!_loading) {
            std::optional<QString> data;
            if (_config.dataDir) {
                data = co_await _config.dataDir();
            } else {
                data = co_await app_dirs::appDataDir();
            }
            if (!data) {
                co_return false;
            }
            const QDir folder(*data + u"/carddata/shared_with_me"_s);
            if (!folder.exists()) {
                co_return false;
            }
            const QStringList names = folder.entryList(QDir::Files, QDir::Name);
            if (std::none_of(names.begin(), names.end(), isCopyFile)) {
                co_return false;
            }
        }
        co_await load();
        co_return std::any_of(
            _copies.begin(), _copies.end(), [](const SharedCopyPtr &c) { return c->permanent && !c->stopped; });
    } catch (...) {
    }
    co_return false;
}

namespace shared_with_me {

// Each division rounds down, so the label never promises more time than is left, except in the
// last minute. 48 hours gives "2 days left", 47 h 59 min "1 day left", 23 h 59 min "23 hours left"
// and 119 minutes "1 hour left". The exact moment of expiry is already "Expired".
QString timeLeftLabel(qint64 expires, qint64 now)
{
    const qint64 left = expires - now;
    if (left < 1) {
        return u"Expired"_s;
    }
    const qint64 h = left / 3600000;
    if (h > 47) {
        return QString::number(left / 86400000) + u" days left"_s;
    }
    if (h > 23) {
        return u"1 day left"_s;
    }
    if (h > 1) {
        return QString::number(h) + u" hours left"_s;
    }
    if (h == 1) {
        return u"1 hour left"_s;
    }
    const qint64 m = left / 60000;
    // 90 seconds and a single millisecond both read "1 min left", so "0 min left" does not appear.
    return m > 1 ? QString::number(m) + u" min left"_s : u"1 min left"_s;
}

// Takes an age in ms and rounds down: 59999 is "just now", 60000 "1 min ago", 23 h 59 min "23 h
// ago" and 47 hours "1 d ago". A negative age also reads "just now".
QString shortAgo(qint64 age)
{
    if (age < 60000) {
        return u"just now"_s;
    }
    const qint64 h = age / 3600000;
    if (h < 1) {
        return QString::number(age / 60000) + u" min ago"_s;
    }
    if (h > 23) {
        return QString::number(age / 86400000) + u" d ago"_s;
    }
    return QString::number(h) + u" h ago"_s;
}

// Stopped comes before all else, so a stopped copy shows no update time even when it has one. An
// update time ahead of this PC's clock counts as age 0 and reads "just now".
QString shareLiveLabel(const SharedCopy &copy, qint64 now)
{
    if (copy.stopped) {
        return u"No longer shared"_s;
    }
    if (!copy.updated) {
        return u"Live"_s;
    }
    return u"Live · updated "_s + shortAgo(std::max<qint64>(0, now - *copy.updated));
}

}  // namespace shared_with_me

}  // namespace tandrel
