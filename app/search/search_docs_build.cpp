// Search documents made a slice at a time on the UI thread; a pack's documents made from its drafts on a
// worker.
#include "app/search/search_docs_build.h"

#include "app/diag/diag.h"
#include "app/model/json/packed_map_view.h"

#include <QElapsedTimer>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::search_docs {

namespace {

QCoro::Task<bool> turn(std::weak_ptr<bool> alive)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return !alive.expired();
}

}  // namespace

QCoro::Task<bool> addMtgDocsSliced(std::vector<SearchDoc> &docs, QSet<QString> &seen, const QStringList &names,
    std::weak_ptr<bool> alive, int chunk, std::function<void(qsizetype done, qint64 ms)> onChunk)
{
    QElapsedTimer slice;
    slice.start();
    QElapsedTimer chunkClock;
    chunkClock.start();
    const qsizetype every = std::max(1, chunk);
    // Room for every name at once: growing the set rehashes all of it in one step, tens of thousands of
    // folds in a single slice.
    seen.reserve(seen.size() + names.size());
    docs.reserve(docs.size() + size_t(names.size()));
    for (qsizetype at = 0; at < names.size();) {
        // Never across a chunk's end, so every chunk ends on its own turn.
        const qsizetype toChunk = every - (at % every);
        const qsizetype step = std::min({qsizetype(kStep), names.size() - at, toChunk});
        search_core::addMtgDocs(docs, seen, names.mid(at, step));
        at += step;
        const bool chunkDone = (at % every) == 0 || at == names.size();
        if (chunkDone && onChunk)
            onChunk(at, chunkClock.elapsed());
        if (chunkDone || slice.elapsed() >= kSliceMs) {
            if (!co_await turn(alive))
                co_return false;
            slice.restart();
            if (chunkDone)
                chunkClock.restart();
        }
    }
    co_return true;
}

QCoro::Task<bool> addPackDocsSliced(
    std::vector<SearchDoc> &docs, QString game, std::shared_ptr<const JsonMap> map, std::weak_ptr<bool> alive)
{
    if (!map)
        co_return true;
    search_core::PackDocDrafts drafts;
    QElapsedTimer slice;
    slice.start();
    try {
        const QStringList cardKeys = map->keys();
        for (qsizetype i = 0; i < cardKeys.size(); ++i) {
            const QString &cardKey = cardKeys[i];
            drafts.add(cardKey, (*map)[cardKey]);
            if ((i & 63) == 63 && slice.elapsed() >= kSliceMs) {
                if (!co_await turn(alive))
                    co_return false;
                slice.restart();
            }
        }
    } catch (const std::exception &e) {
        Diag::log(u"search: pack "_s + game + u" unreadable while building search documents: "_s
            + QString::fromUtf8(e.what()));
    }
    // The documents are made on a worker: tens of thousands of them take more than a slice by themselves.
    // The worker has the drafts to itself and hands the documents back by value.
    QFuture<std::vector<SearchDoc>> making = QtConcurrent::run([drafts = std::move(drafts), game]() mutable {
        std::vector<SearchDoc> made;
        drafts.appendTo(made, game);
        return made;
    });
    std::vector<SearchDoc> made = co_await std::move(making);
    // Landed in a turn of its own, whether the worker was done before it was awaited or not; a screen
    // closed by then never has its catalogue touched.
    if (!co_await turn(alive))
        co_return false;
    // Room for the packs to come as well: a catalogue grown to each pack's exact size would move all of
    // its documents again for every pack.
    if (docs.capacity() < docs.size() + made.size())
        docs.reserve(std::max(docs.size() + made.size(), docs.capacity() * 2));
    std::move(made.begin(), made.end(), std::back_inserter(docs));
    co_return true;
}

}  // namespace tandrel::search_docs
