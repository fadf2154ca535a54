// The read clue harvest, year repairs and credit confidence of pack reads.
#include "app/identify/clue/clue_verify_harvest.h"

#include "app/identify/clue/pack_name_index.h"
#include "app/model/layouts/clue_verify_names.h"
#include "app/model/profiles/game_profiles_lorcana.h"

#include <QHash>
#include <QRegularExpression>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::clue_verify {
namespace {

const QRegularExpression &yearPattern()
{
    // A digit on either side blocks the match, so a year inside a longer run of digits, such as
    // "19992000" or "02016", is not seen until the repairs below have split or freed it.
    static const QRegularExpression re(u"(?<!\\d)(19[89][0-9]|20[0-4][0-9])(?!\\d)"_s);
    return re;
}

bool isLetter(QChar ch)
{
    // Counts A to Z, a to z and U+00E0 to U+00FF; digits, dashes and blanks do not count towards
    // the letters a Lorcana credit needs.
    const char16_t c = ch.unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFF);
}

// The year standing alone and two years glued together, for one set of year alternatives.
const std::pair<QRegularExpression, QRegularExpression> &gluedPatterns(QStringView alt)
{
    // Compiled once per thread and per set of alternatives. The returned reference points into
    // this hash, and an insert for another set may move its entries, so callers must finish with
    // it before calling again.
    thread_local QHash<QString, std::pair<QRegularExpression, QRegularExpression>> cache;
    const QString key = alt.toString();
    auto it = cache.find(key);
    if (it == cache.end()) {
        // The group holds the alternatives together. Without it the lookbehind would guard just
        // the first alternative and the lookahead just the last.
        const QString one = u"(?<!\\d)("_s + key + u")(?!\\d)"_s;
        const QString two = u"(?<!\\d)("_s + key + u")("_s + key + u")(?!\\d)"_s;
        it = cache.insert(key, {QRegularExpression(one), QRegularExpression(two)});
    }
    return *it;
}

}  // namespace

// Walks the two-digit entries after a full year and keeps the last one that still continues the
// list as the end of the range. Entries after that point are copied unchanged.
QString collapseYearList(const QString &text)
{
    static const QRegularExpression list(u"(?<!\\d)(19[89][0-9]|20[0-4][0-9])((?:\\s{0,2}[,.;]\\s{0,2}\\d{2})(?:(?:\\s{"
                                         u"0,2}[,.;]\\s{0,2}|\\s{1,2})\\d{2})*)"
                                         "(?!\\d)(?!\\s*/)"_s);
    static const QRegularExpression twoDigits(u"\\d{2}"_s);
    QString out;
    qsizetype copied = 0;
    bool rewritten = false;
    for (QRegularExpressionMatchIterator matches = list.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch m = matches.next();
        const int first = m.captured(1).toInt();
        const QString tail = m.captured(2);
        int end = first;
        qsizetype usedTo = 0;
        for (QRegularExpressionMatchIterator nums = twoDigits.globalMatch(tail); nums.hasNext();) {
            const QRegularExpressionMatch num = nums.next();
            // The entry takes the century of the year before it, and moves up one when that does
            // not go forward. In "1998, 99, 00" the 00 first becomes 1900, which is below 1999,
            // and then 2000.
            int next = num.captured().toInt() + (end / 100) * 100;
            if (next <= end) {
                next += 100;
            }
            if (next - end > 5 || next < 1980 || next > 2049) {
                break;
            }
            // An offset into the tail, so that whatever follows the last accepted entry can be put
            // back behind the range.
            usedTo = num.capturedEnd();
            end = next;
        }
        // Nothing was accepted. `copied` stays where it is, so this stretch goes out unchanged
        // with the next copy.
        if (end == first) {
            continue;
        }
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        out += m.captured(1) + u'-' + QString::number(end) + tail.mid(usedTo);
        copied = m.capturedEnd();
        rewritten = true;
    }
    if (!rewritten) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString splitMergedYearRange(const QString &text, QStringView yearAlt, bool yearLists)
{
    const QString source = yearLists ? collapseYearList(text) : text;
    const auto &[alone, glued] = gluedPatterns(yearAlt);
    // A collapsed list such as "2016-2017" already has a year with no digit beside it, so it
    // leaves here as well.
    if (alone.match(source).hasMatch()) {
        return source;
    }
    if (glued.match(source).hasMatch()) {
        return QString(source).replace(glued, u"\\1-\\2"_s);
    }
    return source;
}

QString repairCopyrightYear(const QString &text)
{
    static const QRegularExpression nineteen(u"(?<![A-Z0-9])[O0C@©(]\\s?[IL1](9[89][0-9])(?![0-9])"_s);
    static const QRegularExpression twenty(u"(?<![A-Z0-9])[O0C@©(]\\s?2(0[0-4][0-9])(?![0-9])"_s);
    QString out = text;
    out.replace(nineteen, u" 1\\1 "_s);
    out.replace(twenty, u" 2\\1 "_s);
    return out;
}

// Accepts one to three nines and a stray letter after them, but only in front of text that looks
// like the publisher's name. The lookahead leaves that name in place, so "O199 W1Z" becomes " 1999
// W1Z". FREAK may touch the year directly.
QString repairWizardsYear(const QString &text)
{
    static const QRegularExpression publisher(
        u"(?:(?<![A-Z0-9])|(?<=FREAK))[O0C@©(G]?\\s?[1IL]9{1,3}[A-Z]?\\s?(?=W(?:[I1L|!][ZAR]|A[AR]|EAR|R))"_s);
    return QString(text).replace(publisher, u" 1999 "_s);
}

QString lorcanaCreditWindow(const QString &text)
{
    const QList<QRegularExpressionMatch> footers = game_profiles::lorcanaFooterMatches(text);
    // With no footer, or more than one, there is no single place to look in front of, so the
    // credit stays empty.
    if (footers.size() != 1) {
        return {};
    }
    const qsizetype start = footers[0].capturedStart();
    // A footer near the start has fewer than 48 characters before it, and the window then begins
    // at 0.
    const qsizetype from = std::max<qsizetype>(0, start - 48);
    const QString window = text.mid(from, start - from);
    const auto letters = std::count_if(window.begin(), window.end(), isLetter);
    return letters < 5 ? QString() : window;
}

ReadClues harvestReadClues(const QString &game, const QString &text, const HarvestExtras &extras)
{
    ReadClues read;
    read.title = extras.title;
    read.titleName = extras.titleName;
    // The title is set before this return and survives a blank read; credit, badge and text stay
    // empty.
    if (text.trimmed().isEmpty()) {
        return read;
    }
    // The repairs match capitals, so they work on this upper-cased copy. Passcodes, the Lorcana
    // credit and the stored text come from the untouched input.
    QString upper = plainSpaces(text).toUpper();
    if (game == u"pokemon"_s) {
        upper = repairWizardsYear(upper);
    }
    upper = repairCopyrightYear(upper);
    // Year lists are not collapsed here, so "1995, 96, 98" gives just the year 1995.
    upper = splitMergedYearRange(upper, kYearAlternatives, false);
    for (QRegularExpressionMatchIterator years = yearPattern().globalMatch(upper); years.hasNext();) {
        // The last year in the text wins: "©1995 ... ©1999" gives 1999, and "19992000", split into
        // "1999-2000", gives 2000.
        read.year = years.next().captured(1);
    }
    read.credit = game == u"lorcana"_s ? lorcanaCreditWindow(text) : extras.credit;
    // Exactly eight digits, so a nine-digit number gives no passcode. Two glued years do count as
    // one.
    static const QRegularExpression passcode(u"(?<!\\d)\\d{8}(?!\\d)"_s);
    for (QRegularExpressionMatchIterator codes = passcode.globalMatch(text); codes.hasNext();) {
        read.passcodes.insert(codes.next().captured());
    }
    read.text = text;
    read.badge = extras.badge;
    return read;
}

QString pokemonCreditLine(const QString &text)
{
    // One to three look-alike characters may stand for the "Ill", so "1llus." is accepted. The
    // lazy capture leaves blanks at the end of the line out of the name.
    static const QRegularExpression illus(u"^\\s*[IJTL1liftN]{1,3}[UuVv][Ss][.,:]?\\s+(\\S.*?)\\s*$"_s);
    for (const QString &line : text.split(u'\n')) {
        const QRegularExpressionMatch m = illus.match(line);
        if (m.hasMatch()) {
            return m.captured(1);
        }
    }
    return {};
}

std::optional<QString> confidentArtist(const QString &text, const PackNameIndex &artists)
{
    if (text.trimmed().isEmpty() || artists.length() == 0) {
        return std::nullopt;
    }
    return pack_name_index::resolvePackName({text}, artists).name;
}

// Compares the credit with the names in the index and succeeds when the close ones share one
// folded name. Folds under three characters are refused.
bool creditNamesOneArtist(const QString &credit, const PackNameIndex &artists)
{
    const QString fold = foldName(credit);
    if (fold.size() < 3 || artists.length() == 0) {
        return false;
    }
    const Bigrams &bigrams = *bigramsOf(fold);
    std::optional<QString> matched;
    for (const PackNameEntry &entry : artists.entries()) {
        // Skips names that share too few letter pairs before the window comparison is run: an
        // entry with 10 bigrams needs at least 4 in common. An equal fold passes without this
        // test.
        if (entry.folded != fold
            && double(commonBigrams(entry.bigrams, bigrams)) < 0.35 * double(entry.bigrams.size())) {
            continue;
        }
        if (bestWindowSimilarity(entry.name, credit) < 0.7) {
            continue;
        }
        // A second, different folded name makes the credit ambiguous. Entries with the same fold
        // count as one artist.
        if (matched && *matched != entry.folded) {
            return false;
        }
        matched = entry.folded;
    }
    return matched.has_value();
}

bool copyrightYearIsClean(const QString &text, const QString &year)
{
    // The year becomes part of a pattern below. A dot in "20.1" would match any character there,
    // so anything but four digits is refused first.
    if (year.size() != 4 || !std::all_of(year.begin(), year.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return false;
    }
    // Built only from four checked digits.
    const QString digits = year.startsWith(u'1') ? u"[1IL]"_s + year.mid(1) : year;
    // For 1999 the pattern also takes I999 and L999. The signs O, 0, C and "(" must not follow a
    // letter or digit, so "X02021" is not accepted.
    const QRegularExpression clean(u"(?:©|@|\\(C\\)|(?<![A-Z0-9])[O0C(])\\s?"_s + digits + u"(?![0-9])"_s);
    return clean.match(plainSpaces(text).toUpper()).hasMatch();
}

// Tries the "Illus." line first, then the given credit. A confident artist replaces the credit
// with the name from the index; otherwise the raw credit is kept if it points to one artist, and
// `artist` stays empty. That difference matters later: the artist lane compares folds exactly when
// `artist` is set and by similarity when it is not.
ReadClues confidentCodedClues(const ReadClues &read, const PackNameIndex &artists)
{
    const QString line = pokemonCreditLine(read.text);
    std::optional<QString> artist = line.isEmpty() ? std::nullopt : confidentArtist(line, artists);
    if (!artist) {
        artist = confidentArtist(read.credit, artists);
    }
    QString credit;
    if (artist) {
        credit = *artist;
    } else if (creditNamesOneArtist(read.credit, artists)) {
        credit = read.credit;
    }
    // An emptied year keeps the year lane silent for this read.
    const QString year = copyrightYearIsClean(read.text, read.year) ? read.year : QString();
    return read.withCreditYear(artist.value_or(QString()), credit, year);
}

}  // namespace tandrel::clue_verify
