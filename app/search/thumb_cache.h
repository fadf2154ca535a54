// Card pictures as bytes: the decode width of a thumbnail, the memory cache of recently shown pictures
// and the shared fetch queue every picture view asks (one fetch per address, newest first, five at a time).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel::thumb_cache {

// The decode width in physical pixels of an art thumbnail `logicalWidth` wide on a screen of
// `devicePixelRatio`: the product rounded up, within 1..672 (a ratio or width that is not a positive
// number gives 1).
int tdDecodePx(double devicePixelRatio, double logicalWidth);

}  // namespace tandrel::thumb_cache

namespace tandrel {

// The encoded bytes of the pictures shown last, by address; at most kCapacity pictures, the least
// recently used going first. UI thread only; lives for the whole process.
class ThumbCache final {
public:
    static constexpr int kCapacity = 160;

    // The bytes of `url`, marking it most recently used; none when absent.
    static std::optional<QByteArray> get(const QString &url);
    static void put(const QString &url, QByteArray bytes);
    static qsizetype size();
    // Whether `url` is held, without touching its age.
    static bool contains(const QString &url);
    static void resetForTest();

private:
    struct Store {
        std::list<std::pair<QString, QByteArray>> lru;  // front: least recently used
        QHash<QString, std::list<std::pair<QString, QByteArray>>::iterator> at;
    };
    static Store &store();
};

// What a request is told once: the bytes, or none when the picture could not be had.
using ThumbCallback = std::shared_ptr<std::function<void(const std::optional<QByteArray> &)>>;

class ThumbFetchQueue;

// One request of the queue; cancelling it means its callback is never called.
class ThumbTicket final {
public:
    ThumbTicket() = default;
    void cancel();

private:
    friend class ThumbFetchQueue;
    struct Job;
    ThumbTicket(std::weak_ptr<Job> job, ThumbCallback callback)
        : _job(std::move(job))
        , _callback(std::move(callback))
    {
    }
    std::weak_ptr<Job> _job;
    ThumbCallback _callback;
};

// The one queue of picture fetches. UI thread only; fetch completions arrive as events of that thread.
class ThumbFetchQueue final {
public:
    static constexpr int kMaxActive = 5;
    // Gives the bytes of an address, or none on any failure.
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QString url)>;

    // Asks for the bytes of `url`. From the memory cache `onDone` is called before this returns;
    // otherwise it joins the job of the address (waiting or running) or starts a new one on top of
    // the stack. `keep`: store the bytes in ThumbCache when they come.
    static ThumbTicket request(const QString &url, ThumbCallback onDone, bool keep);
    static ThumbTicket request(
        const QString &url, std::function<void(const std::optional<QByteArray> &)> onDone, bool keep);

    // The fetch step; replaceable (tests). The default is defaultFetch.
    static void setFetch(Fetch fetch);
    static Fetch &fetch();
    // The program's fetch: the persistent picture cache, filled from the network when it lacks the
    // address (http and https only, at most 8 MiB, 30 s); none and one log line on any failure.
    static QCoro::Task<std::optional<QByteArray>> defaultFetch(QString url);

    static int active();
    static qsizetype pending();
    // Puts the queue back to its start (no jobs, the default fetch); tests only, with nothing running.
    static void resetForTest();

private:
    friend class ThumbTicket;
    using Job = ThumbTicket::Job;
    struct State;
    static State &state();
    static void pump();
    static void run(std::shared_ptr<Job> job);
};

}  // namespace tandrel
