// Binders and their rows, as far as the card indexes read them: the rows in order, each row's game,
// card and quantity, and the process-wide stamp that moves with every binder change.
#pragma once

#include "app/model/card_result.h"

#include <QString>

#include <memory>
#include <vector>

namespace tandrel {

class Binder;

// One print of one card held in a binder, with how many copies the user holds.
class BinderEntry final {
public:
    BinderEntry(CardResult card, QString game, qint64 qty = 1)
        : _card(std::move(card)), _game(std::move(game)), _qty(qty)
    {
    }
    Q_DISABLE_COPY_MOVE(BinderEntry)

    const CardResult &card() const { return _card; }
    // The binder's game, or "slab" for a graded slab.
    const QString &game() const { return _game; }
    qint64 qty() const { return _qty; }
    // Touches the owning binder when the count changes.
    void setQty(qint64 qty);

    const Binder *owner() const { return _owner; }

private:
    friend class Binder;

    CardResult _card;
    QString _game;
    qint64 _qty;
    Binder *_owner = nullptr;
};

// A named collection of rows of one game. Rows are shared so that indexes can point at them.
class Binder final {
public:
    using Rows = std::vector<std::shared_ptr<BinderEntry>>;

    Binder(QString id, QString name, Rows entries = {}, QString game = QStringLiteral("mtg"));
    ~Binder();
    Q_DISABLE_COPY_MOVE(Binder)

    const QString &id() const { return _id; }
    const QString &name() const { return _name; }
    const QString &game() const { return _game; }
    // The rows in binder order.
    const Rows &entries() const { return _entries; }
    qint64 edits() const { return _edits; }

    // Raised by every change of any binder; readers rebuild what they derived when it moved.
    static qint64 globalStamp();
    // Counts one edit of this binder and moves the global stamp.
    void _touch();

private:
    void _adopt(const std::shared_ptr<BinderEntry> &row);

    QString _id;
    QString _name;
    QString _game;
    Rows _entries;
    qint64 _edits = 0;
};

using BinderList = std::vector<std::shared_ptr<Binder>>;

}  // namespace tandrel
