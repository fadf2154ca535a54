// Search documents made a slice at a time on the UI thread, so typing and drawing go on while tens of
// thousands of names are folded: the Magic names and one game pack's rows.
#pragma once

#include "app/index/search_core.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace tandrel {

class JsonMap;

namespace search_docs {

// Names folded between two looks at the clock, and the longest stretch of work between two turns of
// the event loop.
inline constexpr int kStep = 500;
inline constexpr qint64 kSliceMs = 5;

// search_core::addMtgDocs over `names`, with a turn of the event loop after every `chunk` names, at the
// end, and whenever a stretch took kSliceMs; `onChunk` hears the names done and the milliseconds the
// chunk took after each chunk. False when `alive` had gone after a turn (the documents are then partial).
QCoro::Task<bool> addMtgDocsSliced(std::vector<SearchDoc> &docs, QSet<QString> &seen, const QStringList &names,
    std::weak_ptr<bool> alive, int chunk, std::function<void(qsizetype done, qint64 ms)> onChunk = {});

// As search_core::buildPackDocs, appended to `docs`, with a turn whenever a stretch took kSliceMs; the
// documents themselves are made on a worker and land in a turn of their own. A damaged map keeps the documents
// read before the damage (logged). False when `alive` had gone after a turn or the worker.
QCoro::Task<bool> addPackDocsSliced(
    std::vector<SearchDoc> &docs, QString game, std::shared_ptr<const JsonMap> map, std::weak_ptr<bool> alive);

}  // namespace search_docs
}  // namespace tandrel
