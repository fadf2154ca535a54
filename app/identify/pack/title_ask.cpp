/*
 * Rebuilds the list of possible cards from a title that was read, when the pack has printings
 * under that name, and turns it into a question for the user. titleAsk gathers one candidate per
 * set root, cuts them by the read year, ranks them by how well the read number fits and expands
 * them into folded pack rows. Candidates found by the number follow after these. The resolver's
 * asks, finish families and trace are written only once there are rows to show, so an empty answer
 * leaves them as they were.
 */
#include "app/identify/pack/title_ask.h"

#include "app/identify/clue/pack_name_index.h"
#include "app/identify/pack/pack_resolver.h"
#include "app/identify/pack/row_folding.h"
#include "app/identify/solver/partial_decide.h"
#include "app/identify/solver/partial_key.h"
#include "app/model/card/model.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/json/weak_map_cache.h"
#include "app/model/layouts/clue_specs.h"
#include "app/model/layouts/clue_verify_names.h"
#include "app/readers/lines/year_window.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace tandrel::title_ask {

using namespace Qt::Literals::StringLiterals;

namespace {

using nlohmann::ordered_json;

// The function-local static is built on first use and shared by the lookup and the size query.
WeakMapCache<PackNameIndex, std::shared_ptr<const PlateEntries>> &plateCache()
{
    static WeakMapCache<PackNameIndex, std::shared_ptr<const PlateEntries>> cache(QStringLiteral("plate-base entries"));
    return cache;
}

// The best score over all pairs of form and printed number; it is 0 when either list is empty.
double bestFit(const QStringList &forms, const QStringList &printed)
{
    double best = 0;
    for (const QString &form : forms) {
        for (const QString &p : printed)
            best = std::max(best, partial_key::fragmentFit(form, p));
    }
    return best;
}

int digitCount(const QString &text)
{
    // QChar::isDigit accepts decimal digits of every script, not only 0 to 9.
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }));
}

}  // namespace

// Maps each plate base to the positions of its entries, in index order. The positions mean
// something only in the index they were built from, so use the result with that same index. A null
// index gives a fresh empty map that is not cached.
std::shared_ptr<const PlateEntries> plateNameEntries(const std::shared_ptr<const PackNameIndex> &index)
{
    if (!index)
        return std::make_shared<const PlateEntries>();
    if (auto *known = plateCache().find(index))
        return *known;
    PlateEntries map;
    const std::vector<PackNameEntry> &entries = index->entries();
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i)
        map[clue_verify::plateNameBase(entries[std::size_t(i)].name)].append(i);
    auto built = std::make_shared<const PlateEntries>(std::move(map));
    plateCache().put(index, built);
    return built;
}

size_t plateEntriesCacheSize()
{
    return plateCache().size();
}

namespace {

// The pool: one candidate per set root over the agreeing name entries of the title's plate base.
QList<PartialCandidate> titledPool(const std::shared_ptr<const PackNameIndex> &index, const JsonMap &pack,
    const PackClues &clues, const QString &titleName)
{
    QList<PartialCandidate> pool;
    // The local pointer keeps the map alive while the iterator found below points into it.
    const std::shared_ptr<const PlateEntries> plates = plateNameEntries(index);
    const auto found = plates->constFind(clue_verify::plateNameBase(titleName));
    QSet<QString> roots;
    const auto yearOf = [&clues](const ordered_json &row) { return clues.yearOf(row); };
    if (found != plates->cend()) {
        for (const qsizetype at : *found) {
            const PackNameEntry &entry = index->entries()[std::size_t(at)];
            // Sharing a plate base only brings an entry into view; the full names must agree as
            // well, and an entry without keys has no rows to offer.
            if (entry.keys.isEmpty() || !clue_verify::plateNameAgrees(titleName, entry.name))
                continue;
            for (const PartialCandidate &c : partial_key::buildPartialFamily(pack, entry.keys, entry.name, yearOf)) {
                // The first candidate of a root wins, so a printing reached through two name
                // entries is counted and shown once.
                if (!roots.contains(c.root)) {
                    roots.insert(c.root);
                    pool.append(c);
                }
            }
        }
    }
    return pool;
}

// The year cut, only when it keeps some and not all; answers the trace's note of it.
QString cutByReadYear(QList<PartialCandidate> &pool, std::optional<int> readYear, const PackClues &clues)
{
    QString yearText;
    const std::optional<int> earliest = clues.earliestYear();
    // A year before the pack's earliest set cannot be a release year here and is ignored. When the
    // pack knows no earliest year, the read year is used as it is.
    if (readYear && (!earliest || *readYear >= *earliest)) {
        const ClueSpec *spec = clue_specs::specOf(QStringLiteral("pokemon"));
        const double slack = spec ? spec->yearSlack() : 1;
        QList<PartialCandidate> survivors;
        for (const PartialCandidate &c : pool) {
            // A candidate without a year stays, since nothing speaks against it.
            if (!c.year || year_window::yearFits(*readYear, *c.year, c.setName, slack))
                survivors.append(c);
        }
        // If no candidate fits, the year is taken as no help and the pool stays whole. The note is
        // made before the pool is replaced because it needs the old size: 5 candidates with 3 left
        // give ", 2 cut by 2023".
        if (!survivors.isEmpty() && survivors.size() < pool.size()) {
            yearText = u", "_s + QString::number(pool.size() - survivors.size()) + u" cut by "_s
                + QString::number(*readYear);
            pool = survivors;
        }
    }
    return yearText;
}

// The pool ranked by how well the read fits each printed number: the fits and the order.
struct RankedPool {
    // Both lists hold pool positions: fit is indexed by them and order lists them best first, so
    // the best score is fit[order.front()], not fit[0].
    std::vector<double> fit;
    std::vector<qsizetype> order;
};

// The forms of the read to fit against each printed number, then the ranking by them.
RankedPool rankByRead(const QList<PartialCandidate> &pool, const PackReadPlan &plan, const QString &game)
{
    const GameRead &read = plan.read;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString raw = read.matched();
    raw.remove(whitespace);
    QString prefix;
    const qsizetype keySlash = plan.key.indexOf(u'/');
    // SVI/45 gives the prefix SVI. A key with a leading slash or none gives no prefix, and neither
    // does one the model counts as legacy.
    if (keySlash >= 1 && !model::packKeyIsPkmLegacy(game, plan.key, read.jp()))
        prefix = plan.key.left(keySlash);
    QStringList forms;
    const auto addForm = [&forms](const QString &form) {
        if (!form.isEmpty() && !forms.contains(form))
            forms.append(form);
    };
    // For a read of 045/198 with that prefix the forms are 045/198, SVI045/198 and then the
    // fragments. Repeats and empty texts are skipped.
    addForm(raw);
    if (!prefix.isEmpty() && !raw.isEmpty())
        addForm(prefix + raw);
    for (const QString &fragment : partial_key::partialFragments(read.matched()))
        addForm(fragment);

    const qsizetype rawSlash = raw.indexOf(u'/');
    const QString numberPart = rawSlash < 0 ? QString() : raw.left(rawSlash);
    RankedPool ranked;
    std::vector<double> &fit = ranked.fit;
    fit.resize(std::size_t(pool.size()));
    std::vector<double> numberFit(std::size_t(pool.size()));
    for (qsizetype i = 0; i < pool.size(); ++i) {
        fit[std::size_t(i)] = bestFit(forms, pool[i].printed);
        // The part before the slash is scored alone to break ties, as 045 in 045/198. With fewer
        // than two digits, or no slash, every candidate gets 0 and the tie remains.
        numberFit[std::size_t(i)] = digitCount(numberPart) < 2 ? 0 : bestFit({numberPart}, pool[i].printed);
    }
    std::vector<qsizetype> &order = ranked.order;
    order.resize(std::size_t(pool.size()));
    std::iota(order.begin(), order.end(), 0);
    // Higher fit comes first, then higher number fit. The stable sort keeps pool order for
    // candidates equal in both, so the same read gives the same list.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (fit[std::size_t(a)] != fit[std::size_t(b)])
            return fit[std::size_t(a)] > fit[std::size_t(b)];
        return numberFit[std::size_t(a)] > numberFit[std::size_t(b)];
    });
    return ranked;
}

// The rows of each ranked printing, each printing's slice folded on its own.
ResolverWork rankedRows(const QList<PartialCandidate> &pool, const std::vector<qsizetype> &order, const JsonMap &pack,
    const RowResult &rowResult, const QString &game, const PackClues &clues)
{
    ResolverWork work;
    for (const qsizetype i : order) {
        const PartialCandidate &c = pool[i];
        const ordered_json rows = pack[c.key];
        if (!rows.is_array())
            continue;
        // Marks where this printing begins. Folding runs from here to the end before the next
        // printing is added, so rows of two printings are never folded together.
        const qsizetype start = qsizetype(work.candidates.size());
        for (const ordered_json &row : rows) {
            // This check must come before the id is read, because get<std::string>() throws on a
            // cell that is not text.
            if (!PackCandidateResolver::readableRow(row))
                continue;
            // One key can hold rows of several set roots; those of another root belong to a
            // different candidate.
            if (partial_key::rowRoot(QString::fromStdString(row[5].get<std::string>())) != c.root)
                continue;
            work.candidates.push_back(rowResult(row, c.key));
            work.rows.push_back(row);
        }
        // No badge or star is passed, so neither steers which row stands, and the returned trace
        // text is dropped.
        row_folding::foldFinishRows(game, work, start, &clues);
    }
    return work;
}

}  // namespace

std::optional<CardResult> titleAsk(PackCandidateResolver &resolver, const QString &titleName, const PackReadPlan &plan,
    std::optional<int> readYear, const RowResult &rowResult, const std::vector<CardResult> &candidates,
    const QString &tracePrefix)
{
    const std::shared_ptr<const PackNameIndex> &index = resolver.nameIndex();
    if (!index || !plan.codes)
        return std::nullopt;
    const JsonMap &pack = *plan.codes;
    const PackClues &clues = resolver.packClues();
    const QString game = plan.profile.id.toString();

    QList<PartialCandidate> pool = titledPool(index, pack, clues, titleName);
    if (pool.isEmpty())
        return std::nullopt;
    const QString yearText = cutByReadYear(pool, readYear, clues);
    const RankedPool ranked = rankByRead(pool, plan, game);
    const std::vector<qsizetype> &order = ranked.order;
    ResolverWork work = rankedRows(pool, order, pack, rowResult, game, clues);
    if (work.candidates.empty())
        return std::nullopt;

    // Only the candidates are moved out; the finish families in work are still needed below.
    std::vector<CardResult> listed = std::move(work.candidates);
    QSet<QString> ids;
    for (const CardResult &c : listed)
        ids.insert(c.id());
    qsizetype followed = 0;
    for (const CardResult &c : candidates) {
        // With a and b rebuilt and b and c found by the number, only c is added and followed
        // becomes 1.
        if (!ids.contains(c.id())) {
            listed.push_back(c);
            ++followed;
        }
    }

    const PartialCandidate &best = pool[order.front()];
    // For example pick:titled:pokemon:45/198. The full list is stored under this id, and the
    // returned card carries the same id, which links the two.
    const QString pickId = u"pick:titled:"_s + game + u':' + best.key;
    resolver.asks[pickId] = listed;
    resolver.finishFamilies.append(work.finishFamilies);
    // The count is the pool after the year cut, so with the note it reads like: rebuilt from 3
    // printings of "Pikachu", 2 cut by 2023.
    QString trace = tracePrefix + u" → rebuilt from "_s + QString::number(pool.size()) + u" printing"_s
        + (pool.size() == 1 ? QString() : u"s"_s) + u" of \""_s + titleName + u'"' + yearText
        + u", ranked by the read (best "_s + best.key + u' '
        + QString::number(ranked.fit[std::size_t(order.front())], 'f', 2) + u')';
    if (followed > 0)
        trace += u", then the "_s + QString::number(followed) + u" the number found"_s;
    trace += u" → ask"_s;
    resolver.trace = trace;

    const CardResult &first = listed.front();
    // The answer borrows name, set, number and image from the first listed card, but its id is the
    // question's and its text comes from askText, so it stands for the whole list and not for that
    // card.
    return CardResult(first.name(), first.set(), first.setName(), first.cn(), pickId,
        resolver.askText(int(listed.size())), first.matched(), first.img(), std::nullopt);
}

}  // namespace tandrel::title_ask
