// The picker counts: keys from the closed list of question kinds and games, the counting rules, the
// summary line, the upload object and the tally file.
#include "app/diag/pick_telemetry.h"

#include "app/diag/diag.h"
#include "app/platform/files/atomic_write.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Counts picker answers under keys built from closed lists. record() first makes sure the file has
// been read, reduces the pick id to a key, bumps that key's tally and queues a write of the whole
// map. Loading lets in only keys that the same reduction could have made, so unlisted text in an
// id or a file reaches neither the counts nor the upload. Writes run on a pool thread, chained so
// that the newest state lands last, and settled() waits for them. An empty file name turns saving
// off.
constexpr qint64 kMaxOffered = 1048576;

// The ids serve as kinds, as third parts of "fuzzy" and "titled", and as the games pickGameOf()
// looks for. Removing one makes stored keys that name it unsafe, so the next load drops their
// counts.
const QStringList &gameIds()
{
    static const QStringList ids {u"mtg"_s, u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"onepiece"_s, u"gundam"_s,
        u"fab"_s, u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    return ids;
}

// The game ids are appended, so "pick:lorcana" names a kind just as "pick:title" does.
const QStringList &kinds()
{
    static const QStringList list = [] {
        QStringList out {u"retro"_s, u"title"_s, u"lang"_s, u"trunc"_s, u"swap"_s, u"sp"_s, u"spv"_s, u"gdtxt"_s,
            u"fuzzy"_s, u"setamb"_s, u"peel"_s, u"fwart"_s, u"titled"_s, u"titlenear"_s, u"titleveto-year"_s,
            u"titleveto-artist"_s, u"titleveto-fine"_s, u"family"_s};
        out += gameIds();
        return out;
    }();
    return list;
}

// The kinds whose third part names a narrower question, and the third parts each one has.
const QStringList *subKinds(const QString &kind)
{
    static const QStringList mtg {u"trunc"_s, u"title"_s, u"lang"_s, u"swap"_s, u"setamb"_s, u"peel"_s, u"titlenear"_s,
        u"titleveto-year"_s, u"titleveto-artist"_s, u"titleveto-fine"_s, u"family"_s};
    static const QStringList spv {u"gdtxt"_s};
    if (kind == u"mtg"_s) {
        return &mtg;
    }
    if (kind == u"spv"_s) {
        return &spv;
    }
    if (kind == u"fuzzy"_s || kind == u"titled"_s) {
        return &gameIds();
    }
    // Null means a third part is ignored: "pick:retro:x" counts as "pick:retro".
    return nullptr;
}

// Adds without running past the largest count (a tally file may hold any number).
void bump(qint64 &counter, qint64 by = 1)
{
    qint64 sum = 0;
    // A sum can only overflow in the direction of `by`, so its sign picks the limit to stop at.
    if (__builtin_add_overflow(counter, by, &sum)) {
        sum = by > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    counter = sum;
}

// A stored number cut to a whole one; anything else is 0.
qint64 wholeOf(const Json &value)
{
    // Must come before the integer test, which is also true for unsigned values; a number above
    // the signed range would otherwise be converted without the cap.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                  : static_cast<qint64>(n);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (!std::isfinite(d)) {
            return 0;
        }
        // Casting a double outside the range of qint64 is undefined. The literal is 2^63, one
        // above the largest qint64, hence >= here.
        if (d >= 9.2233720368547758e18) {
            return std::numeric_limits<qint64>::max();
        }
        if (d <= -9.2233720368547758e18) {
            return std::numeric_limits<qint64>::min();
        }
        return static_cast<qint64>(d);
    }
    return 0;
}

PickTally tallyOf(const Json &object)
{
    PickTally t;
    const auto counter = [&object](const char *name) {
        const auto it = object.find(name);
        return it == object.end() ? 0 : wholeOf(*it);
    };
    t.shown = counter("shown");
    t.chose = counter("chose");
    t.dismissed = counter("dismissed");
    t.suggested = counter("suggested");
    t.agreed = counter("agreed");
    t.overruled = counter("overruled");
    t.offeredSum = counter("offeredSum");
    if (const auto it = object.find("byIndex"); it != object.end() && it->is_array()) {
        // A longer list is cut to ten entries and a shorter one leaves the rest 0.
        const std::size_t n = std::min<std::size_t>(it->size(), t.byIndex.size());
        for (std::size_t i = 0; i < n; ++i) {
            t.byIndex[i] = wholeOf((*it)[i]);
        }
    }
    return t;
}

Json jsonOf(const PickTally &t)
{
    Json byIndex = Json::array();
    for (const qint64 n : t.byIndex) {
        byIndex.push_back(n);
    }
    // Ordered JSON keeps this order in both the file and the upload. The braces make an object
    // because each element is a pair that starts with a string.
    return Json {{"shown", t.shown}, {"chose", t.chose}, {"dismissed", t.dismissed}, {"suggested", t.suggested},
        {"agreed", t.agreed}, {"overruled", t.overruled}, {"offeredSum", t.offeredSum},
        {"byIndex", std::move(byIndex)}};
}

Json talliesJson(const std::vector<std::pair<QString, PickTally>> &tallies)
{
    Json out = Json::object();
    for (const auto &[key, tally] : tallies) {
        out[key.toStdString()] = jsonOf(tally);
    }
    return out;
}

}  // namespace

namespace pick_telemetry {

// Keeps only the listed parts: "pick:mtg:title:lightning-bolt" gives "pick:mtg:title",
// "pick:mtg:unknown" gives "pick:mtg", and an unknown kind gives "pick". Applying it to its own
// result changes nothing, which isSafeKey() relies on.
QString tallyNamespace(const QString &pickId)
{
    const QStringList parts = pickId.split(u':');
    if (parts.size() < 2 || parts[0] != u"pick"_s || !kinds().contains(parts[1])) {
        return u"pick"_s;
    }
    const QString &kind = parts[1];
    if (parts.size() >= 3) {
        if (const QStringList *sub = subKinds(kind); sub && sub->contains(parts[2])) {
            return u"pick:"_s + kind + u':' + parts[2];
        }
    }
    return u"pick:"_s + kind;
}

// Expects a result of tallyNamespace(), not a raw id, whose dropped parts could still name a game.
// "pick:fuzzy:pokemon" gives "pokemon" and "pick:retro" gives "?".
QString pickGameOf(const QString &ns)
{
    const QStringList parts = ns.split(u':');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (gameIds().contains(parts[i])) {
            return parts[i];
        }
    }
    return u"?"_s;
}

std::optional<int> readingIndexOf(int rowIndex, const std::vector<int> &shownRows)
{
    if (rowIndex < 0) {
        return std::nullopt;
    }
    const auto it = std::find(shownRows.begin(), shownRows.end(), rowIndex);
    if (it == shownRows.end()) {
        return std::nullopt;
    }
    return static_cast<int>(it - shownRows.begin());
}

}  // namespace pick_telemetry

// Reads nothing yet. The finished future gives the first _save() something to chain on.
PickTelemetry::PickTelemetry(QString file)
    : _file(std::move(file))
    , _saving(QtFuture::makeReadyFuture())
{
}

// Derives the key again from its own first half: "pick:title|mtg" fails because the game of
// "pick:title" is "?".
bool PickTelemetry::isSafeKey(const QString &key)
{
    const QStringList parts = key.split(u'|');
    if (parts.size() != 2) {
        return false;
    }
    return pick_telemetry::tallyNamespace(parts[0]) == parts[0] && pick_telemetry::pickGameOf(parts[0]) == parts[1];
}

const std::vector<std::pair<QString, PickTally>> &PickTelemetry::tallies() const
{
    return _tallies;
}

// Finds or appends, keeping the order of first use. The reference holds only until the next
// append, which may move the vector's elements.
PickTally &PickTelemetry::_tally(const QString &key)
{
    for (auto &[k, tally] : _tallies) {
        if (k == key) {
            return tally;
        }
    }
    _tallies.emplace_back(key, PickTally {});
    return _tallies.back().second;
}

QCoro::Task<void> PickTelemetry::load()
{
    _loadOnce();
    co_return;
}

void PickTelemetry::_loadOnce()
{
    if (_loaded) {
        return;
    }
    // Set before the reading, so a missing or unreadable file is not tried again.
    _loaded = true;
    if (!QFileInfo::exists(_file)) {
        return;
    }
    try {
        QFile file(_file);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        const QByteArray bytes = file.readAll();
        // The whole text is parsed before any tally is added, so malformed JSON throws and adds
        // nothing.
        const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd());
        if (!doc.is_object()) {
            throw std::runtime_error("not a JSON object");
        }
        for (const auto &[name, value] : doc.items()) {
            if (!value.is_object()) {
                continue;
            }
            const QString key = QString::fromStdString(name);
            if (!isSafeKey(key)) {
                Diag::log(u"pick telemetry: dropped unsafe key"_s);
                continue;
            }
            _tally(key) = tallyOf(value);
        }
    } catch (const std::exception &e) {
        Diag::log(u"pick telemetry load err: "_s + QString::fromUtf8(e.what()));
    }
}

void PickTelemetry::record(std::optional<int> chosenPosition, int offered, PickOutcome outcome, const QString &pickId,
    std::optional<int> suggestedPosition)
{
    _loadOnce();
    const QString ns = pick_telemetry::tallyNamespace(pickId);
    PickTally &t = _tally(ns + u'|' + pick_telemetry::pickGameOf(ns));
    bump(t.shown);
    // Limits what one call can add: -7 adds 0 and 5000000 adds 1048576.
    bump(t.offeredSum, std::clamp<qint64>(offered, 0, kMaxOffered));
    // Counted for dismissals too, so `suggested` can exceed `agreed` plus `overruled`.
    if (suggestedPosition) {
        bump(t.suggested);
    }
    if (outcome == PickOutcome::dismissed) {
        bump(t.dismissed);
    } else {
        bump(t.chose);
        // The last slot collects position 9 and everything after it. A negative position would
        // turn into a huge index, so it counts as a choice without a slot.
        if (chosenPosition && *chosenPosition >= 0) {
            bump(t.byIndex[static_cast<std::size_t>(std::min(*chosenPosition, 9))]);
        }
        if (chosenPosition && suggestedPosition) {
            bump(*chosenPosition == *suggestedPosition ? t.agreed : t.overruled);
        }
    }
    _save();
}

void PickTelemetry::_save()
{
    if (_file.isEmpty()) {
        return;
    }
    // Serialized on the calling thread; the queued write holds its own copies and touches no
    // member, so later counts cannot change it.
    const QByteArray bytes = QByteArray::fromStdString(talliesJson(_tallies).dump());
    // The counts are worth little next to the page staying smooth: a failed write is dropped, and the
    // next count writes everything again.
    _saving = _saving.then(QtFuture::Launch::Async, [file = _file, bytes] { atomic_write::writeFile(file, bytes); });
}

QCoro::Task<void> PickTelemetry::settled()
{
    // A copy, because a count made during the wait replaces `_saving`; that later write is not
    // waited for.
    QFuture<void> last = _saving;
    co_await last;
}

qint64 PickTelemetry::totalShown() const
{
    qint64 total = 0;
    for (const auto &entry : _tallies) {
        bump(total, entry.second.shown);
    }
    return total;
}

QString PickTelemetry::summary() const
{
    // Tests for tallies, not for counts: a loaded tally of zeros prints "Pickers answered: 0."
    if (_tallies.empty()) {
        return u"No picker answers recorded yet."_s;
    }
    qint64 shown = 0;
    qint64 dismissed = 0;
    qint64 suggested = 0;
    qint64 overruled = 0;
    for (const auto &entry : _tallies) {
        const PickTally &t = entry.second;
        bump(shown, t.shown);
        bump(dismissed, t.dismissed);
        bump(suggested, t.suggested);
        bump(overruled, t.overruled);
    }
    // `shown` includes the dismissed pickers, so two choices and one skip print "3 (1 skipped)".
    QString line = u"Pickers answered: "_s + QString::number(shown);
    if (dismissed > 0) {
        line += u" ("_s + QString::number(dismissed) + u" skipped)"_s;
    }
    if (suggested > 0) {
        line += u"; camera guessed on "_s + QString::number(suggested) + u", you picked differently "_s
            + QString::number(overruled) + u" time"_s + (overruled == 1 ? u""_s : u"s"_s);
    }
    return line + u'.';
}

nlohmann::ordered_json PickTelemetry::snapshot(const QString &app, const QString &day) const
{
    return Json {
        {"schema", 1}, {"day", day.toStdString()}, {"app", app.toStdString()}, {"tallies", talliesJson(_tallies)}};
}

}  // namespace tandrel
