// Art and artist narrowing.
#include "app/identify/narrow/narrow_art.h"

#include "app/identify/narrow/narrow_stamp.h"

#include <QHash>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::narrow {

std::optional<QList<NarrowCandidate>> artNarrow(const QList<NarrowCandidate> &candidates, const ArtField &art)
{
    QList<NarrowCandidate> kept;
    for (const NarrowCandidate &c : candidates) {
        if (art.ids.contains(c.id))
            kept << c;
    }
    // Keeping nobody or everybody narrows nothing, so both give none, and a returned list is never
    // empty and always shorter than the input. Art ids that match no candidate have no effect.
    if (kept.isEmpty() || kept.size() == candidates.size())
        return std::nullopt;
    return kept;
}

QString artProfileLine(const QString &id, int kept, int all, const QString &label)
{
    return u"narrow: profile read "_s + id + u" keeps "_s + QString::number(kept) + u" of "_s + QString::number(all)
        + u" printings (art "_s + label + u')';
}

// Groups the candidates by stampTwinKey, asks for the credits of each member of a group of two or
// more, and cuts the others when exactly one member has a clean credit line. Candidates without a
// twin are kept unasked.
std::optional<QList<NarrowCandidate>> artistNarrow(
    const QList<NarrowCandidate> &candidates, const TwinCreditsFn &twinCredits)
{
    if (!twinCredits)
        return std::nullopt;
    QList<QList<int>> groups;
    // Maps a twin key to its position in groups, so the groups stay in order of first appearance.
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const NarrowCandidate &c = candidates[i];
        const QString key = stampTwinKey(c.name, c.set, c.number);
        const auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, groups.size());
            groups.append(QList<int> {int(i)});
        } else {
            groups[*it].append(int(i));
        }
    }
    // Marks positions rather than ids, which lets the last loop rebuild the list in input order.
    QList<bool> cut(candidates.size(), false);
    bool anyCut = false;
    for (const QList<int> &group : groups) {
        if (group.size() < 2)
            continue;
        QList<NarrowCandidate> members;
        for (const int i : group)
            members << candidates[i];
        QList<int> winners;
        for (const int i : group) {
            // The whole group goes along with each member, so the callback can weigh a credit
            // against the twins.
            const QList<NarrowCredit> credits = twinCredits(candidates[i], members);
            if (std::any_of(credits.begin(), credits.end(), [](const NarrowCredit &r) { return lineClean(r.line); }))
                winners << i;
        }
        // With no winner, or with two, the credit does not tell the twins apart and the group
        // stays whole.
        if (winners.size() != 1)
            continue;
        for (const int i : group) {
            if (i != winners.first()) {
                cut[i] = true;
                anyCut = true;
            }
        }
    }
    if (!anyCut)
        return std::nullopt;
    QList<NarrowCandidate> kept;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!cut[i])
            kept << candidates[i];
    }
    return kept;
}

QString artAskId(const QString &game, const QString &code, int commits)
{
    return u"pick:"_s + game + u':' + code + u"#art"_s + QString::number(commits);
}

bool pickArtIsTheQuestion(const QString &id)
{
    // Both parts are needed: "pick:mtg:c" asks something other than the art, and "mtg:c#art1" is
    // no pick id.
    return id.startsWith(u"pick:"_s) && id.contains(u"#art"_s);
}

}  // namespace tandrel::narrow
