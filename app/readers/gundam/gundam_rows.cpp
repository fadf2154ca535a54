// Gundam row rules.
#include "app/readers/gundam/gundam_rows.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Sorts Gundam rows by what their name, label, set name and matched key say about the printing.
// The SP test feeds both the premium rule and the art groups, so a change to it moves both. For
// the groups, a name is first cut down to its distinctive words, which are joined with the matched
// key and the SP kind into one key. The functions share no state beyond the SP test's fixed
// pattern and can be called in any order.
QString describe(SpLookOutcome outcome)
{
    switch (outcome) {
    case SpLookOutcome::first:
        return u"SpLookOutcome.first"_s;
    case SpLookOutcome::agree:
        return u"SpLookOutcome.agree"_s;
    case SpLookOutcome::disagree:
        return u"SpLookOutcome.disagree"_s;
    }
    return {};
}

}  // namespace tandrel

namespace tandrel::gundam_rows {

bool spIsSpPrint(const QString &name)
{
    static const QRegularExpression kSpMarker(u"\\bSP\\b"_s);
    // Only these exact names are exempt; with any further text they count as SP again.
    if (name == u"SP Conversion Chips"_s || name == u"Gundam AGE 2 Normal SP Ver"_s) {
        return false;
    }
    return kSpMarker.match(name).hasMatch();
}

bool gundamPremiumRow(const QString &name, const QString &label, const QString &setName)
{
    // Only the text before the first separator is the tier: "C · LR+" gives "C", so its plus sign
    // does not count.
    const qsizetype cut = label.indexOf(u" · "_s);
    const QString tier = (cut < 0 ? label : label.left(cut)).trimmed();
    if (tier.contains(u'+') || tier == u"Promo"_s) {
        return true;
    }
    if (label.contains(u"Promotional"_s) || setName.contains(u"Promotional"_s)) {
        return true;
    }
    return spIsSpPrint(name);
}

QList<qsizetype> gundamBaseFirst(const QList<bool> &premium)
{
    QList<qsizetype> out;
    out.reserve(premium.size());
    for (qsizetype i = 0; i < premium.size(); ++i) {
        if (!premium.at(i)) {
            out.append(i);
        }
    }
    for (qsizetype i = 0; i < premium.size(); ++i) {
        if (premium.at(i)) {
            out.append(i);
        }
    }
    return out;
}

QStringList spNameWords(const QString &name)
{
    static const QRegularExpression kSpaces(u"\\s+"_s);
    static const QRegularExpression kModelCode(u"^[A-Z]{1,4}(?:-[A-Z0-9]{1,6})+$"_s);
    static const QRegularExpression kNotLetter(u"[^a-z]"_s);
    static const QRegularExpression kTier(u"^(?:lr|c|u|r)plus(?:plus)?$"_s);
    QString text = name;
    // This must come before the a-z filter, which would delete both symbols. The "a" of "turn a"
    // is dropped later as a single letter.
    text.replace(u"∀"_s, u" turn a "_s).replace(u"ν"_s, u" nu "_s);
    QStringList out;
    for (const QString &piece : text.split(kSpaces, Qt::SkipEmptyParts)) {
        if (std::any_of(piece.cbegin(), piece.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            continue;
        }
        // Pieces with digits are already gone, so this catches codes made of letters only.
        // "Zero-Custom" fits the pattern and is dropped, while "Heavyarms-Kai" has too many
        // letters before the hyphen and stays.
        if (piece.contains(u'-') && kModelCode.match(piece.toUpper()).hasMatch()) {
            continue;
        }
        const QString word = piece.toLower().remove(kNotLetter);
        if (word.size() < 2 || word == u"sp"_s || word == u"exr"_s || kTier.match(word).hasMatch()) {
            continue;
        }
        out.append(word);
    }
    return out;
}

QList<QList<qsizetype>> spArtGroups(const QStringList &matched, const QStringList &names)
{
    QList<QList<qsizetype>> groups;
    if (matched.size() != names.size()) {
        return groups;
    }
    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The SP kind needs its own part in the key because spNameWords drops the word "SP".
        const QString key = matched.at(i) + u'|' + spNameWords(names.at(i)).join(u' ') + u'|'
            + (spIsSpPrint(names.at(i)) ? u"sp"_s : u"base"_s);
        const auto it = byKey.constFind(key);
        if (it == byKey.cend()) {
            byKey.insert(key, groups.size());
            groups.append(QList<qsizetype> {i});
        } else {
            groups[*it].append(i);
        }
    }
    return groups;
}

bool spSameArtSibling(const QStringList &matched, const QStringList &names, qsizetype position)
{
    for (const QList<qsizetype> &group : spArtGroups(matched, names)) {
        if (group.contains(position)) {
            return group.size() > 1;
        }
    }
    // Reached for a position outside the lists, or when their lengths differ.
    return false;
}

}  // namespace tandrel::gundam_rows
