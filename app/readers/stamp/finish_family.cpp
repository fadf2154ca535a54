// Finish families of pack printings.
#include "app/readers/stamp/finish_family.h"

#include "app/model/card/finish_truth.h"
#include "app/readers/lines/key_family_labels.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::finish_family {

namespace {

// The packs whose row ids must have a second colon, with the product between the two. The other
// packs get no product from this form.
bool isProductPack(const QString &pack)
{
    static const QStringList packs = {u"dbzmasters"_s, u"fusionworld"_s, u"gundam"_s, u"pokemonjp"_s, u"riftbound"_s};
    return packs.contains(pack);
}

}  // namespace

// For "gundam", "gd:p1:a" gives "p1"; for "pokemon", "sv1:45:r" gives "sv1:45". An empty result
// means that no product could be read, and finishOnlyFamily refuses such rows for these packs.
QString familyProductOf(const QString &pack, const QString &rowId)
{
    const qsizetype first = rowId.indexOf(u':');
    if (first < 0)
        return {};
    const qsizetype second = rowId.indexOf(u':', first + 1);
    if (isProductPack(pack))
        return second < 0 ? QString() : rowId.mid(first + 1, second - first - 1);
    // The product is already complete without a third field, so "sv1:45" is returned whole.
    if (pack == u"pokemon"_s)
        return second < 0 ? rowId : rowId.left(second);
    return {};
}

// Accepts the rows as a family when their labels differ in finish alone: same product where the
// pack has one, same residual, no finish combination twice, and exactly one base row. One row that
// breaks a rule makes the whole list fail, so callers must group rows beforehand.
std::optional<QList<qsizetype>> finishOnlyFamily(
    const QString &pack, const QStringList &labels, const QStringList &rowIds)
{
    if (!hasFinishVocabulary(pack) || labels.size() < 2 || rowIds.size() != labels.size())
        return std::nullopt;
    // Other packs with a finish vocabulary, such as "fab", skip this check, because
    // familyProductOf returns an empty string for them.
    if (isProductPack(pack) || pack == u"pokemon"_s) {
        const QString product = familyProductOf(pack, rowIds.first());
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
        // Two rows with the same finish tokens could not be told apart by finish, so the list is
        // refused.
        if (seen.contains(combination))
            return std::nullopt;
        seen.insert(combination);
        // A second base row is refused, and so is a row that counts as neither base nor foil.
        if (isBaseLabel(pack, labels[i])) {
            if (base)
                return std::nullopt;
            base = i;
        } else if (!isFoilLabel(pack, labels[i])) {
            return std::nullopt;
        }
    }
    if (!base)
        return std::nullopt;
    // The base moves to the front and the others keep their input order: with the base at 1 of
    // three rows, the result is {1, 0, 2}.
    QList<qsizetype> order = {*base};
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (i != *base)
            order.append(i);
    }
    return order;
}

// Buckets the rows by a text key, then lets finishOnlyFamily judge each bucket of two or more.
// Refused buckets are left out, so a position may be missing from the result. The lists are read
// in parallel by index, which is why unequal lengths give an empty result.
QList<QList<qsizetype>> finishResidualGroups(
    const QString &pack, const QStringList &labels, const QStringList &rowIds, const std::optional<QStringList> &keys)
{
    if (!hasFinishVocabulary(pack) || labels.size() < 2 || rowIds.size() != labels.size()
        || (keys && keys->size() != labels.size()))
        return {};
    // QHash has no dependable iteration order, so the keys are also listed as first seen, which
    // keeps the order of the families stable.
    QList<QString> groupKeys;
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QString key;
        if (keys)
            key += keys->value(i) + u'|';
        // With the product in the key, rows of two pokemon printings land in separate buckets
        // instead of spoiling one shared bucket.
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
        // The order counts within the bucket and has to be mapped back to the caller's positions:
        // positions {2, 5} with order {1, 0} become {5, 2}.
        QList<qsizetype> family;
        for (qsizetype k : *order)
            family.append(positions[k]);
        out.append(family);
    }
    return out;
}

// The result runs parallel to the candidates. Magic rows are named one by one from their own
// finishes and tells; for the other packs the whole list goes to nameFamily together, so pass the
// complete family and not a part of it.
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
            // The order of the tests decides: a row listing both foil and nonfoil reads
            // "Non-foil", and etched wins over the foil kinds found in the tells.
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

namespace {

// The price as a number for comparing; a missing price and one that does not parse, such as "n/a",
// both give none.
std::optional<double> priceOf(const CardResult &candidate)
{
    if (!candidate.price())
        return std::nullopt;
    bool ok = false;
    const double value = candidate.price()->trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

QString _finishNoteOver(
    const QString &pack, const std::vector<CardResult> &candidates, const QList<qsizetype> &positions)
{
    // Labels are made over all candidates, since the positions index that full list.
    const QStringList labels = familyFinishLabels(pack, candidates);
    QStringList parts;
    for (qsizetype i : positions) {
        if (i < 0 || i >= qsizetype(candidates.size()) || i >= labels.size())
            continue;
        QString part = labels[i];
        // The price text is appended as it stands, without parsing it.
        if (const auto &price = candidates[size_t(i)].price())
            part += u" $"_s + *price;
        parts.append(part);
    }
    return u"+ "_s + parts.join(u", "_s) + u" · switch with the finish button"_s;
}

// Takes the first candidate as the one on show, so the note covers positions 1 and up, whatever
// their prices.
std::optional<QString> hiddenFinishNote(const QString &pack, const std::vector<CardResult> &candidates)
{
    if (candidates.size() < 2)
        return std::nullopt;
    QList<qsizetype> positions;
    for (qsizetype i = 1; i < qsizetype(candidates.size()); ++i)
        positions.append(i);
    return _finishNoteOver(pack, candidates, positions);
}

std::optional<QString> dearerFinishNote(
    const QString &pack, const std::vector<CardResult> &candidates, qsizetype chosen)
{
    if (candidates.size() < 2 || chosen < 0 || chosen >= qsizetype(candidates.size()))
        return std::nullopt;
    const std::optional<double> chosenPrice = priceOf(candidates[size_t(chosen)]);
    std::vector<std::pair<double, qsizetype>> dearer;
    for (qsizetype i = 0; i < qsizetype(candidates.size()); ++i) {
        if (i == chosen)
            continue;
        const std::optional<double> price = priceOf(candidates[size_t(i)]);
        // An equal price is not dearer. A candidate without a readable price is left out even when
        // the chosen one has none.
        if (price && (!chosenPrice || *price > *chosenPrice))
            dearer.emplace_back(*price, i);
    }
    if (dearer.empty())
        return std::nullopt;
    // The stable sort keeps candidates of equal price in list order.
    std::stable_sort(dearer.begin(), dearer.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<qsizetype> positions;
    for (const auto &entry : dearer)
        positions.append(entry.second);
    return _finishNoteOver(pack, candidates, positions);
}

// Applying it twice gives the number back: "35" becomes "35★", then "35" again.
QString starFoilSiblingCn(const QString &cn)
{
    static const QString star = QStringLiteral("\u2605");
    return cn.endsWith(star) ? cn.chopped(star.size()) : cn + star;
}

// The arguments are not interchangeable: the first must list exactly nonfoil, the second exactly
// foil with the first's number plus the star. Set and name ignore case, while language and number
// must match exactly; equal ids are refused as being one printing.
std::optional<std::vector<CardResult>> mtgStarFoilFamily(const CardResult &first, const CardResult &second)
{
    static const QString star = QStringLiteral("\u2605");
    if (first.finishes() != QStringList {u"nonfoil"_s} || second.finishes() != QStringList {u"foil"_s})
        return std::nullopt;
    if (first.set().compare(second.set(), Qt::CaseInsensitive) != 0 || second.cn() != first.cn() + star)
        return std::nullopt;
    if (first.name().compare(second.name(), Qt::CaseInsensitive) != 0 || first.id() == second.id()
        || first.lang() != second.lang())
        return std::nullopt;
    return std::vector<CardResult> {first, second};
}

std::optional<std::vector<CardResult>> mtgStarFamilyOf(const CardResult &candidate, const StarSiblingLookup &lookup)
{
    // An empty lookup function is turned away here, because calling it would throw.
    if (candidate.set().isEmpty() || candidate.cn().isEmpty() || rowGameOf(candidate.matched()) != u"mtg"_s || !lookup)
        return std::nullopt;
    const std::optional<CardResult> sibling = lookup(candidate.set().toLower(), starFoilSiblingCn(candidate.cn()));
    if (!sibling)
        return std::nullopt;
    // The star shows which side the candidate is on, so the non-foil goes first whichever twin was
    // given.
    if (candidate.cn().endsWith(QStringLiteral("\u2605")))
        return mtgStarFoilFamily(*sibling, candidate);
    return mtgStarFoilFamily(candidate, *sibling);
}

bool finishIsAChoice(const QString &game, const QString &matched, int familyRows)
{
    if (familyRows > 1)
        return true;
    // A colon in the matched text rules out the Magic case, so a value such as "pokemon:sv1-45"
    // does not pass on the game name alone.
    return game == u"mtg"_s && !matched.contains(u':');
}

}  // namespace tandrel::finish_family

namespace tandrel {

void FinishFamilyCache::clear()
{
    _rows.clear();
    _order.clear();
    // Steps recorded before the clear no longer matter to a mirror, which empties itself first on
    // a reset.
    if (_recording) {
        _reset = true;
        _steps.clear();
    }
}

void FinishFamilyCache::put(const std::vector<CardResult> &rows)
{
    // The step must be worked out before adopting. Afterwards the cache would already hold the new
    // rows, and a changed family would be recorded as a mere touch.
    if (_recording)
        _steps.push_back(_stepFor(rows));
    adopt(rows);
}

// Keeps _rows and _order holding the same ids, each once: a held id leaves its old place before it
// is appended.
void FinishFamilyCache::_makeNewest(const QString &id, const std::vector<CardResult> &rows)
{
    if (_rows.contains(id))
        std::erase(_order, id);
    _order.push_back(id);
    _rows.insert(id, rows);
}

void FinishFamilyCache::adopt(const std::vector<CardResult> &rows)
{
    for (const CardResult &row : rows)
        _makeNewest(row.id(), rows);
    // Trimming waits until the whole family is in. It may cut through an older family, but the ids
    // that stay still map to all of its rows. The map entries go first, while _order still names
    // them.
    if (_order.size() > 64) {
        const auto keepFrom = _order.end() - 32;
        for (auto it = _order.begin(); it != keepFrom; ++it)
            _rows.remove(*it);
        _order.erase(_order.begin(), keepFrom);
    }
}

std::optional<FinishFamilyDelta> FinishFamilyCache::drainDelta()
{
    if (!_reset && _steps.empty())
        return std::nullopt;
    // The braces copy the flag and move the steps out before both are cleared; the clear gives the
    // moved-from vector a known empty state.
    FinishFamilyDelta delta {_reset, std::move(_steps)};
    _reset = false;
    _steps.clear();
    return delta;
}

void FinishFamilyCache::applyDelta(const FinishFamilyDelta &delta)
{
    if (delta.reset) {
        _rows.clear();
        _order.clear();
    }
    for (const FinishFamilyStep &step : delta.steps) {
        if (const auto *rows = std::get_if<FinishFamilyRows>(&step)) {
            // Using adopt keeps the mirror under the same trimming rule and records no step on it.
            adopt(rows->rows);
            continue;
        }
        for (const QString &id : std::get<FinishFamilyTouch>(step).ids) {
            const auto it = _rows.constFind(id);
            if (it != _rows.constEnd()) {
                // The copy keeps the rows apart from the map entry that _makeNewest is about to
                // overwrite.
                const std::vector<CardResult> held = *it;
                _makeNewest(id, held);
            }
        }
    }
}

bool FinishFamilyCache::_sameRow(const CardResult &a, const CardResult &b)
{
    return a.name() == b.name() && a.set() == b.set() && a.setName() == b.setName() && a.cn() == b.cn()
        && a.id() == b.id() && a.tells() == b.tells() && a.matched() == b.matched() && a.img() == b.img()
        && a.price() == b.price() && a.finishes() == b.finishes() && a.lang() == b.lang() && a.mark() == b.mark();
}

bool FinishFamilyCache::_sameRows(const std::vector<CardResult> &a, const std::vector<CardResult> &b)
{
    // The four-iterator form of std::equal also requires equal lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), _sameRow);
}

// True when each row's id already maps to this same whole list, in the same order. An empty list
// passes too and so yields a touch without ids.
bool FinishFamilyCache::_holdsUnchanged(const std::vector<CardResult> &rows) const
{
    for (const CardResult &row : rows) {
        const auto it = _rows.constFind(row.id());
        if (it == _rows.constEnd() || !_sameRows(*it, rows))
            return false;
    }
    return true;
}

// The touch lists ids in row order, so replaying it gives the same recency as adopting the rows.
FinishFamilyStep FinishFamilyCache::_stepFor(const std::vector<CardResult> &rows) const
{
    if (_holdsUnchanged(rows)) {
        FinishFamilyTouch touch;
        for (const CardResult &row : rows)
            touch.ids.append(row.id());
        return touch;
    }
    return FinishFamilyRows {rows};
}

// Returns a copy and leaves the recency order alone; reading an id does not protect it from
// trimming.
std::optional<std::vector<CardResult>> FinishFamilyCache::operator[](const QString &id) const
{
    const auto it = _rows.constFind(id);
    if (it == _rows.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace tandrel
