// Card pictures as bytes: the decode width of a thumbnail, the memory cache of recently shown pictures
// and the shared fetch queue every picture view asks (one fetch per address, newest first, five at a time).
#include "app/search/thumb_cache.h"

#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/platform/core/completion.h"
#include "app/platform/net/http_request.h"
#include "app/search/art_cache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace tandrel::thumb_cache {

int tdDecodePx(double devicePixelRatio, double logicalWidth)
{
    const double px = std::ceil(devicePixelRatio * logicalWidth);
    // NaN fails every comparison, so it lands on the floor.
    if (!(px >= 1.0)) {
        return 1;
    }
    if (px >= 672.0) {
        return 672;
    }
    return static_cast<int>(px);
}

}  // namespace tandrel::thumb_cache

namespace tandrel {

// --- memory cache ---

ThumbCache::Store &ThumbCache::store()
{
    static Store s;
    return s;
}

std::optional<QByteArray> ThumbCache::get(const QString &url)
{
    Store &s = store();
    const auto found = s.at.constFind(url);
    if (found == s.at.cend()) {
        return std::nullopt;
    }
    s.lru.splice(s.lru.end(), s.lru, found.value());
    return s.lru.back().second;
}

void ThumbCache::put(const QString &url, QByteArray bytes)
{
    Store &s = store();
    if (const auto found = s.at.constFind(url); found != s.at.cend()) {
        s.lru.erase(found.value());
        s.at.erase(found);
    }
    s.lru.emplace_back(url, std::move(bytes));
    s.at.insert(url, std::prev(s.lru.end()));
    while (s.lru.size() > size_t(kCapacity)) {
        s.at.remove(s.lru.front().first);
        s.lru.pop_front();
    }
}

qsizetype ThumbCache::size()
{
    return qsizetype(store().lru.size());
}
bool ThumbCache::contains(const QString &url)
{
    return store().at.contains(url);
}

void ThumbCache::resetForTest()
{
    store().lru.clear();
    store().at.clear();
}

// --- queue ---

// One address waiting or being fetched, with its listeners in the order they asked.
struct ThumbTicket::Job {
    QString url;
    std::vector<std::pair<ThumbCallback, bool>> listeners;  // callback, keep

    bool cache() const
    {
        return std::any_of(listeners.begin(), listeners.end(), [](const auto &l) { return l.second; });
    }
};

void ThumbTicket::cancel()
{
    if (const std::shared_ptr<Job> job = _job.lock()) {
        std::erase_if(job->listeners, [this](const auto &l) { return l.first == _callback; });
    }
    _job.reset();
}

struct ThumbFetchQueue::State {
    std::vector<std::shared_ptr<Job>> pending;  // back: newest
    QHash<QString, std::shared_ptr<Job>> byUrl;
    int active = 0;
    Fetch fetch;
};

ThumbFetchQueue::State &ThumbFetchQueue::state()
{
    static State s;
    return s;
}

ThumbFetchQueue::Fetch &ThumbFetchQueue::fetch()
{
    Fetch &f = state().fetch;
    if (!f) {
        f = &ThumbFetchQueue::defaultFetch;
    }
    return f;
}

void ThumbFetchQueue::setFetch(Fetch fetch)
{
    state().fetch = std::move(fetch);
}
int ThumbFetchQueue::active()
{
    return state().active;
}
qsizetype ThumbFetchQueue::pending()
{
    return qsizetype(state().pending.size());
}

namespace {
QPointer<QNetworkAccessManager> &artClientSlot();
}  // namespace

void ThumbFetchQueue::resetForTest()
{
    // The client goes now, while the application runs: its network thread stops and frees what its
    // last requests (an aborted one still winding down there) left, which at the application's end
    // nothing would.
    delete artClientSlot().data();
    State &s = state();
    s.pending.clear();
    s.byUrl.clear();
    s.active = 0;
    s.fetch = {};
}

ThumbTicket ThumbFetchQueue::request(
    const QString &url, std::function<void(const std::optional<QByteArray> &)> onDone, bool keep)
{
    return request(
        url, std::make_shared<std::function<void(const std::optional<QByteArray> &)>>(std::move(onDone)), keep);
}

ThumbTicket ThumbFetchQueue::request(const QString &url, ThumbCallback onDone, bool keep)
{
    if (std::optional<QByteArray> held = ThumbCache::get(url)) {
        (*onDone)(held);
        // A job registered nowhere: cancelling it does nothing.
        return ThumbTicket(std::make_shared<Job>(), std::move(onDone));
    }
    State &s = state();
    std::shared_ptr<Job> job = s.byUrl.value(url);
    if (!job) {
        job = std::make_shared<Job>();
        job->url = url;
        s.byUrl.insert(url, job);
        s.pending.push_back(job);
    }
    auto present
        = std::find_if(job->listeners.begin(), job->listeners.end(), [&](const auto &l) { return l.first == onDone; });
    if (present != job->listeners.end()) {
        present->second = keep;
    } else {
        job->listeners.emplace_back(onDone, keep);
    }
    pump();
    return ThumbTicket(job, std::move(onDone));
}

void ThumbFetchQueue::pump()
{
    State &s = state();
    while (s.active < kMaxActive && !s.pending.empty()) {
        std::shared_ptr<Job> job = std::move(s.pending.back());
        s.pending.pop_back();
        if (job->listeners.empty()) {
            // Every view that asked has gone: nothing to fetch for.
            s.byUrl.remove(job->url);
            continue;
        }
        ++s.active;
        run(std::move(job));
    }
}

void ThumbFetchQueue::run(std::shared_ptr<Job> job)
{
    [](std::shared_ptr<Job> job) -> Detached {
        std::optional<QByteArray> bytes;
        try {
            QCoro::Task<std::optional<QByteArray>> fetching = fetch()(job->url);
            bytes = co_await std::move(fetching);
        } catch (const std::exception &e) {
            Diag::log(u"art fetch failed: "_s + job->url + u" ("_s + QString::fromUtf8(e.what()) + u')');
        } catch (...) {
            Diag::log(u"art fetch failed: "_s + job->url + u" (unknown error)"_s);
        }
        State &s = state();
        --s.active;
        if (s.byUrl.value(job->url) == job) {
            s.byUrl.remove(job->url);
        }
        if (bytes && job->cache()) {
            ThumbCache::put(job->url, *bytes);
        }
        // One at a time from the front: a callback that cancels a later ticket keeps that one from
        // being called.
        while (!job->listeners.empty()) {
            ThumbCallback callback = job->listeners.front().first;
            job->listeners.erase(job->listeners.begin());
            (*callback)(bytes);
        }
        pump();
    }(std::move(job));
}

// --- the program's fetch ---

namespace {

constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;

QPointer<QNetworkAccessManager> &artClientSlot()
{
    static QPointer<QNetworkAccessManager> own;
    return own;
}

QNetworkAccessManager *artClient()
{
    // Owned by the application object, so it goes before the event loop's end, not after.
    QPointer<QNetworkAccessManager> &own = artClientSlot();
    if (!own) {
        own = new QNetworkAccessManager(QCoreApplication::instance());
        // Never down from https to http.
        own->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return own.data();
}

bool looksLikePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead();
}

void logFailure(const QString &url, const QString &reason)
{
    Diag::log(u"art fetch failed: "_s + url + u" ("_s + reason + u')');
}

}  // namespace

QCoro::Task<std::optional<QByteArray>> ThumbFetchQueue::defaultFetch(QString url)
{
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != u"https"_s && address.scheme() != u"http"_s)
        || address.host().isEmpty()) {
        logFailure(url, u"not an http address"_s);
        co_return std::nullopt;
    }
    QCoro::Task<std::shared_ptr<ArtDiskCache>> opening = ArtDiskCache::program();
    const std::shared_ptr<ArtDiskCache> disk = co_await std::move(opening);
    if (disk) {
        // The disk cache lives on the file worker: its reads and its writes' fsyncs never hold the window.
        auto kept = std::make_shared<std::optional<QByteArray>>();
        QCoro::Task<binders::FileStepDone> reading = binders::onFileWorker([disk, url, kept](QString *) {
            *kept = disk->read(url);
            return true;
        });
        co_await std::move(reading);
        if (*kept) {
            co_return std::move(*kept);
        }
    }
    auto body = std::make_shared<QByteArray>();
    http_request::Options options;
    options.limits = {.whole = 30s, .headers = 15s, .stall = 15s};
    options.skipNon200Body = true;
    options.onHeaders = [](const http_request::Reply &r) {
        return r.declaredLength > kMaxPictureBytes ? u"picture too large"_s : QString();
    };
    options.sink = [body](QByteArrayView chunk, const http_request::Reply &) {
        if (body->size() + chunk.size() > kMaxPictureBytes) {
            return u"picture too large"_s;
        }
        body->append(chunk.data(), chunk.size());
        return QString();
    };
    QFuture<http_request::Reply> asked = http_request::get(artClient(), address, {}, std::move(options));
    const http_request::Reply reply = co_await asked;
    if (reply.failed()) {
        logFailure(url, reply.error);
        co_return std::nullopt;
    }
    if (reply.status != 200) {
        logFailure(url, QString::number(reply.status));
        co_return std::nullopt;
    }
    if (!looksLikePicture(*body)) {
        logFailure(url, u"not a picture"_s);
        co_return std::nullopt;
    }
    if (disk) {
        // Not waited for: the picture shows at once, and a later read of it queues behind this write.
        QCoro::connect(binders::onFileWorker(
                           [disk, url, bytes = *body](QString *error) { return disk->write(url, bytes, error); }),
            QCoreApplication::instance(), [](const binders::FileStepDone &done) {
                if (!done.ok)
                    Diag::log(done.error);
            });
    }
    co_return *body;
}

}  // namespace tandrel
