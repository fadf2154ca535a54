// A small made-up world of card data and binders behind Master Sets' hooks, for the collector tests.
#pragma once

#include "app/binders/store/binders.h"
#include "app/market/collector/collector_book.h"
#include "app/market/collector/collector_data.h"
#include "app/market/collector/collector_index.h"
#include "app/model/card/card_result.h"
#include "app/model/json/packed_map_view.h"

#include <QHash>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tandrel::collector_testing {

using ordered_json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

// The co_return is what makes this a coroutine. It ends without suspending, so a caller that
// awaits it goes straight on.
inline QCoro::Task<void> noWait()
{
    co_return;
}
inline QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

// A card map in the given key order.
inline std::shared_ptr<const JsonMap> cardMap(const std::vector<std::pair<QString, ordered_json>> &entries)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromEntries(entries));
}

// A pack row: label, name, set name, picture, cents, id.
inline ordered_json row(
    const char *label, const char *name, const char *setName, const char *id, const char *img = "", int cents = 0)
{
    // The arguments are not in field order: the id is passed fourth but stored last, in field 5.
    // Six fields is the least a row needs to be kept by the pack build.
    return ordered_json::array({label, name, setName, img, cents, id});
}

inline Printing printing(const char *set, const char *cn, const char *id, const char *name, QStringList finishes = {},
    const char *setName = "", std::optional<QString> stamp = std::nullopt)
{
    Printing p;
    p.set = QString::fromUtf8(set);
    p.cn = QString::fromUtf8(cn);
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.finishes = std::move(finishes);
    p.setName = QString::fromUtf8(setName);
    p.stampKind = std::move(stamp);
    return p;
}

// The state the hooks answer from; tests change it between calls.
struct World {
    QSet<QString> installed;
    // A game that is not in here gives a null map through the hook.
    QHash<QString, std::shared_ptr<const JsonMap>> maps;
    QHash<QString, CollectorClues> clues;
    bool magicOnDisk = true;
    bool collectsMagic = false;
    // The argument of the latest collectsMagicOnDisk call, kept so that a test can check what was
    // asked.
    bool lastAnyMagicBinder = false;
    qint64 generation = 1;
    QStringList names;
    QHash<QString, QList<Printing>> printings;
    // Shared with the hook, which hands out the same list as const, so binders a test adds later
    // are seen.
    std::shared_ptr<BinderList> binders = std::make_shared<BinderList>();
    int ensureCalls = 0;
};

// Rows whose labels differ only by a "Foil" part make one family; labels are " · "-joined parts.
inline QList<QList<qsizetype>> foilGroups(const QStringList &labels)
{
    // QHash has no fixed order, so the keys are also listed as they first appear, to give the
    // groups a steady order.
    QList<QString> order;
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // Labels "Standard", "Foil" and "Alt" become the keys "", "" and "Alt", so the result is
        // the one group {0, 1}.
        QStringList parts = labels.at(i).split(u" · "_s);
        parts.removeAll(u"Foil"_s);
        parts.removeAll(u"Standard"_s);
        const QString key = parts.join(u" · "_s);
        if (!groups.contains(key)) {
            order.append(key);
        }
        groups[key].append(i);
    }
    QList<QList<qsizetype>> out;
    for (const QString &key : order) {
        // A label with no partner is left out, so a position that is in no group stands for
        // itself.
        if (groups[key].size() > 1) {
            out.append(groups[key]);
        }
    }
    return out;
}

// The lambdas keep the raw pointer and read the world at the time of the call. The world must
// therefore outlive the hooks, and changes made to it after installing take effect.
inline CollectorHooks hooksOf(World *w)
{
    CollectorHooks h;
    h.ensureInstalled = [w] {
        ++w->ensureCalls;
        return noWait();
    };
    h.packInstalled = [w](const QString &game) { return w->installed.contains(game); };
    h.cardMapOf = [w](const QString &game) { return w->maps.value(game); };
    h.cluesOf = [w](const QString &game) {
        CollectorClues c = w->clues.value(game);
        // Calling an empty std::function throws, so a missing cell function is replaced by one
        // that answers an empty string. This changes the copy, not the world.
        if (!c.cell) {
            c.cell = [](const ordered_json &, const QString &) { return QString(); };
        }
        return c;
    };
    h.livePackRowPriceUsd = [](const QString &, const ordered_json &row, const QString &) -> std::optional<double> {
        // Field 4 holds cents, so 250 gives 2.5 dollars. A price of 0, the default of row(),
        // counts as no price.
        if (row.is_array() && row.size() > 4 && row[4].is_number() && row[4].get<double>() > 0) {
            return row[4].get<double>() / 100.0;
        }
        return std::nullopt;
    };
    h.collectsMagicOnDisk = [w](bool any) {
        w->lastAnyMagicBinder = any;
        return answer(any || w->collectsMagic);
    };
    h.binders = [w] { return std::shared_ptr<const BinderList>(w->binders); };
    h.magicCheck = [w] { return answer(w->magicOnDisk); };
    h.printingsEnsure = [] { return noWait(); };
    h.printingsGeneration = [w] { return w->generation; };
    h.printingsNames = [w] { return w->names; };
    h.printingsForName = [w](const QString &name) { return w->printings.value(name); };
    h.finishResidualGroups
        = [](const QString &, const QStringList &labels, const QStringList &) { return foilGroups(labels); };
    h.keyFamilyLabels = [](const QStringList &labels) {
        QStringList out;
        for (const QString &l : labels) {
            // The prefix has no meaning of its own; it lets a test see that a label went through
            // this hook.
            out.append(u"K:"_s + l);
        }
        return out;
    };
    // A clue "X" on the label "Foil" gives "X · Foil"; without a clue the label is unchanged.
    h.keyFamilyTells
        = [](const QString &label, const QString &trt) { return trt.isEmpty() ? label : trt + u" · "_s + label; };
    return h;
}

// A binder row of a card.
inline std::shared_ptr<BinderEntry> entry(const QString &game, const QString &set, const QString &cn, const QString &id,
    qint64 qty = 1, const QString &finish = u"nonfoil"_s, const QString &lang = u"en"_s, const QString &setName = {},
    const QString &name = {}, const QString &tells = {})
{
    // The finish goes on the binder row below, not on the card, which gets the default finishes
    // whatever is passed.
    CardResult card(
        name, set, setName, cn, id, tells, {}, std::nullopt, std::nullopt, CardResult::defaultFinishes(), lang);
    BinderEntryInit init;
    init.qty = qty;
    init.finish = finish;
    return std::make_shared<BinderEntry>(std::move(card), game, std::nullopt, init);
}

inline std::shared_ptr<Binder> binderOf(const QString &game, const BinderRows &rows)
{
    auto binder = std::make_shared<Binder>(u"b-"_s + game, u"Binder"_s, BinderRows(), game);
    // The rows go in through add() rather than the constructor, the same way as a row added later.
    for (const auto &r : rows) {
        binder->add(r);
    }
    return binder;
}

// A set outside any index, with the given cells.
inline std::shared_ptr<CollectorSet> setOf(const QString &game, const QString &name, const QString &code,
    std::vector<CollectorCell> cells, std::optional<int> year = std::nullopt)
{
    const qsizetype total = qsizetype(cells.size());
    // The last member makes the cells on demand and returns a fresh copy at each call. A set may
    // drop its cells and ask again, as progress() does, so the function must not give its own list
    // away. The total is fixed here, from the same cells.
    return std::make_shared<CollectorSet>(
        CollectorSet::Init {game, game + u'|' + name, name, year, 0, code, {code}, total, [cells] { return cells; }});
}

inline CollectorUnit mtgUnit(const QString &id, const QString &finish)
{
    return CollectorUnit {u"mtg"_s, finish, id, finish, {}, std::nullopt, {}, {}};
}

inline CollectorCell cellOf(const QString &code, const QString &number, const QString &name,
    std::vector<CollectorUnit> units, const QString &variant = {})
{
    // The pack key is left empty, so when collectorTellApart compares such cells its second source
    // cannot tell them apart.
    CollectorCell c;
    c.code = code;
    c.number = number;
    c.name = name;
    c.units = std::move(units);
    c.variant = variant;
    return c;
}

}  // namespace tandrel::collector_testing
