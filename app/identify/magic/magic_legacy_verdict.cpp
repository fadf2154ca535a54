// The legacy verdict: commit, ask, or refuse with a reason.
#include "app/identify/magic/magic_legacy_verdict.h"

#include "app/identify/magic/magic_credits.h"
#include "app/identify/magic/magic_key_text.h"
#include "app/index/magic_index.h"

#include <QRegularExpression>
#include <QSet>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {
namespace {

// Inclusive: up to 16 keys become a question, more are reported as ambiguous.
constexpr qsizetype kMaxAsk = 16;
// The sibling search stops at this count, so one to three siblings can be asked about, while
// reaching four means too many to ask. A result of four may therefore stand for more.
constexpr qsizetype kMaxSiblings = 4;

// Case, spaces, punctuation and letters outside a to z are dropped, so "Amy Weber" and "AMY
// WEBER." compare equal. A credit without such letters becomes empty, which callers treat as no
// credit.
QString creditLetters(const QString &credit)
{
    QString out;
    for (QChar c : credit.toLower())
        if (c >= u'a' && c <= u'z')
            out.append(c);
    return out;
}

using magic_key_text::asciiLetters;
using magic_key_text::numberOf;
using magic_key_text::setOf;

// A key without a slash has no credit. The function object is called unchecked, so callers must
// first make sure that it is set.
QString creditOfKey(const CreditOf &creditOf, const QString &key)
{
    return key.contains(u'/') ? creditOf(setOf(key), numberOf(key)) : QString();
}

// The whole text must be a number: "012" gives 12, while "12a" and an empty text give nothing.
std::optional<qint64> parsed(const QString &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

LegacyVerdict question(const QStringList &askKeys, bool agrees)
{
    LegacyVerdict v;
    v.askKeys = askKeys;
    v.askOnly = true;
    v.artistAgrees = agrees;
    return v;
}

// The two lists may differ: the reason can name all candidates while ambiguousKeys holds only
// those left after narrowing by artist.
LegacyVerdict ambiguous(const QStringList &shown, const QStringList &left)
{
    LegacyVerdict v;
    v.reason = u"ambiguous "_s + shown.join(u' ');
    v.ambiguousKeys = left;
    return v;
}

LegacyVerdict refusal(const QString &reason)
{
    LegacyVerdict v;
    v.reason = reason;
    return v;
}

// Last step for a single chosen key. Before committing, it looks for longer numbers that would
// read like this one if a digit were lost, and turns the commit into a question or a refusal when
// such cards exist.
LegacyVerdict reached(const QString &key, const QString &via, bool agrees, const QString &printedCn,
    const QString &credit, const QStringList &sets, const CreditOf &creditOf)
{
    const QString keyCn = numberOf(key);
    const auto printed = parsed(printedCn);
    const auto ofKey = parsed(keyCn);
    // The printed text is used when it has the same value as the key's number, so printed leading
    // zeros stay in the search. Otherwise the key's own number is used, for instance when nothing
    // was printed. Two non-numeric numbers count as the same, and the search then finds no
    // siblings.
    const bool same = (printed && ofKey && *printed == *ofKey) || (!printed && !ofKey);
    const QString number = same ? printedCn : keyCn;
    const QStringList siblings = legacyTruncationSiblings(number, sets, credit, key, creditOf);
    LegacyVerdict v;
    v.via = via;
    v.artistAgrees = agrees;
    if (siblings.isEmpty()) {
        v.key = key;
    } else if (siblings.size() < kMaxSiblings) {
        // The chosen key goes first, ahead of its possible longer readings.
        v.askKeys = QStringList {key} + siblings;
    } else {
        v.truncated = true;
        v.reason = u"%1 — \"%2\" is %3 digits and %4 longer cards by this credit line truncate to it"_s.arg(
            key, number, QString::number(number.size()), QString::number(siblings.size()));
    }
    return v;
}

}  // namespace

bool artistArityMixed(const QString &a, const QString &b)
{
    // Word boundaries keep names such as "Sandra" from counting as a joint credit.
    static const QRegularExpression word(u"\\band\\b"_s, QRegularExpression::CaseInsensitiveOption);
    const auto two = [](const QString &credit) { return credit.contains(u'&') || credit.contains(word); };
    return two(a) != two(b);
}

// True when the letters of the read equal the whole index credit or one partner of a joint one:
// "Amy Weber" matches "Amy Weber & Ron Spencer". Only the index side is split, so a joint read has
// to match the whole credit.
bool artistIsExactly(const QString &read, const QString &indexCredit)
{
    const QString letters = creditLetters(read);
    // An empty read must stop here, or it would equal an empty index credit or an empty part of
    // the split.
    if (letters.isEmpty())
        return false;
    if (creditLetters(indexCredit) == letters)
        return true;
    static const QRegularExpression joint(u"\\s*(?:&|\\band\\b)\\s*"_s, QRegularExpression::CaseInsensitiveOption);
    const QStringList parts = indexCredit.split(joint);
    return std::any_of(parts.cbegin(), parts.cend(), [&](const QString &p) { return creditLetters(p) == letters; });
}

// The total vouches for the set only if the set has exactly that card count and no other set of
// the same count was released within five years of the given year. For 1996, a rival from 1991
// blocks it and one from 1990 does not.
bool printedTotalVouches(int total, int year, const QString &set, const QHash<QString, int> &cardCounts,
    const std::function<int(const QString &set)> &releaseYear)
{
    if (total <= 0 || cardCounts.value(set, -1) != total)
        return false;
    for (auto it = cardCounts.cbegin(); it != cardCounts.cend(); ++it) {
        if (it.key() == set || it.value() != total)
            continue;
        // A negative year means unknown, and such a rival does not block. Without a releaseYear
        // function that holds for all rivals.
        const int released = releaseYear ? releaseYear(it.key()) : -1;
        if (released >= 0 && std::abs(released - year) <= 5)
            return false;
    }
    return true;
}

QStringList legacyTruncationSiblings(const QString &number, const QStringList &sets, const QString &credit,
    const QString &chosenKey, const CreditOf &creditOf)
{
    QStringList keys;
    const auto n = parsed(number);
    if (!n || !creditOf)
        return keys;
    QSet<qint64> tried;
    // One digit is inserted at each position, from the end to the front. For "12" this tries 120
    // to 129, then 102 to 192, then 212 to 912. As the search stops at four hits, the order
    // decides which siblings are returned.
    for (qsizetype pos = number.size(); pos >= 0; --pos) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            QString text = number;
            text.insert(pos, QChar::fromLatin1(digit));
            const auto value = parsed(text);
            // Leading zeros can bring back the number itself ("012" is 12), and different
            // positions can give the same value (112 twice), so both are skipped.
            if (!value || *value <= 0 || *value == *n || tried.contains(*value))
                continue;
            tried.insert(*value);
            const QString cn = QString::number(*value);
            for (const QString &set : sets) {
                const QString indexCredit = creditOf(set, cn);
                // An empty index credit rules the card out. An empty read credit accepts every
                // card that has one.
                if (indexCredit.isEmpty() || (!credit.isEmpty() && !artistNamedIn(credit, indexCredit)))
                    continue;
                const QString key = set.toLower() + u'/' + cn;
                if (key == chosenKey || keys.contains(key))
                    continue;
                keys.append(key);
                if (keys.size() >= kMaxSiblings)
                    return keys;
            }
        }
    }
    return keys;
}

// Decides in order: ask-only mode, a single key, several keys with a short credit, then several
// keys narrowed by artist. The sets and the printed number matter only for the sibling search once
// one key is chosen.
LegacyVerdict legacyVerdict(const QString &credit, const CreditOf &creditOf, const QStringList &sets,
    const QString &printedCn, bool gluedPair, const QStringList &keys, const LegacyVerdictOptions &options)
{
    if (keys.isEmpty())
        return refusal(u"no candidate"_s);
    const bool longCredit = asciiLetters(credit) >= 6;
    const auto namedKeys = [&] {
        QStringList named;
        if (longCredit && creditOf)
            for (const QString &key : keys)
                if (artistNamedIn(credit, creditOfKey(creditOf, key)))
                    named.append(key);
        return named;
    };

    // This mode does not commit, even for a single key. The artist may shorten the list, but a
    // credit that names no key leaves it whole.
    if (options.askOnly) {
        const QStringList named = namedKeys();
        const QStringList list = named.isEmpty() ? keys : named;
        if (list.size() <= kMaxAsk)
            return question(list, !named.isEmpty());
        return ambiguous(list, list);
    }

    if (keys.size() == 1) {
        const QString &key = keys.first();
        const QString indexCredit = creditOf ? creditOfKey(creditOf, key) : QString();
        const QString r = creditLetters(credit);
        const QString i = creditLetters(indexCredit);
        // A close spelling does not count when one credit is joint and the other is not.
        const bool close = MagicIndex::artistClose(credit, indexCredit) && !artistArityMixed(credit, indexCredit);
        // The artist can refuse a lone key only when both credits have letters, so a missing
        // credit on either side is no mismatch.
        if (!r.isEmpty() && !i.isEmpty() && r != i && !close)
            return refusal(u"%1 artist mismatch (\"%2\" vs index) → refused"_s.arg(key, credit));
        // A glued pair is a weaker number read, so it needs a matching or close artist, while an
        // ordinary one passes with a credit missing. Only equal letters set artistAgrees, not a
        // close match.
        if (!gluedPair || (!r.isEmpty() && !i.isEmpty() && (r == i || close)))
            return reached(key, u"unique"_s, !r.isEmpty() && r == i, printedCn, credit, sets, creditOf);
        return refusal(key + u" (glued pair) — no artist agreement, refusing"_s);
    }

    if (!longCredit) {
        if (keys.size() <= kMaxAsk)
            return question(keys, false);
        return ambiguous(keys, keys);
    }

    QStringList named = namedKeys();
    // When the credit names several keys, an exact match can single one out, but only if it is the
    // only exact one and its set passes the total test. More than one named key implies that
    // creditOf is set.
    if (named.size() > 1 && options.totalCorroborates) {
        QStringList exact;
        for (const QString &key : named)
            if (artistIsExactly(credit, creditOfKey(creditOf, key)))
                exact.append(key);
        if (exact.size() == 1 && options.totalCorroborates(setOf(exact.first())))
            named = exact;
    }
    if (named.size() == 1)
        return reached(named.first(), u"artist~"_s, true, printedCn, credit, sets, creditOf);
    // Either no key or at least two are named here. With none, the full list is asked about and
    // marked as not agreeing.
    const QStringList list = named.size() >= 2 ? named : keys;
    if (list.size() <= kMaxAsk)
        return question(list, named.size() >= 2);
    return ambiguous(keys, list);
}

// No value means that the title cannot help: no title read, fewer than two keys, an unnamed key or
// a single family. Otherwise the result is a key to commit, keys to ask about, or titleNamesNone.
std::optional<RetroOverlap> retroOverlapDecide(const std::function<QString(const QString &key)> &creditOfKey,
    bool askOnly, const QStringList &pool, const Corner &corner, const NameOfKey &nameOfKey,
    const QStringList &titleReads, const std::function<bool(const QString &key)> &totalTest)
{
    if (titleReads.isEmpty() || pool.size() < 2 || !nameOfKey)
        return std::nullopt;
    const auto families = titleFamilyNames(pool, nameOfKey);
    if (!families || families->size() < 2)
        return std::nullopt;
    RetroOverlap out;
    out.poolSize = int(pool.size());
    out.familyCount = int(families->size());
    out.selection = titleFamilySelect(pool, nameOfKey, titleReads);
    if (!out.selection) {
        out.titleNamesNone = true;
        return out;
    }
    const QStringList &keys = out.selection->keys;
    if (keys.size() == 1) {
        const QString &key = keys.first();
        // Every condition must hold before the one remaining key is committed. If any fails, the
        // key falls through to askKeys and is asked about alone.
        const bool commits = !askOnly && corner.pairAlts.isEmpty() && !corner.gluedPair
            && asciiLetters(corner.artist) >= 6 && creditOfKey && artistNamedIn(corner.artist, creditOfKey(key))
            && totalTest && totalTest(key);
        if (commits) {
            out.commitKey = key;
            return out;
        }
    }
    out.askKeys = keys;
    return out;
}

RetroTitleCheck retroTitleAgainstCommit(const QStringList &titleReads, const QString &foldedName)
{
    if (foldedName.isEmpty())
        return RetroTitleCheck::silent;
    bool compared = false;
    for (const QString &read : titleReads) {
        if (read.size() < 4)
            continue;
        compared = true;
        // Up to 45 percent of the read may differ, rounded down: 1 for 4 characters, 5 for 13.
        // Reads under 4 characters are not compared.
        const int tolerance = int(read.size() * 45 / 100);
        if (titleReadDistance(read, foldedName) <= tolerance)
            return RetroTitleCheck::agrees;
    }
    // A refusal needs at least one read long enough to compare. If all were too short, the title
    // stays silent.
    return compared ? RetroTitleCheck::refuses : RetroTitleCheck::silent;
}

}  // namespace tandrel::magic_solver_policy
