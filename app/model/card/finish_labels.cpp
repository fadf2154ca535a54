// The finish words of pack printing labels.
#include "app/model/card/finish_labels.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::finish_family {

namespace {

// A word in both lists is a plain finish; a word only in the first makes a label foil.
struct Vocabulary {
    QStringList words;  // empty for "pokemon": every part after the first is a finish word
    QStringList base;
};

// The result points to a static object that the caller must not delete. Null means the pack has no
// finish vocabulary, which differs from the empty one "pokemon" has.
const Vocabulary *vocabularyOf(const QString &pack)
{
    // No plain word exists here, so a "fab" label is plain when it carries no finish word at all.
    static const Vocabulary fab {{u"Rainbow Foil"_s, u"Cold Foil"_s, u"Gold Foil"_s}, {}};
    static const Vocabulary riftbound {{u"Foil"_s, u"Normal"_s}, {u"Normal"_s}};
    static const Vocabulary dbzmasters {{u"Normal"_s, u"Foil"_s}, {u"Normal"_s}};
    static const Vocabulary gundam {{u"Holofoil"_s, u"Normal"_s}, {u"Normal"_s}};
    // "1st Edition" is a finish word but not a plain one, so it counts as foil, while "Unlimited
    // Holofoil" counts as plain.
    static const Vocabulary pokemonjp {{u"Normal"_s, u"Holofoil"_s, u"1st Edition"_s, u"Unlimited"_s,
                                           u"1st Edition Holofoil"_s, u"Unlimited Holofoil"_s},
        {u"Normal"_s, u"Unlimited"_s, u"Unlimited Holofoil"_s}};
    static const Vocabulary pokemon {{}, {}};
    if (pack == u"fab"_s)
        return &fab;
    if (pack == u"riftbound"_s)
        return &riftbound;
    if (pack == u"dbzmasters"_s)
        return &dbzmasters;
    if (pack == u"gundam"_s)
        return &gundam;
    if (pack == u"pokemonjp"_s)
        return &pokemonjp;
    if (pack == u"pokemon"_s)
        return &pokemon;
    return nullptr;
}

}  // namespace

QString rowGameOf(const QString &matched)
{
    const qsizetype colon = matched.indexOf(u':');
    // A colon in first place counts as no prefix, so ":x" gives "mtg", just like text without a
    // colon.
    return colon > 0 ? matched.left(colon) : u"mtg"_s;
}

bool hasFinishVocabulary(const QString &pack)
{
    return vocabularyOf(pack) != nullptr;
}

bool isFoilLabel(const QString &pack, const QString &label)
{
    const Vocabulary *vocabulary = vocabularyOf(pack);
    if (vocabulary == nullptr) {
        return false;
    }
    QStringList parts = label.split(u" · "_s);
    QStringList finishWords;
    if (pack == u"pokemon"_s) {
        // Splitting yields at least one part even for an empty label, so there is always a first
        // one to remove.
        parts.removeFirst();
        finishWords = parts;
    } else {
        for (const QString &part : parts) {
            if (vocabulary->words.contains(part)) {
                finishWords.append(part);
            }
        }
    }
    // One word outside the plain ones is enough. For "pokemon" the plain list is empty, so any
    // second part makes the label foil.
    for (const QString &word : finishWords) {
        if (!vocabulary->base.contains(word)) {
            return true;
        }
    }
    return false;
}

// Repeated words are kept, which matters to isBaseLabel because it counts them.
QStringList finishTokensOf(const QString &pack, const QString &label)
{
    const Vocabulary *vocabulary = vocabularyOf(pack);
    if (vocabulary == nullptr)
        return {};
    QStringList parts = label.split(u" · "_s);
    if (pack == u"pokemon"_s) {
        parts.removeFirst();
        return parts;
    }
    QStringList out;
    for (const QString &part : parts) {
        if (vocabulary->words.contains(part))
            out.append(part);
    }
    return out;
}

// Plain words are left out of the name: for "gundam", "Normal" gives "Non-foil" and "Holofoil"
// gives "Holofoil". A pack without a vocabulary has no tokens and so also ends as "Non-foil",
// except "yugioh", which returns before that.
QString finishNameOf(const QString &pack, const QString &label)
{
    if (pack == u"yugioh"_s)
        return label;
    const Vocabulary *vocabulary = vocabularyOf(pack);
    QStringList named;
    for (const QString &token : finishTokensOf(pack, label)) {
        if (vocabulary == nullptr || !vocabulary->base.contains(token))
            named.append(token);
    }
    if (named.isEmpty())
        return u"Non-foil"_s;
    return named.join(pack == u"pokemon"_s ? u" · "_s : u" "_s);
}

bool isBaseLabel(const QString &pack, const QString &label)
{
    const Vocabulary *vocabulary = vocabularyOf(pack);
    if (vocabulary == nullptr)
        return false;
    const QStringList tokens = finishTokensOf(pack, label);
    // Without plain words, having no finish word is what makes a label plain. Otherwise it needs
    // exactly one finish word, and a plain one, so a "riftbound" label naming no finish is neither
    // plain nor foil.
    if (vocabulary->base.isEmpty())
        return tokens.isEmpty();
    return tokens.size() == 1 && vocabulary->base.contains(tokens.first());
}

// Complements finishTokensOf: each part of a label lands in one of the two results. A pack without
// a vocabulary gets all its parts back.
QStringList residualOf(const QString &pack, const QString &label)
{
    const QStringList parts = label.split(u" · "_s);
    if (pack == u"pokemon"_s)
        return {parts.first()};
    const Vocabulary *vocabulary = vocabularyOf(pack);
    if (vocabulary == nullptr)
        return parts;
    QStringList out;
    for (const QString &part : parts) {
        if (!vocabulary->words.contains(part))
            out.append(part);
    }
    return out;
}

}  // namespace tandrel::finish_family
