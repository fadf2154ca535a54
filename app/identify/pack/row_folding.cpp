/*
 * Collapses the candidates of one printed code, from a start index to the end of the working
 * lists, into one row per card and records the full group as a finish family. foldFinishRows is
 * the entry: it sends some games to foldKeyFamily and groups the others by finish. Both paths work
 * with slice indexes, copy the members into a family first and call hideRows last, because removal
 * shifts those indexes. The lists of candidates, rows and badges must stay aligned by position,
 * though badges may end early.
 */
#include "app/identify/pack/row_folding.h"

#include "app/identify/pack/key_family.h"
#include "app/model/json/json_number.h"
#include "app/packs/build/pack_clues.h"
#include "app/readers/stamp/finish_family.h"
#include "app/readers/vision/variant_vision.h"

#include <QStringList>

namespace tandrel::row_folding {
namespace {

bool isKeyFamilyGame(const QString &game)
{
    return game == u"dbzmasters" || game == u"fusionworld" || game == u"riftbound";
}

// Gives the word that marks the row a starred read should prefer; a game outside the key family
// list has none.
std::optional<QString> starWordOf(const QString &game)
{
    if (game == u"dbzmasters" || game == u"fusionworld")
        return QStringLiteral("Alternate Art");
    if (game == u"riftbound")
        return QStringLiteral("Signature");
    return std::nullopt;
}

bool hasFinishWords(const QString &game)
{
    static const QStringList games = {QStringLiteral("fab"), QStringLiteral("riftbound"), QStringLiteral("dbzmasters"),
        QStringLiteral("gundam"), QStringLiteral("pokemonjp"), QStringLiteral("pokemon")};
    return games.contains(game);
}

// Cell 4 as whole cents when it is a number other than 0.
std::optional<qint64> centsOf(const nlohmann::ordered_json &row)
{
    if (!row.is_array() || row.size() <= 4 || !row[4].is_number())
        return std::nullopt;
    // Cents are cut towards zero, so 30.9 gives 30.
    const double value = row[4].get<double>();
    if (value == 0)
        return std::nullopt;
    // A price no 64-bit count can hold is no price, never a wrapped one.
    return json_number::integerOfDouble<qint64>(value, json_number::Fraction::truncate);
}

QString refusalName(KeyFamilyRefusal refusal)
{
    // Keeps what follows the first dot, such as notOneCard. Without a dot indexOf gives -1, so
    // mid(0) returns the whole text.
    const QString text = keyFamilyRefusalText(refusal);
    return text.mid(text.indexOf(u'.') + 1);
}

}  // namespace

void hideRows(ResolverWork &work, qsizetype start, qsizetype count, const QSet<qsizetype> &hidden)
{
    // Runs from the back so that an erase moves only rows already handled. With start 1, count 2
    // and hidden {1}, the row at index 2 goes. Each list is checked for its own length, since a
    // badge may not exist for a row that does.
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (!hidden.contains(i))
            continue;
        const qsizetype at = start + i;
        if (at < 0 || at >= qsizetype(work.candidates.size()))
            continue;
        work.candidates.erase(work.candidates.begin() + at);
        if (at < qsizetype(work.rows.size()))
            work.rows.erase(work.rows.begin() + at);
        if (at < work.badges.size())
            work.badges.removeAt(at);
    }
}

// Needs at least one candidate at start, as the key is taken from that one; foldFinishRows calls
// it with two or more.
QString foldKeyFamily(const QString &game, ResolverWork &work, qsizetype start, const PackClues *clues,
    const std::optional<QString> &badge, bool starred)
{
    const qsizetype count = qsizetype(work.candidates.size()) - start;
    QList<KeyFamilyRow> rows;
    for (qsizetype i = 0; i < count; ++i) {
        const CardResult &c = work.candidates[std::size_t(start + i)];
        const qsizetype at = start + i;
        const nlohmann::ordered_json row
            = at < qsizetype(work.rows.size()) ? work.rows[std::size_t(at)] : nlohmann::ordered_json();
        rows.append({c.tells(), c.name(), centsOf(row),
            clues && row.is_array() ? clues->cell(row, QStringLiteral("trt")) : QString()});
    }
    const QString matched = work.candidates[std::size_t(start)].matched();
    // Drops the game before the first colon: fusionworld:FB01-001 gives FB01-001.
    const qsizetype colon = matched.indexOf(u':');
    const QString key = colon >= 0 ? matched.mid(colon + 1) : matched;
    const std::optional<QString> home = clues ? clues->homeGroupOf(key) : std::nullopt;

    const KeyFamilyVerdict verdict = key_family::keyFamilyJudge(rows, home);
    // A refusal leaves before anything is changed, so all rows stay and only the trace text tells
    // of it.
    if (!verdict.order)
        return QStringLiteral(" [key family refused: ") + refusalName(verdict.refusal) + u']';
    const QList<qsizetype> &order = *verdict.order;
    // The judge and the lead choice count from the slice's first row, so start is added here; a
    // row past the end of the badges answers no badge.
    const key_family::BadgeOf badgeOf = [&](qsizetype i) {
        const qsizetype at = start + i;
        return at >= 0 && at < work.badges.size() ? work.badges[at] : std::nullopt;
    };
    const auto [lead, reason] = key_family::keyFamilyLead(rows, order, badge, badgeOf, starWordOf(game), starred);

    std::vector<CardResult> family;
    // The family keeps the judged order, base print first, even when another member is chosen to
    // stand.
    for (qsizetype i : order)
        family.push_back(work.candidates[std::size_t(start + i)]);
    work.finishFamilies.append(family);
    const QStringList labels = finish_family::familyFinishLabels(game, family);
    // The name is copied now because hideRows below may move or erase this candidate.
    const QString leadName = work.candidates[std::size_t(start + lead)].name();

    QSet<qsizetype> hidden;
    for (qsizetype i : order) {
        if (i != lead)
            hidden.insert(i);
    }
    hideRows(work, start, count, hidden);

    QString text = QStringLiteral(" [key family: ") + family.front().name() + u' ' + labels.join(u'/');
    // The reason is given only when the lead is not the first in order, as in ", star: Goku
    // (Alternate Art) stands".
    if (lead != order.first())
        text += QStringLiteral(", ") + reason + QStringLiteral(": ") + leadName + QStringLiteral(" stands");
    return text + u']';
}

QString foldFinishRows(const QString &game, ResolverWork &work, qsizetype start, const PackClues *clues,
    const std::optional<QString> &badge, bool starred)
{
    const qsizetype count = qsizetype(work.candidates.size()) - start;
    if (start < 0 || count < 2)
        return {};
    // This test must come before the finish words, because riftbound and dbzmasters are in both
    // lists.
    if (isKeyFamilyGame(game))
        return foldKeyFamily(game, work, start, clues, badge, starred);
    if (!hasFinishWords(game))
        return {};

    QStringList tells;
    QStringList ids;
    QStringList keys;
    for (qsizetype i = 0; i < count; ++i) {
        const CardResult &c = work.candidates[std::size_t(start + i)];
        tells.append(c.tells());
        ids.append(c.id());
        keys.append(c.matched());
    }
    QSet<qsizetype> hidden;
    QStringList labels;
    // Hidden indexes are gathered over all groups and removed once afterwards; erasing inside the
    // loop would make the later groups point at wrong rows.
    for (const QList<qsizetype> &group : finish_family::finishResidualGroups(game, tells, ids, keys)) {
        std::vector<CardResult> members;
        QStringList names;
        for (qsizetype i : group) {
            members.push_back(work.candidates[std::size_t(start + i)]);
            names.append(members.back().name());
        }
        if (!variant_vision::sameCardFamily(names))
            continue;
        work.finishFamilies.append(members);
        // The first member of the group stays. With a reverse holofoil at 0 and the plain row at
        // 1, the group is 1, 0 and index 0 is hidden.
        for (qsizetype k = 1; k < group.size(); ++k)
            hidden.insert(group[k]);
        labels.append(members.front().name() + u' ' + finish_family::familyFinishLabels(game, members).join(u'/'));
    }
    if (hidden.isEmpty())
        return {};
    hideRows(work, start, count, hidden);
    return QStringLiteral(" [finishes folded: ") + labels.join(QStringLiteral("; ")) + u']';
}

}  // namespace tandrel::row_folding
