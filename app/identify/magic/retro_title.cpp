// The retro solver's title band: folded reads of the top zone, the era vocabulary they spell, and the
// vocabulary tier that asks about that name's printings when the number channel fails.
#include "app/identify/magic/magic_legacy_profile.h"
#include "app/identify/magic/retro_solver.h"
#include "app/identify/narrow/narrow.h"
#include "app/index/magic_index.h"
#include "app/index/magic_name_indexes.h"
#include "app/model/json/packed_map_view.h"
#include "app/readers/lines/read_evidence.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace msp = magic_solver_policy;

namespace {

// Turns a band of recognised lines into folded title reads, matches them against a table of names
// chosen by year, and asks about the printings of the matched name. retroTitleRead waits for the
// band and returns the reads together with a deferred lookup. retroVocabSolve works from the title
// member: it builds a profile from the reads and runs the legacy solver over the title's keys. The
// lookup is gated by titleFirstAdmits, so a missing or out-of-range year leaves a title with reads
// but no hit.
constexpr int kFirstTitleYear = 1993;
constexpr int kLastTitleYear = 2035;
// The last year the classic vocabulary answers for; later years read the modern one.
constexpr int kLastClassicYear = 2004;
constexpr qsizetype kLoggedLineChars = 28;

// A line of 28 characters passes whole; one of 29 becomes its first 28 plus the ellipsis.
QString cutForLog(const QString &line)
{
    return line.size() > kLoggedLineChars ? line.left(kLoggedLineChars) + u"…"_s : line;
}

}  // namespace

// Both year limits are inclusive, and no year means no. The classic table must be present and
// non-empty even for a year that will read the modern one.
bool RetroSolver::titleFirstAdmits(std::optional<int> year) const
{
    const RetroNames names = host.names();
    return names.classic && names.classic->isNotEmpty() && year && *year >= kFirstTitleYear && *year <= kLastTitleYear;
}

QCoro::Task<RetroTitle> RetroSolver::retroTitleRead(std::optional<Corner> corner, std::optional<int> year)
{
    // The host may be gone when the coroutine resumes, so a weak handle is taken before the wait
    // and tested before any member is used again.
    const std::weak_ptr<const int> life = host.life;
    auto banding = host.band();
    const RetroBand band = co_await std::move(banding);
    if (life.expired())
        co_return RetroTitle::none();

    if (!band.image) {
        log(u"band: NO FRAME (stream image null at solve time)"_s);
        co_return RetroTitle::none();
    }

    // Stays empty unless every top line passes lineClean: one unclean line drops the joined
    // reading, while the line-by-line reads below are still gathered.
    QStringList wholeBand;
    if (band.zone && !band.topLines.empty()) {
        bool clean = true;
        QStringList texts;
        for (const LineConf &line : band.topLines) {
            clean = clean && narrow::lineClean(line);
            texts.append(line.text);
        }
        if (clean) {
            const QString joined = msp::normTitle(texts.join(u' ').trimmed());
            wholeBand.append(joined);
            const QString stripped = msp::titleStripManaCost(joined);
            if (stripped != joined)
                wholeBand.append(stripped);
        }
    }

    if (!band.zone || !band.titleLines) {
        log(u"band: EMPTY (no top zone)"_s);
        co_return RetroTitle::none();
    }
    const QStringList &lines = *band.titleLines;
    if (lines.isEmpty()) {
        log(u"band: EMPTY (no lines)"_s);
        co_return RetroTitle::none();
    }

    QStringList reads;
    // Texts under four characters are dropped and a repeat keeps its first place, so a line that
    // stripping leaves unchanged gives one read, not two.
    const auto offer = [&reads](const QString &text) {
        if (text.size() >= 4 && !reads.contains(text))
            reads.append(text);
    };
    for (const QString &line : lines) {
        const QString folded = msp::normTitle(line);
        offer(folded);
        offer(msp::titleStripManaCost(folded));
    }
    // There were lines, but none folded to four characters or more; the log therefore shows the
    // raw lines, cut short.
    if (reads.isEmpty()) {
        QStringList shown;
        for (const QString &line : lines)
            shown.append(cutForLog(line));
        log(u"band: NO USABLE READ from "_s + QString::number(lines.size()) + u" line(s): "_s + shown.join(u" | "_s));
        co_return RetroTitle::none();
    }
    log(u"band: reads="_s + reads.join(u" | "_s));
    // Reached only with a usable read; the early returns above leave the evidence without a title.
    host.evidence().see(u"title"_s);

    // The corner's yearMax wins over its year, and the caller's year serves only when the corner
    // has neither: yearMax 1997 with year 1995 gives 1997.
    const std::optional<int> hint = corner && corner->yearMax ? corner->yearMax
        : corner && corner->year                              ? corner->year
                                                              : year;
    const bool admits = titleFirstAdmits(hint);
    // Worked out on first use, over the name tables as they are then; the title lives for one solve,
    // inside the engine whose tables these are.
    auto vocab = [namesOf = host.names, indexOf = host.index, admits, hint, wholeBand, reads]() -> RetroTitle::Vocab {
        if (!admits || !hint)
            return {};
        const RetroNames names = namesOf();
        MagicIndex &ix = indexOf();
        const auto releaseYear = [&ix](const QString &key) { return ix.releaseYearOfKey(key); };
        if (*hint <= kLastClassicYear) {
            // Without a late table this set stays empty and the classic names are still searched.
            QSet<QString> late;
            if (names.late)
                for (const QString &name : names.late->names())
                    late.insert(name);
            const QStringList vocabulary = msp::legacyClassicVocab(names.classic->names(), late, hint);
            auto hit = msp::titleVocabSelect(wholeBand, reads, vocabulary);
            if (!hit)
                return {};
            // A name with no entry gives an empty key list, and the hit is still returned with it.
            const QStringList keys = (*names.classic)[hit->name].value_or(QStringList());
            return {hit, msp::legacyClassicNear(keys, *hint, releaseYear)};
        }
        // titleFirstAdmits vouches for the classic table only, so a missing modern table has to
        // end the lookup here.
        if (!names.modern)
            return {};
        auto hit = msp::titleVocabSelect(wholeBand, reads, names.modern->names());
        if (!hit)
            return {};
        const QStringList keys = (*names.modern)[hit->name].value_or(QStringList());
        return {hit, msp::legacyModernNear(keys, *hint, releaseYear)};
    };
    co_return RetroTitle(reads, std::move(vocab));
}

// Gives nothing when the title is not confident, when the solver's answer is not an ask, or when
// familyAskResult comes back empty. The host is put on hold only when there is a result to return.
std::optional<CardResult> RetroSolver::retroVocabSolve(
    const QString &credit, const std::optional<Corner> &corner, const QString &label, std::optional<int> year)
{
    if (!title.confident()) {
        if (!title.reads().isEmpty())
            log(u"one-solver: \""_s + title.reads().first() + u"\" names no card in the era"_s);
        return std::nullopt;
    }
    msp::LegacyProfile profile = msp::legacyProfileOf(corner, credit, label, title.reads(), year);
    // The number channel has failed or been contradicted; this tier does without it.
    profile.cns.clear();
    profile.cnSource = msp::ChipSource::read;

    MagicIndex &ix = index();
    const auto solution = msp::solveLegacyProfile([&ix](const QString &key) { return ix.artistKey(key); },
        [&ix](const QString &key) { return ix.indexNameKey(key); }, profile, title.keys(),
        [this](const QString &set, const QString &cn) { return host.hasRow(set + u'/' + cn); },
        [&ix](const QString &set) { return ix.maxPlainCn(set); },
        [&ix](const QString &key) { return ix.releaseYearOfKey(key); },
        [&ix](int total) {
            // True when some set's highest number equals the total; the scan walks the whole table
            // unless it finds a match earlier.
            const QHash<QString, int> &tops = ix.allSetMaxCn();
            for (auto it = tops.cbegin(); it != tops.cend(); ++it)
                if (it.value() == total)
                    return true;
            return false;
        });
    if (!solution.isAsk()) {
        log(u"one-solver: "_s + solution.trace());
        return std::nullopt;
    }
    const msp::TitleVocabHit &hit = *title.hit();
    // With d 1, next 4 and no lane the trace ends in "(d=1 next=4)"; a lane is added before the
    // closing bracket.
    const QString trace = u"one-solver "_s + solution.trace() + u" (d="_s + QString::number(hit.d) + u" next="_s
        + QString::number(hit.next) + (hit.lane.isEmpty() ? QString() : u" lane="_s + hit.lane) + u')';
    auto asked = ix.familyAskResult(solution.rows, hit.name, trace);
    if (asked)
        host.hold(false, QString());
    return asked;
}

}  // namespace tandrel
