// The Gundam name read's derived decisions.
#include "app/readers/gundam/gundam_name.h"

#include "app/model/layouts/clue_verify_names.h"
#include "app/readers/gundam/gundam_name_index.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QString describe(GundamNameCheck check)
{
    switch (check) {
    case GundamNameCheck::silent:
        return u"GundamNameCheck.silent"_s;
    case GundamNameCheck::agrees:
        return u"GundamNameCheck.agrees"_s;
    case GundamNameCheck::refuses:
        return u"GundamNameCheck.refuses"_s;
    }
    // Neither this switch nor the two below has a default, so a compiler can warn when an
    // enumerator is added without a case. Only a value outside the enum gets here.
    return {};
}

QString describe(GundamLineKind kind)
{
    switch (kind) {
    case GundamLineKind::title:
        return u"GundamLineKind.title"_s;
    case GundamLineKind::bracketed:
        return u"GundamLineKind.bracketed"_s;
    case GundamLineKind::orphanCloser:
        return u"GundamLineKind.orphanCloser"_s;
    case GundamLineKind::lookalikePair:
        return u"GundamLineKind.lookalikePair"_s;
    }
    return {};
}

QString describe(GundamAskAction action)
{
    switch (action) {
    case GundamAskAction::unchanged:
        return u"GundamAskAction.unchanged"_s;
    case GundamAskAction::nameLane:
        return u"GundamAskAction.nameLane"_s;
    case GundamAskAction::cut:
        return u"GundamAskAction.cut"_s;
    }
    return {};
}

bool GundamNameRead::filters() const
{
    // gundamLockCodes, gundamAskKeep and planGundamAsk all gate on this test, so loosening it here
    // changes all three at once. gundamNameAgainstCode does not ask it.
    return name && !partial && !pilotOnly && codes.size() <= 8;
}

QString GundamNameRead::skippedNote() const
{
    if (skipped.isEmpty())
        return {};
    QStringList quoted;
    quoted.reserve(skipped.size());
    for (const QString &line : skipped)
        quoted << u'"' + line + u'"';
    // Two skipped lines a and b give: · skipped 2 trait/link lines: "a" "b".
    return u" · skipped "_s + QString::number(skipped.size()) + u" trait/link line"_s
        + (skipped.size() == 1 ? QString() : u"s"_s) + u": "_s + quoted.join(u' ');
}

GundamNameRead GundamNameRead::withSkipped(const QStringList &lines) const
{
    GundamNameRead out = *this;
    if (!lines.isEmpty())
        out.skipped = lines;
    return out;
}

namespace gundam_name {
namespace {

// Dice scores are ratios of small counts; a lead of 0.2 must not fail on the last bit of a double.
constexpr double kLead = 0.2 - 1e-9;

double diceWith(
    const QString &fold, const GundamNameIndex::Bigrams &bigrams, const GundamNameIndex &index, qsizetype at)
{
    const QString &other = index.foldAt(at);
    // Equal folds score 1.0 before any bigram is looked at, so a fold too short to have bigrams
    // can still match itself.
    if (fold == other) {
        return 1.0;
    }
    const GundamNameIndex::Bigrams &theirs = index.bigramsAt(at);
    // Without this, two empty lists would divide zero by zero below.
    if (bigrams.empty() || theirs.empty()) {
        return 0.0;
    }
    // With 5 and 7 bigrams and 4 in common this gives 8 / 12, about 0.67.
    return 2.0 * clue_verify::commonBigrams(bigrams, theirs) / double(bigrams.size() + theirs.size());
}

// The line without the junk characters that frame it.
QString stripJunk(const QString &line)
{
    // Brackets and bars are left out of both sets on purpose: gundamLineKind decides by the first
    // and last character that remain.
    static const QRegularExpression kLeadJunk(u"^[\\s,.;:'\"`~*_\\-]+"_s);
    static const QRegularExpression kTrailJunk(u"[\\s,.;:'\"`~*_\\-]+$"_s);
    return QString(line.trimmed()).remove(kLeadJunk).remove(kTrailJunk);
}

bool oneOf(QChar c, QStringView set)
{
    return set.contains(c);
}

QString upper(const QString &s)
{
    return s.toUpper();
}

}  // namespace

// One pass over the index keeps the two highest similarities, then a lookup by fold may overrule
// the winner, and last the sure flag is set from both results.
std::optional<LineScore> _scoreLine(const QString &line, const GundamNameIndex &index)
{
    const QString fold = clue_verify::foldName(line);
    if (fold.isEmpty() || index.length() == 0) {
        return std::nullopt;
    }
    const GundamNameIndex::Bigrams &bigrams = *clue_verify::bigramsOf(fold);
    qsizetype bestAt = -1;
    double best = 0.0;
    double runnerUp = 0.0;
    for (qsizetype i = 0; i < index.length(); ++i) {
        const double sim = diceWith(fold, bigrams, index, i);
        // The first entry is taken whatever its score, so bestAt is valid after the loop even when
        // nothing matches. A later tie does not displace the best but becomes the runner-up, which
        // makes the lead 0. Scores 0.5, 0.8, 0.6 end as best 0.8 and runner-up 0.6.
        if (bestAt < 0 || sim > best) {
            if (bestAt >= 0) {
                runnerUp = best;
            }
            best = sim;
            bestAt = i;
        } else if (sim > runnerUp) {
            runnerUp = sim;
        }
    }
    LineScore out {.name = index.names().at(bestAt), .score = best, .runnerUp = runnerUp};
    // foldNames holds only folds that belong to a single name. A line whose fold is shared by two
    // names is therefore not exact; both names score 1.0, the lead is 0 and the line is not sure.
    const auto known = index.foldNames().constFind(fold);
    if (known != index.foldNames().cend()) {
        out.exact = true;
        // A different fold with the same bigrams also scores 1.0 and, standing earlier in the
        // index, wins the loop. The name with the equal fold takes its place and the displaced
        // score becomes the runner-up.
        if (*known != out.name) {
            out.runnerUp = std::max(out.runnerUp, out.score);
            out.name = *known;
            out.score = 1.0;
        }
    }
    const QString text = line.trimmed();
    const bool strayStop = text.endsWith(u'.') && !out.name.endsWith(u'.');
    // An exact fold needs no further proof. Otherwise all the limits must hold: 34/40 against
    // 26/40 passes, since the difference falls just below 0.2 in doubles and kLead allows for
    // that. A final full stop that the name lacks rules out an inexact match.
    out.sure = out.exact || (!strayStop && fold.size() >= 6 && out.score >= 0.7 && out.score - out.runnerUp >= kLead);
    return out;
}

bool _namesAPilot(const QString &text, const GundamNameIndex &index)
{
    const std::optional<LineScore> score = _scoreLine(text, index);
    return score && score->sure && index.pilotOnlyNames().contains(score->name);
}

// An opening bracket settles the kind without a lookup. Bars and closers are weaker signs, so they
// count only when the rest of the line is a pilot name; otherwise the line stays a title and gets
// scored.
GundamLineKind gundamLineKind(const QString &line, const GundamNameIndex &index)
{
    const QString s = stripJunk(line);
    // Also guarantees that front() and back() below have a character to return.
    if (s.size() <= 2) {
        return GundamLineKind::title;
    }
    if (oneOf(s.front(), u"([{<")) {
        return GundamLineKind::bracketed;
    }
    if (s.front() == u'|' && _namesAPilot(s.mid(1), index)) {
        return GundamLineKind::bracketed;
    }
    if (oneOf(s.back(), u")]}>|") && _namesAPilot(s.first(s.size() - 1), index)) {
        return GundamLineKind::orphanCloser;
    }
    // The pair test needs at least three characters between the two bars.
    if (s.size() <= 4) {
        return GundamLineKind::title;
    }
    // The inner text is looked up among all pilot folds, including those that other kinds of card
    // carry too. The whole line must not be a known fold, so a real name that starts and ends with
    // such letters stays a title.
    if (oneOf(s.front(), u"Il1") && oneOf(s.back(), u"Il1")
        && index.pilotFolds().contains(clue_verify::foldName(s.mid(1, s.size() - 2)))
        && !index.foldNames().contains(clue_verify::foldName(s))) {
        return GundamLineKind::lookalikePair;
    }
    return GundamLineKind::title;
}

GundamNameRead resolveGundamName(const QStringList &lines, const GundamNameIndex &index)
{
    GundamNameRead read;
    QStringList skipped;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || clue_verify::foldName(line).isEmpty()) {
            continue;
        }
        // Set aside before scoring, so that a pilot or trait line cannot win over the card's own
        // name.
        if (gundamLineKind(line, index) != GundamLineKind::title) {
            skipped.append(line);
            continue;
        }
        const std::optional<LineScore> score = _scoreLine(line, index);
        if (!score) {
            continue;
        }
        if (score->sure) {
            // Between two sure lines the higher score wins. At equal scores an exact fold replaces
            // an inexact one; otherwise the earlier line stays.
            if (score->score > read.score || (score->exact && !read.exact)) {
                read = GundamNameRead {};
                read.name = score->name;
                read.codes = index.codesOf(score->name);
                read.score = score->score;
                read.runnerUp = score->runnerUp;
                read.exact = score->exact;
                read.line = line;
                read.partial = index.prefixNames().contains(score->name);
                read.pilotOnly = index.pilotOnlyNames().contains(score->name);
            }
        } else if (!read.name && score->score > read.score) {
            // Reached only while no line has given a name. Name and codes stay empty, so filters()
            // is false and the read just reports the closest line.
            read = GundamNameRead {};
            read.score = score->score;
            read.runnerUp = score->runnerUp;
            read.line = line;
        }
    }
    // The skipped lines are gathered apart because each new best line replaces the whole read.
    return read.withSkipped(skipped);
}

QSet<QString> gundamLockCodes(const std::optional<GundamNameRead> &read)
{
    // A missing read and one that may not filter give the same empty set, so empty does not mean
    // that no code fits.
    if (!read || !read->filters()) {
        return {};
    }
    return QSet<QString>(read->codes.cbegin(), read->codes.cend());
}

GundamNameCheck gundamNameAgainstCode(const GundamNameRead &read, const QString &code)
{
    if (!read.name)
        return GundamNameCheck::silent;
    // A partial or pilot-only name, or one with more than 8 codes, still agrees or refuses here.
    return read.codes.contains(code) ? GundamNameCheck::agrees : GundamNameCheck::refuses;
}

QStringList gundamAskKeep(const QStringList &codes, const GundamNameRead &read)
{
    if (!read.filters()) {
        return codes;
    }
    QSet<QString> named;
    for (const QString &code : read.codes) {
        named.insert(upper(code));
    }
    QStringList out;
    for (const QString &code : codes) {
        if (named.contains(upper(code))) {
            out.append(code);
        }
    }
    return out;
}

GundamAskPlan planGundamAsk(const QStringList &matched, const GundamNameRead &read)
{
    static const QString kPrefix = u"gundam:"_s;
    if (!read.filters() || matched.isEmpty()) {
        return {};
    }
    QStringList choiceCodes;
    choiceCodes.reserve(matched.size());
    for (const QString &key : matched) {
        // One key with another prefix, or with nothing after the prefix, leaves the whole question
        // unchanged and the plan's lists empty.
        if (!key.startsWith(kPrefix) || key.size() <= kPrefix.size()) {
            return {};
        }
        choiceCodes.append(key.mid(kPrefix.size()));
    }
    GundamAskPlan plan;
    for (const QString &code : std::as_const(choiceCodes)) {
        // Several choices may carry the same code; it is counted once, compared by exact text.
        if (!plan.askCodes.contains(code)) {
            plan.askCodes.append(code);
        }
    }
    plan.keptCodes = gundamAskKeep(plan.askCodes, read);
    // keptCodes is a subsequence of askCodes, so equal sizes mean that nothing was dropped.
    if (plan.keptCodes.size() == plan.askCodes.size()) {
        plan.action = GundamAskAction::unchanged;
        return plan;
    }
    if (plan.keptCodes.isEmpty()) {
        plan.action = GundamAskAction::nameLane;
        return plan;
    }
    QSet<QString> kept;
    for (const QString &code : std::as_const(plan.keptCodes)) {
        kept.insert(upper(code));
    }
    plan.action = GundamAskAction::cut;
    // Walks the choices and not the distinct codes, because the indices must address choices. For
    // choices A, B, A and a name that carries A, askCodes is A, B and the indices are 0 and 2.
    for (qsizetype i = 0; i < choiceCodes.size(); ++i) {
        if (kept.contains(upper(choiceCodes.at(i)))) {
            plan.choiceIndices.append(i);
        }
    }
    return plan;
}

bool isGundamCodeAsk(const QString &askId)
{
    // The fuzzy form needs its own test, as it does not begin with the plain prefix.
    return askId.startsWith(u"pick:gundam:"_s) || askId.startsWith(u"pick:fuzzy:gundam:"_s);
}

std::optional<std::pair<QString, QString>> gundamOneRowAsk(const QString &askId, const QStringList &choiceIds)
{
    if (choiceIds.size() != 1) {
        return std::nullopt;
    }
    // A plain "pick:gundam:" question gives none even with a single choice.
    if (!askId.startsWith(u"pick:fuzzy:gundam:"_s) && !askId.startsWith(u"pick:spv:gdname:"_s)) {
        return std::nullopt;
    }
    return std::pair {choiceIds.first(), askId};
}

}  // namespace gundam_name

}  // namespace tandrel
