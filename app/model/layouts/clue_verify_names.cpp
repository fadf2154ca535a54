// Name folding, bigram similarity, title plates and printed names of pack rows.
#include "app/model/layouts/clue_verify_names.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::clue_verify {
namespace {

// Reduces card names and text read from cards to folds, then scores how alike two folds are. Pack
// names pass through baseCardName, packPrintedName, titlePlate and foldName in that order, while
// title text is cleaned by titlePlate one line at a time. Scores come from shared letter pairs,
// which tolerate moved words, or from edit distance, which respects order. Folds and pair sets sit
// in thread-local memos, so no lock is needed, but an insertion may empty a memo, so a reference
// into its table lasts only until the next insertion.
constexpr qsizetype kMemoCap = 50000;

// Memo tables per thread: the scanner's thread owns its own, and any other caller gets its own too.
template <typename V> struct Memo {
    QHash<QString, V> table;

    const V *find(const QString &key) const
    {
        const auto it = table.constFind(key);
        return it == table.cend() ? nullptr : &*it;
    }
    const V &insert(const QString &key, V value)
    {
        // Clearing comes before the insertion, so the new entry survives and the returned
        // reference points at it. The 50001st distinct key finds 50000 entries and leaves a table
        // of one.
        if (table.size() > kMemoCap - 1) {
            table.clear();
        }
        return *table.insert(key, std::move(value));
    }
};

Memo<QString> &foldMemo()
{
    thread_local Memo<QString> memo;
    return memo;
}

Memo<std::shared_ptr<const Bigrams>> &bigramMemo()
{
    // The shared pointer lets a caller keep its set after the table is cleared, since clearing
    // drops just the table's own share.
    thread_local Memo<std::shared_ptr<const Bigrams>> memo;
    return memo;
}

// Indexed by the digit's value: 5 gives s, so "5tar" and "star" fold alike.
constexpr char16_t kDigitLetters[] = u"oizeasgtbg";
// Paired by index with kPlain, 25 characters each. A change to one needs the same change in the
// other, or letters map wrongly.
constexpr QStringView kAccented = u"àáâãäåèéêëìíîïòóôõöùúûüçñ";
constexpr QStringView kPlain = u"aaaaaaeeeeiiiiooooouuuucn";

QString foldRaw(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (const QChar ch : lower) {
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9') {
            out.append(QChar(kDigitLetters[c - u'0']));
        } else if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFF)) {
            // A letter missing from the table is kept as it is, so ø stays ø and does not match o.
            const qsizetype k = kAccented.indexOf(ch);
            out.append(k >= 0 ? kPlain[k] : ch);
        }
    }
    return out;
}

Bigrams bigramsOfView(QStringView text)
{
    Bigrams out;
    if (text.size() < 2) {
        return out;
    }
    out.reserve(size_t(text.size() - 1));
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        out.push_back((quint32(text[i].unicode()) << 16) | quint32(text[i + 1].unicode()));
    }
    // commonBigrams walks two sets in step and needs them ascending without repeats. "anna" gives
    // an, na and nn.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Twice the shared pairs over the sum of both set sizes: "night" and "nacht" have four pairs each
// and share ht, so 2 * 1 / 8 = 0.25. Repeats are gone from the sets, so "aa" and "aaa" score 1.
double diceOf(const Bigrams &a, const Bigrams &b)
{
    if (a.empty() || b.empty()) {
        return 0.0;
    }
    return 2.0 * commonBigrams(a, b) / double(a.size() + b.size());
}

// Dice of two folds.
double foldSimilarity(const QString &fa, const QString &fb)
{
    if (fa.isEmpty() || fb.isEmpty()) {
        return 0.0;
    }
    // Equality has to be tested before the pairs: a one-letter fold has no pair and would score 0
    // even against itself.
    if (fa == fb) {
        return 1.0;
    }
    return diceOf(*bigramsOf(fa), *bigramsOf(fb));
}

// titlePlate applies these in list order, each to the result of the one before. "pikachu lv.12 60
// hp" loses " lv.12" to the first and "60 hp" to the third. The first stage pattern looks ahead
// for a letter, so that "stage1pikachu" still gives up its name.
const std::vector<QRegularExpression> &platePatterns()
{
    static const std::vector<QRegularExpression> patterns = [] {
        const QString sources[] = {
            u"\\s*[lwvi]{1,2}[^\\w\\s]{0,2}\\d{1,3}(?=\\s|$)"_s,
            u"\\blv\\W{0,2}\\d+"_s,
            u"\\d+\\s*hp\\b"_s,
            u"\\bhp\\s*\\d*"_s,
            u"[\\W_]+\\d+\\b"_s,
            u"\\b\\d+\\b"_s,
            u"\\bstage\\s*[\\dil|]?[^\\w\\s]?(?=[a-z])"_s,
            u"\\bstage\\s*\\d?\\b"_s,
            u"\\bbasic\\b"_s,
        };
        std::vector<QRegularExpression> out;
        for (const QString &s : sources) {
            out.emplace_back(s);
        }
        return out;
    }();
    return patterns;
}

// Expects a line already in lower case, as titlePlate returns it. The first pattern finds an
// ending like "misty's", the second one whose apostrophe was lost, like "misty s".
bool isPossessive(const QString &line)
{
    static const QRegularExpression owned(u"[^\\s'’`´]\\s?['’`´]\\s?s\\s*$"_s);
    static const QRegularExpression spaced(u"\\S\\s+s\\s*$"_s);
    return owned.match(line).hasMatch() || spaced.match(line).hasMatch();
}

// Expects a folded word. "lv" and "x" are separate entries because plateWords splits "LV.X" at the
// dot.
bool isFormWord(const QString &word)
{
    static const QStringList words = {
        u"mega"_s,
        u"m"_s,
        u"ex"_s,
        u"v"_s,
        u"vmax"_s,
        u"vstar"_s,
        u"gx"_s,
        u"break"_s,
        u"tag"_s,
        u"team"_s,
        u"prime"_s,
        u"lv"_s,
        u"x"_s,
        u"y"_s,
        u"star"_s,
    };
    return words.contains(word);
}

// Splits before folding, because the fold drops spaces and punctuation and with them the word
// borders. Pieces that fold to nothing are left out.
QStringList plateWords(const QString &name)
{
    static const QRegularExpression split(u"[^a-z0-9\\x{00c0}-\\x{00ff}]+"_s);
    QStringList out;
    for (const QString &piece : titlePlate(packPrintedName(name)).split(split)) {
        QString folded = foldName(piece);
        if (!folded.isEmpty()) {
            out.append(std::move(folded));
        }
    }
    return out;
}

// Levenshtein distance with two rows instead of a full table. After each swap prev holds the row
// just finished, so the answer is its last cell; with an empty a it is still the starting row, the
// length of b.
int editDistance(QStringView a, QStringView b)
{
    std::vector<int> prev(size_t(b.size()) + 1);
    std::vector<int> cur(size_t(b.size()) + 1);
    for (size_t j = 0; j < prev.size(); ++j) {
        prev[j] = int(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int swap = prev[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1, swap});
        }
        std::swap(prev, cur);
    }
    return prev.back();
}

}  // namespace

// Tabs and line feeds are control characters, not space separators, so line breaks survive for a
// later split.
QString plainSpaces(const QString &text)
{
    QString out = text;
    for (QChar &ch : out) {
        if (ch.category() == QChar::Separator_Space) {
            ch = u' ';
        }
    }
    return out;
}

QString foldName(const QString &text)
{
    Memo<QString> &memo = foldMemo();
    if (const QString *known = memo.find(text)) {
        return *known;
    }
    return memo.insert(text, foldRaw(text));
}

std::shared_ptr<const Bigrams> bigramsOf(const QString &fold)
{
    auto &memo = bigramMemo();
    if (const auto *known = memo.find(fold)) {
        return *known;
    }
    return memo.insert(fold, std::make_shared<const Bigrams>(bigramsOfView(fold)));
}

int commonBigrams(const Bigrams &a, const Bigrams &b)
{
    int n = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++n;
            ++i;
            ++j;
        }
    }
    return n;
}

// Counts the calling thread's table alone, as does _bigramMemoSize.
qsizetype _foldMemoSize()
{
    return foldMemo().table.size();
}

qsizetype _bigramMemoSize()
{
    return bigramMemo().table.size();
}

// Other threads keep their entries, since each has its own tables.
void _clearMemos()
{
    foldMemo().table.clear();
    bigramMemo().table.clear();
}

double similarity(const QString &a, const QString &b)
{
    return foldSimilarity(foldName(a), foldName(b));
}

// Slides windows of up to three widths over the fold of the text and keeps the best Dice score, so
// a name is found inside a longer line. Windows are cut from the fold, so they may span former
// word borders.
double bestWindowSimilarity(const QString &name, const QString &text)
{
    const QString fn = foldName(name);
    const QString ft = foldName(text);
    const qsizetype n = fn.size();
    const qsizetype m = ft.size();
    if (n == 0 || m == 0) {
        return 0.0;
    }
    if (n >= m) {
        return foldSimilarity(fn, ft);
    }
    std::vector<qsizetype> widths;
    // A fold of 7 letters gives widths 7, 9 and 6. Short folds repeat a width: 2 gives 2, 3 and 2,
    // and the repeat is dropped to avoid scanning twice.
    for (const double w : {double(n), std::round(double(n) * 1.25), std::round(double(n) * 0.8)}) {
        const auto width = qsizetype(w);
        if (std::find(widths.begin(), widths.end(), width) == widths.end()) {
            widths.push_back(width);
        }
    }
    // The memo's own share keeps this set alive once the temporary pointer is gone. The loop below
    // must not insert into the bigram memo, which could clear it; that is why windows go through
    // bigramsOfView.
    const Bigrams &nameBigrams = *bigramsOf(fn);
    double best = 0.0;
    for (const qsizetype w : widths) {
        // A window of one letter has no pairs, so a one-letter name scores 0 against any longer
        // fold.
        if (w < 2 || w > m) {
            continue;
        }
        for (qsizetype start = 0; start + w <= m; ++start) {
            const QStringView window = QStringView(ft).mid(start, w);
            const double s = window == fn ? 1.0 : diceOf(nameBigrams, bigramsOfView(window));
            best = std::max(best, s);
            if (best >= 0.999) {
                return best;
            }
        }
    }
    return best;
}

// "Dragon - OP01-025 (Foil)" first loses " - OP01-025", then " (Foil)", and leaves "Dragon". The
// code tag must be in capitals with spaces around its hyphen, so hyphenated names stay whole.
QString baseCardName(const QString &name)
{
    static const QRegularExpression codeTag(u"\\s+-\\s+[A-Z]{1,4}\\d{0,2}-?[A-Z]?\\d{2,4}\\b"_s);
    static const QRegularExpression bracketed(u"\\s*\\([^)]*\\)"_s);
    QString out = plainSpaces(name);
    out.remove(codeTag);
    out.remove(bracketed);
    if (out.trimmed().isEmpty()) {
        out = name;
    }
    return out.trimmed();
}

// Spaces are made plain first because the patterns rely on \s. Each match leaves a space, so the
// words on either side don't run together.
QString titlePlate(const QString &text)
{
    QString out = plainSpaces(text).toLower();
    for (const QRegularExpression &re : platePatterns()) {
        out.replace(re, u" "_s);
    }
    return out;
}

// Works line by line, since the possessive test is tied to the end of the string. One usable line
// is enough.
bool titlePlateHasName(const QString &text)
{
    static const QRegularExpression notLetter(u"[^a-zA-Zà-ÿ]"_s);
    static const QStringList nonNames
        = {u"item"_s, u"supporter"_s, u"stadium"_s, u"trainer"_s, u"tool"_s, u"pokemontool"_s};
    for (const QString &line : text.split(u'\n')) {
        const QString cleaned = titlePlate(line);
        if (isPossessive(cleaned)) {
            continue;
        }
        if (QString(cleaned).remove(notLetter).size() < 3) {
            continue;
        }
        // The whole fold must equal an entry, so a line that says more than the card kind still
        // counts. Folding lets "Pokémon Tool" match "pokemontool".
        if (nonNames.contains(foldName(cleaned))) {
            continue;
        }
        return true;
    }
    return false;
}

// Returns 0 when no line is left to compare, and stops early at a practically perfect score.
double titlePlateSimilarity(const QString &name, const QString &text)
{
    double best = 0.0;
    for (const QString &line : text.split(u'\n')) {
        const QString cleaned = titlePlate(line);
        if (isPossessive(cleaned)) {
            continue;
        }
        best = std::max(best, similarity(name, cleaned));
        if (best >= 0.999) {
            return best;
        }
    }
    return best;
}

QString plateNameKey(const QString &name)
{
    return foldName(titlePlate(packPrintedName(name)));
}

QString plateNameBase(const QString &name)
{
    QString out;
    for (const QString &word : plateWords(name)) {
        if (!isFormWord(word)) {
            out += word;
        }
    }
    return out;
}

// Not symmetric: the locked name may be the shorter one, never the longer. Locked "Gardevoir"
// agrees with "Mega Gardevoir ex", whose other words are forms, but "Charizard" does not agree
// with "Dark Charizard".
bool plateNameAgrees(const QString &lockedName, const QString &packName)
{
    const QString lockedKey = plateNameKey(lockedName);
    const QString packKey = plateNameKey(packName);
    // Two names that both clean down to nothing would otherwise count as equal.
    if (lockedKey.isEmpty() || packKey.isEmpty()) {
        return false;
    }
    if (lockedKey == packKey) {
        return true;
    }
    const QStringList locked = plateWords(lockedName);
    const QStringList words = plateWords(packName);
    if (locked.isEmpty() || locked.size() >= words.size()) {
        return false;
    }
    // Without this, a locked "EX" would agree with "Mega EX" on form words alone.
    if (std::all_of(locked.begin(), locked.end(), isFormWord)) {
        return false;
    }
    for (qsizetype i = 0; i + locked.size() <= words.size(); ++i) {
        if (words.mid(i, locked.size()) != locked) {
            continue;
        }
        bool restAreForms = true;
        for (qsizetype k = 0; k < words.size() && restAreForms; ++k) {
            if (k < i || k >= i + locked.size()) {
                restAreForms = isFormWord(words[k]);
            }
        }
        if (restAreForms) {
            return true;
        }
    }
    return false;
}

QString titleReadText(const QStringList &lines)
{
    static const QRegularExpression evolves(u"evolves\\s+from"_s, QRegularExpression::CaseInsensitiveOption);
    const QString megaForm = u"themegaevolvedformof"_s;
    const QString evolvesFrom = u"evolvesfrom"_s;
    QStringList kept;
    for (const QString &raw : lines) {
        const QString line = plainSpaces(raw).trimmed();
        if (line.isEmpty() || evolves.match(line).hasMatch()) {
            continue;
        }
        const QString folded = foldName(line);
        // The second test swaps the arguments to catch a fragment of the sentence, such as
        // "evolved form". The length floor protects short lines: "Mega" lies wholly inside the
        // sentence and would be dropped.
        if (folded.size() >= 6
            && (orderInside(megaForm, folded) >= 0.7 || orderInside(folded, megaForm) >= 0.85
                || orderInside(evolvesFrom, folded) >= 0.7)) {
            continue;
        }
        kept.append(line);
    }
    return kept.join(u'\n');
}

QString packPrintedName(const QString &name)
{
    static const QRegularExpression tail(
        u"\\s+(?:Alternate\\s+Art|Alt\\s+Art|Box\\s+Topper|Full\\s+Art|Parallel(?:\\s+Foil)?|"
        "Reverse\\s+Holo(?:foil)?|Holofoil|Non-?foil|Foil|Normal|[A-Za-z]{1,3}plus)\\s*$"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString text = baseCardName(name);
    // Tails can stack, and each pass takes the last one: "Dragon Alternate Art Foil" becomes
    // "Dragon Alternate Art", then "Dragon".
    for (int pass = 0; pass < 3; ++pass) {
        const QRegularExpressionMatch m = tail.match(text);
        if (!m.hasMatch()) {
            break;
        }
        const QString cut = text.left(m.capturedStart()).trimmed();
        if (cut.isEmpty()) {
            break;
        }
        text = cut;
    }
    return text.trimmed();
}

// Compares the strings as given, without folding. "kitten" and "sitting" are 3 edits apart, so the
// score is 1 - 3 / 7, about 0.57.
double orderSimilarity(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty()) {
        return 0.0;
    }
    if (a == b) {
        return 1.0;
    }
    return 1.0 - double(editDistance(a, b)) / double(std::max(a.size(), b.size()));
}

// The order of the arguments matters: unmatched needle letters cost, while text around the best
// stretch is free.
double orderInside(const QString &needle, const QString &text)
{
    if (needle.isEmpty() || text.isEmpty()) {
        return 0.0;
    }
    // A free start anywhere in the text (row 0 all zeros) and a free end (the least of the last row).
    std::vector<int> prev(size_t(text.size()) + 1, 0);
    std::vector<int> cur(prev.size());
    for (qsizetype i = 1; i <= needle.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= text.size(); ++j) {
            const int swap = prev[size_t(j - 1)] + (needle[i - 1] == text[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1, swap});
        }
        std::swap(prev, cur);
    }
    // The first cell stands for an empty stretch and equals the needle's length, so the distance
    // can't exceed that length.
    const int d = *std::min_element(prev.begin(), prev.end());
    return std::max(0.0, 1.0 - double(d) / double(needle.size()));
}

}  // namespace tandrel::clue_verify
