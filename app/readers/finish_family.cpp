// Finish families of pack printings.
#include "app/readers/finish_family.h"

#include "app/readers/finish_truth.h"
#include "app/readers/key_family_labels.h"

#include <QHash>
#include <QSet>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::finish_family {

namespace {

// Splits printing labels at " · " into finish words and a residual, and uses the split to find
// rows that differ in finish alone. vocabularyOf supplies the words for a pack, and the small
// label functions build on it. finishOnlyFamily applies them to a whole set of rows, while
// finishResidualGroups first sorts mixed rows into candidate sets and passes each to it. Both
// return positions in the caller's lists, which is why labels and ids must run parallel.
// FinishFamilyCache separately remembers, for each row id, the rows it was adopted with.
struct Vocabulary {
    QStringList words;  // empty for "pokemon": every part after the first is a finish word
    // The words that mark the plain printing. When empty, a label with no finish word at all is
    // the plain one.
    QStringList base;
};

// The pointer refers to a static and stays valid; null means the pack has no finish words here,
// and callers must test for it.
const Vocabulary *vocabularyOf(const QString &pack)
{
    static const Vocabulary fab{{u"Rainbow Foil"_s, u"Cold Foil"_s, u"Gold Foil"_s}, {}};
    static const Vocabulary riftbound{{u"Foil"_s, u"Normal"_s}, {u"Normal"_s}};
    static const Vocabulary dbzmasters{{u"Normal"_s, u"Foil"_s}, {u"Normal"_s}};
    static const Vocabulary gundam{{u"Holofoil"_s, u"Normal"_s}, {u"Normal"_s}};
    static const Vocabulary pokemonjp{{u"Normal"_s, u"Holofoil"_s, u"1st Edition"_s, u"Unlimited"_s,
                                       u"1st Edition Holofoil"_s, u"Unlimited Holofoil"_s},
                                      {u"Normal"_s, u"Unlimited"_s, u"Unlimited Holofoil"_s}};
    static const Vocabulary pokemon{{}, {}};
    if (pack == u"fab"_s) return &fab;
    if (pack == u"riftbound"_s) return &riftbound;
    if (pack == u"dbzmasters"_s) return &dbzmasters;
    if (pack == u"gundam"_s) return &gundam;
    if (pack == u"pokemonjp"_s) return &pokemonjp;
    if (pack == u"pokemon"_s) return &pokemon;
    return nullptr;
}

}  // namespace

QString rowGameOf(const QString &matched)
{
    const qsizetype colon = matched.indexOf(u':');
    // "gundam:12:a" gives "gundam"; an id with no colon, or with one at the very start, counts as
    // "mtg".
    return colon > 0 ? matched.left(colon) : u"mtg"_s;
}

bool isFoilLabel(const QString &pack, const QString &label)
{
    const Vocabulary *vocabulary = vocabularyOf(pack);
    if (vocabulary == nullptr) {
        return false;
    }
    QStringList parts = label.split(u" · "_s);
    QStringList finishWords;
    if (pack == u"pokemon"_s) {
        // split() returns at least one part even for an empty label, so there is a first part to
        // remove.
        parts.removeFirst();
        finishWords = parts;
    } else {
        for (const QString &part : parts) {
            // Whole parts are compared, so "Foil" does not match inside "Cold Foil".
            if (vocabulary->words.contains(part)) {
                finishWords.append(part);
            }
        }
    }
    for (const QString &word : finishWords) {
        // One word outside the base list is enough. In "pokemonjp", "Unlimited Holofoil" is a base
        // word and gives false, while "Holofoil" gives true.
        if (!vocabulary->base.contains(word)) {
            return true;
        }
    }
    return false;
}


QStringList finishTokensOf(const QString &pack, const QString &label)
{
    const Vocabulary *vocabulary = vocabularyOf(pack);
    if (vocabulary == nullptr)
        return {};
    QStringList parts = label.split(u" · "_s);
    if (pack == u"pokemon"_s) {
        parts.removeFirst();
        return parts;
    }
    QStringList out;
    for (const QString &part : parts) {
        if (vocabulary->words.contains(part))
            out.append(part);
    }
    return out;
}

QString finishNameOf(const QString &pack, const QString &label)
{
    // This pack has no vocabulary, so without the early return each label would come out as
    // "Non-foil".
    if (pack == u"yugioh"_s)
        return label;
    const Vocabulary *vocabulary = vocabularyOf(pack);
    QStringList named;
    for (const QString &token : finishTokensOf(pack, label)) {
        // Base words are left out of the name, so a "riftbound" label with only "Normal" ends as
        // "Non-foil".
        if (vocabulary == nullptr || !vocabulary->base.contains(token))
            named.append(token);
    }
    if (named.isEmpty())
        return u"Non-foil"_s;
    return named.join(pack == u"pokemon"_s ? u" · "_s : u" "_s);
}

bool isBaseLabel(const QString &pack, const QString &label)
{
    const Vocabulary *vocabulary = vocabularyOf(pack);
    if (vocabulary == nullptr)
        return false;
    const QStringList tokens = finishTokensOf(pack, label);
    // Where base words exist, exactly one must be present. A "gundam" label without any finish
    // word is thus neither base nor foil, and finishOnlyFamily rejects it.
    if (vocabulary->base.isEmpty())
        return tokens.isEmpty();
    return tokens.size() == 1 && vocabulary->base.contains(tokens.first());
}

QStringList residualOf(const QString &pack, const QString &label)
{
    const QStringList parts = label.split(u" · "_s);
    if (pack == u"pokemon"_s)
        return {parts.first()};
    const Vocabulary *vocabulary = vocabularyOf(pack);
    // With no vocabulary nothing can be told apart as a finish, so the whole label is residual.
    if (vocabulary == nullptr)
        return parts;
    QStringList out;
    for (const QString &part : parts) {
        if (!vocabulary->words.contains(part))
            out.append(part);
    }
    return out;
}

namespace {

bool isProductPack(const QString &pack)
{
    static const QStringList packs = {u"dbzmasters"_s, u"fusionworld"_s, u"gundam"_s, u"pokemonjp"_s,
                                      u"riftbound"_s};
    return packs.contains(pack);
}

}  // namespace

// Takes the part of a row id that printings of one product share. "gundam:12:a" gives "12" for a
// product pack, while "pokemon:12:a" gives "pokemon:12". Empty means no product could be read, or
// the pack is not compared by product.
QString familyProductOf(const QString &pack, const QString &rowId)
{
    const qsizetype first = rowId.indexOf(u':');
    if (first < 0)
        return {};
    const qsizetype second = rowId.indexOf(u':', first + 1);
    if (isProductPack(pack))
        return second < 0 ? QString() : rowId.mid(first + 1, second - first - 1);
    if (pack == u"pokemon"_s)
        return second < 0 ? rowId : rowId.left(second);
    return {};
}

// Returns the positions with the base printing first and the others in their given order: "X ·
// Foil", "X · Normal" in "riftbound" gives 1, 0. A single row that does not fit rejects the whole
// set.
std::optional<QList<qsizetype>> finishOnlyFamily(const QString &pack, const QStringList &labels,
                                                 const QStringList &rowIds)
{
    if (vocabularyOf(pack) == nullptr || labels.size() < 2 || rowIds.size() != labels.size())
        return std::nullopt;
    if (isProductPack(pack) || pack == u"pokemon"_s) {
        const QString product = familyProductOf(pack, rowIds.first());
        // An empty product must not count as a match, or rows with unreadable ids would pass as
        // one product.
        if (product.isEmpty())
            return std::nullopt;
        for (const QString &id : rowIds) {
            if (familyProductOf(pack, id) != product)
                return std::nullopt;
        }
    }
    const QString residual = residualOf(pack, labels.first()).join(u" · "_s);
    QSet<QString> seen;
    std::optional<qsizetype> base;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (residualOf(pack, labels[i]).join(u" · "_s) != residual)
            return std::nullopt;
        const QString combination = finishTokensOf(pack, labels[i]).join(u" · "_s);
        // Two rows with the same finish words cannot be told apart by finish, so they are no
        // family.
        if (seen.contains(combination))
            return std::nullopt;
        seen.insert(combination);
        if (isBaseLabel(pack, labels[i])) {
            // A second base is refused even if worded differently, such as "Normal" beside
            // "Unlimited" in "pokemonjp".
            if (base)
                return std::nullopt;
            base = i;
        } else if (!isFoilLabel(pack, labels[i])) {
            return std::nullopt;
        }
    }
    if (!base)
        return std::nullopt;
    QList<qsizetype> order = {*base};
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (i != *base)
            order.append(i);
    }
    return order;
}

QList<QList<qsizetype>> finishResidualGroups(const QString &pack, const QStringList &labels,
                                             const QStringList &rowIds, const std::optional<QStringList> &keys)
{
    if (vocabularyOf(pack) == nullptr || labels.size() < 2 || rowIds.size() != labels.size())
        return {};
    // Keeps the order in which groups first appear, since QHash iterates in no fixed order.
    QList<QString> groupKeys;
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QString key;
        // value() gives an empty string past the end, so a short key list does not fail.
        if (keys)
            key += keys->value(i) + u'|';
        // The product is part of the key here, so equal residuals from different products land in
        // separate groups instead of spoiling each other.
        if (pack == u"pokemon"_s)
            key += familyProductOf(pack, rowIds[i]) + u'|';
        key += residualOf(pack, labels[i]).join(u" · "_s);
        if (!groups.contains(key))
            groupKeys.append(key);
        groups[key].append(i);
    }
    QList<QList<qsizetype>> out;
    for (const QString &key : groupKeys) {
        const QList<qsizetype> &positions = groups[key];
        if (positions.size() < 2)
            continue;
        QStringList groupLabels;
        QStringList groupIds;
        for (qsizetype i : positions) {
            groupLabels.append(labels[i]);
            groupIds.append(rowIds[i]);
        }
        const auto order = finishOnlyFamily(pack, groupLabels, groupIds);
        if (!order)
            continue;
        QList<qsizetype> family;
        // `order` counts within the group and is mapped back to the caller's rows: positions 2, 5
        // with order 1, 0 give 5, 2.
        for (qsizetype k : *order)
            family.append(positions[k]);
        out.append(family);
    }
    return out;
}

QStringList familyFinishLabels(const QString &pack, const std::vector<CardResult> &candidates)
{
    QStringList ids;
    QStringList tells;
    for (const CardResult &c : candidates) {
        ids.append(c.id());
        tells.append(c.tells());
    }
    if (pack == u"dbzmasters"_s || pack == u"fusionworld"_s || pack == u"riftbound"_s)
        return FinishTruth::nameFamily(pack, ids, tells, key_family::keyFamilyLabels(tells));
    if (pack == u"mtg"_s) {
        QStringList out;
        for (const CardResult &c : candidates) {
            // The first match wins: a row listed as both nonfoil and etched is named "Non-foil",
            // and plain "Foil" is left for rows that match nothing earlier.
            if (c.finishes().contains(u"nonfoil"_s)) {
                out.append(u"Non-foil"_s);
            } else if (c.finishes().contains(u"etched"_s)) {
                out.append(u"Etched"_s);
            } else if (c.tells().contains(u"surgefoil"_s)) {
                out.append(u"Surge Foil"_s);
            } else if (c.tells().contains(u"rainbowfoil"_s)) {
                out.append(u"Rainbow Foil"_s);
            } else if (c.tells().contains(u"galaxyfoil"_s)) {
                out.append(u"Galaxy Foil"_s);
            } else {
                out.append(u"Foil"_s);
            }
        }
        return out;
    }
    QStringList names;
    for (const QString &t : tells)
        names.append(finishNameOf(pack, t));
    return FinishTruth::nameFamily(pack, ids, tells, names);
}

}  // namespace tandrel::finish_family

namespace tandrel {

// Stores the full list under each of its ids, so any member finds the whole family. Adopting a
// known id replaces its rows but keeps its old place in the eviction order.
void FinishFamilyCache::adopt(const std::vector<CardResult> &rows)
{
    for (const CardResult &row : rows) {
        if (!_rows.contains(row.id()))
            _order.push_back(row.id());
        _rows.insert(row.id(), rows);
    }
    // Trims in batches: at 65 ids the oldest 33 go and 32 stay. Ids of one family may be split by
    // this; those that stay still hold the full list.
    if (_order.size() > 64) {
        // The ids are copied out so that the map entries can be removed before `_order` is
        // shortened.
        const std::vector<QString> dropped(_order.begin(), _order.end() - 32);
        for (const QString &id : dropped)
            _rows.remove(id);
        _order.erase(_order.begin(), _order.end() - 32);
    }
}

std::optional<std::vector<CardResult>> FinishFamilyCache::operator[](const QString &id) const
{
    // constFind leaves the map unchanged, so asking for an unknown id adds no entry.
    const auto it = _rows.constFind(id);
    if (it == _rows.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace tandrel
