// The legacy profile solve.
#include "app/identify/magic/magic_legacy_profile.h"

#include "app/identify/magic/magic_credits.h"
#include "app/identify/magic/magic_key_text.h"

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {
namespace {

// The limit is inclusive: 16 keys are still offered and 17 are refused as ambiguous.
constexpr qsizetype kMaxOffer = 16;

using magic_key_text::asciiLetters;
using magic_key_text::numberOf;
using magic_key_text::setOf;

QString joined(const QList<int> &values, QChar sep)
{
    QStringList out;
    for (int v : values)
        out.append(QString::number(v));
    return out.join(sep);
}

}  // namespace

QString LegacySolution::trace() const
{
    // The count is put in before the keys, so the second arg call finds only the marker meant for
    // the key list.
    const QString tail = isAsk() ? u"ask[%1] %2"_s.arg(rows.size()).arg(rows.join(u' ')) : outcome;
    return steps.join(u" · "_s) + u" → "_s + tail;
}

// With a corner, the credit argument is ignored even when the corner's artist is empty, while the
// year argument still fills in for a missing corner year. Without one, both arguments are used and
// there are no numbers or totals.
LegacyProfile legacyProfileOf(const std::optional<Corner> &corner, const QString &credit, const QString &label,
    const QStringList &titles, std::optional<int> year)
{
    LegacyProfile p;
    p.titles = titles;
    p.label = label;
    if (!corner) {
        p.artist = credit;
        p.year = year;
        return p;
    }
    p.artist = corner->artist;
    p.year = corner->year ? corner->year : year;
    p.yearTop = corner->yearMax;
    // A range end marks the whole year read as reconstructed. It can come with a fallback start:
    // no corner year, a yearMax of 1998 and an argument of 1990 give 1990 to 1998.
    p.yearSource = corner->yearMax ? ChipSource::reconstructed : ChipSource::read;
    // Pair alternatives replace cn, cnAlts and total rather than adding to them. "12/350" and
    // "13/35" give numbers 12 and 13 and totals 350 and 35.
    if (!corner->pairAlts.isEmpty()) {
        for (const QString &alt : corner->pairAlts) {
            const qsizetype slash = alt.indexOf(u'/');
            if (slash < 0)
                continue;
            p.cns.append(alt.left(slash));
            bool ok = false;
            const int total = alt.mid(slash + 1).toInt(&ok);
            // The number before the slash is kept even when the text after it is no integer, so
            // cns and totals can differ in length and must not be matched by index.
            if (ok)
                p.totals.append(total);
        }
    } else {
        if (!corner->cn.isEmpty())
            p.cns.append(corner->cn);
        p.cns.append(corner->cnAlts);
        if (corner->total && *corner->total > 0)
            p.totals.append(*corner->total);
    }
    // Number and total come from the same pair, so they share one source. In the solve this stops
    // a repaired number from corroborating and a repaired total from refusing.
    const bool repaired = !corner->pairAlts.isEmpty() || corner->gluedPair;
    p.cnSource = repaired ? ChipSource::reconstructed : ChipSource::read;
    p.totalSource = p.cnSource;
    return p;
}

QStringList legacyChipAgrees(const QStringList &pool, const std::function<bool(const QString &key)> &test)
{
    QStringList out;
    for (const QString &key : pool)
        if (test(key))
            out.append(key);
    return out;
}

QStringList legacyChipKeep(const QStringList &pool, const QStringList &agreeing)
{
    // Falling back to the pool means that a read which agrees with nothing cannot empty the
    // candidates.
    return agreeing.isEmpty() ? pool : agreeing;
}

// The title first reduces the pool to one card name. Artist and number can then narrow the keys
// and corroborate them, while year and total can only refuse. Each stage works on what the one
// before it left and adds a step, so a refusal still carries the trace up to that point.
LegacySolution solveLegacyProfile(const CreditOfKey &creditOfKey, const NameOfKey &nameOfKey,
    const LegacyProfile &profile, const QStringList &pool, const HasKey &hasKey, const MaxPlainCn &maxPlainCn,
    const ReleaseYearOfKey &releaseYearOfKey, const IsSetTop &isSetTop)
{
    LegacySolution s;
    s.steps.append(profile.label);
    const auto refuse = [&](const QString &why) {
        s.outcome = why;
        return s;
    };
    if (pool.isEmpty())
        return refuse(u"no candidate"_s);
    const auto families = titleFamilyNames(pool, nameOfKey);
    if (!families)
        return refuse(u"pool holds an unnamed key"_s);

    QStringList keys = pool;
    QString family;
    // A pool with a single card name needs no title, so the title reads are not looked at and
    // every key stays.
    if (families->size() == 1) {
        family = families->first();
        s.steps.append(u"title: pool is already one family (%1)"_s.arg(family));
    } else if (profile.titles.isEmpty()) {
        return refuse(u"no title read — %1 card names in %2 candidates"_s.arg(families->size()).arg(pool.size()));
    } else {
        const auto selection = titleFamilySelect(pool, nameOfKey, profile.titles);
        const QString first = profile.titles.first();
        if (!selection)
            return refuse(u"title \"%1\" selected no family from %2"_s.arg(first, QString::number(families->size())));
        family = selection->name;
        keys = selection->keys;
        // The multi-argument form of arg fills all markers in one pass, so a title read that
        // itself contains "%1" is shown unchanged. The numbers are turned into strings to fit that
        // form.
        s.steps.append(u"title \"%1\" → %2 (%3 of %4, d=%5 next=%6)"_s.arg(first, family, QString::number(keys.size()),
            QString::number(pool.size()), QString::number(selection->d), QString::number(selection->next)));
    }

    // Only a vouching artist, or a matching number read as printed, sets this. The year and total
    // stages leave it alone.
    bool corroborated = false;
    // A credit of fewer than six letters is skipped without a step, so "Rushh" with five neither
    // narrows nor corroborates.
    if (asciiLetters(profile.artist) >= 6) {
        const QStringList agree = legacyChipAgrees(
            keys, [&](const QString &key) { return creditOfKey && artistNamedIn(profile.artist, creditOfKey(key)); });
        corroborated = corroborated || !agree.isEmpty();
        const qsizetype before = keys.size();
        if (keys.size() > 1)
            keys = legacyChipKeep(keys, agree);
        s.steps.append(u"artist %1: %2 of %3"_s.arg(agree.isEmpty() ? u"names none"_s : u"vouches"_s)
                           .arg(keys.size())
                           .arg(before));
    }

    if (!profile.cns.isEmpty()) {
        // Numbers are compared as text, and one match among the alternatives is enough.
        const QStringList agree
            = legacyChipAgrees(keys, [&](const QString &key) { return profile.cns.contains(numberOf(key)); });
        const bool repaired = profile.cnSource == ChipSource::reconstructed;
        // A repaired number still narrows below but does not count as evidence: a repaired 208 can
        // cut three keys to one and the solve still refuses if no artist vouches.
        if (!agree.isEmpty() && !repaired)
            corroborated = true;
        const qsizetype before = keys.size();
        if (keys.size() > 1)
            keys = legacyChipKeep(keys, agree);
        s.steps.append(u"number %1%2%3: %4 of %5"_s.arg(profile.cns.join(u'|'), repaired ? u" (repaired)"_s : QString(),
            agree.isEmpty() ? u" names none"_s : QString(), QString::number(keys.size()), QString::number(before)));
    }

    if (profile.year) {
        const int low = *profile.year - 1;
        // One year of slack is allowed at both ends: 1996 alone gives 1995..1997, and 1996 with a
        // top of 1998 gives 1995..1999.
        const int high = profile.yearTop.value_or(*profile.year) + 1;
        // One key released inside the window is enough to keep them all, which is why the step
        // below reports "%4 of %4". A key with no known release year does not count as admitted.
        const bool admits = std::any_of(keys.cbegin(), keys.cend(), [&](const QString &key) {
            const auto released = releaseYearOfKey ? releaseYearOfKey(key) : std::nullopt;
            return released && *released >= low && *released <= high;
        });
        if (!admits) {
            s.steps.append(u"year %1..%2 admits none of %3"_s.arg(low).arg(high).arg(keys.size()));
            return refuse(u"the © year %1..%2 admits no printing of %3"_s.arg(low).arg(high).arg(family));
        }
        s.steps.append(u"year %1..%2%3: %4 of %4"_s.arg(QString::number(low), QString::number(high),
            profile.yearSource == ChipSource::reconstructed ? u" (folded)"_s : QString(),
            QString::number(keys.size())));
    }

    QList<int> totals;
    for (int t : profile.totals)
        if (t > 0)
            totals.append(t);
    if (!totals.isEmpty()) {
        const QString list = joined(totals, u'|');
        // A key fits a total when its set has a card of that number, or when the set's highest
        // plain number is within 10 of it. A total of 300 fits a set ending at 295, but 350 does
        // not fit one ending at 378.
        const QStringList agree = legacyChipAgrees(keys, [&](const QString &key) {
            const QString set = setOf(key);
            for (int t : totals) {
                if (hasKey && hasKey(set, QString::number(t)))
                    return true;
                if (maxPlainCn && std::abs(maxPlainCn(set) - t) <= 10)
                    return true;
            }
            return false;
        });
        const bool realSizes
            = isSetTop && std::all_of(totals.cbegin(), totals.cend(), [&](int t) { return isSetTop(t); });
        // A refusal needs a total read as printed, no fitting key, and every total being a known
        // set size. One unknown size among them is enough to let the keys through.
        if (profile.totalSource == ChipSource::read && agree.isEmpty() && realSizes) {
            s.steps.append(u"total /%1 admits none of %2"_s.arg(list).arg(keys.size()));
            return refuse(u"the printed total /%1 admits no printing of %2"_s.arg(list, family));
        }
        s.steps.append(u"total /%1%2: vouches for nothing, narrows nothing"_s.arg(
            list, profile.totalSource == ChipSource::reconstructed ? u" (repaired)"_s : QString()));
    }

    // This comes after the refusals by year and total, so those more specific reasons are reported
    // first.
    if (!corroborated)
        return refuse(u"title chose %1 and nothing corroborates it"_s.arg(family));
    if (keys.size() > kMaxOffer)
        return refuse(u"ambiguous %1 printings of %2"_s.arg(keys.size()).arg(family));
    s.rows = keys;
    return s;
}

}  // namespace tandrel::magic_solver_policy
