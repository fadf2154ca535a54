/*
 * Decides whether rows that share a code form one card's family, and orders them with a leading
 * row. keyFamilyJudge first checks the names, then picks a base tail from the split labels, scores
 * the rows for the lead, sorts the others by price and finally checks that the short labels can
 * tell them apart. keyFamilyLead takes that order and may move the lead to a row that a star or
 * badge read points to. Rows are passed around as indexes into the caller's list, so that list
 * must stay unchanged between the two calls.
 */
#include "app/identify/pack/key_family.h"

#include "app/readers/vision/variant_vision.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <tuple>

namespace tandrel {

QString keyFamilyRefusalText(KeyFamilyRefusal refusal)
{
    // There is no default case, so a compiler can warn when a new enumerator lacks one; none falls
    // through to the return at the end.
    switch (refusal) {
    case KeyFamilyRefusal::single:
        return QStringLiteral("KeyFamilyRefusal.single");
    case KeyFamilyRefusal::notOneCard:
        return QStringLiteral("KeyFamilyRefusal.notOneCard");
    case KeyFamilyRefusal::unnamedSibling:
        return QStringLiteral("KeyFamilyRefusal.unnamedSibling");
    case KeyFamilyRefusal::duplicateName:
        return QStringLiteral("KeyFamilyRefusal.duplicateName");
    case KeyFamilyRefusal::none:
        break;
    }
    return QStringLiteral("KeyFamilyRefusal.none");
}

namespace key_family {
namespace {

bool isFinishOnly(const QString &part)
{
    return part == u"Normal" || isFoilPart(part);
}

// Lower ranks lead. The whole part has to match, and a part that is not listed gets 4, between
// Super Rare (3) and Special Rare (5).
int rarityRank(const QString &part)
{
    static const std::array<std::pair<const char16_t *, int>, 8> ranks
        = {{{u"Common", 0}, {u"Uncommon", 1}, {u"Rare", 2}, {u"Starter Rare", 2}, {u"Super Rare", 3},
            {u"Special Rare", 5}, {u"Secret Rare", 6}, {u"Special Rare Signature", 7}}};
    for (const auto &[word, rank] : ranks) {
        if (part == QStringView(word))
            return rank;
    }
    return 4;
}

}  // namespace

// Falls back to comparing words when sameCardFamily says no. The first words must be equal, and so
// must the second words where they exist and hold no digit: "Vegeta 2" and "Vegeta 3" pass, "Son
// Goku" and "Son Gohan" do not.
bool keyFamilySameCard(const QStringList &names)
{
    if (variant_vision::sameCardFamily(names))
        return true;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    QString first;
    QString second;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QStringList words = names[i].trimmed().toLower().split(space);
        // Splitting a blank name gives one empty word, so a blank name fails here.
        if (words.isEmpty() || words.first().isEmpty())
            return false;
        if (i == 0)
            first = words.first();
        else if (words.first() != first)
            return false;
        if (words.size() > 1 && !words[1].contains(digit)) {
            if (second.isEmpty())
                second = words[1];
            else if (words[1] != second)
                return false;
        }
    }
    return true;
}

KeyFamilyVerdict keyFamilyJudge(const QList<KeyFamilyRow> &rows, const std::optional<QString> &homeGroup)
{
    if (rows.size() < 2)
        return {std::nullopt, KeyFamilyRefusal::single};
    QStringList names;
    for (const KeyFamilyRow &row : rows)
        names.append(row.name);
    if (!keyFamilySameCard(names))
        return {std::nullopt, KeyFamilyRefusal::notOneCard};

    QList<SplitLabel> split;
    QStringList tails;
    for (const KeyFamilyRow &row : rows) {
        split.append(splitLabel(row.label));
        tails.append(split.back().tail);
    }
    QString base;
    // The home group sets the base if some row has that tail. Otherwise the shortest tail wins,
    // then the more frequent one, then the earlier: of "Booster" once and "Starter" twice, both
    // seven characters long, "Starter" is taken.
    if (homeGroup && tails.contains(*homeGroup)) {
        base = *homeGroup;
    } else {
        base = tails.first();
        qsizetype baseCount = tails.count(base);
        for (qsizetype i = 1; i < tails.size(); ++i) {
            const QString &tail = tails[i];
            const qsizetype count = tails.count(tail);
            if (tail.size() < base.size() || (tail.size() == base.size() && count > baseCount)) {
                base = tail;
                baseCount = count;
            }
        }
    }

    using Score = std::tuple<int, int, qint64, qsizetype>;
    // Tuples compare from left to right and the smallest leads: penalty, then rank, then price,
    // then position. The index at the end makes every score distinct, so equal rows keep the
    // earlier one in front.
    const auto scoreOf = [&](qsizetype i) {
        const KeyFamilyRow &row = rows[i];
        const QStringList &parts = split[i].parts;
        const bool stamped
            = std::any_of(parts.cbegin(), parts.cend(), [](const QString &p) { return p.startsWith(kEventStamp); });
        // A foreign tail costs 2; foil, an event stamp and a trt text cost 1 each. A stamped foil
        // on the base tail therefore ties with a plain row on another tail.
        const int penalty = (split[i].tail != base ? 2 : 0)
            + (std::any_of(parts.cbegin(), parts.cend(), isFoilPart) ? 1 : 0) + (stamped ? 1 : 0)
            + (row.trt.isEmpty() ? 0 : 1);
        QString firstPart = parts.isEmpty() ? QString() : parts.first();
        // A finish, stamp or trt text is no rarity and was already charged above, so the row gets
        // the neutral rank 4.
        if (isFinishOnly(firstPart) || firstPart.startsWith(kEventStamp) || firstPart == row.trt)
            firstPart.clear();
        // A missing price counts as -1 and so beats any real price in the race for the lead. Among
        // the other rows it is the reverse: unpriced ones go last.
        return Score {penalty, firstPart.isEmpty() ? 4 : rarityRank(firstPart), row.cents.value_or(-1), i};
    };
    qsizetype lead = 0;
    Score best = scoreOf(0);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const Score s = scoreOf(i);
        if (s < best) {
            best = s;
            lead = i;
        }
    }
    QList<qsizetype> others;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i != lead)
            others.append(i);
    }
    std::sort(others.begin(), others.end(), [&](qsizetype a, qsizetype b) {
        const auto &ca = rows[a].cents;
        const auto &cb = rows[b].cents;
        if (ca.has_value() != cb.has_value())
            return ca.has_value();
        if (ca && *ca != *cb)
            return *ca < *cb;
        if (rows[a].label != rows[b].label)
            return rows[a].label < rows[b].label;
        // The index settles full ties, which keeps the result the same on each run although
        // std::sort is not stable.
        return a < b;
    });
    QList<qsizetype> order = {lead};
    order.append(others);

    QStringList labels;
    for (qsizetype i : order)
        labels.append(rows[i].label);
    const QStringList shortLabels = keyFamilyLabels(labels);
    // Starts at 1 because the lead, at position 0, may go without a short label of its own.
    for (qsizetype i = 1; i < shortLabels.size(); ++i) {
        if (shortLabels[i].isEmpty())
            return {std::nullopt, KeyFamilyRefusal::unnamedSibling};
    }
    // Here the lead is compared too, so a sibling may not repeat its label either.
    for (qsizetype i = 0; i < shortLabels.size(); ++i) {
        if (shortLabels.indexOf(shortLabels[i], i + 1) >= 0)
            return {std::nullopt, KeyFamilyRefusal::duplicateName};
    }
    return {order, KeyFamilyRefusal::none};
}

// A star is tried first, then a badge, and each moves the lead only when exactly one row fits. In
// all other cases the first row of the order stays in front, with an empty reason.
std::pair<qsizetype, QString> keyFamilyLead(const QList<KeyFamilyRow> &rows, const QList<qsizetype> &order,
    const std::optional<QString> &readBadge, const BadgeOf &badgeOf, const std::optional<QString> &starWord,
    bool readStar)
{
    if (order.isEmpty())
        return {0, QString()};
    if (readStar && starWord && !starWord->isEmpty()) {
        QList<qsizetype> starred;
        for (qsizetype i : order) {
            if (i < 0 || i >= rows.size())
                continue;
            // The trt text may hold the star word anywhere, but a label part has to equal it or
            // end in it as a separate word: for "Art", "Alternate Art" fits and "Artist" does not.
            bool carries = rows[i].trt.contains(*starWord);
            for (const QString &part : rows[i].label.split(kSeparator)) {
                carries = carries || part == *starWord || part.endsWith(u' ' + *starWord);
            }
            if (carries)
                starred.append(i);
        }
        if (starred.size() == 1)
            return {starred.first(), QStringLiteral("star")};
    }
    // Skipped when the family's lead already carries the badge that was read, even if other rows
    // carry it too.
    if (readBadge && badgeOf && badgeOf(order.first()) != readBadge) {
        QList<qsizetype> badged;
        for (qsizetype i : order) {
            if (badgeOf(i) == readBadge)
                badged.append(i);
        }
        if (badged.size() == 1)
            return {badged.first(), QStringLiteral("badge ") + *readBadge};
    }
    return {order.first(), QString()};
}

QString keyFamilyTells(const QString &label, const QString &trt)
{
    const QString text = trt.trimmed();
    QStringList parts = label.split(kSeparator);
    // A blank text, or one that is already a part of the label, changes nothing, so applying the
    // same text twice is harmless.
    if (text.isEmpty() || parts.contains(text))
        return label;
    if (parts.size() == 1)
        return text + kSeparator + label;
    // The last part stays last: "A · B" with "S" becomes "A · S · B". A label of one part gets the
    // text in front.
    parts.insert(parts.size() - 1, text);
    return parts.join(kSeparator);
}

}  // namespace key_family
}  // namespace tandrel
