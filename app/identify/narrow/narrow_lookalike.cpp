// Look-alike codes and the name pools over them.
#include "app/identify/narrow/narrow_lookalike.h"

#include "app/identify/narrow/narrow_names.h"

#include <QMap>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {

namespace {

using DigitTable = QMap<QChar, QString>;

// Maps each digit to the nine others in ascending order, so 2 gives 013456789. A game with this
// table treats any digit as a possible misread of any other.
DigitTable everyOtherDigit()
{
    DigitTable t;
    const QString all = u"0123456789"_s;
    for (const QChar d : all) {
        QString others = all;
        others.remove(d);
        t.insert(d, others);
    }
    return t;
}

// The pointer leads into a static map that is never changed after it is built, so callers may keep
// it. Null means the game has no look-alikes, and lookAlikeCodes then returns an empty list.
const DigitTable *digitTableOf(const QString &game)
{
    // Rows read one way, from the printed code's digit to its alternatives: yugioh turns 2 into 7
    // but not 7 into 2. A digit without a row stays as it is.
    static const QMap<QString, DigitTable> tables {
        {u"dbzmasters"_s, {{u'0', u"235689"_s}, {u'1', u"456"_s}, {u'2', u"7"_s}, {u'5', u"3679"_s}, {u'6', u"58"_s}}},
        {u"yugioh"_s, {{u'2', u"7"_s}}},
        {u"fusionworld"_s, everyOtherDigit()},
        {u"onepiece"_s, everyOtherDigit()},
    };
    const auto it = tables.constFind(game);
    return it == tables.constEnd() ? nullptr : &*it;
}

// Games whose codes carry a second field the name zone may show; the flag: the badge must vouch.
std::optional<bool> stripBadgeRequired(const QString &game)
{
    if (game == u"onepiece"_s || game == u"dbzmasters"_s)
        return false;
    if (game == u"fusionworld"_s)
        return true;
    // No value is not the same as false: stripSecondFieldIds gives no ids at all for such a game,
    // while false only waives the badge.
    return std::nullopt;
}

QStringList namesOf(const PackNamesFn &packNames, const QString &code)
{
    // Without a lookup every code counts as nameless, which leaves the pools and the shared codes
    // empty.
    return packNames ? packNames(code) : QStringList();
}

bool namesOrContains(NameAgreement a)
{
    // A fuzzy grade does not count as naming a look-alike; it is too weak to tie a line to another
    // code.
    return a == NameAgreement::exact || a == NameAgreement::contained;
}

}  // namespace

QStringList lookAlikeCodes(const QString &game, const QString &code)
{
    QStringList out;
    const DigitTable *table = digitTableOf(game);
    if (!table)
        return out;
    // One position changes at a time, so yugioh LOB-022 gives LOB-072 and LOB-027 but not LOB-077.
    // No row lists its own digit, so the code itself is never among the results.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const auto it = table->constFind(code[i]);
        if (it == table->constEnd())
            continue;
        for (const QChar alike : *it) {
            QString c = code;
            c[i] = alike;
            out << c;
        }
    }
    return out;
}

bool namePoolNames(const QString &game, const QList<LineConf> &lines, const QString &name)
{
    QList<LineConf> confident;
    for (const LineConf &l : lines) {
        if (lineClean(l))
            confident << l;
    }
    return !confident.isEmpty() && namesOrContains(nameAgreement(confident, name, game));
}

QStringList namePoolCodes(
    const QString &code, const QString &game, const QList<LineConf> &lines, const PackNamesFn &packNames)
{
    QStringList out;
    if (!containedNameGame(game))
        return out;
    for (const QString &alike : lookAlikeCodes(game, code)) {
        const QStringList names = namesOf(packNames, alike);
        // One matching name is enough, since a code may have several pack names.
        if (std::any_of(names.begin(), names.end(), [&](const QString &n) { return namePoolNames(game, lines, n); }))
            out << alike;
    }
    return out;
}

QStringList nameSharedCodes(const QString &code, const QString &game, const QString &name, const QList<LineConf> &lines,
    const PackNamesFn &packNames)
{
    if (!containedNameGame(game))
        return {};
    // A list keeps the look-alikes in position order for the result, and those without names are
    // left out because no line could name them.
    QList<std::pair<QString, QStringList>> kept;
    for (const QString &alike : lookAlikeCodes(game, code)) {
        const QStringList names = namesOf(packNames, alike);
        if (!names.isEmpty())
            kept.append({alike, names});
    }
    if (kept.isEmpty())
        return {};
    QSet<QString> shared;
    bool anyAgreed = false;
    for (const LineConf &line : lines) {
        // Lines are judged one at a time. Any grade, even fuzzy, makes a line agree with the
        // candidate, while a look-alike needs exact or contained.
        if (nameAgreement({line}, name, game) == NameAgreement::none)
            continue;
        anyAgreed = true;
        QStringList named;
        for (const auto &[alike, names] : kept) {
            if (std::any_of(names.begin(), names.end(),
                    [&](const QString &n) { return namesOrContains(nameAgreement({line}, n, game)); }))
                named << alike;
        }
        // This line fits the candidate and no look-alike, so it settles the matter and the codes
        // found by earlier lines are discarded.
        if (named.isEmpty())
            return {};
        // Codes add up over the lines: if one agreeing line names A and the next names only B,
        // both are returned.
        for (const QString &c : named)
            shared.insert(c);
    }
    if (!anyAgreed)
        return {};
    QStringList out;
    // Walking the kept list restores position order, which the set does not hold.
    for (const auto &entry : kept) {
        if (shared.contains(entry.first))
            out << entry.first;
    }
    return out;
}

QList<LineConf> stripNameLines(const QList<LineConf> &lines)
{
    QList<LineConf> out;
    for (const LineConf &l : lines) {
        const auto digits = std::count_if(l.text.begin(), l.text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        // Digits count wherever they stand in the line: FB01-001 has five and goes, while a name
        // with a two-digit number stays.
        if (digits < 3)
            out << l;
    }
    return out;
}

QStringList stripSecondFieldIds(const QStringList &badgeIds, const QList<NarrowCandidate> &candidates,
    const QString &game, const PackNamesFn &packNames, const QList<LineConf> &lines)
{
    QStringList out;
    const auto badge = stripBadgeRequired(game);
    if (!badge)
        return out;
    const QList<LineConf> stripped = stripNameLines(lines);
    for (const NarrowCandidate &c : candidates) {
        if (nameAgreement(stripped, c.name, game) == NameAgreement::none)
            continue;
        if (*badge && !badgeIds.contains(c.id))
            continue;
        // A candidate without a code has no look-alikes to be confused with, so its name agreement
        // suffices. With a code it is kept only if nameSharedCodes finds nothing, as a shared name
        // would not tell the codes apart.
        if (!c.code || c.code->isEmpty() || nameSharedCodes(*c.code, game, c.name, stripped, packNames).isEmpty())
            out << c.id;
    }
    return out;
}

}  // namespace tandrel::narrow
