/*
 * Folds a binder's rows into one fact per set and filters rows by search text and hidden sets.
 * binderSetRow draws the needed values out of a row, and both the resolver and the set facts can
 * be made from those values alone. The resolver decides the shelf key on both sides: it keys the
 * facts and is what the filter checks against the hidden keys, so the two must use resolvers that
 * agree. Sets and rows share one search rule, folded terms found in order.
 */
#include "app/binders/order/binder_sets.h"

#include <QHash>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_sets {

// The name is trimmed so that a name of blanks counts as nameless in everything built on these
// values; the code is taken as it stands.
BinderSetRow binderSetRow(BinderEntry &row)
{
    const CardResult &card = row.card();
    return {row.isSlab(), card.setName().trimmed(), card.set(), row.qty(), row.unitPriceUsd()};
}

// Every row is noted before done(), because the shelf of a nameless row can depend on a named row
// with its code anywhere in the list.
BinderShelfResolver binderSetResolver(const std::vector<BinderSetRow> &rows)
{
    BinderShelfResolver::Builder building;
    for (const BinderSetRow &row : rows)
        building.note(row.slab, row.setName, row.set);
    return building.done();
}

std::vector<BinderSetFact> binderSetFacts(const BinderRows &rows, const BinderShelfResolver &resolver)
{
    std::vector<BinderSetRow> parts;
    parts.reserve(rows.size());
    for (const auto &row : rows)
        parts.push_back(binderSetRow(*row));
    return binderSetFactsOf(parts, resolver);
}

// Sets come out in the order their first row appears; sorting is left to sortBinderSetFacts.
std::vector<BinderSetFact> binderSetFactsOf(const std::vector<BinderSetRow> &rows, const BinderShelfResolver &resolver)
{
    struct Building {
        BinderSetFact fact;
        // True while the label is only an upper-cased code, which the first named row of the set
        // may still replace.
        bool labelFromCode = false;
        QSet<QString> codes;
    };
    // Rows with one set name and code (and, without a name, one slab flag) go to one set, and all but
    // the first of them add only their copies and value: each such part is worked out once.
    struct Part {
        QString setName;
        QString set;
        bool slabNameless = false;
        // A place in out rather than a pointer, since push_back may move the elements.
        size_t at = 0;
    };
    std::vector<Building> out;
    QHash<QString, size_t> index;
    // Nameless slabs have a table of their own, because the same empty name and code may resolve
    // to another shelf when the row is not a slab.
    QHash<std::pair<QString, QString>, size_t> parts[2];
    std::optional<Part> last;
    for (const BinderSetRow &row : rows) {
        const bool slabNameless = row.slab && row.setName.isEmpty();
        size_t at = 0;
        // A run of rows alike reuses the last answer without hashing the strings.
        if (last && last->slabNameless == slabNameless && last->set == row.set && last->setName == row.setName) {
            at = last->at;
        } else {
            QHash<std::pair<QString, QString>, size_t> &known = parts[slabNameless ? 1 : 0];
            const std::pair<QString, QString> part {row.setName, row.set};
            const auto seen = known.constFind(part);
            if (seen != known.constEnd()) {
                at = *seen;
            } else {
                const QString key = resolver.shelfOf(row.slab, row.setName, row.set);
                const auto found = index.constFind(key);
                if (found == index.constEnd()) {
                    at = out.size();
                    index.insert(key, at);
                    Building fresh;
                    fresh.fact.key = key;
                    fresh.labelFromCode = row.setName.isEmpty();
                    fresh.fact.label = fresh.labelFromCode ? row.set.toUpper() : row.setName;
                    out.push_back(std::move(fresh));
                } else {
                    at = *found;
                    Building &b = out[at];
                    // If a nameless "dmu" row opens the set, its label is "DMU" until a row named
                    // "Dominaria United" with the same key arrives. Later names leave the label
                    // alone.
                    if (b.labelFromCode && !row.setName.isEmpty()) {
                        b.fact.label = row.setName;
                        b.labelFromCode = false;
                    }
                }
                // Upper case makes "dmu" and "DMU" one code. Repeats of a part can skip this, as
                // their code is already in.
                out[at].codes.insert(row.set.toUpper());
                known.insert(part, at);
            }
            last = Part {row.setName, row.set, slabNameless, at};
        }
        Building &b = out[at];
        b.fact.count = binders::clampedSum(b.fact.count, row.qty);
        // A price of zero or less counts as unpriced. Two copies at 1.50 and one without a price
        // give a value of 3.00 with both flags set.
        if (row.price && *row.price > 0) {
            b.fact.anyPriced = true;
            b.fact.value += *row.price * static_cast<double>(row.qty);
        } else {
            b.fact.anyUnpriced = true;
        }
    }
    std::vector<BinderSetFact> facts;
    facts.reserve(out.size());
    for (Building &b : out) {
        // A QSet has no dependable order, so the codes are sorted to give the same list each time.
        QStringList codes(b.codes.cbegin(), b.codes.cend());
        std::sort(codes.begin(), codes.end(),
            [](const QString &a, const QString &c) { return QString::compare(a, c, Qt::CaseSensitive) < 0; });
        b.fact.codes = std::move(codes);
        facts.push_back(std::move(b.fact));
    }
    return facts;
}

std::vector<BinderSetFact> sortBinderSetFacts(std::vector<BinderSetFact> facts, bool byCount)
{
    // Each label is lower-cased once here instead of in every comparison, and the sort moves these
    // small pairs, not the facts.
    std::vector<std::pair<QString, size_t>> lower;
    lower.reserve(facts.size());
    for (size_t i = 0; i < facts.size(); ++i)
        lower.emplace_back(facts[i].label.toLower(), i);
    // With byCount the larger count comes first and equal counts fall back to the label: A with 3,
    // c with 5 and B with 5 give B, c, A. Full ties keep their incoming order.
    std::stable_sort(lower.begin(), lower.end(), [&](const auto &a, const auto &b) {
        if (byCount && facts[a.second].count != facts[b.second].count)
            return facts[a.second].count > facts[b.second].count;
        return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    std::vector<BinderSetFact> out;
    out.reserve(facts.size());
    // Moving waits until the sort is done, since the comparison reads the counts from facts.
    for (const auto &entry : lower)
        out.push_back(std::move(facts[entry.second]));
    return out;
}

QStringList searchTermsOf(const QString &text, TextFold fold)
{
    const QString folded = fold(text);
    if (folded.isEmpty())
        return {};
    return folded.split(u' ', Qt::SkipEmptyParts);
}

// Each term is sought after the end of the one before, so "dom uni" matches "dominaria united" but
// "uni dom" does not. No terms match any text.
bool termsInOrder(const QString &text, const QStringList &terms)
{
    qsizetype from = 0;
    for (const QString &term : terms) {
        const qsizetype at = text.indexOf(term, from, Qt::CaseSensitive);
        if (at < 0)
            return false;
        from = at + term.size();
    }
    return true;
}

std::vector<BinderSetFact> findBinderSetFacts(
    const std::vector<BinderSetFact> &facts, const QString &find, TextFold fold)
{
    const QStringList terms = searchTermsOf(find, fold);
    if (terms.isEmpty())
        return facts;
    std::vector<BinderSetFact> out;
    for (const BinderSetFact &fact : facts) {
        // Label and codes form one text, so a search may run from the name into a code, but not
        // from a code back to the name.
        if (termsInOrder(fold(fact.label + u' ' + fact.codes.join(u' ')), terms))
            out.push_back(fact);
    }
    return out;
}

const QString &binderRowSearchText(const BinderEntry &row, TextFold fold)
{
    // The text is kept on the row, and while it is there the fold passed in goes unused; callers
    // therefore need to use the same fold throughout.
    if (!row._searchText()) {
        const CardResult &card = row.card();
        row._setSearchText(fold(card.name()) + u' ' + fold(card.setName()) + u' ' + fold(card.set()));
    }
    return *row._searchText();
}

bool binderRowMatches(
    const BinderEntry &row, const QStringList &terms, const BinderShelfResolver &resolver, TextFold fold)
{
    const QString &text = binderRowSearchText(row, fold);
    if (termsInOrder(text, terms))
        return true;
    // Only a nameless row is also searched by its shelf key. That key depends on the other rows,
    // so it is added here and not kept in the row's stored text.
    if (!row.card().setName().trimmed().isEmpty())
        return false;
    return termsInOrder(text + u' ' + fold(resolver(row)), terms);
}

// Keeps the order of rows and shares the entries instead of copying them. The search is folded and
// split once for the whole list.
BinderRows filterBinderRows(const BinderRows &rows, const QString &search, const QSet<QString> &hidden,
    const BinderShelfResolver &resolver, TextFold fold)
{
    const QStringList terms = searchTermsOf(search, fold);
    BinderRows out;
    for (const auto &row : rows) {
        if (binderRowPasses(*row, terms, hidden, resolver, fold))
            out.push_back(row);
    }
    return out;
}

bool binderRowPasses(const BinderEntry &row, const QStringList &terms, const QSet<QString> &hidden,
    const BinderShelfResolver &resolver, TextFold fold)
{
    // The empty check spares resolving every row's shelf when nothing is hidden.
    if (!hidden.isEmpty() && hidden.contains(resolver(row)))
        return false;
    return terms.isEmpty() || binderRowMatches(row, terms, resolver, fold);
}

QString hiddenStripText(qint64 hidden, qint64 sets)
{
    // The plural follows the total, not the hidden count: "1 of 12 sets hidden". The trailing
    // separator leaves room for text to follow.
    return QString::number(hidden) + u" of "_s + QString::number(sets) + (sets == 1 ? u" set"_s : u" sets"_s)
        + u" hidden  ·  "_s;
}

QString noMatchText(const QString &search, bool someHidden)
{
    return u"Nothing in this binder matches \""_s + search.trimmed() + u'"'
        + (someHidden ? u" in the sets you are showing."_s : u"."_s);
}

}  // namespace tandrel::binder_sets
