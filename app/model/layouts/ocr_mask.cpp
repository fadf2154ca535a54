// Effect-text skeletons, their word masks and the comparison of masks.
#include "app/model/layouts/ocr_mask.h"

#include <QRegularExpression>
#include <QSet>

#include <blake2.h>

#include <algorithm>
#include <bit>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::ocr_mask {
namespace {

// The set is built once, on the first call. Words are looked up after folding, so an entry with a
// letter that folding changes does not match: "this" arrives as "tnls" and is kept, while "card"
// arrives unchanged and is dropped. Changing the list changes the masks, which must agree with
// those stored in the pack.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> out;
        for (const char *w : {"that", "this", "with", "from", "they", "them", "their", "there", "then", "than", "have",
                 "will", "your", "when", "into", "over", "under", "only", "also", "more", "most", "some", "such",
                 "each", "other", "whose", "which", "while", "because", "before", "after", "about", "above", "being",
                 "been", "were", "what", "where", "would", "could", "should", "upon", "onto", "down", "back", "near",
                 "next", "same", "very", "many", "much", "both", "once", "again", "these", "those", "cannot", "does",
                 "doesn", "during", "until", "between", "against", "through", "card", "cards", "player", "opponent",
                 "turn", "deck", "play", "plays", "played"})
            out.insert(QString::fromLatin1(w));
        return out;
    }();
    return words;
}

// Characters the text reader confuses, each with the one it stands for.
constexpr QStringView kLookAlikes = u"10593ivhf82647";
// Paired with kLookAlikes by position, so both strings must keep the same length. No character
// here occurs in kLookAlikes, so one pass of folding is final.
constexpr QStringView kStandsFor = u"losgelunbbzbat";

char16_t lookAlike(char16_t c)
{
    const qsizetype at = kLookAlikes.indexOf(QChar(c));
    return at < 0 ? c : kStandsFor[at].unicode();
}

}  // namespace

// Folds the text in a fixed order, then picks words from the result. Both sides of a comparison
// pass through the same folding, so the words need not be readable: "choose" becomes "cnose".
QStringList ocrSkeleton(const QString &text)
{
    static const QRegularExpression kMarkup(u"<[^>]+>"_s);
    static const QRegularExpression kLetters(u"[a-z]+"_s);
    // Matched by position with kPlain. Lower-case forms are enough because the text has already
    // been lowered.
    static const QString kAccented = u"àáâãäåèéêëìíîïòóôõöùúûüçñ"_s;
    static const QString kPlain = u"aaaaaaeeeeiiiiooooouuuucn"_s;

    QString s = QString(text).replace(kMarkup, u" "_s).toLower();
    for (QChar &c : s) {
        const qsizetype at = kAccented.indexOf(c);
        if (at >= 0)
            c = kPlain.at(at);
    }
    // This has to come before the look-alike folding, which turns h into n and would make an "rh"
    // look like "rn".
    s.replace(u"rn"_s, u"m"_s);
    QString folded;
    folded.reserve(s.size());
    for (const QChar c : std::as_const(s)) {
        const QChar out(lookAlike(c.unicode()));
        // Runs are judged after folding, so different characters that fold alike also merge: "il"
        // becomes a single l.
        if (folded.isEmpty() || folded.back() != out)
            folded.append(out);
    }

    QSet<QString> seen;
    QStringList words;
    for (auto it = kLetters.globalMatch(folded); it.hasNext();) {
        const QString word = it.next().captured(0);
        // The length is that of the collapsed word, so "b00k" ends as "bok" and is dropped.
        if (word.size() < 4 || stopWords().contains(word) || seen.contains(word))
            continue;
        seen.insert(word);
        words.append(word);
    }
    std::sort(words.begin(), words.end());
    return words;
}

int _blake2sByte(const QString &word)
{
    const QByteArray bytes = word.toUtf8();
    uint8_t out = 0;
    if (blake2s(&out, bytes.constData(), nullptr, 1, size_t(bytes.size()), 0) != 0)
        return 0;
    return out;
}

std::optional<ClueMask> ocrMask(const QString &text)
{
    const QStringList words = ocrSkeleton(text);
    if (words.size() < 3)
        return std::nullopt;
    ClueMask mask;
    for (const QString &word : words) {
        // The remainder maps the byte to bits 0 to 95: 0xdf is 223, which gives bit 31. Different
        // words may share a bit, so a mask can have fewer bits than the text has words.
        const int bit = _blake2sByte(word) % 96;
        // Bits from 64 up go to the high part, so bit 70 becomes its bit 6. The 1 is widened first
        // because shifting a plain int that far is undefined.
        if (bit < 64)
            mask.lo |= quint64(1) << bit;
        else
            mask.hi |= quint32(1) << (bit - 64);
    }
    if (mask == ClueMask {})
        return std::nullopt;
    return mask;
}

int _popcount(const ClueMask &mask)
{
    return std::popcount(mask.hi) + std::popcount(mask.lo);
}

double jaccard(const ClueMask &a, const ClueMask &b)
{
    // Also guards the division, since two empty masks have no bits in their union. Masks with bits
    // 0 and 1 and bits 1 and 2 share one of three, which gives a third.
    const int united = _popcount(ClueMask {a.hi | b.hi, a.lo | b.lo});
    if (united == 0) {
        return 0.0;
    }
    return double(_popcount(ClueMask {a.hi & b.hi, a.lo & b.lo})) / double(united);
}

QString maskHex(const ClueMask &mask)
{
    // Both parts are zero-padded to a fixed width, because a reader splits the text after the
    // eighth digit.
    return u"%1%2"_s.arg(mask.hi, 8, 16, QChar(u'0')).arg(mask.lo, 16, 16, QChar(u'0'));
}

}  // namespace tandrel::ocr_mask
