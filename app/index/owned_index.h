// The search documents the card search screens type into, narrowed from the previous hits as a query
// grows, and the index of which of those cards the user owns and in which binders.
#pragma once

#include "app/binders/store/binders.h"
#include "app/index/search_core.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// Every search document of the installed games, searched by ordered terms.
class UniversalIndex final {
public:
    // The documents in the order the screen built them (pack documents of each game, then Magic).
    explicit UniversalIndex(std::vector<SearchDoc> docs)
        : _docs(std::move(docs))
    {
    }

    const std::vector<SearchDoc> &docs() const { return _docs; }

    // The documents whose fold holds the query's terms in order, in document order; empty for a
    // query that folds to "". A query that extends the previous one searches only its hits.
    std::vector<SearchDoc> search(const QString &query);
    // Id -> document, built on first use (a later document with the same id wins) and kept.
    const QHash<QString, SearchDoc> &byId();
    // Forgets the previous query; the screens call it when they close.
    void reset();

    const QString &lastQuery() const { return _lastQuery; }
    // How many documents the last search examined (all of them, or the previous hits).
    qsizetype lastPoolSize() const { return _lastPoolSize; }

private:
    std::vector<SearchDoc> _docs;
    std::optional<QHash<QString, SearchDoc>> _byId;
    QString _lastQuery;
    // Positions in _docs, ascending.
    std::vector<qsizetype> _lastHits;
    qsizetype _lastPoolSize = 0;
};

// One owned row and the binder that holds it.
struct OwnedEntry {
    std::shared_ptr<const Binder> binder;
    std::shared_ptr<const BinderEntry> entry;
};

// The copies the user holds, grouped under "<row's game>|<search fold of the card name>", the key
// search documents carry as their id. Immutable once built.
class OwnedIndex final {
public:
    using Rows = std::vector<std::shared_ptr<const BinderEntry>>;
    using RowsByKey = QHash<QString, Rows>;

    // The keys in first-seen order, with a constant-time membership test.
    class Ids {
    public:
        explicit Ids(const OwnedIndex &index)
            : _index(&index)
        {
        }
        bool contains(const QString &id) const { return _index->_byKey.contains(id); }
        qsizetype size() const { return _index->_order.size(); }
        bool isEmpty() const { return _index->_order.isEmpty(); }
        QStringList::const_iterator begin() const { return _index->_order.cbegin(); }
        QStringList::const_iterator end() const { return _index->_order.cend(); }

    private:
        const OwnedIndex *_index;
    };

    // The index of these binders; the one built last is answered again while the same list object is
    // passed and no binder changed since.
    static std::shared_ptr<const OwnedIndex> of(const std::shared_ptr<const BinderList> &binders);

    // Every row with copies, in binder order then row order, under its key.
    const QHash<QString, std::vector<OwnedEntry>> &byKey() const { return _byKey; }
    // The binder's rows with copies under their keys; a binder this index was not built from is
    // grouped afresh on every call.
    RowsByKey forBinder(const Binder &binder) const;
    Ids ids() const { return Ids(*this); }

    // The process-wide cache of `of` is dropped (tests).
    static void resetForTest();
    // "<row's game>|<search fold of the card name>".
    static QString keyOf(const BinderEntry &row);

private:
    OwnedIndex() = default;
    static RowsByKey grouped(const Binder &binder);

    QHash<QString, std::vector<OwnedEntry>> _byKey;
    QStringList _order;
    // Binders are told apart by identity; the index holds them, so an address cannot be reused while
    // it lives.
    QHash<const Binder *, RowsByKey> _perBinder;
    std::vector<std::shared_ptr<const Binder>> _binders;
};

}  // namespace tandrel
