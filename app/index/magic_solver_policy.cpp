// The Magic solvers' title folding, edit distances and name vocabularies.
#include "app/index/magic_solver_policy.h"

#include "app/index/magic_rows.h"
#include "app/model/json/json_number.h"
#include "app/model/json/packed_map_view.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {

namespace {

// The two strings are paired by position, so they must stay the same length and order: the letter
// at index 6 of the first, è, becomes the letter at index 6 of the second, e. Only lower-case
// forms are listed.
const QString kAccented = u"àáâãäåèéêëìíîïòóôõöùúûüçñ"_s;
const QString kPlain = u"aaaaaaeeeeiiiiooooouuuucn"_s;

// The year sits in cell 1, but an entry with fewer than three cells is refused even when it has
// one.
std::optional<int> yearOf(const ordered_json &entry)
{
    if (!entry.is_array() || entry.size() < 3)
        return std::nullopt;
    return json_number::integerOf<int>(entry[1], json_number::Fraction::truncate);
}

// Index 0 gives an empty label, 1 gives "/s", 2 gives "#1" and 3 gives "#2".
QString laneLabel(qsizetype i)
{
    if (i == 0)
        return QString();
    if (i == 1)
        return u"/s"_s;
    return u"#"_s + QString::number(i - 1);
}

// Accents are not folded here as they are in normTitle: an accented letter is dropped, so
// "Lim-Dûl" becomes "limdl".
QString lettersDigits(const QString &text)
{
    static const QRegularExpression other(u"[^a-z0-9]"_s);
    return text.toLower().remove(other);
}

}  // namespace

// A name enters the ordered list only when the hash has not seen it, which keeps both holding the
// same names. Keys are appended without a check for duplicates.
void NameKeys::append(const QString &name, const QString &key)
{
    auto it = keys.find(name);
    if (it == keys.end()) {
        names.append(name);
        keys.insert(name, QStringList {key});
    } else {
        it->append(key);
    }
}

// The pointer leads into the hash itself, so use it before the next append, which may move the
// entries. The name must already be folded.
const QStringList *NameKeys::find(const QString &name) const
{
    const auto it = keys.constFind(name);
    return it == keys.constEnd() ? nullptr : &*it;
}

QString normTitle(const QString &text)
{
    // Lower-casing has to come first, because both the accent table and the final filter know
    // lower-case letters only. A letter in neither, such as æ, is removed.
    QString out = text.toLower();
    for (QChar &c : out) {
        const qsizetype at = kAccented.indexOf(c);
        if (at >= 0)
            c = kPlain[at];
    }
    static const QRegularExpression other(u"[^a-z0-9]"_s);
    return out.remove(other);
}

// A result of bound + 1 means "too far" and is not a real distance: "flaw" and "lawn" are 2 apart,
// and any two texts further apart than a bound of 1 also give 2.
int levenshteinAtMost(QStringView a, QStringView b, int bound)
{
    return magic_rows::levenshteinWithin(a, b, bound);
}

// Takes the smaller of the distance to the whole name and the distance to its beginning cut to the
// read's length, so a read that lost its end is not charged for it. "serraang" against
// "serraangel" is 2 for the whole and 0 for the beginning, giving 0. A name shorter than the read
// pays in full. A negative cutoff asks for exact distances; otherwise results above it come back
// as cutoff + 1.
int titleReadDistance(QStringView read, QStringView name, int cutoff)
{
    const auto distance = [cutoff](QStringView a, QStringView b) {
        return cutoff < 0 ? magic_rows::levenshtein(a, b) : levenshteinAtMost(a, b, cutoff);
    };
    const int d = distance(read, name);
    if (name.size() > read.size())
        return std::min(d, distance(read, name.first(read.size())));
    return d;
}

// Drops trailing ASCII digits only; a text made up of digits becomes empty.
QString titleStripJunk(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] >= u'0' && text[end - 1] <= u'9')
        --end;
    return text.left(end);
}

QString titleStripManaCost(const QString &text)
{
    const QString stripped = titleStripJunk(text);
    const qsizetype dropped = text.size() - stripped.size();
    // Only a tail of one or two digits is taken for a cost. "shivandragon12" loses its 12, while
    // "card123" drops three digits and so is returned whole.
    return dropped == 1 || dropped == 2 ? stripped : text;
}

// Needs one to four leading letters, then digits, then at most one lower-case letter: "C12" and
// "C12a" match, "12b" does not.
const QRegularExpression &kLegacyModernCn()
{
    static const QRegularExpression pattern(u"^[A-Za-z]{1,4}[0-9]+[a-z]?$"_s);
    return pattern;
}

// Sorts the set table into year bands, then files each row under the bands of its set, and last
// derives the late names from the finished classic list. Sets without a readable year, or outside
// both bands, contribute nothing.
LegacyNameVocab legacyNameVocab(const JsonMap &rows, const ordered_json &setTable)
{
    LegacyNameVocab vocab;
    QHash<QString, int> legacyYears;
    QSet<QString> modernSets;
    if (setTable.is_object()) {
        for (const auto &[code, entry] : setTable.items()) {
            const auto year = yearOf(entry);
            if (!year)
                continue;
            const QString set = QString::fromStdString(code);
            // The bands overlap in 2004, so a plainly numbered row of a 2004 set is filed under
            // both classic and modern.
            if (*year >= 1993 && *year <= 2004)
                legacyYears.insert(set, *year);
            if (*year >= 2004 && *year <= 2035)
                modernSets.insert(set);
        }
    }
    QSet<QString> early;
    bool ok = false;
    rows.forEach([&](const QString &key, const ordered_json &row) {
        const qsizetype slash = key.indexOf(u'/');
        // A slash at position 0 means an empty set code, and -1 means no slash at all; both are
        // skipped, as are rows without a text name in cell 1.
        if (slash < 1 || !row.is_array() || row.size() < 2 || !row[1].is_string())
            return;
        const QString set = key.left(slash);
        const auto legacy = legacyYears.constFind(set);
        const bool modern = modernSets.contains(set);
        if (legacy == legacyYears.constEnd() && !modern)
            return;
        const QString number = key.mid(slash + 1);
        // The whole text must parse, so "2" is numeric and "2a" is not. Classic takes numeric rows
        // only.
        number.toLongLong(&ok);
        const bool numeric = ok;
        const QString name = normTitle(QString::fromStdString(row[1].get<std::string>()));
        if (name.isEmpty())
            return;
        if (legacy != legacyYears.constEnd() && numeric) {
            vocab.classic.append(name, key);
            // One printing from 2003 or before is enough to keep a name out of the late list.
            if (*legacy <= 2003)
                early.insert(name);
        }
        if (modern && (numeric || kLegacyModernCn().match(number).hasMatch()))
            vocab.modern.append(name, key);
    });
    // This must wait until all rows are read, since a later row can still make a name early. What
    // remains are names whose classic keys are all from 2004.
    for (const QString &name : vocab.classic.names)
        if (!early.contains(name))
            vocab.late.append(name);
    return vocab;
}

// Years up to 2003 pass whatever was read. A later one needs a read year at most one away: 2004
// passes with 2003 and fails with 1995 or with no year.
bool legacyClassicAnswers(int a, std::optional<int> year)
{
    if (a <= 2003)
        return true;
    return year && std::abs(a - *year) <= 1;
}

QStringList legacyClassicVocab(const QStringList &classicNames, const QSet<QString> &late, std::optional<int> year)
{
    // Late names come from 2004 sets alone, so a single test of 2004 decides for all of them.
    if (legacyClassicAnswers(2004, year))
        return classicNames;
    QStringList out;
    for (const QString &name : classicNames)
        if (!late.contains(name))
            out.append(name);
    return out;
}

QStringList legacyClassicNear(const QStringList &keys, int year, const ReleaseYearOfKey &releaseYearOfKey)
{
    QStringList out;
    for (const QString &key : keys) {
        // A key without a known year counts as 2003 and is therefore kept, the opposite of
        // legacyModernNear.
        const int y = releaseYearOfKey(key).value_or(2003);
        if (y <= 2003 || std::abs(y - year) <= 1)
            out.append(key);
    }
    return out;
}

// A key without a known year is dropped here, because there is nothing to compare with the read
// year.
QStringList legacyModernNear(const QStringList &keys, int year, const ReleaseYearOfKey &releaseYearOfKey)
{
    QStringList out;
    for (const QString &key : keys) {
        const auto y = releaseYearOfKey(key);
        if (y && std::abs(*y - year) <= 1)
            out.append(key);
    }
    return out;
}

// Each read looks for its nearest name and may replace the hit so far only with a smaller
// distance, so on a tie the earlier read stays. A near match also needs a runner-up at least 2
// further away; an exact match on a whole-band read does not.
std::optional<TitleVocabHit> titleVocabSelect(
    const QStringList &wholeBandReads, const QStringList &reads, const QStringList &vocabulary)
{
    std::optional<TitleVocabHit> hit;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        const QString &read = reads[i];
        const auto length = read.size();
        if (length < 4)
            continue;
        // The allowance is 45 percent of the length, rounded down: 4 edits for 10 letters, 1 for
        // 4.
        const int bound = static_cast<int>(length * 45 / 100);
        // With a cutoff of bound + 2, anything too far comes back as bound + 3. Starting there
        // means such a name never becomes the best, while a runner-up 2 beyond a best equal to the
        // bound is still measured exactly.
        int best = bound + 3;
        int second = bound + 3;
        int bestOther = bound + 3;
        QString bestName;
        bool exact = false;
        for (const QString &v : vocabulary) {
            if (v.isEmpty())
                continue;
            const int e = titleReadDistance(read, v, bound + 2);
            // The nearest other name is tracked apart from the ranking, because a longer name that
            // begins with the read also scores 0 and would hide the gap.
            if (v == read)
                exact = true;
            else
                bestOther = std::min(bestOther, e);
            if (e < best) {
                second = best;
                best = e;
                bestName = v;
            } else {
                second = std::min(second, e);
            }
        }
        // An exact read from outside the whole-band list gets no shortcut and must pass the gap
        // test below like any other.
        if (exact && wholeBandReads.contains(read)) {
            if (!hit || hit->d != 0)
                hit = TitleVocabHit {read, 0, bestOther, laneLabel(i)};
        } else if (!bestName.isEmpty() && best <= bound && second - best >= 2 && (!hit || best < hit->d)) {
            hit = TitleVocabHit {bestName, best, second, laneLabel(i)};
        }
    }
    return hit;
}

// One key without a name fails the whole list, so a family is never judged on part of its keys.
std::optional<QStringList> titleFamilyNames(const QStringList &keys, const NameOfKey &nameOfKey)
{
    QStringList names;
    for (const QString &key : keys) {
        const QString name = nameOfKey(key);
        if (name.isEmpty())
            return std::nullopt;
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

std::optional<TitleFamilySelection> titleFamilySelect(
    const QStringList &keys, const NameOfKey &nameOfKey, const QStringList &reads)
{
    if (keys.size() < 2)
        return std::nullopt;
    // Two distinct names are required here, which is what guarantees that ranked[0] and ranked[1]
    // exist below.
    const auto names = titleFamilyNames(keys, nameOfKey);
    if (!names || names->size() < 2)
        return std::nullopt;
    QHash<QString, QStringList> groups;
    for (const QString &key : keys)
        groups[nameOfKey(key)].append(key);
    std::optional<TitleFamilySelection> selection;
    for (const QString &read : reads) {
        const auto length = read.size();
        if (length < 4)
            continue;
        std::vector<std::pair<int, QString>> ranked;
        for (const QString &name : *names)
            ranked.emplace_back(titleReadDistance(read, name), name);
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        const auto &best = ranked[0];
        const auto &runnerUp = ranked[1];
        // For "serraangxl" against "serraangel" and "fog" the distances are 1 and 9: within the
        // allowance of 4 and well over 2 apart, so all keys named "serraangel" are returned.
        if (best.first > static_cast<int>(length * 45 / 100) || runnerUp.first - best.first < 2)
            continue;
        if (selection && best.first >= selection->d)
            continue;
        selection = TitleFamilySelection {best.second, groups.value(best.second), best.first, runnerUp.first};
    }
    return selection;
}

bool titleMatches(const QString &readText, const QString &cardName)
{
    const QString a = lettersDigits(readText);
    QString b = lettersDigits(cardName);
    // A three-character name must stand as a word of its own, since it turns up too easily inside
    // longer ones: "a Fog!" matches, "fogbank" does not.
    if (b.size() == 3) {
        static const QRegularExpression split(u"[^a-z0-9]+"_s);
        return readText.toLower().split(split).contains(b);
    }
    if (b.size() < 4 || a.size() < 4)
        return false;
    if (a.contains(b))
        return true;
    // A long name may match on its first 12 characters, which tolerates a misread end:
    // "dakkonblackb" is found in "dakkonblackbladx". Names under 8 characters have no second
    // chance.
    b.truncate(12);
    return b.size() >= 8 && a.contains(b);
}

TitleNameMatch titleNameMatch(const QString &read, const QStringList &names)
{
    const auto length = read.size();
    // One edit is allowed per five letters, but at least 1 and at most 4: 5 letters allow 1, 10
    // allow 2, 25 allow 4.
    const int bound = std::clamp(static_cast<int>(length / 5), 1, 4);
    int best = 99;
    int second = 99;
    std::optional<QString> bestName;
    for (const QString &name : names) {
        // The distance is never less than the difference in length, so these names could not win.
        // They do not count as runner-up either.
        if (std::abs(name.size() - length) > bound)
            continue;
        const int f = magic_rows::levenshtein(read, name);
        if (f < best) {
            second = best;
            best = f;
            bestName = name;
        } else if (f < second) {
            second = f;
        }
    }
    // The distances are reported even when no name is chosen; 99 means that no name was measured
    // for that place.
    TitleNameMatch match {std::nullopt, best, second};
    if (bestName && best <= bound && second - best >= 2)
        match.name = bestName;
    return match;
}

// Covers the three-character reads that titleVocabSelect skips, by exact lookup only.
bool shortTitleExactHit(const QString &read, const std::function<bool(const QString &)> &containsName)
{
    return read.size() == 3 && containsName(read);
}

std::optional<QString> listSiblingKey(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    if (slash < 1)
        return std::nullopt;
    const QString set = key.left(slash).toUpper();
    // Without this stop a key already on The List would get a second prefix, as in
    // "plst/PLST-DOM-130".
    if (set == u"PLST"_s)
        return std::nullopt;
    return u"plst/"_s + set + u'-' + key.mid(slash + 1);
}

QString legacyAskHeadlineCn(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? QString() : key.mid(slash + 1);
}

// Each twin directly follows its own key and shares its headline flag, with the key it came from
// in the third field.
std::vector<LegacyAskRow> legacyAskRows(
    const QStringList &keys, const std::function<std::optional<QString>(const QString &)> &twinOf)
{
    std::vector<LegacyAskRow> out;
    for (const QString &key : keys) {
        const bool headline = !keys.isEmpty() && key == keys.first();
        out.push_back({key, headline, std::nullopt});
        if (const auto twin = twinOf(key))
            out.push_back({*twin, headline, key});
    }
    return out;
}

// No result gives nothing, and a single one is returned as it is, without rows. Two or more become
// rows plus a question card.
std::optional<SwapPick> swapPickFrom(const ResultsById &results, const QString &set, const QString &number)
{
    if (results.empty())
        return std::nullopt;
    if (results.size() == 1)
        return SwapPick {std::nullopt, results.front().second};
    std::vector<CardResult> rows;
    for (const auto &entry : results)
        rows.push_back(entry.second);
    // The question borrows the first result's name and leaves the set empty. Its id carries the
    // code and number as read, such as "pick:mtg:swap:m1o/5".
    CardResult ask(results.front().second.name(), QString(), QString(), number,
        u"pick:mtg:swap:"_s + set + u'/' + number, QString(), u"swap"_s, std::nullopt, std::nullopt);
    return SwapPick {std::move(rows), std::move(ask)};
}

}  // namespace tandrel::magic_solver_policy
