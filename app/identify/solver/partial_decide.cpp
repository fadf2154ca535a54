/*
 * Works out which printing of a card the half-read numbers of several frames point to.
 * buildPartialFamily turns index rows into candidates, one per root, each listing the forms its
 * number may be printed in. partialDecide then scores every frame's fragments against those forms,
 * lets a frame back at most one candidate, and turns the backing into a verdict with a log line.
 * partialDecideWide runs that decision on a wide list first and on a narrow one if needed.
 * namesContaining stands apart and compares names word by word.
 */
#include "app/identify/solver/partial_decide.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/clue_verify_names.h"
#include "app/readers/lines/year_window.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <vector>

namespace tandrel {

// Gives "4/102 (Some Set 1999)", or "4/102 (Some Set)" when the year is unknown.
QString PartialCandidate::text() const
{
    QString out = key + QStringLiteral(" (") + setName;
    if (year)
        out += u' ' + QString::number(*year);
    return out + u')';
}

QString partialOutcomeText(PartialOutcome outcome)
{
    switch (outcome) {
    case PartialOutcome::pinned:
        return QStringLiteral("PartialOutcome.pinned");
    case PartialOutcome::confirm:
        return QStringLiteral("PartialOutcome.confirm");
    case PartialOutcome::ask:
        return QStringLiteral("PartialOutcome.ask");
    case PartialOutcome::none:
        break;
    }
    return QStringLiteral("PartialOutcome.none");
}

namespace partial_key {
namespace {

// Matches keys such as 4/102, with digits on both sides.
const QRegularExpression kPairKey(QStringLiteral("^([0-9]+)/([0-9]+)$"));
// Matches keys such as AB1/25, where a code starting with a letter stands before the slash.
const QRegularExpression kCodedKey(QStringLiteral("^([A-Za-z][A-Za-z0-9]*)/([0-9]+)$"));
const QRegularExpression kBareCode(QStringLiteral("^([A-Za-z]+)([0-9]+)$"));
// Letters and digits of any script form a word; apostrophes, hyphens and spaces separate words.
const QRegularExpression kNameWord(QStringLiteral("[\\p{L}\\p{N}]+"), QRegularExpression::UseUnicodePropertiesOption);

// Missing cells and cells that are not strings both come back as empty text, so callers need no
// check of their own.
QString textCell(const nlohmann::ordered_json &row, std::size_t i)
{
    return i < row.size() && row[i].is_string() ? QString::fromStdString(row[i].get<std::string>()) : QString();
}

bool startsWithAsciiLetter(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

QStringList nameWords(const QString &text)
{
    QStringList words;
    auto it = kNameWord.globalMatch(text.toLower());
    while (it.hasNext())
        words.append(it.next().captured(0));
    return words;
}

// The run must appear as neighbouring words in the same order: "red dragon" is found in "dark red
// dragon" at position 1. A run longer than the words never enters the loop. An empty run would
// match anything, which namesContaining rules out beforehand.
bool holdsRun(const QStringList &words, const QStringList &run)
{
    for (qsizetype start = 0; start + run.size() <= words.size(); ++start) {
        if (std::equal(run.cbegin(), run.cend(), words.cbegin() + start))
            return true;
    }
    return false;
}

}  // namespace

// Cuts "a:b:c" to "a:b", so rows that differ only after the second colon share one candidate. An
// id without a colon is returned whole.
QString rowRoot(const QString &id)
{
    const QStringList parts = id.split(u':');
    if (parts.size() < 2)
        return id;
    return parts[0] + u':' + parts[1];
}

// Candidates come out in the order their roots first appear. Set name and year are taken from the
// first row of a root; later rows with that root add printed forms and may replace the key.
QList<PartialCandidate> buildPartialFamily(
    const JsonMap &cards, const QStringList &keys, const QString &printedName, const YearOfRow &yearOfRow)
{
    QList<PartialCandidate> entries;
    QHash<QString, qsizetype> byRoot;
    const auto addForm = [](PartialCandidate &entry, const QString &form) {
        if (!entry.printed.contains(form))
            entry.printed.append(form);
    };
    for (const QString &key : keys) {
        const nlohmann::ordered_json rows = cards[key];
        if (!rows.is_array())
            continue;
        for (const nlohmann::ordered_json &row : rows) {
            // Columns 1 and 5 decide the name and the root, so a row without them is skipped;
            // columns 0 and 2 may be blank.
            if (!row.is_array() || row.size() <= 5 || !row[1].is_string() || !row[5].is_string())
                continue;
            if (clue_verify::packPrintedName(textCell(row, 1)) != printedName)
                continue;
            const QString root = rowRoot(textCell(row, 5));
            const std::optional<int> year = yearOfRow ? yearOfRow(row) : std::nullopt;
            // Numbers are padded to three digits for years after 2019: 4/102 becomes 004/102 in
            // 2021 and stays 4/102 in 1999 or without a year. Longer numbers are not cut.
            const int width = year && *year > 2019 ? 3 : 0;
            const QString label = textCell(row, 0);
            // The part of the label before the dot may be printed in front of the number; without
            // a dot the whole label is tried.
            const qsizetype dot = label.indexOf(QStringLiteral(" \u00B7 "));
            const QString head = (dot < 0 ? label : label.left(dot)).trimmed();

            // The hash holds positions rather than pointers, because appending to entries can move
            // its elements.
            auto found = byRoot.constFind(root);
            if (found == byRoot.cend()) {
                found = byRoot.insert(root, entries.size());
                entries.append({root, key, textCell(row, 2), year, {}});
            }
            PartialCandidate &entry = entries[*found];

            if (const auto pair = kPairKey.match(key); pair.hasMatch()) {
                const QString form = pair.captured(1).rightJustified(width, u'0') + u'/'
                    + pair.captured(2).rightJustified(width, u'0');
                addForm(entry, form);
                // With the head "AB", 4/102 is also accepted as AB4/102.
                if (startsWithAsciiLetter(head))
                    addForm(entry, head + form);
            } else if (const auto coded = kCodedKey.match(key); coded.hasMatch()) {
                // AB/25 in 2021 gives the forms AB025 and 025, so a fragment can fit without the
                // letters.
                const QString number = coded.captured(2).rightJustified(width, u'0');
                addForm(entry, coded.captured(1) + number);
                addForm(entry, number);
                // A coded key replaces a pair key for display; the pair branch never swaps it
                // back, so the order of the keys does not matter.
                if (kPairKey.match(entry.key).hasMatch())
                    entry.key = key;
            } else if (kBareCode.match(key).hasMatch()
                || std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
                // Other keys are taken as printed, provided they hold a digit.
                addForm(entry, key);
            }
        }
    }
    QList<PartialCandidate> out;
    // A candidate without forms could never fit a fragment, and would only add to the pool size.
    for (const PartialCandidate &entry : entries) {
        if (!entry.printed.isEmpty())
            out.append(entry);
    }
    return out;
}

// Narrows the candidates by year, lets the frames back them, then decides from the leader. The
// strongest outcomes need repeated, undisputed backing; failing that, a short list held long
// enough leads to a question, and otherwise the caller waits.
PartialVerdict partialDecide(const QList<PartialFrame> &frames, const QList<PartialCandidate> &candidates,
    const QSet<int> &dex, qint64 lockedFor, const std::optional<QString> &yearText, std::optional<int> earliestYear,
    double slack)
{
    std::optional<int> year;
    if (yearText) {
        bool ok = false;
        const int value = yearText->trimmed().toInt(&ok);
        // A year that is not a number, or lies before the earliest possible one, is ignored
        // instead of emptying the pool.
        if (ok && !(earliestYear && value < *earliestYear))
            year = value;
    }
    QList<PartialCandidate> pool;
    for (const PartialCandidate &c : candidates) {
        // A candidate of unknown year stays in, as it cannot be ruled out.
        if (!year || !c.year || year_window::yearFits(*year, *c.year, c.setName, slack))
            pool.append(c);
    }
    // The code below takes the first element of the pool, so it needs at least one.
    if (pool.isEmpty())
        return {};

    QHash<QString, int> backing;
    QHash<QString, double> bestBacking;
    QHash<QString, double> fitSum;
    QSet<QString> exact;
    QStringList backedOrder;
    int framesWithDigits = 0;
    // One slot per pool position, overwritten for every frame that still has fragments.
    std::vector<double> fits(std::size_t(pool.size()));
    for (const PartialFrame &frame : frames) {
        QStringList fragments;
        // Fragments taken for dex numbers are dropped before scoring; a frame left with none is
        // not counted as having digits.
        for (const QString &f : frame.fragments) {
            if (!fragmentIsDexNumber(f, dex))
                fragments.append(f);
        }
        if (fragments.isEmpty())
            continue;
        ++framesWithDigits;
        for (qsizetype i = 0; i < pool.size(); ++i) {
            const PartialCandidate &c = pool[i];
            double fit = 0.0;
            for (const QString &fragment : fragments) {
                for (const QString &form : c.printed) {
                    const double f = fragmentFit(fragment, form);
                    fit = std::max(fit, f);
                    // Beyond a near-perfect fit, both texts need equal totals after the slash and
                    // must pass numTotEqual. Only such a root can be pinned later.
                    if (f >= 0.95 && form.contains(u'/')) {
                        const auto a = slashTotal(fragment);
                        const auto b = slashTotal(form);
                        if (a && b && *a == *b && numTotEqual(fragment, form))
                            exact.insert(c.root);
                    }
                }
            }
            fits[std::size_t(i)] = fit;
            // Added even when the frame backs nobody, since the sum breaks ties in the sort.
            fitSum[c.root] += fit;
        }
        qsizetype best = 0;
        for (qsizetype i = 1; i < pool.size(); ++i) {
            if (fits[std::size_t(i)] > fits[std::size_t(best)])
                best = i;
        }
        // Stays 0 when the pool has a single candidate, which then only has to reach 0.75.
        double runnerUp = 0.0;
        for (qsizetype i = 0; i < pool.size(); ++i) {
            if (i != best)
                runnerUp = std::max(runnerUp, fits[std::size_t(i)]);
        }
        const double bestFit = fits[std::size_t(best)];
        // A frame backs its best candidate only with a clear lead: 0.9 against 0.7 counts, 0.9
        // against 0.8 does not. Equal fits give a lead of 0, so it does not matter which of them
        // was picked as best.
        if (bestFit >= 0.75 && bestFit - runnerUp >= 0.15) {
            const QString &root = pool[best].root;
            // Tested before the count is raised, so each root enters backedOrder once and its size
            // is the number of different roots backed.
            if (!backing.contains(root))
                backedOrder.append(root);
            ++backing[root];
            bestBacking[root] = std::max(bestBacking.value(root), bestFit);
        }
    }

    QList<PartialCandidate> sorted = pool;
    // Most backing frames first, then the larger fit sum; full ties keep the pool order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const PartialCandidate &a, const PartialCandidate &b) {
        const int ba = backing.value(a.root);
        const int bb = backing.value(b.root);
        if (ba != bb)
            return ba > bb;
        return fitSum.value(a.root) > fitSum.value(b.root);
    });
    const PartialCandidate &first = sorted.first();

    QString log = QStringLiteral("partial: ") + QString::number(pool.size()) + QStringLiteral(" printing")
        + (pool.size() == 1 ? QString() : QStringLiteral("s"));
    if (year)
        log += QStringLiteral(" in ") + QString::number(*year);
    log += QStringLiteral(", ") + QString::number(framesWithDigits) + QStringLiteral(" frame(s) with digits, backed ");
    if (backedOrder.isEmpty()) {
        log += QStringLiteral("none");
    } else {
        QStringList parts;
        for (const QString &root : backedOrder)
            parts.append(root + u'x' + QString::number(backing.value(root)));
        log += parts.join(u' ');
    }

    PartialVerdict verdict;
    verdict.candidates = sorted;
    // Two frames must back the same root, one of them at 0.95 or better, and no frame may back
    // another: three frames for one root and one for a second settle nothing.
    if (backing.value(first.root) >= 2 && backedOrder.size() == 1 && bestBacking.value(first.root) >= 0.95) {
        verdict.candidate = first;
        // Pinning also takes a usable year, a year on the candidate and an exact number; lacking
        // any of these, the candidate is only put up for confirmation.
        if (year && first.year && exact.contains(first.root)) {
            verdict.outcome = PartialOutcome::pinned;
            verdict.log = log + QStringLiteral(" -> pinned ") + first.text();
        } else {
            verdict.outcome = PartialOutcome::confirm;
            verdict.log = log + QStringLiteral(" -> confirm ") + first.text();
        }
    } else if (pool.size() <= 6 && lockedFor >= 2000000) {
        // Reached with up to six printings left and lockedFor at 2000000 or more, so the list is
        // short enough to ask about.
        verdict.outcome = PartialOutcome::ask;
        verdict.log = log + QStringLiteral(" -> ask");
    } else {
        verdict.outcome = PartialOutcome::none;
        verdict.log = log + QStringLiteral(" -> wait");
    }
    return verdict;
}

// The wide list goes first, so that a printing outside the narrow one can still compete for the
// backing. The narrow list is tried only when the wide verdict is none and it really is shorter;
// an ask from the wide list is returned as it is.
PartialVerdict partialDecideWide(const QList<PartialFrame> &frames, const QList<PartialCandidate> &narrow,
    const QList<PartialCandidate> &wide, const QSet<int> &dex, qint64 lockedFor, const std::optional<QString> &yearText,
    std::optional<int> earliestYear, double slack)
{
    PartialVerdict verdict = partialDecide(frames, wide, dex, lockedFor, yearText, earliestYear, slack);
    if (verdict.outcome == PartialOutcome::none && narrow.size() < wide.size())
        verdict = partialDecide(frames, narrow, dex, lockedFor, yearText, earliestYear, slack);
    return verdict;
}

// Finds the longer names that contain this one as whole words: "Red Dragon" finds "Dark Red
// Dragon" but not "Redder Dragon". Case and punctuation are ignored, and the result follows the
// order of names.
QStringList namesContaining(const QString &name, const QStringList &names)
{
    const QStringList words = nameWords(name);
    if (words.isEmpty())
        return {};
    QStringList out;
    for (const QString &other : names) {
        if (other == name)
            continue;
        const QStringList theirs = nameWords(other);
        // Requiring more words leaves out names that differ only in case or punctuation.
        if (theirs.size() > words.size() && holdsRun(theirs, words))
            out.append(other);
    }
    return out;
}

}  // namespace partial_key
}  // namespace tandrel
