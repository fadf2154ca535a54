// Share news: reading the news value, applying it to the followed copies one application at a time,
// the store's two news files and the update poll's share hooks.
#include "app/share/share_news.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/packs/updates/updates.h"
#include "app/share/shared_with_me.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <exception>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using Json = nlohmann::ordered_json;

namespace {

// A news value is parsed, then matched by news id against the followed copies, which are marked
// stopped, refreshed or left alone. A refresh that does not reach its target is kept as a try, and
// these two limits govern its repeats: 24 hours between attempts, measured in the service's time,
// and no more once 8 are counted. Two files beside the copies carry the state between
// applications: the tries, and the time of the last news applied. Applications queue behind one
// another because each builds on what the previous one wrote.
constexpr qint64 kRetryGapMs = 86400000;
constexpr qint64 kMostTries = 8;
// Beyond this a double no longer holds every whole millisecond, and its cut to qint64 may overflow.
constexpr double kLargestTime = 9.0e15;

// The first stands for a refresh wanted without a known stamp, the second is the stamp of a
// stopped share. Neither is twelve hex digits, so neither can be mistaken for a content stamp.
const QString kUnknownTarget = u"*"_s;
const QString kStopped = u"-"_s;

// The whole-millisecond value of a finite time-like number, or none.
std::optional<qint64> timeOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double n = it->get<double>();
    // The range is tested before the cast, because converting a double that does not fit into
    // qint64 is undefined.
    if (!std::isfinite(n) || std::fabs(n) >= kLargestTime) {
        return std::nullopt;
    }
    return qint64(std::trunc(n));
}

std::optional<QString> textOf(const Json &value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(value.get<std::string>());
}

QString newsFile(const QString &folder, const char *name)
{
    return folder + u'/' + QString::fromLatin1(name);
}

}  // namespace

// ---- the store's news files ----

QCoro::Task<std::optional<qint64>> SharedWithMeStore::appliedNewsNow()
{
    // Every failure reads as none, which _applyNow takes as missed news and answers by refreshing
    // the followable copies rather than skipping changes.
    try {
        QCoro::Task<std::optional<QString>> finding = dir();
        const std::optional<QString> folder = co_await std::move(finding);
        if (!folder) {
            co_return std::nullopt;
        }
        QFile file(newsFile(*folder, "news_applied.txt"));
        if (!file.open(QIODevice::ReadOnly)) {
            co_return std::nullopt;
        }
        bool ok = false;
        const qint64 now = QString::fromUtf8(file.readAll()).trimmed().toLongLong(&ok);
        co_return ok ? std::optional<qint64>(now) : std::nullopt;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<bool> SharedWithMeStore::setAppliedNewsNow(qint64 now)
{
    QString error;
    try {
        QCoro::Task<std::optional<QString>> finding = dir();
        const std::optional<QString> folder = co_await std::move(finding);
        if (!folder) {
            error = u"no data folder"_s;
        } else if (binders::FileLayer::current().writeWhole(
                       newsFile(*folder, "news_applied.txt"), QByteArray::number(now), &error)) {
            co_return true;
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    Diag::log(u"shared: could not keep the news time ("_s + error + u')');
    co_return false;
}

QCoro::Task<NewsTries> SharedWithMeStore::newsTries()
{
    NewsTries tries;
    try {
        QCoro::Task<std::optional<QString>> finding = dir();
        const std::optional<QString> folder = co_await std::move(finding);
        if (!folder) {
            co_return tries;
        }
        QFile file(newsFile(*folder, "news_retry.txt"));
        if (!file.open(QIODevice::ReadOnly)) {
            co_return tries;
        }
        const QByteArray bytes = file.readAll();
        // With exceptions turned off, malformed text gives a discarded value, which the object
        // test below rejects like any other wrong root.
        const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (!root.is_object()) {
            co_return tries;
        }
        // Entries are judged one by one, so a bad one costs only its own try. Names are reduced to
        // canonical codes, and of two spellings of one code the first is kept.
        for (const auto &[name, value] : root.items()) {
            const std::optional<QString> code = binder_share::parseShareCode(QString::fromStdString(name));
            if (!code || !value.is_object()) {
                continue;
            }
            const auto t = value.find("t");
            const auto n = value.find("n");
            const auto at = value.find("at");
            if (t == value.end() || !t->is_string() || n == value.end() || !n->is_number_integer() || at == value.end()
                || !at->is_number_integer()) {
                continue;
            }
            const QString target = QString::fromStdString(t->get<std::string>());
            // The targets written here are at most 12 characters long, so a longer one did not
            // come from this code's own choice of target.
            if (target.size() > 16) {
                continue;
            }
            tries.emplace(*code, NewsTry {target, n->get<qint64>(), at->get<qint64>()});
        }
    } catch (...) {
        // A half-read map is dropped whole, so the caller starts from either the file's usable
        // entries or nothing.
        tries.clear();
    }
    co_return tries;
}

QCoro::Task<bool> SharedWithMeStore::setNewsTries(NewsTries tries)
{
    QString error;
    try {
        QCoro::Task<std::optional<QString>> finding = dir();
        const std::optional<QString> folder = co_await std::move(finding);
        if (!folder) {
            error = u"no data folder"_s;
        } else {
            const QString path = newsFile(*folder, "news_retry.txt");
            // No tries means no file: it is removed rather than written as an empty object, and
            // newsTries reads a missing file as empty.
            if (tries.empty()) {
                if (binders::FileLayer::current().remove(path, &error)) {
                    co_return true;
                }
            } else {
                Json root = Json::object();
                // One failed refresh is kept as {"ABCDEFGH":{"t":"bbbbbbbbbbb2","n":1,"at":1000}}:
                // the target, the attempts made for it and the news time of the last one.
                for (const auto &[code, d] : tries) {
                    Json one = Json::object();
                    one["t"] = d.t.toStdString();
                    one["n"] = d.n;
                    one["at"] = d.at;
                    root[code.toStdString()] = std::move(one);
                }
                const std::string text = root.dump();
                if (binders::FileLayer::current().writeWhole(
                        path, QByteArrayView(text.data(), qsizetype(text.size())), &error)) {
                    co_return true;
                }
            }
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    Diag::log(u"shared: could not keep the news tries ("_s + error + u')');
    co_return false;
}

// ---- the news ----

ShareNews &ShareNews::instance()
{
    static ShareNews news(SharedWithMeStore::instance());
    return news;
}

ShareNews::ShareNews(SharedWithMeStore &store)
    : _store(store)
{
}

std::optional<ShareNews::Parsed> ShareNews::_parse(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto v = value.find("v");
    // Compared as a double, so 1 and 1.0 both pass while the string "1" does not.
    if (v == value.end() || !v->is_number() || v->get<double>() != 1.0) {
        return std::nullopt;
    }
    const std::optional<qint64> now = timeOf(value, "now");
    const std::optional<qint64> since = timeOf(value, "since");
    const auto items = value.find("items");
    // The sign is tested on the raw number, not the truncated one, so 0.5 passes although it is
    // stored as 0.
    if (!now || !since || items == value.end() || !items->is_array() || !(value.find("now")->get<double>() > 0)) {
        return std::nullopt;
    }
    static const QRegularExpression idForm(u"^[0-9a-f]{16}$"_s);
    static const QRegularExpression stampForm(u"^[0-9a-f]{12}$"_s);
    Parsed parsed {*now, *since, {}};
    for (const Json &item : *items) {
        if (!item.is_array() || item.size() < 2) {
            continue;
        }
        const std::optional<QString> id = textOf(item[0]);
        const std::optional<QString> stamp = textOf(item[1]);
        if (!id || !idForm.match(*id).hasMatch() || !stamp
            || (*stamp != kStopped && !stampForm.match(*stamp).hasMatch())) {
            continue;
        }
        parsed.stamps.emplace(*id, *stamp);
    }
    return parsed;
}

QCoro::Task<void> ShareNews::apply(Json value)
{
    // Parsing comes before queueing, so an invalid value neither waits for a turn nor loads the
    // store.
    std::optional<Parsed> news = _parse(value);
    if (!news) {
        co_return;
    }
    // Each application reads the retry file the one before it wrote: they run in turn.
    std::shared_ptr<Completion<Done>> before = _tail;
    auto mine = std::make_shared<Completion<Done>>();
    // The old tail was read just above with no await between, so each application gets its own
    // predecessor and the order of starting is kept.
    _tail = mine;
    QCoro::Task<void> applying = _applyAfter(std::move(before), std::move(*news));
    try {
        co_await std::move(applying);
    } catch (const std::exception &e) {
        Diag::log(u"share news: failed ("_s + QString::fromUtf8(e.what()) + u')');
    }
    // Reached after a logged failure too, otherwise the next application would wait for a
    // completion that never resolves.
    mine->resolve(Done {});
    // A later application may have put its own completion here, and that one must stay for those
    // that follow it.
    if (_tail == mine) {
        _tail.reset();
    }
}

QCoro::Task<void> ShareNews::_applyAfter(std::shared_ptr<Completion<Done>> before, Parsed news)
{
    if (before) {
        co_await before->settled();
    }
    QCoro::Task<void> applying = _applyNow(std::move(news));
    co_await std::move(applying);
}

QCoro::Task<void> ShareNews::_applyNow(Parsed news)
{
    QCoro::Task<void> loading = _store.load();
    co_await std::move(loading);
    std::vector<SharedCopyPtr> followable;
    // The copies are gathered before the awaits below, so refreshes that replace copies in the
    // store do not disturb the loop.
    for (const SharedCopyPtr &copy : _store.copies()) {
        if (copy->permanent && !copy->stopped) {
            followable.push_back(copy);
        }
    }
    if (!followable.empty()) {
        QCoro::Task<std::optional<qint64>> reading = _store.appliedNewsNow();
        const std::optional<qint64> applied = co_await std::move(reading);
        // If the last applied news is older than `since`, changes may have fallen between the two:
        // applied 500 with since 1000 counts as missed, applied 1000 does not.
        const bool missed = !applied || *applied < news.since;
        QCoro::Task<NewsTries> readingTries = _store.newsTries();
        const NewsTries tries = co_await std::move(readingTries);
        // Starts empty, so a try survives only where the loop puts it back. Those of copies that
        // landed, stopped or are no longer followable vanish with the next write.
        NewsTries kept;
        for (const SharedCopyPtr &copy : followable) {
            const QString code = copy->code;
            std::optional<NewsTry> d;
            if (const auto it = tries.find(code); it != tries.end()) {
                d = it->second;
            }
            // A stampless try from before `since` is forgotten, so it neither forces another
            // refresh nor holds back a new one through its count or time.
            if (d && d->t == kUnknownTarget && d->at < news.since) {
                d.reset();
            }
            try {
                std::optional<QString> s;
                if (copy->news) {
                    if (const auto it = news.stamps.find(*copy->news); it != news.stamps.end()) {
                        s = it->second;
                    }
                }
                if (s == kStopped) {
                    QCoro::Task<bool> stopping = _store.markStopped(code);
                    co_await std::move(stopping);
                    continue;
                }
                QString target;
                // A differing stamp is the precise target: a copy at "aaaaaaaaaaa1" with news
                // "bbbbbbbbbbb2" aims for the latter. An equal or absent stamp leads to a refresh
                // only after missed news or with a stampless try still open.
                if (s && s != copy->newsT) {
                    target = *s;
                } else if (missed || (d && d->t == kUnknownTarget)) {
                    target = kUnknownTarget;
                } else {
                    continue;
                }
                const bool sameTarget = d && d->t == target;
                // "now" is bounded by its parse and `at` is whatever the file held: compare without a
                // difference that could overflow.
                if (sameTarget && (d->n >= kMostTries || d->at > news.now - kRetryGapMs)) {
                    kept[code] = *d;
                    continue;
                }
                QCoro::Task<std::optional<ShareFollowKind>> refreshing = _store.refresh(code);
                const std::optional<ShareFollowKind> result = co_await std::move(refreshing);
                // No result is not counted as an attempt: the earlier try is carried over with its
                // number and time unchanged.
                if (!result) {
                    if (d) {
                        kept[code] = *d;
                    }
                    continue;
                }
                if (*result == ShareFollowKind::gone) {
                    continue;
                }
                // The loop's `copy` is the one from before the refresh, so the store is asked
                // again for the current stamp. A stamped target has landed only when the copy now
                // carries that stamp, whatever the refresh reported; a stampless one needs just a
                // result other than failed.
                const SharedCopyPtr now = _store.byCode(code);
                const bool landed
                    = target == kUnknownTarget ? *result != ShareFollowKind::failed : now && now->newsT == target;
                if (!landed) {
                    // The count goes on for the same target and restarts at 1 for a new one, so a
                    // share that changes again gets its full number of attempts.
                    kept[code] = NewsTry {target, sameTarget ? d->n + 1 : 1, news.now};
                }
            } catch (const std::exception &e) {
                // One copy's failure keeps its earlier try and lets the loop go on to the next
                // copy.
                if (d) {
                    kept[code] = *d;
                }
                Diag::log(u"share news: "_s + code + u" failed ("_s + QString::fromUtf8(e.what()) + u')');
            }
        }
        // The tries are written before the news time. If the program stops in between, the old
        // time remains and missed news is still noticed; the other way round, the news would count
        // as applied with its stampless tries lost.
        QCoro::Task<bool> keeping = _store.setNewsTries(std::move(kept));
        co_await std::move(keeping);
    }
    // The time moves on even with nothing to follow, so a copy followed later is not refreshed for
    // news that came before it.
    QCoro::Task<bool> marking = _store.setAppliedNewsNow(news.now);
    co_await std::move(marking);
}

namespace share_news {

void installUpdateHooks(ShareNews &news)
{
    // The hooks keep this bare pointer, so `news` must outlive them.
    ShareNews *target = &news;
    // Plain closures handing back the store's and the news' own tasks: no coroutine frame holds them.
    CardDataUpdates::installShareHooks([target] { return target->store().hasFollowable(); },
        [target](Json value) { return target->apply(std::move(value)); });
}

}  // namespace share_news

}  // namespace tandrel
