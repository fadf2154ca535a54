// The Yu-Gi-Oh passcode reader.
#include "app/readers/lines/yugioh_passcode.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/json/weak_map_cache.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::yugioh_passcode {

namespace {

// Eight digits or digit lookalikes with no letter or digit on either side, so a nine-digit run
// gives nothing instead of its first eight.
const QRegularExpression &passcodeRun()
{
    static const QRegularExpression re(u"(?<![0-9A-Za-z])[0-9OIlJSBZG]{8}(?![0-9A-Za-z])"_s);
    return re;
}

// Meant for upper-cased text. The lookbehind keeps a match from starting inside a longer word:
// "ABCDEF-001" has six characters before the dash and gives no token, not "BCDEF-001".
const QRegularExpression &codeToken()
{
    static const QRegularExpression re(u"(?<![A-Z0-9])[A-Z0-9]{2,5}-[A-Z]{0,3}[0-9OIlJSBZG]{2,3}(?![A-Z0-9])"_s);
    return re;
}

// The region is matched lazily so that lookalike letters fall to the number: "SDK-G05" splits into
// an empty region and "G05", while "MRD-ENO01" gives "EN" and "O01".
const QRegularExpression &codeParts()
{
    static const QRegularExpression re(u"^([A-Z0-9]{1,6})-([A-Z]{0,3}?)([0-9OIlJSBZG]{2,3})$"_s);
    return re;
}

// The region stays unfolded because it holds only letters; folding would turn some of them into
// digits.
struct CodeParts {
    QString prefix;  // folded
    QString region;
    QString number;  // folded
};

// Upper-cases first, so codes compare without regard to case: "sdk-g05" becomes prefix "5DK",
// empty region and number "605". Both sides of a comparison must go through here, as a folded
// prefix no longer equals the printed one.
std::optional<CodeParts> splitCode(const QString &code)
{
    const QRegularExpressionMatch m = codeParts().match(code.toUpper());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return CodeParts {foldGlyphs(m.captured(1)), m.captured(2), foldGlyphs(m.captured(3))};
}

// Edit distance in a single row: after round i, row[j] is the cost of turning the first i
// characters of a into the first j of b. An empty string costs the length of the other.
int levenshtein(const QString &a, const QString &b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) {
        row[size_t(j)] = int(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // Saved before the overwrite, since the next column needs this old value as its
            // diagonal.
            const int above = row[size_t(j)];
            const int replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, replace});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

void appendOnce(QStringList &list, const QString &item)
{
    if (!list.contains(item)) {
        list.append(item);
    }
}

// The note of a chosen printing.
QString confirmsNote(const QString &passcode, const QString &printing, const QString &reason)
{
    return u" (passcode "_s + passcode + u" → "_s + printing + u"; "_s + reason + u") · passcode confirms"_s;
}

}  // namespace

QString rowPasscode(const ordered_json &row)
{
    if (!row.is_array() || row.size() < 6 || !row[5].is_string()) {
        return {};
    }
    const std::string &id = row[5].get_ref<const std::string &>();
    if (id.compare(0, 4, "ygo:") != 0) {
        return {};
    }
    size_t end = 4;
    while (end < id.size() && id[end] >= '0' && id[end] <= '9') {
        ++end;
    }
    // One to eight digits closed by a colon are required. The padding restores leading zeros, so
    // "ygo:1234:set" gives "00001234" and can equal a printed passcode.
    const size_t digits = end - 4;
    if (digits == 0 || digits > 8 || end >= id.size() || id[end] != ':') {
        return {};
    }
    return QString::fromLatin1(id.data() + 4, qsizetype(digits)).rightJustified(8, u'0');
}

// Replaces one character by one, so an eight-character run stays eight long; folding twice changes
// nothing more.
QString foldGlyphs(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        switch (c.unicode()) {
        case 'O':
            c = u'0';
            break;
        case 'I':
        case 'l':
        case 'J':
            c = u'1';
            break;
        case 'S':
            c = u'5';
            break;
        case 'B':
            c = u'8';
            break;
        case 'Z':
            c = u'2';
            break;
        case 'G':
            c = u'6';
            break;
        default:
            break;
        }
    }
    return out;
}

QList<PasscodeRead> yugiohPasscodeReads(const QString &text)
{
    QList<PasscodeRead> exact;
    QList<PasscodeRead> loose;
    QSet<QString> seen;
    QRegularExpressionMatchIterator it = passcodeRun().globalMatch(text);
    while (it.hasNext()) {
        const QString run = it.next().captured(0);
        // Counted before folding: at least six true digits are needed, so at most two lookalikes
        // are tolerated. "896III39" has five and is dropped.
        const auto digits = std::count_if(run.begin(), run.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits < 6) {
            continue;
        }
        const QString folded = foldGlyphs(run);
        // The first sighting also settles exactness: "8963I139" followed by "89631139" stays an
        // inexact read.
        if (seen.contains(folded)) {
            continue;
        }
        seen.insert(folded);
        // With seven digits and a leading O, that O is the only lookalike, and the read still
        // counts as exact. An O anywhere else makes it inexact.
        const bool isExact = digits == 8 || (digits == 7 && run.front() == u'O');
        (isExact ? exact : loose).append(PasscodeRead {folded, isExact});
    }
    return exact + loose;
}

QStringList passcodeOneSwapVariants(const QString &digits)
{
    // Each pair is listed in both directions, so a change to one row needs its counterpart. The
    // longest row has four entries, so eight digits give at most 8 x 4 = 32 variants and the cap
    // cuts nothing from a passcode.
    static const QHash<QChar, QString> confusions = {
        {u'0', u"689"_s},
        {u'6', u"058"_s},
        {u'8', u"0369"_s},
        {u'9', u"048"_s},
        {u'1', u"347"_s},
        {u'4', u"19"_s},
        {u'7', u"12"_s},
        {u'3', u"18"_s},
        {u'5', u"6"_s},
        {u'2', u"7"_s},
    };
    QStringList out;
    for (qsizetype i = 0; i < digits.size() && out.size() < 32; ++i) {
        for (const QChar swap : confusions.value(digits[i])) {
            if (out.size() == 32) {
                break;
            }
            QString variant = digits;
            variant[i] = swap;
            out.append(variant);
        }
    }
    return out;
}

PasscodeIndex yugiohPasscodeIndex(const JsonMap &pack)
{
    PasscodeIndex index;
    pack.forEach([&index](const QString &key, const ordered_json &rows) {
        if (!rows.is_array()) {
            return;
        }
        for (const ordered_json &row : rows) {
            const QString passcode = rowPasscode(row);
            if (!passcode.isEmpty()) {
                appendOnce(index[passcode], key);
            }
        }
    });
    return index;
}

QSet<QString> yugiohKnownPrefixes(const JsonMap &pack)
{
    QSet<QString> prefixes;
    for (const QString &key : pack.keys()) {
        const qsizetype dash = key.indexOf(u'-');
        // Skips keys without a dash and keys that start with one, as neither has a prefix.
        if (dash > 0) {
            prefixes.insert(key.left(dash).toUpper());
        }
    }
    return prefixes;
}

std::shared_ptr<const PasscodeTables> passcodeTablesOf(const std::shared_ptr<const JsonMap> &pack)
{
    if (!pack) {
        return std::make_shared<const PasscodeTables>();
    }
    // Shared by all calls and keyed by the map object, not by its content; an equal pack in
    // another object is built again.
    static WeakMapCache<JsonMap, std::shared_ptr<const PasscodeTables>> cache(u"ygo passcode index"_s);
    if (const auto *known = cache.find(pack)) {
        return *known;
    }
    auto tables = std::make_shared<PasscodeTables>();
    tables->index = yugiohPasscodeIndex(*pack);
    tables->prefixes = yugiohKnownPrefixes(*pack);
    // A code read from a card has its prefix folded by splitCode, so it can only be compared with
    // prefixes folded alike: "LOB" is held as "L08".
    for (const QString &prefix : std::as_const(tables->prefixes)) {
        tables->foldedPrefixes.insert(foldGlyphs(prefix));
    }
    cache.put(pack, tables);
    return tables;
}

QStringList yugiohCodeFragments(const QString &text)
{
    QStringList out;
    QRegularExpressionMatchIterator it = codeToken().globalMatch(text.toUpper());
    while (it.hasNext()) {
        appendOnce(out, it.next().captured(0));
    }
    return out;
}

int yugiohKeyDistance(const QString &a, const QString &b)
{
    const std::optional<CodeParts> x = splitCode(a);
    const std::optional<CodeParts> y = splitCode(b);
    if (!x || !y) {
        return 99;
    }
    int distance = levenshtein(x->prefix, y->prefix) + levenshtein(x->region, y->region);
    // Numbers have two or three characters, so padding makes "01" equal "001" and keeps the three
    // index steps in range.
    const QString m = x->number.rightJustified(3, u'0');
    const QString n = y->number.rightJustified(3, u'0');
    int differing = 0;
    for (qsizetype i = 0; i < 3; ++i) {
        differing += m[i] != n[i] ? 1 : 0;
    }
    // The jump to 5 puts two wrong number digits beyond the resolver's limit of 2, while one wrong
    // digit, or a missing two-letter region, stays within it.
    return distance + (differing == 0 ? 0 : differing == 1 ? 1 : 5);
}

QStringList rankPrintingsByFragments(const QStringList &printings, const QStringList &fragments)
{
    std::vector<std::pair<int, QString>> ranked;
    ranked.reserve(size_t(printings.size()));
    for (const QString &printing : printings) {
        // Without fragments all printings score 0, and with only unreadable ones all score 99;
        // either way the stable sort keeps the given order.
        int nearest = fragments.isEmpty() ? 0 : 99;
        for (const QString &fragment : fragments) {
            nearest = std::min(nearest, yugiohKeyDistance(printing, fragment));
        }
        ranked.emplace_back(nearest, printing);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &p, const auto &q) { return p.first < q.first; });
    QStringList out;
    for (const auto &entry : ranked) {
        out.append(entry.second);
    }
    return out;
}

QString yugiohCardName(const JsonMap &pack, const QString &key)
{
    const ordered_json rows = pack[key];
    if (!rows.is_array() || rows.empty()) {
        return {};
    }
    const ordered_json &row = rows.front();
    if (!row.is_array() || row.size() < 2 || !row[1].is_string()) {
        return {};
    }
    // The row refers into the local rows, so the name is copied out before they go.
    return QString::fromStdString(row[1].get<std::string>());
}

std::optional<PasscodeResolution> yugiohPasscodeResolve(const QString &text, const std::optional<QString> &readKey,
    const std::shared_ptr<const JsonMap> &pack, const std::optional<QString> &priorKey)
{
    if (!pack) {
        return std::nullopt;
    }
    const std::shared_ptr<const PasscodeTables> tables = passcodeTablesOf(pack);
    const PasscodeIndex &index = tables->index;
    const QList<PasscodeRead> reads = yugiohPasscodeReads(text);
    QList<PasscodeRead> known;
    for (const PasscodeRead &read : reads) {
        if (index.contains(read.digits)) {
            known.append(read);
        }
    }
    bool oneSwap = false;
    // Swaps are tried only when no read is known as it stands. Exactly one variant may be in the
    // pack; with two or more the card would be a guess.
    if (known.isEmpty()) {
        QStringList variants;
        for (const PasscodeRead &read : reads) {
            for (const QString &variant : passcodeOneSwapVariants(read.digits)) {
                if (index.contains(variant)) {
                    appendOnce(variants, variant);
                }
            }
        }
        if (variants.size() != 1) {
            return std::nullopt;
        }
        known = {PasscodeRead {variants.front(), false}};
        oneSwap = true;
    }
    // Reads hold each passcode once, so two known reads differ and the text names two cards.
    for (const PasscodeRead &read : std::as_const(known)) {
        if (read.digits != known.front().digits) {
            return std::nullopt;
        }
    }
    const PasscodeRead read = known.front();
    PasscodeResolution out;
    out.passcode = read.digits;
    out.printings = index.value(read.digits);

    // The order is a priority: when two fragments are equally near the same printing, the earlier
    // one stays as the reason in the note.
    QStringList fragments;
    if (readKey) {
        appendOnce(fragments, *readKey);
    }
    if (priorKey) {
        appendOnce(fragments, *priorKey);
    }
    for (const QString &fragment : yugiohCodeFragments(text)) {
        appendOnce(fragments, fragment);
    }

    // A passcode reached by a swap never picks a key, even when the read code is among its
    // printings; it goes straight to the ranked list.
    if (!oneSwap) {
        if (readKey && out.printings.contains(*readKey)) {
            out.key = *readKey;
            out.codeMatched = true;
            return out;
        }
        // Only distances 0 to 2 can beat this start value.
        int best = 3;
        std::optional<QString> leader;
        QString leaderFragment;
        bool tie = false;
        for (const QString &printing : std::as_const(out.printings)) {
            for (const QString &fragment : std::as_const(fragments)) {
                const int distance = yugiohKeyDistance(printing, fragment);
                if (distance < best) {
                    best = distance;
                    leader = printing;
                    leaderFragment = fragment;
                    tie = false;
                } else if (distance == best && leader && *leader != printing) {
                    // Another printing at the same distance blocks the choice, until a strictly
                    // nearer one clears the tie.
                    tie = true;
                }
            }
        }
        if (leader && !tie) {
            QString reason;
            if (readKey && leaderFragment == *readKey) {
                reason = u"set code read "_s + *readKey;
            } else if (priorKey && leaderFragment == *priorKey) {
                reason = u"set code "_s + *priorKey + u" from the frame before"_s;
            } else {
                reason = u"code token "_s + leaderFragment;
            }
            out.key = *leader;
            out.note = confirmsNote(out.passcode, *leader, reason);
            return out;
        }
        if (readKey) {
            const std::optional<CodeParts> parts = splitCode(*readKey);
            const QString prefix = parts ? parts->prefix : QString();
            if (prefix.isEmpty() || tables->foldedPrefixes.contains(prefix) || !read.exact || out.printings.isEmpty()) {
                return std::nullopt;
            }
            out.key = out.printings.front();
            out.printedCode = *readKey;
            out.note = u" (print "_s + *readKey
                + u" is not in the card list -- another language, or a set the list lacks; "_s + out.printings.front()
                + u" stands in, pick to confirm)"_s;
            return out;
        }
        if (out.printings.size() == 1 && read.exact) {
            out.key = out.printings.front();
            out.note = confirmsNote(out.passcode, out.printings.front(), u"no set code read"_s);
            return out;
        }
        if (!read.exact) {
            return std::nullopt;
        }
    }
    // Reached with no key chosen: after a swap, or after an exact read with several printings and
    // no read code.
    out.printings = rankPrintingsByFragments(out.printings, fragments);
    return out;
}

}  // namespace tandrel::yugioh_passcode
