// The universal search index and the owned-copies index.
#include "app/index/owned_index.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

std::vector<SearchDoc> UniversalIndex::search(const QString &query)
{
    const QString f = search_core::searchFold(query);
    if (f.isEmpty()) {
        // With the remembered query empty, the next search cannot take the narrowing branch and
        // scans all documents.
        _lastQuery.clear();
        _lastHits.clear();
        _lastPoolSize = 0;
        return {};
    }
    const QStringList terms = f.split(u' ');
    std::vector<qsizetype> hits;
    if (!_lastQuery.isEmpty() && f.startsWith(_lastQuery)) {
        // Every hit of the longer query was a hit of the shorter one: a document whose fold holds
        // "li" in order also holds "l" and "i" at the same places.
        _lastPoolSize = static_cast<qsizetype>(_lastHits.size());
        for (const qsizetype i : _lastHits) {
            if (search_core::matchesOrdered(_docs[static_cast<size_t>(i)].folded(), terms))
                hits.push_back(i);
        }
    } else {
        _lastPoolSize = static_cast<qsizetype>(_docs.size());
        for (size_t i = 0; i < _docs.size(); ++i) {
            if (search_core::matchesOrdered(_docs[i].folded(), terms))
                hits.push_back(static_cast<qsizetype>(i));
        }
    }
    _lastQuery = f;
    // Replaced only after the loops, because the narrowing branch reads the old hits while it
    // collects the new ones.
    _lastHits = std::move(hits);
    std::vector<SearchDoc> out;
    out.reserve(_lastHits.size());
    for (const qsizetype i : _lastHits)
        out.push_back(_docs[static_cast<size_t>(i)]);
    return out;
}

const QHash<QString, SearchDoc> &UniversalIndex::byId()
{
    // The documents do not change after construction, so the map needs no invalidation and reset()
    // leaves it alone.
    if (!_byId) {
        QHash<QString, SearchDoc> map;
        map.reserve(static_cast<qsizetype>(_docs.size()));
        for (const SearchDoc &doc : _docs)
            map.insert(doc.id(), doc);
        _byId = std::move(map);
    }
    return *_byId;
}

void UniversalIndex::reset()
{
    _lastQuery.clear();
    _lastHits.clear();
    _lastPoolSize = 0;
}

namespace {

// The list is held weakly, so the cache does not keep a dropped list alive; the index itself does
// hold the binders.
struct OwnedCache {
    std::shared_ptr<const OwnedIndex> index;
    std::weak_ptr<const BinderList> list;
    qint64 stamp = -1;
};

OwnedCache &ownedCache()
{
    static OwnedCache cache;
    return cache;
}

// Compares control blocks, not addresses. The expired check also rules out a null list, which
// would otherwise match an empty holder, so passing null builds a new empty index on each call.
bool sameObject(const std::weak_ptr<const BinderList> &held, const std::shared_ptr<const BinderList> &given)
{
    return !held.expired() && !held.owner_before(given) && !given.owner_before(held);
}

}  // namespace

QString OwnedIndex::keyOf(const BinderEntry &row)
{
    return row.game() + u'|' + search_core::searchFold(row.card().name());
}

OwnedIndex::RowsByKey OwnedIndex::grouped(const Binder &binder)
{
    RowsByKey rows;
    for (const auto &row : binder.entries()) {
        if (row->qty() > 0)
            rows[keyOf(*row)].push_back(row);
    }
    return rows;
}

std::shared_ptr<const OwnedIndex> OwnedIndex::of(const std::shared_ptr<const BinderList> &binders)
{
    OwnedCache &cache = ownedCache();
    // Read before any row, so a change during the build leaves the cache with an older stamp and
    // the next call builds again.
    const qint64 stamp = Binder::globalStamp();
    if (cache.index && cache.stamp == stamp && sameObject(cache.list, binders))
        return cache.index;

    // make_shared cannot reach the private constructor.
    std::shared_ptr<OwnedIndex> index(new OwnedIndex());
    if (binders) {
        for (const auto &binder : *binders) {
            if (binder == nullptr)
                continue;
            index->_binders.push_back(binder);
            // Created even if no row qualifies, so forBinder() finds an empty map for this binder
            // instead of grouping it again.
            RowsByKey &own = index->_perBinder[binder.get()];
            for (const auto &row : binder->entries()) {
                if (row->qty() <= 0)
                    continue;
                const QString key = keyOf(*row);
                auto &entries = index->_byKey[key];
                // An empty vector means the key was just inserted, since an entry is pushed right
                // after; each key thus enters the order once.
                if (entries.empty())
                    index->_order.append(key);
                entries.push_back(OwnedEntry {binder, row});
                own[key].push_back(row);
            }
        }
    }
    cache.index = index;
    cache.list = binders;
    cache.stamp = stamp;
    return index;
}

OwnedIndex::RowsByKey OwnedIndex::forBinder(const Binder &binder) const
{
    // For a binder in the index this is the grouping from build time, so an index kept across an
    // edit still lists a row whose count has since dropped to 0.
    const auto it = _perBinder.constFind(&binder);
    return it != _perBinder.constEnd() ? *it : grouped(binder);
}

void OwnedIndex::resetForTest()
{
    ownedCache() = OwnedCache {};
}

}  // namespace tandrel
