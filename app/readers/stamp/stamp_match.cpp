// Stamp matching on one frame: the list mark against its control window, promo and prerelease
// templates in their search boxes, the gold test, the verdicts, their log lines and the calls that may
// narrow the candidates.
#include "app/readers/stamp/stamp_match.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// Rounds to the nearest millisecond with halves going up, so 1499 us gives 1 and 1500 us gives 2.
qint64 StampResult::ms() const
{
    return qint64(std::llround(double(us) / 1000.0));
}

namespace stamp_windows {

// The order decides ties in matchList, where the earlier look wins. The vector is static, so
// references and pointers into it stay valid after the call.
const std::vector<StampWindow> &stampListLooks()
{
    static const std::vector<StampWindow> looks = {
        {u"2015"_s, u"mb"_s, StampAnchor::setLine},
        {u"2015"_s, u"list"_s, StampAnchor::setLine},
        {u"2003"_s, u"mb"_s, StampAnchor::bottomLine},
        {u"2003"_s, u"list"_s, StampAnchor::bottomLine},
        {u"1997"_s, u"mb"_s, StampAnchor::bottomLine},
        {u"1997"_s, u"list"_s, StampAnchor::bottomLine},
    };
    return looks;
}

// -20.16, 795.6, 134.4 and 964.08 rounded.
Box stampListBoxPx()
{
    // The box hangs over the card's lower left corner: it starts 20 pixels left of the card and
    // ends 28 below its height of 936, so a cut of it includes frame around the card.
    return {-20, 796, 134, 964};
}

// Has the list box's exact size and touches its right edge, here 134 to 288 across. Equal size
// lets the same template search both, so the two scores can be compared.
Box stampListControlBoxPx()
{
    const Box list = stampListBoxPx();
    return {list.right, list.top, list.right + (list.right - list.left), list.bottom};
}

}  // namespace stamp_windows

namespace stamp_match {

namespace {

using stamp_windows::Box;

Box unite(const Box &a, const Box &b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

Box widened(const Box &b, int by)
{
    return {b.left - by, b.top - by, b.right + by, b.bottom + by};
}

// The one place that says which kinds get the gold test. Both matchOne and stampGoldLine ask here,
// so a kind is judged and logged alike.
std::optional<StampGold> goldOf(const QString &kind)
{
    if (kind == u"prerelease"_s)
        return StampGold {};
    return std::nullopt;
}

qint64 elapsedUs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1000;
}

// Yes needs both the score and its lead over the reference; no needs a low score and no cause for
// doubt; the rest is unsure. With bars of yes 0.7, no 0.5 and margin 0.15, a score of 0.72 against
// 0.60 leads by only 0.12 and is unsure, while 0.40 without glare can be a no.
StampVerdict baseVerdict(double score, double reference, const StampBars &bars, double glare, bool splitName)
{
    if (score >= bars.yes && score - reference >= bars.margin)
        return StampVerdict::yes;
    if (score > bars.no)
        return StampVerdict::unsure;
    if (glare > bars.glareMax || splitName)
        return StampVerdict::unsure;
    // A low score that still stands out from the reference may be a faint mark, so it blocks a no
    // when this optional bar is set.
    if (bars.noMargin && score - reference >= *bars.noMargin)
        return StampVerdict::unsure;
    return StampVerdict::no;
}

using Cut = std::optional<std::pair<ZoneGeom, QByteArray>>;

// The result for a kind that could not be compared. It carries no patch, and that absence is what
// matchPrerelease and stampGoldLine test for.
StampResult unmatched(const QString &kind, double other, int pool)
{
    StampResult r;
    r.kind = kind;
    r.other = other;
    r.pool = pool;
    return r;
}

bool fits(const Cut &cut, const Box &b)
{
    return cut && stampWindowFits(cut->first, cut->first.width, cut->first.height, b.left, b.top, b.right, b.bottom);
}

// Dereferences the cut without a check, so call it only after fits has returned true for that cut.
StampPatch patchOf(const Cut &cut, const Box &b)
{
    return stampCut(cut->second, cut->first.width, cut->first.height, cut->first, b.left, b.top, b.right, b.bottom);
}

StampResult matchOne(const QString &kind, const StampKindSpec &spec, const StampTemplate *t, const Cut &cut,
    StampSource &source, int pool)
{
    QElapsedTimer timer;
    timer.start();
    const std::optional<StampGold> gold = goldOf(kind);
    // The order of the tests matters: the template must be known to exist before its search box is
    // computed.
    if (!t || !cut || !fits(cut, _homeSearchBox(*t))) {
        StampResult r = unmatched(kind, spec.bars.yes, pool);
        r.us = elapsedUs(timer);
        return r;
    }
    const Box box = _homeSearchBox(*t);
    StampPatch grey = patchOf(cut, box);
    // The gradient is used for scoring only. Glare and the stored patch come from the grey pixels.
    const StampHit hit = spec.method == u"gradz"_s ? stampZncc(stampGradient(grey), *t) : stampZncc(grey, *t);
    const double glare = grey.glare();
    StampResult r;
    r.kind = kind;
    r.look = t->look;
    r.score = hit.score;
    // There is no control window here, so the yes bar stands in as the reference. stampGoldLine
    // relies on finding it in this field.
    r.other = spec.bars.yes;
    r.pool = pool;
    if (gold) {
        // The hit is an offset from the box corner, so adding the corner gives card pixels. With
        // home 500 and search 4 the box starts at 496, and an offset of 4 is the home position.
        r.gold = source.goldShare(_glyphPoints(*t, box.left + hit.dx, box.top + hit.dy), *gold);
        r.verdict = stampGoldVerdict(r.gold, spec.bars, *gold, hit.score, glare);
    } else {
        // With the yes bar as reference, the margin adds to it: yes 0.7 and margin 0.1 would ask
        // for 0.8.
        r.verdict = baseVerdict(hit.score, spec.bars.yes, spec.bars, glare, false);
    }
    // Moves the pixels out, so glare has to be read before this.
    r.patch = std::move(grey);
    r.us = elapsedUs(timer);
    return r;
}

// Only the first promo template in file order is tried. Without one no cut is requested, and
// matchOne returns an unmatched result.
StampResult matchPromo(const StampData &data, const StampKindSpec &spec, StampSource &source, int pool)
{
    const StampTemplate *t = nullptr;
    for (const StampTemplate &candidate : data.templates) {
        if (candidate.kind == u"promo"_s) {
            t = &candidate;
            break;
        }
    }
    Cut cut;
    if (t) {
        const Box b = widened(_homeSearchBox(*t), 2);
        cut = source.cut(u"promo"_s, b.left, b.top, b.right, b.bottom);
    }
    return matchOne(u"promo"_s, spec, t, cut, source, pool);
}

StampResult matchPrerelease(const StampData &data, const StampKindSpec &spec,
    const std::vector<StampCandidate> &candidates, StampSource &source)
{
    const int pool = int(candidates.size());
    QStringList codes;
    for (const StampCandidate &c : candidates) {
        if (c.kind == u"prerelease"_s)
            codes.append(c.set.toLower());
    }
    // Sorting makes ties repeatable: on equal scores the alphabetically first code wins, whatever
    // the order of the candidates.
    codes.sort();
    codes.removeDuplicates();
    std::vector<std::pair<QString, const StampTemplate *>> chosen;
    for (const QString &code : std::as_const(codes)) {
        if (const StampTemplate *t = data.prerelease(code))
            chosen.emplace_back(code, t);
    }
    Cut cut;
    // One cut covers the search boxes of all chosen templates. Two 16 x 10 marks at home 500, 500
    // with search 4 share the box 496 to 520 by 496 to 514, cut with two more pixels on each side.
    if (!chosen.empty()) {
        Box region = _homeSearchBox(*chosen.front().second);
        for (const auto &[code, t] : chosen)
            region = unite(region, _homeSearchBox(*t));
        region = widened(region, 2);
        cut = source.cut(u"prerelease"_s, region.left, region.top, region.right, region.bottom);
    }
    // Started after the cut, so the reported time covers matching and gold reading but not the
    // cutting.
    QElapsedTimer timer;
    timer.start();
    std::optional<StampResult> best;
    QString bestCode;
    for (const auto &[code, t] : chosen) {
        StampResult r = matchOne(u"prerelease"_s, spec, t, cut, source, pool);
        // No patch means this template's box did not fit the cut; such a placeholder must not
        // compete for best.
        if (!r.patch)
            continue;
        // The score alone picks the winner, and its verdict comes along with it.
        if (!best || r.score > best->score) {
            best = std::move(r);
            bestCode = code;
        }
    }
    if (!best) {
        StampResult r = unmatched(u"prerelease"_s, spec.bars.yes, pool);
        r.us = elapsedUs(timer);
        return r;
    }
    // The set code goes in front of the look, as in abc.date, so the log tells which set's stamp
    // matched.
    best->look = bestCode + u'.' + best->look;
    best->us = elapsedUs(timer);
    return std::move(*best);
}

StampResult matchList(const StampData &data, const StampKindSpec &spec, const std::vector<StampCandidate> &candidates,
    StampSource &source)
{
    const int pool = int(candidates.size());
    const Box list = stamp_windows::stampListBoxPx();
    const Box control = stamp_windows::stampListControlBoxPx();
    // Both windows come from a single cut, -22 to 290 by 794 to 966, so mark and control are
    // compared on the same picture.
    const Box region = widened(unite(list, control), 2);
    const Cut cut = source.cut(u"list"_s, region.left, region.top, region.right, region.bottom);
    QElapsedTimer timer;
    timer.start();
    const auto done = [&timer](StampResult r) {
        r.us = elapsedUs(timer);
        return r;
    };
    // Without the control window a high score could not be told from a background that happens to
    // match, so both must fit.
    if (!fits(cut, list) || !fits(cut, control))
        return done(unmatched(u"list"_s, 0, pool));
    std::optional<StampPatch> patch;
    const StampTemplate *bestTemplate = nullptr;
    const StampWindow *bestWindow = nullptr;
    StampHit bestHit;
    for (const StampWindow &window : stamp_windows::stampListLooks()) {
        const StampTemplate *t = data.listTemplate(window.family, window.look);
        if (!t)
            continue;
        // Cut out on the first template found and reused for the later looks.
        if (!patch)
            patch = patchOf(cut, list);
        const StampHit hit = stampZncc(*patch, *t);
        // The first template is taken whatever its score, so even a negative score leaves a valid
        // best.
        if (!bestTemplate || hit.score > bestHit.score) {
            bestTemplate = t;
            bestWindow = &window;
            bestHit = hit;
        }
    }
    if (!bestTemplate)
        return done(unmatched(u"list"_s, 0, pool));
    // The control is scored with the winning template only. A mark at 0.80 with a control at 0.70
    // leads by 0.10, too little for a margin of 0.15.
    const double controlScore = stampZncc(patchOf(cut, control), *bestTemplate).score;
    // A split card's name runs into the corner where the mark sits, so its absence is never certain.
    const bool split = std::any_of(candidates.begin(), candidates.end(),
        [](const StampCandidate &c) { return c.kind == u"list"_s && c.name.contains(u"//"_s); });
    StampResult r;
    r.kind = u"list"_s;
    r.look = bestWindow->look;
    r.score = bestHit.score;
    r.other = controlScore;
    r.verdict = baseVerdict(bestHit.score, controlScore, spec.bars, patch->glare(), split);
    r.pool = pool;
    r.patch = std::move(patch);
    return done(std::move(r));
}

}  // namespace

// The area a mark covers when its corner moves up to sx and sy either way from home. Home 10, 820
// with search 6 and a 20 x 12 mark gives 4, 814, 36, 838, room for 13 positions along each axis.
Box _searchBox(int hx, int hy, int sx, int sy, int w, int h)
{
    return {hx - sx, hy - sy, hx - sx + 2 * sx + w, hy - sy + 2 * sy + h};
}

Box _homeSearchBox(const StampTemplate &t)
{
    return _searchBox(t.homeX, t.homeY, t.searchX, t.searchY, t.width, t.height);
}

// Gold can settle only an unsure base verdict; a clear yes or no stands, and so does unsure when
// no share could be read.
StampVerdict stampGoldVerdict(
    std::optional<double> gold, const StampBars &bars, const StampGold &spec, double score, double glare)
{
    const StampVerdict base = baseVerdict(score, bars.yes, bars, glare, false);
    if (base != StampVerdict::unsure || !gold)
        return base;
    // Near the yes bar, gold can only raise the verdict to yes. Further below it, gold can only
    // lower it to no, even for a score above the no bar: 0.50 with bars 0.75 and 0.45 becomes a no
    // if it lies outside the near window, little gold shows and glare is low.
    const bool near = score >= bars.yes - spec.nearWindow;
    if (near)
        return *gold >= spec.yesShare ? StampVerdict::yes : StampVerdict::unsure;
    if (*gold > spec.noShare)
        return StampVerdict::unsure;
    return glare <= bars.glareMax ? StampVerdict::no : StampVerdict::unsure;
}

// Gives at most one result per kind, in the order list, promo, prerelease, whatever the order of
// twinKinds. A kind without a spec in the data gives none.
std::vector<StampResult> stampMatchFrame(const StampData &data, const std::vector<StampCandidate> &candidates,
    const QStringList &twinKinds, StampSource &source)
{
    std::vector<StampResult> results;
    const int pool = int(candidates.size());
    if (twinKinds.contains(u"list"_s)) {
        if (const StampKindSpec *spec = data.kind(u"list"_s))
            results.push_back(matchList(data, *spec, candidates, source));
    }
    if (twinKinds.contains(u"promo"_s)) {
        if (const StampKindSpec *spec = data.kind(u"promo"_s))
            results.push_back(matchPromo(data, *spec, source, pool));
    }
    if (twinKinds.contains(u"prerelease"_s)) {
        if (const StampKindSpec *spec = data.kind(u"prerelease"_s))
            results.push_back(matchPrerelease(data, *spec, candidates, source));
    }
    return results;
}

// True means the stamp is called present and false absent. A kind missing from the map has no
// call, which callers must keep apart from false.
QMap<QString, bool> stampNarrowCalls(
    const StampProof &proof, const StampData &data, StampMode mode, const QStringList &kinds)
{
    QMap<QString, bool> calls;
    if (mode == StampMode::off)
        return calls;
    for (const QString &kind : kinds) {
        const StampKindSpec *spec = data.kind(kind);
        // Kinds that only order the candidates stop here, however clear their looks are.
        if (!spec || !spec->narrows)
            continue;
        const StampCall call = proof.call(kind, spec->bars);
        // Pending and unsure enter nothing, and a no counts only in mode all, so mode yes cannot
        // narrow on an absent stamp.
        if (call == StampCall::yes)
            calls.insert(kind, true);
        else if (call == StampCall::no && mode == StampMode::all)
            calls.insert(kind, false);
    }
    return calls;
}

// QString::number ignores the user's locale, so logs keep a decimal point: 0.7 prints as 0.700.
QString fixed3(double v)
{
    return QString::number(v, 'f', 3);
}

QString stampLogLine(const StampResult &r)
{
    return u"stamp: "_s + r.kind + u" look="_s + r.look + u" score="_s + fixed3(r.score) + u" other="_s
        + fixed3(r.other) + u" verdict="_s + stampName(r.verdict) + u" ms="_s + QString::number(r.ms()) + u" pool="_s
        + QString::number(r.pool);
}

// Gives a line only for a kind with a gold test whose template was really compared. A dash marks a
// share that could not be read.
std::optional<QString> stampGoldLine(const StampResult &r)
{
    const std::optional<StampGold> gold = goldOf(r.kind);
    if (!gold || !r.patch)
        return std::nullopt;
    // Repeats the near test of stampGoldVerdict, with the yes bar that matchOne stored in other;
    // the two must stay in step.
    return u"stamp: "_s + r.kind + u" gold="_s + (r.gold ? fixed3(*r.gold) : u"-"_s) + u" score="_s + fixed3(r.score)
        + u" near="_s + (r.score >= r.other - gold->nearWindow ? u"yes"_s : u"no"_s) + u" verdict="_s
        + stampName(r.verdict);
}

}  // namespace stamp_match

}  // namespace tandrel
