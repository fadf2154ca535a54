// The stamp step of a read frame and the stamp cues of a Magic question.
#include "app/scan_core/magic/stamp_state.h"

#include "app/diag/diag.h"
#include "app/identify/narrow/narrow_patience.h"
#include "app/identify/narrow/narrow_stamp.h"
#include "app/index/magic_index.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/scan_core.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Carries a frame's zone read from holdZones to stampFrame, which writes its log line and, on a
// live frame with a winner, matches the stamp windows against the templates. The looks gather in
// `proof` across frames, and the calls they settle go out through `field`, which lasts only until
// the next stamp step. Separately, orderByCues reorders a question's rows in the vote from the
// cues of its collector line.
StampState::StampState(ScanCore &core)
    : _core(core)
{
}

void StampState::holdZones(ZoneRead zones, std::shared_ptr<StampSource> source)
{
    // Without this flush the assignment below would overwrite the earlier read and its zone line
    // would never be logged.
    if (_pendingRead)
        flushLayout();
    _pendingRead = std::move(zones);
    _pendingSource = std::move(source);
}

void StampState::flushLayout()
{
    // Passing live=false skips matching, but the step still clears `field` and sets lastCounted()
    // to false.
    if (_pendingRead)
        stampFrame(std::nullopt, false);
}

// A "pick:" id whose rows are gone or empty falls through to the card itself, so the pool always
// has at least one row.
std::vector<CardResult> StampState::narrowPoolOf(const CardResult &card) const
{
    if (card.id().startsWith(u"pick:"_s))
        if (auto rows = _core.vote.pickRows(card.id()); rows && !rows->empty())
            return *rows;
    return {card};
}

void StampState::stampFrame(const std::optional<CardResult> &winner, bool live)
{
    _lastCounted = live;
    std::optional<ZoneRead> zones = std::move(_pendingRead);
    std::shared_ptr<StampSource> source = std::move(_pendingSource);
    // A moved-from optional still counts as engaged, so without this reset a later flushLayout
    // would log the same frame again.
    _pendingRead.reset();
    _pendingSource.reset();
    field.reset();
    if (!zones)
        return;

    std::vector<StampResult> results;
    if (live && winner && !_core.read.profileWin && stampData && source) {
        std::vector<StampCandidate> candidates;
        QList<narrow::StampRow> rows;
        for (const CardResult &row : narrowPoolOf(*winner)) {
            candidates.push_back({row.name(), row.set(), row.cn(), narrow::stampKindOfRow(row.set(), row.cn())});
            rows.append({row.name(), row.set(), row.cn()});
        }
        // With no twin kinds among the candidate rows nothing is matched, and the zone line
        // reports stamp=0.
        const QStringList twins = narrow::stampTwinKinds(rows);
        if (!twins.isEmpty())
            results = stamp_match::stampMatchFrame(*stampData, candidates, twins, *source);
    }

    // Times are summed in microseconds and rounded to the nearest millisecond: 1499 gives 1, 1500
    // gives 2.
    qint64 us = 0;
    for (const StampResult &r : results)
        us += r.us;
    _core.log(zones->log() + u" stamp="_s + QString::number((us + 500) / 1000));
    for (const QString &line : zones->lineLogs())
        Diag::logcat(line);

    if (results.empty() || !winner || !stampData)
        return;

    proof.see(_core.door().stare().commits(), _core.pack().sceneNumber());
    QStringList kinds;
    for (const StampResult &r : results) {
        _core.log(stamp_match::stampLogLine(r));
        if (auto gold = stamp_match::stampGoldLine(r))
            _core.log(*gold);
        proof.looks[r.kind].append(r.verdict);
        kinds << r.kind;
        const StampKindSpec *spec = stampData->kind(r.kind);
        if (!spec)
            continue;
        // A pending call leaves any earlier settled call for this kind in proof.calls; only a
        // different settled call replaces it and is logged.
        const StampCall call = proof.call(r.kind, spec->bars);
        if (call == StampCall::pending)
            continue;
        const auto told = proof.calls.constFind(r.kind);
        if (told != proof.calls.constEnd() && *told == call)
            continue;
        proof.calls.insert(r.kind, call);
        _core.log(u"stamp proof: "_s + r.kind + u" -> "_s + stampName(call) + u" after "_s
            + QString::number(proof.looks.value(r.kind).size()) + u" frames ("_s + winner->id() + u')');
    }

    const QMap<QString, bool> calls = stamp_match::stampNarrowCalls(proof, *stampData, stamp_match::kStampMode, kinds);
    // An engaged `field` therefore holds at least one call.
    if (!calls.isEmpty())
        field = StampField {calls};
}

void StampState::orderByCues(const QString &pickId, const QString &text, const std::optional<LineConf> &numberLine)
{
    NarrowPatience &patience = _core.steps().patience;
    const std::vector<LineConf> &lines = _core.read.lineConfs;
    const QStringList cues
        = patience.keepCues(narrow::collectorStampCues(QList<LineConf>(lines.begin(), lines.end()), numberLine, text));
    if (cues.isEmpty())
        return;
    std::optional<std::vector<CardResult>> rows = _core.vote.pickRows(pickId);
    if (!rows || rows->empty())
        return;

    QList<narrow::StampCueRow> cueRows;
    cueRows.reserve(qsizetype(rows->size()));
    MagicIndex &index = _core.magic();
    for (const CardResult &row : *rows)
        cueRows.append({row.set(), row.cn(), narrow::promoKindOf(index.promoTypesOf(row))});
    // The order holds indexes into cueRows, which were filled in step with rows: {2, 0, 1} would
    // put the third row first. Without an order the question keeps its rows as they are.
    if (const std::optional<QList<int>> order = narrow::stampCueOrder(cueRows, cues)) {
        std::vector<CardResult> ordered;
        ordered.reserve(rows->size());
        for (const int i : *order)
            ordered.push_back((*rows)[std::size_t(i)]);
        _core.vote.setPickRows(pickId, std::move(ordered));
    }
    if (const std::optional<QStringList> told = patience.tellCues())
        _core.log(narrow::stampCueLine(*told, pickId));
}

}  // namespace tandrel
