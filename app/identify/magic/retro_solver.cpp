// The retro solver's solve order, legacy tier, intersection with the title band and no-year path.
#include "app/identify/magic/retro_solver.h"

#include "app/diag/diag.h"
#include "app/identify/magic/magic_credits.h"
#include "app/identify/magic/magic_legacy_verdict.h"
#include "app/identify/magic/magic_retro_line.h"
#include "app/identify/narrow/narrow_names.h"
#include "app/index/magic_index.h"
#include "app/model/json/json_number.h"
#include "app/readers/lines/no_year_read.h"
#include "app/readers/lines/read_evidence.h"

#include <QSet>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace msp = magic_solver_policy;

namespace {

const QString kMissingDigitHint = u"That number may be missing a digit — hold steady a moment"_s;

// The "meta" table of the set data, or null when the set data holds none.
const nlohmann::ordered_json *setTableOf(const nlohmann::ordered_json &sets)
{
    if (!sets.is_object())
        return nullptr;
    const auto meta = sets.find("meta");
    if (meta == sets.end() || !meta->is_object())
        return nullptr;
    // The pointer reaches into the caller's JSON and is valid just as long as that set data stays
    // in place unchanged.
    return &*meta;
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Spaces, dots and accented letters do not count, so "Amy Weber" gives 8. The count explains in
// the log why a credit was too short to commit on.
int asciiLetters(const QString &text)
{
    int n = 0;
    for (QChar c : text)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            ++n;
    return n;
}

QString creditLetters(const QString &text)
{
    QString out;
    for (QChar c : text)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            out.append(c);
    return out;
}

// Cuts at the first slash: "ice/200" gives "ice". A key without a slash is taken as a set code
// whole, and numberOfKey then gives an empty number.
QString setOfKey(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? key : key.left(slash);
}

QString numberOfKey(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? QString() : key.mid(slash + 1);
}

// Resets the solve state on every way out of a solve, unless the engine (and the solver with it)
// is gone.
class SolveScope final {
public:
    // Holds a plain pointer to the solver plus a weak handle on the engine's life, so the scope
    // does not keep the engine alive while a solve is suspended.
    SolveScope(RetroSolver &solver, std::weak_ptr<const int> life)
        : _solver(&solver)
        , _life(std::move(life))
    {
    }
    ~SolveScope()
    {
        // The check must come before the solver is touched: once the life handle has expired, the
        // pointer may lead to a destroyed object.
        if (_life.expired())
            return;
        _solver->title = RetroTitle::none();
        _solver->contradicted = false;
    }
    SolveScope(const SolveScope &) = delete;
    SolveScope &operator=(const SolveScope &) = delete;

private:
    RetroSolver *_solver;
    std::weak_ptr<const int> _life;
};

}  // namespace

// The vocabulary function is stored, not called. It sits behind a shared pointer, so holders of
// that pointer share one result and the work is done at most once.
RetroTitle::RetroTitle(QStringList reads, std::function<Vocab()> vocab)
    : _reads(std::move(reads))
    , _lazy(std::make_shared<Lazy>(Lazy {std::move(vocab), std::nullopt}))
{
}

const RetroTitle::Vocab &RetroTitle::vocab() const
{
    // A title without a lazy part still has to return a reference, so it gets this static empty
    // vocabulary.
    static const Vocab empty;
    if (!_lazy)
        return empty;
    if (!_lazy->value) {
        _lazy->value = _lazy->make ? _lazy->make() : Vocab {};
        // The function is dropped after its one call, which also frees whatever it captured.
        _lazy->make = nullptr;
    }
    return *_lazy->value;
}

// keys keeps the order of first insertion, which the hash cannot. Putting a key again replaces its
// card but does not list the key twice, so the test must come before the insert.
void RetroSolver::Candidates::put(const QString &key, CardResult card)
{
    if (!cards.contains(key))
        keys.append(key);
    cards.insert(key, std::move(card));
}

RetroSolver::RetroSolver(RetroHost h)
    : host(std::move(h))
{
}

void RetroSolver::log(const QString &line) const
{
    if (host.log)
        host.log(line);
    else
        Diag::log(line);
}

// An entry is an array of at least three items with the release year at index 1; a shorter or
// different value has no year. A year with a fraction is cut to its whole part.
std::optional<int> RetroSolver::setYearIn(const nlohmann::ordered_json &entry) const
{
    if (!entry.is_array() || entry.size() < 3)
        return std::nullopt;
    return json_number::integerOf<int>(entry[1], json_number::Fraction::truncate);
}

// Waits for the title band, then lets the number channel answer, and runs the vocabulary solve
// when that gave nothing or the title contradicts it. The title and the contradicted flag are
// members because resolveLegacy and retroIntersect read and set them during the solve.
QCoro::Task<std::optional<CardResult>> RetroSolver::retroSolve(
    std::optional<Corner> corner, QString label, QString artist, std::optional<int> year)
{
    // Copied into the coroutine before the first suspension, because afterwards this and host may
    // be gone and only local state can be relied on.
    const std::weak_ptr<const int> life = host.life;
    const qint64 serial = host.cardSerial();
    // Created before the wait so that the early returns after it also clear the title and the
    // flag.
    SolveScope scope(*this, life);

    auto reading = retroTitleRead(corner, year);
    RetroTitle read = co_await std::move(reading);
    // The engine may have closed, or another card come under the camera, while the band was read.
    if (life.expired())
        co_return std::nullopt;
    // Comes after the life check, since host belongs to this solver and must not be used once the
    // engine is gone.
    if (!host.open() || host.cardSerial() != serial)
        co_return std::nullopt;
    // Stored before resolveLegacy runs, which compares the title with its commit and narrows by
    // it. The flag is cleared at the same point so that a true value below comes from this solve.
    title = std::move(read);
    contradicted = false;

    const std::optional<CardResult> tier = corner ? resolveLegacy(*corner) : std::nullopt;
    // A tier can be present and contradicted at once: retroIntersect sets the flag and returns
    // nothing, and resolveLegacy goes on to return its ask. A plain commit on the number channel
    // does not set the flag, so it wins here.
    const bool vocabRuns = !tier || contradicted;
    log(u"retro["_s + label + u"]: title="_s + (title.reads().isEmpty() ? u"NONE"_s : title.reads().first())
        + (contradicted ? u" CONTRADICTED"_s : QString()) + u" · tier="_s + (tier ? tier->matched() : u"nothing"_s)
        + u" → "_s + (vocabRuns ? u"overlap/vocab runs"_s : u"TIER WINS"_s));
    if (!vocabRuns)
        co_return tier;
    const QString reason = !corner ? u"no corner"_s
        : contradicted             ? u"title names none of the pool"_s
                                   : u"number channel failed"_s;
    if (auto vocab = retroVocabSolve(artist, corner, label + u" ("_s + reason + u')', year))
        co_return vocab;
    // A contradicting title that names no era card either leaves the number channel's answer.
    co_return tier;
}

// Collects the sets that fit the claimed year and total, then the cards those sets hold under the
// read numbers, and lets legacyVerdict judge them. A chosen key is committed. Otherwise the title
// may narrow the pool, then the verdict's own ask is used, and a year range gets a last try on the
// ask-only path.
std::optional<CardResult> RetroSolver::resolveLegacy(const Corner &corner)
{
    const nlohmann::ordered_json *table = setTableOf(host.sets());
    if (!table)
        return std::nullopt;
    MagicIndex &ix = index();
    const int total = corner.total.value_or(0);
    const int claimYear = magic_solver_policy::legacyEraClaimYear(corner, 0);
    const QString head = u"legacy "_s + QString::number(claimYear) + u'|' + QString::number(total) + u" → "_s;

    // With several readings of the number and total pair there is no single total to pick sets by,
    // so the ask-only path checks each pair against its own total.
    if (!corner.pairAlts.isEmpty())
        return resolveLegacyAskOnly(corner, *table);

    QStringList sets;
    bool vouched = false;
    // Without a total no set is collected, and the solve goes on in the empty-sets branch.
    if (total > 0) {
        const QString totalText = QString::number(total);
        for (const auto &[code, entry] : table->items()) {
            const auto released = setYearIn(entry);
            // A claim of 1995 takes sets from 1994 to 1996. The subtraction is done in 64 bits so
            // that an odd year in the data cannot overflow it.
            if (!released || std::abs(qint64(*released) - claimYear) > 1)
                continue;
            const QString set = QString::fromStdString(code);
            const bool hasTotal = host.hasRow(set + u'/' + totalText);
            // A set fits when it has a card numbered like the total, or when its highest plain
            // number is within 10 of it. For /300 a set topping at 292 fits without such a card,
            // one topping at 350 just with it.
            if (!hasTotal && std::abs(ix.maxPlainCn(set) - total) > 10)
                continue;
            sets.append(set);
            vouched = vouched || hasTotal;
        }
    }
    if (sets.isEmpty()) {
        // The loop above tested one claim year; the ask-only path covers the whole range the
        // corner allows.
        if (corner.yearMax)
            if (auto asked = resolveLegacyAskOnly(corner, *table))
                return asked;
        host.setTrace(head + u"no set"_s);
        return std::nullopt;
    }

    ReadEvidence &rail = host.evidence();
    // A year range is locked without a text, as no single year was read. The total gets its text
    // when at least one set holds a card with that very number; closeness to a set's top is not
    // enough.
    rail.lock(u"year"_s, std::nullopt, corner.yearMax ? QString() : u"© "_s + QString::number(claimYear));
    rail.lock(u"total"_s, std::nullopt, vouched ? u"/"_s + QString::number(total) : QString());

    // The main number comes first, so within a set its card precedes those of the alternates in
    // the candidate order.
    const QStringList numbers = QStringList {corner.cn} + corner.cnAlts;
    Candidates candidates;
    for (const QString &set : sets)
        for (const QString &number : numbers)
            if (auto card = ix.fromIndex(set, number))
                candidates.put(set + u'/' + number, std::move(*card));
    if (candidates.keys.isEmpty()) {
        if (corner.yearMax)
            if (auto asked = resolveLegacyAskOnly(corner, *table))
                return asked;
        host.setTrace(head + QString::number(sets.size()) + u" sets, none has #"_s + numbers.join(u" or #"_s));
        return std::nullopt;
    }

    // Gives -1 for a set that is not in the table or has no usable year.
    const auto setYearOf = [this, table](const QString &set) {
        const auto entry = table->find(set.toStdString());
        return entry == table->end() ? -1 : setYearIn(*entry).value_or(-1);
    };
    const auto totalVouches = [&ix, total, claimYear, setYearOf](const QString &set) {
        return msp::printedTotalVouches(total, claimYear, set, ix.allSetMaxCn(), setYearOf);
    };
    msp::LegacyVerdictOptions options;
    options.totalCorroborates = totalVouches;
    const LegacyVerdict verdict = msp::legacyVerdict(
        corner.artist, [&ix](const QString &set, const QString &cn) { return ix.artist(set, cn); }, sets,
        corner.printedCn.isEmpty() ? corner.cn : corner.printedCn, corner.gluedPair, candidates.keys, options);

    if (verdict.artistAgrees && (verdict.key || !verdict.askKeys.isEmpty())) {
        QStringList keys;
        if (verdict.key)
            keys.append(*verdict.key);
        keys += verdict.askKeys;
        // Credits are compared in normalised form, so spelling variants that fold to one form
        // count as one artist. The rail shows a name when the keys agree on a single artist;
        // otherwise the lock carries no text.
        QSet<QString> artists;
        for (const QString &key : keys)
            artists.insert(MagicIndex::norm(ix.artistKey(key)));
        rail.lock(u"artist"_s, std::nullopt, artists.size() == 1 ? ix.artistKey(keys.first()) : QString());
    }

    if (verdict.key) {
        const QString &key = *verdict.key;
        // The verdict picks among the keys it was given; a key outside them has no printing to commit.
        const auto found = candidates.cards.constFind(key);
        if (found == candidates.cards.constEnd())
            return std::nullopt;
        const CardResult &card = *found;
        const QString base = u"legacy "_s + key + u" ("_s + verdict.via + u')';
        // The title cannot veto a commit made on the number channel. A title that disagrees
        // changes the log and the trace, and the same key is committed.
        switch (msp::retroTitleAgainstCommit(title.reads(), msp::normTitle(card.name()))) {
        case msp::RetroTitleCheck::silent:
            host.setTrace(base);
            break;
        case msp::RetroTitleCheck::refuses:
            log(u"retro: band "_s + quoted(title.reads().value(0)) + u" does not name the committed "_s + key + u" ("_s
                + card.name() + u") — committing on the number channel, title logged only"_s);
            host.setTrace(base + u" · title disagrees"_s);
            break;
        case msp::RetroTitleCheck::agrees:
            host.setTrace(base + u" · title confirms"_s);
            break;
        }
        return committed(key, card);
    }

    // The title may single out one card, and this lets retroIntersect ask whether the printed
    // total supports that card's set.
    const auto totalCheck = [totalVouches](const QString &key) { return totalVouches(setOfKey(key)); };
    if (auto narrowed = retroIntersect(verdict, candidates, corner, false, totalCheck))
        return narrowed;
    if (!verdict.askKeys.isEmpty())
        return ix.legacyAskResult(verdict, candidates.cards, corner);
    if (corner.yearMax)
        if (auto asked = resolveLegacyAskOnly(corner, *table))
            return asked;
    // Reached when neither a commit nor an ask came about; a number that looks cut short then asks
    // for a steadier view.
    if (verdict.truncated)
        host.hold(true, kMissingDigitHint);
    host.setTrace(head + verdict.reason);
    return std::nullopt;
}

// The variant for a year range or several number and total readings. It tells legacyVerdict and
// retroIntersect to ask rather than commit, and uses the same fit between set and total as
// resolveLegacy.
std::optional<CardResult> RetroSolver::resolveLegacyAskOnly(
    const Corner &corner, const nlohmann::ordered_json &setTable)
{
    MagicIndex &ix = index();
    // The range is widened by one year at both ends: 1995 to 1997 takes sets from 1994 to 1998,
    // and a single 1995 takes 1994 to 1996.
    const int low = corner.year.value_or(0) - 1;
    const int high = corner.yearMax.value_or(corner.year.value_or(0)) + 1;

    struct Pair {
        QString number;
        int total = 0;
    };
    std::vector<Pair> pairs;
    // The alternates replace the corner's own number here and are not added to it. "12/350"
    // becomes number 12 with total 350; text without a slash is skipped, and a total that is not a
    // number becomes 0 and is passed over in the loop below.
    if (!corner.pairAlts.isEmpty()) {
        for (const QString &alt : corner.pairAlts) {
            const qsizetype slash = alt.indexOf(u'/');
            if (slash < 0)
                continue;
            pairs.push_back({alt.left(slash), alt.mid(slash + 1).toInt()});
        }
    } else {
        for (const QString &cn : QStringList {corner.cn} + corner.cnAlts)
            pairs.push_back({cn, corner.total.value_or(0)});
    }

    Candidates candidates;
    for (const Pair &pair : pairs) {
        if (pair.total <= 0)
            continue;
        const QString totalText = QString::number(pair.total);
        for (const auto &[code, entry] : setTable.items()) {
            const auto released = setYearIn(entry);
            if (!released || *released < low || *released > high)
                continue;
            const QString set = QString::fromStdString(code);
            if (!host.hasRow(set + u'/' + totalText) && std::abs(ix.maxPlainCn(set) - pair.total) > 10)
                continue;
            // Two pairs can lead to the same set and number; put then keeps one entry.
            if (auto card = ix.fromIndex(set, pair.number))
                candidates.put(set + u'/' + pair.number, std::move(*card));
        }
    }

    const QString yearText = QString::number(corner.year.value_or(0))
        + (corner.yearMax ? u".."_s + QString::number(*corner.yearMax) : QString());
    if (candidates.keys.isEmpty()) {
        host.setTrace(u"legacy "_s + yearText + u"|ask-only → no candidate"_s);
        return std::nullopt;
    }
    msp::LegacyVerdictOptions options;
    options.askOnly = true;
    const LegacyVerdict verdict = msp::legacyVerdict(
        corner.artist, [&ix](const QString &set, const QString &cn) { return ix.artist(set, cn); }, {},
        corner.printedCn.isEmpty() ? corner.cn : corner.printedCn, corner.gluedPair, candidates.keys, options);
    // The total check answers false for every key, so on this path a total never counts in favour
    // of a card.
    if (auto narrowed = retroIntersect(verdict, candidates, corner, true, [](const QString &) { return false; }))
        return narrowed;
    if (!verdict.askKeys.isEmpty())
        return ix.legacyAskResult(verdict, candidates.cards, corner);
    host.setTrace(u"legacy "_s + yearText + u"|ask-only → "_s + verdict.reason);
    return std::nullopt;
}

// Narrows the verdict's pool to the cards the title names, and returns a commit or a smaller ask.
// Without a value the caller carries on with its own ask; the contradicted flag tells retroSolve
// whether the title spoke against the pool or merely did not help.
std::optional<CardResult> RetroSolver::retroIntersect(const LegacyVerdict &verdict, const Candidates &candidates,
    const Corner &corner, bool askOnly, const std::function<bool(const QString &key)> &totalCheck)
{
    // Ask keys from a verdict that is not ask-only are left as they are, and the caller shows
    // them.
    if (!verdict.askKeys.isEmpty() && !verdict.askOnly)
        return std::nullopt;
    MagicIndex &ix = index();
    const QStringList pool = verdict.askKeys.isEmpty() ? verdict.ambiguousKeys : verdict.askKeys;
    // An empty name means the key has no card among the candidates. The log below counts such keys
    // apart, since their number of name families cannot be told.
    const msp::NameOfKey nameOf = [&candidates](const QString &key) {
        const auto it = candidates.cards.constFind(key);
        return it == candidates.cards.constEnd() ? QString() : msp::normTitle(it->name());
    };
    const QStringList &reads = title.reads();
    const auto decision = msp::retroOverlapDecide(
        [&ix](const QString &key) { return ix.artistKey(key); }, askOnly, pool, corner, nameOf, reads, totalCheck);

    if (!decision) {
        QStringList names;
        int empty = 0;
        for (const QString &key : pool) {
            const QString name = nameOf(key);
            if (name.isEmpty())
                ++empty;
            else if (!names.contains(name))
                names.append(name);
        }
        QString line = u"overlap: DECLINED — reads="_s + reads.join(u'|') + u" over "_s + QString::number(pool.size())
            + u" candidates · "_s;
        if (empty == 0)
            line += u"families="_s + QString::number(names.size());
        else
            line += QString::number(empty) + u" NAMELESS (not in hits) → families=null"_s;
        if (pool.size() < 2)
            line += u" · base<2"_s;
        line += u" · ["_s + names.mid(0, 4).join(u", "_s) + u']';
        log(line);
        return std::nullopt;
    }

    if (decision->titleNamesNone) {
        // The flag outlives this call: the caller may still return an ask, and retroSolve then
        // tries the vocabulary solve before falling back to it.
        contradicted = true;
        log(u"one-solver: title "_s + quoted(reads.value(0)) + u" names none of "_s
            + QString::number(decision->poolSize) + u" candidates ("_s + QString::number(decision->familyCount)
            + u" names)"_s);
        return std::nullopt;
    }
    if (!decision->selection)
        return std::nullopt;
    const msp::TitleFamilySelection &family = *decision->selection;
    QString onlyName;
    // The rail gets a title text when a single row is left; with several rows the lock carries
    // none.
    if (family.keys.size() == 1) {
        const auto it = candidates.cards.constFind(family.keys.first());
        if (it != candidates.cards.constEnd())
            onlyName = it->name();
    }
    host.evidence().lock(u"title"_s, std::nullopt, onlyName);

    const int total = corner.total.value_or(0);
    if (!decision->commitKey) {
        host.hold(false, QString());
        // A fresh verdict with the narrowed keys replaces the old one, so the ask shows the
        // title's rows and not the whole pool. Whether the artist agreed is carried over.
        LegacyVerdict narrowed;
        narrowed.askKeys = decision->askKeys;
        narrowed.artistAgrees = verdict.artistAgrees;
        narrowed.askOnly = true;
        const CardResult ask = ix.legacyAskResult(narrowed, candidates.cards, corner);
        // The id exists once the ask is built, so marking it as narrowed and noting the name pins
        // have to follow.
        host.markTitleNarrowed(ask.id());
        ix.noteNamePins(ask.id(), family);

        QString tail;
        // One row left but still an ask: the list collects what stood in the way of a commit, such
        // as a credit under six letters or a total that does not support the set. It feeds the log
        // and changes no outcome.
        if (family.keys.size() == 1) {
            const QString &key = family.keys.first();
            QStringList why;
            if (askOnly)
                why.append(u"askOnly"_s);
            if (corner.gluedPair)
                why.append(u"gluedPair"_s);
            if (!corner.pairAlts.isEmpty())
                why.append(u"pairAlts(answered by name)"_s);
            const int letters = asciiLetters(corner.artist);
            if (letters < 6)
                why.append(u"credit<6("_s + quoted(creditLetters(corner.artist)) + u')');
            else if (!msp::artistNamedIn(corner.artist, ix.artistKey(key)))
                why.append(u"artist≠"_s + ix.artistKey(key));
            if (!totalCheck || !totalCheck(key))
                why.append(u"total/"_s + QString::number(total) + u" vouches nothing"_s);
            tail = why.isEmpty() ? u" — COMMITTABLE (chips all hold)"_s : u" — asked because: "_s + why.join(u", "_s);
        }
        // Counts names after normalising, so several printings of one card count as one name.
        QSet<QString> folded;
        for (const QString &key : family.keys)
            folded.insert(nameOf(key));
        log(u"overlap: NARROWED "_s + QString::number(decision->poolSize) + u" → "_s
            + QString::number(family.keys.size()) + u" rows, "_s + QString::number(folded.size())
            + u" distinct name(s) ["_s + family.name + u']' + tail);
        host.setTrace(u"one-solver legacy "_s + QString::number(corner.year.value_or(0)) + u'|' + QString::number(total)
            + u" → title "_s + reads.value(0) + u" → "_s + family.name + u" ("_s + QString::number(family.keys.size())
            + u" of "_s + QString::number(decision->poolSize) + u", d="_s + QString::number(family.d) + u" next="_s
            + QString::number(family.next) + u") → ask["_s + QString::number(family.keys.size()) + u"] "_s
            + family.keys.join(u' '));
        return ask;
    }

    const QString &key = *decision->commitKey;
    const auto it = candidates.cards.constFind(key);
    if (it == candidates.cards.constEnd())
        return std::nullopt;
    host.evidence().lock(u"artist"_s, std::nullopt, ix.artistKey(key));
    host.setTrace(u"one-solver commit "_s + key + u" — title "_s + family.name + u" (d="_s + QString::number(family.d)
        + u" next="_s + QString::number(family.next) + u") + #"_s + corner.cn + u'/' + QString::number(total)
        + u" + credit"_s);
    return committed(key, *it);
}

// Prefers the sibling printing in another language if the index finds one for this set and number,
// and otherwise keeps the given card. The set code is lowered for that lookup, and both ways end
// in the list check.
CardResult RetroSolver::committed(const QString &key, const CardResult &card)
{
    MagicIndex &ix = index();
    if (auto sibling = ix.langSibling(setOfKey(key).toLower(), numberOfKey(key)))
        return ix.withListCheck(*sibling);
    return ix.withListCheck(card);
}

// Solves a corner that shows a number and total but no year, by pairing that number with the name
// read. One matching key is committed; several become an ask. It does not use the title or flag of
// retroSolve.
std::optional<CardResult> RetroSolver::resolveNoYearByName()
{
    const auto pair = no_year_read::noYearPairOf(host.ocrText());
    if (!pair)
        return std::nullopt;
    MagicIndex &ix = index();
    const RetroNameRead read = host.nameRead();
    const QString name = read.name.trimmed();
    const auto &byNumber = ix.noYearByNumber();
    const auto found = byNumber.find(pair->number);
    // A number unknown to the index gives an empty list, so the verdict still runs and its reason
    // reaches the log.
    const std::vector<NoYearRow> rows = found == byNumber.end() ? std::vector<NoYearRow> {} : found->second;
    QList<LineConf> lines;
    if (read.lines)
        lines = QList<LineConf>(read.lines->begin(), read.lines->end());
    else
        lines.append(LineConf {name, std::nullopt, std::nullopt, std::nullopt});
    const auto agrees = [&lines](const QString &, const QString &cardName) {
        const NameAgreement a = narrow::nameAgreement(lines, cardName, u"mtg"_s);
        return a == NameAgreement::exact || a == NameAgreement::fuzzy;
    };
    const no_year_read::NoYearVerdict verdict = no_year_read::noYearByName(agrees, name, *pair, rows,
        [](const QString &readText, const QString &cardName) { return msp::titleMatches(readText, cardName); });
    const QString pairText = QString::number(pair->number) + u'/' + QString::number(pair->total);
    log(u"no-year: "_s + pairText + u" name="_s + quoted(name) + u" -> "_s + verdict.keys.join(u' ') + u" ("_s
        + verdict.reason + u')');
    if (verdict.none())
        return std::nullopt;
    const QString head = u"no-year "_s + pairText + u" + name "_s + quoted(name) + u" -> "_s;
    if (verdict.commit()) {
        host.setTrace(head + verdict.keys.first());
        if (auto card = ix.fromIndexKey(verdict.keys.first()))
            return ix.withListCheck(*card);
        return std::nullopt;
    }
    // Each key is followed by its list sibling and stamped siblings, so one key can lead to
    // several choices.
    std::vector<CardResult> expanded;
    std::optional<QString> firstName;
    for (const QString &key : verdict.keys) {
        auto card = ix.fromIndexKey(key);
        if (!card)
            continue;
        if (!firstName)
            firstName = card->name();
        // Both sibling lookups need the card and must run before it is moved into the list; the
        // same goes for its name above.
        auto list = ix.listSibling(*card);
        auto stamped = ix.stampedSiblings(*card);
        expanded.push_back(std::move(*card));
        if (list)
            expanded.push_back(std::move(*list));
        expanded.insert(expanded.end(), stamped.begin(), stamped.end());
    }
    // An ask needs at least two choices. With one card left, because other keys had no card and no
    // siblings turned up, nothing is returned.
    if (expanded.size() < 2)
        return std::nullopt;
    const QString id = u"pick:retro:noyear:"_s + QString::number(pair->number) + u':' + MagicIndex::norm(name);
    host.storeAsk(id, std::move(expanded));
    host.setTrace(head + verdict.keys.join(u' ') + u" (ask)"_s);
    // This result stands for the question itself: its id is the one the choices were stored under.
    // Two or more choices mean at least one card was loaded, so firstName holds a value.
    return CardResult(*firstName, QString(), QString(), QString::number(pair->number), id, QString(), u"retro"_s,
        std::nullopt, std::nullopt, {u"nonfoil"_s}, u"en"_s, QString());
}

}  // namespace tandrel
