// Stamp narrowing and stamp cues.
#include "app/identify/narrow/narrow_stamp.h"

#include "app/index/magic_rows.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {

namespace {

const QRegularExpression &listNumber()
{
    static const QRegularExpression re(u"^([A-Za-z0-9]+)-(.+)$"_s);
    return re;
}

// Cue kinds in table order.
const QList<std::pair<QString, QStringList>> &cueKinds()
{
    static const QList<std::pair<QString, QStringList>> table {
        {u"Prerelease"_s, {u"prerelease"_s}},
        {u"rarity P"_s, {u"promo"_s, u"prerelease"_s}},
    };
    return table;
}

QString digitsWithoutZeros(const QString &number)
{
    QString digits;
    for (const QChar c : number) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    qsizetype i = 0;
    while (i < digits.size() && digits[i] == u'0')
        ++i;
    return digits.mid(i);
}

// Positions grouped by key, groups in order of first appearance.
template <typename Key> QList<QList<int>> groupPositions(int count, const Key &keyOf)
{
    QList<QList<int>> groups;
    QHash<QString, qsizetype> index;
    for (int i = 0; i < count; ++i) {
        const QString key = keyOf(i);
        const auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, groups.size());
            groups.append(QList<int> {i});
        } else {
            groups[*it].append(i);
        }
    }
    return groups;
}

}  // namespace

std::optional<QString> stampKindOfRow(const QString &set, const QString &number)
{
    if (set.compare(u"plst"_s, Qt::CaseInsensitive) == 0) {
        if (listNumber().match(number).hasMatch())
            return u"list"_s;
        return std::nullopt;
    }
    if (const auto twin = magic_rows::stampTwinOf(set, number))
        return twin->kind;
    return std::nullopt;
}

std::pair<QString, QString> stampBaseOf(const QString &set, const QString &number)
{
    const auto kind = stampKindOfRow(set, number);
    if (kind == u"list"_s) {
        const auto m = listNumber().match(number);
        return {m.captured(1).toLower(), m.captured(2).toLower()};
    }
    if (kind) {
        const auto twin = magic_rows::stampTwinOf(set, number);
        return {twin->baseSet.toLower(), twin->cn};
    }
    return {set.toLower(), number.toLower()};
}

QString stampTwinKey(const QString &name, const QString &set, const QString &number)
{
    const auto [baseSet, baseNumber] = stampBaseOf(set, number);
    return narrowFold(name) + u'|' + baseSet + u'|' + baseNumber;
}

std::optional<StampCut> stampNarrow(const QList<NarrowCandidate> &candidates, const StampField &field)
{
    const auto groups = groupPositions(int(candidates.size()), [&](int i) {
        const NarrowCandidate &c = candidates[i];
        return stampTwinKey(c.name, c.set, c.number);
    });
    QList<bool> cut(candidates.size(), false);
    QStringList notes;
    bool anyCut = false;
    for (const QList<int> &group : groups) {
        if (group.size() < 2)
            continue;
        QList<std::optional<QString>> kinds;
        QStringList present;
        for (const int i : group) {
            kinds << stampKindOfRow(candidates[i].set, candidates[i].number);
            if (kinds.back() && !present.contains(*kinds.back()))
                present << *kinds.back();
        }
        QStringList yes, no;
        for (const QString &k : present) {
            const auto it = field.seen.constFind(k);
            if (it == field.seen.constEnd())
                continue;
            (*it ? yes : no) << k;
        }
        QList<bool> stays(group.size(), false);
        QStringList groupNotes;
        if (yes.size() == 1) {
            for (qsizetype m = 0; m < group.size(); ++m)
                stays[m] = kinds[m] == yes.first() || kinds[m] == u"star"_s;
            groupNotes << yes.first() + u" yes"_s;
        } else if (yes.isEmpty() && !no.isEmpty()) {
            for (qsizetype m = 0; m < group.size(); ++m)
                stays[m] = !kinds[m] || !no.contains(*kinds[m]);
            for (const QString &k : no)
                groupNotes << k + u" no"_s;
        } else {
            continue;
        }
        const auto kept = std::count(stays.begin(), stays.end(), true);
        if (kept == 0 || kept == group.size())
            continue;
        for (qsizetype m = 0; m < group.size(); ++m) {
            if (!stays[m])
                cut[group[m]] = true;
        }
        notes << groupNotes;
        anyCut = true;
    }
    if (!anyCut)
        return std::nullopt;
    StampCut out;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!cut[i])
            out.kept << candidates[i];
    }
    notes.sort();
    out.notes = notes;
    return out;
}

QStringList stampTwinKinds(const QList<StampRow> &rows)
{
    const auto groups = groupPositions(
        int(rows.size()), [&](int i) { return stampTwinKey(rows[i].name, rows[i].set, rows[i].number); });
    QStringList gathered;
    for (const QList<int> &group : groups) {
        if (group.size() < 2)
            continue;
        for (const int i : group) {
            if (const auto kind = stampKindOfRow(rows[i].set, rows[i].number))
                gathered << *kind;
        }
    }
    QStringList out;
    for (const QString &kind : {u"list"_s, u"promo"_s, u"prerelease"_s}) {
        if (gathered.contains(kind))
            out << kind;
    }
    return out;
}

QStringList collectorStampCues(
    const QList<LineConf> &lines, const std::optional<LineConf> &numberLine, const QString &number)
{
    QStringList cues;
    const QString digits = digitsWithoutZeros(number);
    if (!digits.isEmpty() && lineClean(numberLine)) {
        const QRegularExpression re(u"(?<![A-Za-z0-9])P ?[0O]*"_s + digits + u"(?![0-9])"_s);
        if (re.match(numberLine->text).hasMatch())
            cues << u"rarity P"_s;
    }
    static const QRegularExpression word(
        u"(?<![A-Za-z])prerelease(?![A-Za-z])"_s, QRegularExpression::CaseInsensitiveOption);
    if (std::any_of(lines.begin(), lines.end(),
            [](const LineConf &l) { return lineClean(l) && word.match(l.text).hasMatch(); }))
        cues << u"Prerelease"_s;
    return cues;
}

std::optional<QString> promoKindOf(const QString &promoTypes)
{
    QStringList pieces;
    for (const QString &p : promoTypes.toLower().split(u','))
        pieces << p.trimmed();
    static const QList<std::pair<QString, QString>> kinds {
        {u"prerelease"_s, u"prerelease"_s}, {u"promopack"_s, u"promo"_s}};
    for (const auto &[key, kind] : kinds) {
        if (pieces.contains(key))
            return kind;
    }
    return std::nullopt;
}

std::optional<QList<int>> stampCueOrder(const QList<StampCueRow> &rows, const QStringList &keptCues)
{
    QHash<QString, int> ranks;
    for (const auto &[cue, kinds] : cueKinds()) {
        if (!keptCues.contains(cue))
            continue;
        for (const QString &k : kinds) {
            if (!ranks.contains(k))
                ranks.insert(k, int(ranks.size()));
        }
    }
    const int last = int(ranks.size());
    const auto rankOf = [&](int i) {
        const auto &kind = rows[i].promoKind;
        return kind && ranks.contains(*kind) ? ranks.value(*kind) : last;
    };
    QList<int> order(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        order[i] = int(i);
    const auto groups
        = groupPositions(int(rows.size()), [&](int i) { return stampBaseOf(rows[i].set, rows[i].number).second; });
    for (const QList<int> &group : groups) {
        QList<int> sorted = group;
        std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return rankOf(a) < rankOf(b); });
        for (qsizetype k = 0; k < group.size(); ++k)
            order[group[k]] = sorted[k];
    }
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (order[i] != int(i))
            return order;
    }
    return std::nullopt;
}

QString stampCueLine(const QStringList &keptCues, const QString &id)
{
    QStringList cues;
    QString kind;
    for (const auto &[cue, kinds] : cueKinds()) {
        if (!keptCues.contains(cue))
            continue;
        if (cues.isEmpty())
            kind = kinds.first();
        cues << cue;
    }
    return u"stamp: "_s + cues.join(u" + "_s) + u" read -> "_s + kind + u" rows first ("_s + id + u')';
}

}  // namespace tandrel::narrow
