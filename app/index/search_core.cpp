// The search fold, the ordered-terms match, query routing, search documents and result ordering.
#include "app/index/search_core.h"

#include "app/diag/diag.h"
#include "app/model/json/packed_map_view.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::search_core {
namespace {

// Keyed by code point, so searchFold can look up one toUcs4 element at a time. Both letter cases
// stand in the rows because searchFold lowers just A to Z itself; a character in no row acts as a
// separator there. Built on the first call and only read after that.
const QHash<char32_t, QString> &foldTable()
{
    static const QHash<char32_t, QString> table = [] {
        const std::pair<QString, QString> rows[] = {
            {u"a"_s, u"àáâãäåāăąÀÁÂÃÄÅĀĂĄ"_s},
            {u"c"_s, u"çćĉċčÇĆĈĊČ"_s},
            {u"d"_s, u"ďđðĎĐÐ"_s},
            {u"e"_s, u"èéêëēĕėęěÈÉÊËĒĔĖĘĚ"_s},
            {u"g"_s, u"ĝğġģĜĞĠĢ"_s},
            {u"h"_s, u"ĥħĤĦ"_s},
            {u"i"_s, u"ìíîïĩīĭįıÌÍÎÏĨĪĬĮ"_s},
            {u"j"_s, u"ĵĴ"_s},
            {u"k"_s, u"ķĶ"_s},
            {u"l"_s, u"ĺļľŀłĹĻĽĿŁ"_s},
            {u"n"_s, u"ñńņňŉÑŃŅŇ"_s},
            {u"o"_s, u"òóôõöøōŏőÒÓÔÕÖØŌŎŐ"_s},
            {u"r"_s, u"ŕŗřŔŖŘ"_s},
            {u"s"_s, u"śŝşšŚŜŞŠ"_s},
            {u"t"_s, u"ţťŧŢŤŦ"_s},
            {u"u"_s, u"ùúûüũūŭůűųÙÚÛÜŨŪŬŮŰŲ"_s},
            {u"w"_s, u"ŵŴ"_s},
            {u"y"_s, u"ýÿŷÝŸŶ"_s},
            {u"z"_s, u"źżžŹŻŽ"_s},
            {u"ae"_s, u"æÆ"_s},
            {u"oe"_s, u"œŒ"_s},
            {u"ss"_s, u"ß"_s},
            {u"th"_s, u"þÞ"_s},
        };
        QHash<char32_t, QString> t;
        for (const auto &[replacement, characters] : rows) {
            for (const char32_t c : characters.toUcs4()) {
                t.insert(c, replacement);
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

// Separators are not written when met: they set `pendingSpace`, and the next kept piece writes one
// space before itself. A run of them thus shrinks to one space, and none can lead or trail: "
// Æther--Flash! " gives "aether flash".
QString searchFold(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    const auto keep = [&](QStringView piece) {
        if (pendingSpace && !out.isEmpty()) {
            out += u' ';
        }
        pendingSpace = false;
        out += piece;
    };
    // Code points, not UTF-16 units: a surrogate pair is one character and one separator at most.
    for (const char32_t c : text.toUcs4()) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            const QChar ch(static_cast<char16_t>(c));
            keep(QStringView(&ch, 1));
        } else if (c >= U'A' && c <= U'Z') {
            const QChar ch(static_cast<char16_t>(c - U'A' + U'a'));
            keep(QStringView(&ch, 1));
        } else if (const auto it = foldTable().constFind(c); it != foldTable().constEnd()) {
            // The replacement can be two letters, as with "ß" to "ss", so the result may outgrow
            // the reserved size.
            keep(*it);
        } else {
            pendingSpace = true;
        }
    }
    return out;
}

QStringList searchTerms(const QString &text)
{
    const QString folded = searchFold(text);
    // Splitting "" would give a list with one empty term, but filterByName relies on an empty list
    // to mean that there are no terms.
    if (folded.isEmpty()) {
        return {};
    }
    return folded.split(u' ');
}

// The comparison is exact, so both sides must already be folded. Taking the earliest place for
// each term is enough, since that leaves the most text for the terms after it.
bool matchesOrdered(const QString &text, const QStringList &terms)
{
    qsizetype from = 0;
    for (const QString &term : terms) {
        const qsizetype at = text.indexOf(term, from);
        if (at < 0) {
            return false;
        }
        // Stepping past the whole term keeps matches from overlapping: in "abab", "aba" moves the
        // start to 3, where "ba" is no longer found.
        from = at + term.size();
    }
    return true;
}

namespace {

// An empty list and a value that is no list both count as no hit, so neither kind of routing leads
// to such a key.
bool holdsRows(const JsonMap &cards, const QString &key)
{
    const ordered_json value = cards[key];
    return value.is_array() && !value.empty();
}

// All zeros become "", which parseNumTotal uses to refuse the query; SetNumQuery::digits gives "0"
// in that case instead.
QString withoutLeadingZeros(const QString &digits)
{
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits[zeros] == u'0')
        ++zeros;
    return digits.mid(zeros);
}

}  // namespace

// The patterns see folded terms, so they need no upper case or punctuation: "bt1-12abc" arrives as
// "bt1" and "12abc". The letter required in the code also keeps this shape apart from
// parseNumTotal, whose terms are digits alone, so no query parses as both.
std::optional<SetNumQuery> parseSetNum(const QString &query)
{
    static const QRegularExpression codeShape(u"^[a-z0-9]{2,6}$"_s);
    static const QRegularExpression hasLetter(u"[a-z]"_s);
    static const QRegularExpression numberShape(u"^(?:en)?\\d{1,4}[a-z]{0,3}$"_s);
    const QStringList terms = searchTerms(query);
    if (terms.size() != 2)
        return std::nullopt;
    if (!codeShape.match(terms[0]).hasMatch() || !hasLetter.match(terms[0]).hasMatch())
        return std::nullopt;
    if (!numberShape.match(terms[1]).hasMatch())
        return std::nullopt;
    return SetNumQuery {terms[0], terms[1]};
}

// Collects the spellings of the number first, then joins each with the code in four ways. For
// "op01 5" the numbers are 5, 05, 005 and EN005, which makes 16 keys. The order matters, as
// routePacks reports its hits in it.
QStringList packKeyCandidates(const QString &query)
{
    const std::optional<SetNumQuery> q = parseSetNum(query);
    if (!q)
        return {};
    const QString &c = q->code;
    const QString upperCode = c.toUpper();
    const QString d = q->digits();
    const QString x = q->suffix();

    QStringList numbers;
    // Spellings often coincide, such as a number without letters and its upper-case form, so
    // repeats are dropped before they multiply into keys.
    const auto addNumber = [&numbers](const QString &n) {
        if (!numbers.contains(n))
            numbers.append(n);
    };
    addNumber(q->number);
    addNumber(q->number.toUpper());
    addNumber(d + x);
    // Padding widens but does not cut: 5 becomes 05, while 125 stays as it is. The suffix is added
    // afterwards so that it does not count towards the width.
    addNumber(d.rightJustified(2, u'0') + x);
    addNumber(d.rightJustified(3, u'0') + x);
    addNumber((u"EN"_s + d.rightJustified(3, u'0') + x).toUpper());

    QStringList keys;
    QSet<QString> seen;
    const auto addKey = [&keys, &seen](QString key) {
        if (!seen.contains(key)) {
            // The set takes its copy before the key is moved into the list.
            seen.insert(key);
            keys.append(std::move(key));
        }
    };
    for (const QString &n : numbers) {
        // Of the four forms, just this one puts the number in upper case, so "en045a" and "EN045A"
        // meet in one key here and `seen` drops the second.
        addKey(upperCode + u'-' + n.toUpper());
        addKey(c + u'-' + n);
        addKey(upperCode + u'/' + n);
        addKey(c + u'/' + n);
    }
    return keys;
}

// One game can give several routes, since its map may hold rows under more than one spelling.
// Games with a null map are passed over.
std::vector<PackRoute> routePacks(const GameCardMaps &packs, const QString &query)
{
    std::vector<PackRoute> hits;
    const QStringList candidates = packKeyCandidates(query);
    if (candidates.isEmpty())
        return hits;
    for (const auto &[game, cards] : packs) {
        if (cards == nullptr)
            continue;
        for (const QString &key : candidates) {
            if (holdsRows(*cards, key))
                hits.push_back({game, key});
        }
    }
    return hits;
}

std::optional<NumTotalQuery> parseNumTotal(const QString &query)
{
    static const QRegularExpression numberShape(u"^\\d{1,4}$"_s);
    const QStringList terms = searchTerms(query);
    if (terms.size() != 2 || !numberShape.match(terms[0]).hasMatch() || !numberShape.match(terms[1]).hasMatch())
        return std::nullopt;
    // The zeros go before the key is built, so "025 0102" asks for "25/102".
    NumTotalQuery q {withoutLeadingZeros(terms[0]), withoutLeadingZeros(terms[1])};
    if (q.number.isEmpty() || q.total.isEmpty())
        return std::nullopt;
    return q;
}

// Gives one route at most, and none when the list has no "pokemon" entry or that entry's map is
// null.
std::vector<PackRoute> routeNumTotal(const GameCardMaps &packs, const QString &query)
{
    const std::optional<NumTotalQuery> q = parseNumTotal(query);
    if (!q)
        return {};
    const auto pokemon
        = std::find_if(packs.begin(), packs.end(), [](const auto &p) { return p.first == u"pokemon"_s; });
    if (pokemon == packs.end() || pokemon->second == nullptr)
        return {};
    const QString key = q->number + u'/' + q->total;
    if (!holdsRows(*pokemon->second, key))
        return {};
    return {PackRoute {u"pokemon"_s, key}};
}

// A row's name is its second element. The first spelling met becomes the document's name; later
// rows with the same fold can add just their key.
void PackDocDrafts::add(const QString &key, const ordered_json &rows)
{
    if (!rows.is_array())
        return;
    for (const ordered_json &row : rows) {
        if (!row.is_array() || row.size() < 2 || !row[1].is_string())
            continue;
        const QString name = QString::fromStdString(row[1].get_ref<const std::string &>());
        QString folded = searchFold(name);
        if (folded.isEmpty())
            continue;
        const auto it = _byFold.constFind(folded);
        if (it == _byFold.constEnd()) {
            // The size before the push is the index the new draft will get. The insert has to come
            // before `folded` is moved from.
            _byFold.insert(folded, _drafts.size());
            _drafts.push_back({name, std::move(folded), {key}});
        } else if (_drafts[*it].keys.last() != key) {
            // Comparing with the last key alone is enough while all rows of a key arrive in one
            // call; a key passed again after another one would be listed twice.
            _drafts[*it].keys.append(key);
        }
    }
}

void PackDocDrafts::appendTo(std::vector<SearchDoc> &docs, const QString &game)
{
    docs.reserve(docs.size() + _drafts.size());
    for (Draft &d : _drafts) {
        // Built before the next statement moves `folded` away.
        QString id = game + u'|' + d.folded;
        docs.emplace_back(game, std::move(d.name), std::move(d.folded), std::move(d.keys), std::move(id));
    }
    // The two are cleared together because `_byFold` holds positions in `_drafts`.
    _drafts.clear();
    _byFold.clear();
}

// The drafts live outside the try block, so names gathered before an exception still become
// documents; the failure is logged and not passed on.
std::vector<SearchDoc> buildPackDocs(const QString &game, const JsonMap &cards)
{
    PackDocDrafts drafts;
    try {
        cards.forEach([&](const QString &key, const ordered_json &value) { drafts.add(key, value); });
    } catch (const std::exception &e) {
        Diag::log(u"search: pack "_s + game + u" unreadable while building search documents: "_s
            + QString::fromUtf8(e.what()));
    }
    std::vector<SearchDoc> docs;
    drafts.appendTo(docs, game);
    return docs;
}

// The first spelling of a fold wins. Documents already in `docs` are not looked at, so a repeat is
// noticed through `seen` alone.
void addMtgDocs(std::vector<SearchDoc> &docs, QSet<QString> &seen, const QStringList &names)
{
    for (const QString &name : names) {
        QString folded = searchFold(name);
        if (folded.isEmpty() || seen.contains(folded))
            continue;
        seen.insert(folded);
        QString id = u"mtg|"_s + folded;
        docs.emplace_back(u"mtg"_s, name, std::move(folded), QStringList(), std::move(id));
    }
}

namespace {

// Bounds both the size of the heap and the final sort, however many documents come in.
constexpr size_t kKeptResults = 100;

// A document with the parts of its rank worked out once.
struct Ranked {
    const SearchDoc *doc;
    int owned;  // 0 owned, 1 not
    int match;  // 0 equal, 1 prefix, 2 contains, 3 other
};

// Negative means that `a` is the better result. The id comes last to separate equal folds of
// different games, so 0 is left for documents with the same id.
int compareRanked(const Ranked &a, const Ranked &b)
{
    if (a.owned != b.owned)
        return a.owned < b.owned ? -1 : 1;
    if (a.match != b.match)
        return a.match < b.match ? -1 : 1;
    const QString &fa = a.doc->folded();
    const QString &fb = b.doc->folded();
    if (fa.size() != fb.size())
        return fa.size() < fb.size() ? -1 : 1;
    if (const int c = QString::compare(fa, fb, Qt::CaseSensitive); c != 0)
        return c < 0 ? -1 : 1;
    if (const int c = QString::compare(a.doc->id(), b.doc->id(), Qt::CaseSensitive); c != 0)
        return c < 0 ? -1 : 1;
    return 0;
}

// A max-heap of at most kKeptResults entries: the root is the worst entry held.
class WorstFirstHeap {
public:
    // Once the heap is full, a new entry must beat the root, which it then replaces; one that ties
    // with the root is dropped.
    void offer(const Ranked &entry)
    {
        if (_items.size() < kKeptResults) {
            _items.push_back(entry);
            siftUp(_items.size() - 1);
        } else if (compareRanked(entry, _items.front()) < 0) {
            _items.front() = entry;
            siftDown(0);
        }
    }

    // The entries are in heap order, not ranked. Sorting them in place breaks the heap, so nothing
    // may be offered afterwards.
    std::vector<Ranked> &items() { return _items; }

private:
    void siftUp(size_t i)
    {
        // Stopping at 0 also keeps the unsigned i - 1 from wrapping.
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            // An equal entry stays below its parent.
            if (compareRanked(_items[i], _items[parent]) <= 0)
                return;
            std::swap(_items[i], _items[parent]);
            i = parent;
        }
    }

    // Swaps the entry with its worse child until neither child is worse. Moving the other child up
    // would put a better entry above a worse one.
    void siftDown(size_t i)
    {
        const size_t n = _items.size();
        for (;;) {
            const size_t left = 2 * i + 1;
            const size_t right = left + 1;
            size_t chosen = i;
            if (left < n && compareRanked(_items[left], _items[chosen]) > 0)
                chosen = left;
            // Compared with the choice so far, which may already be the left child, so the worse
            // of the two is taken.
            if (right < n && compareRanked(_items[right], _items[chosen]) > 0)
                chosen = right;
            if (chosen == i)
                return;
            std::swap(_items[i], _items[chosen]);
            i = chosen;
        }
    }

    std::vector<Ranked> _items;
};

}  // namespace

// Nothing is filtered out: documents that do not contain the query get match 3 and appear when
// better ones leave room. The heap holds pointers into `docs`, and just the kept documents are
// copied at the end.
std::vector<SearchDoc> orderResults(
    const std::vector<SearchDoc> &docs, const QString &query, const std::function<bool(const SearchDoc &)> &owned)
{
    if (docs.empty())
        return {};
    const QString f = searchFold(query);
    WorstFirstHeap heap;
    for (const SearchDoc &doc : docs) {
        const QString &folded = doc.folded();
        // A query that folds to "" is a prefix of any non-empty fold, so ownership and length
        // decide the order then.
        const int match = folded == f ? 0 : folded.startsWith(f) ? 1 : folded.contains(f) ? 2 : 3;
        // An empty `owned` function means that nothing counts as owned.
        heap.offer({&doc, owned && owned(doc) ? 0 : 1, match});
    }
    std::vector<Ranked> &kept = heap.items();
    std::stable_sort(
        kept.begin(), kept.end(), [](const Ranked &a, const Ranked &b) { return compareRanked(a, b) < 0; });
    std::vector<SearchDoc> out;
    out.reserve(kept.size());
    for (const Ranked &r : kept)
        out.push_back(*r.doc);
    return out;
}

}  // namespace tandrel::search_core

namespace tandrel {

// Default-constructed documents share this one block, so their getters have data to read without a
// null check.
const std::shared_ptr<const SearchDoc::Data> &SearchDoc::empty()
{
    static const auto none = std::make_shared<const Data>();
    return none;
}

// "en045a" has the run "045" and gives "45". Keeping one "0" for "000" leaves packKeyCandidates a
// digit to pad into 0, 00 and 000.
QString SetNumQuery::digits() const
{
    static const QRegularExpression digitRun(u"\\d+"_s);
    const QRegularExpressionMatch m = digitRun.match(number);
    if (!m.hasMatch())
        return u"0"_s;
    QString run = m.captured();
    qsizetype zeros = 0;
    while (zeros < run.size() && run[zeros] == u'0')
        ++zeros;
    run.remove(0, zeros);
    return run.isEmpty() ? u"0"_s : run;
}

// The lookbehind wants a digit right before the letters, so "en045a" gives "a" and the leading
// "en" is not taken.
QString SetNumQuery::suffix() const
{
    static const QRegularExpression trailingLetters(u"(?<=\\d)[A-Za-z]+$"_s);
    const QRegularExpressionMatch m = trailingLetters.match(number);
    return m.hasMatch() ? m.captured() : QString();
}

}  // namespace tandrel
