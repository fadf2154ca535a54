/*
 * Samples the art window of the card in view as a small luma grid, scores the latest samples
 * against a code's reference signatures, and turns clear, agreeing scores into a set of card ids
 * to keep. gameEntered has to load the table first; artFrame then clears the previous answers and
 * runs lookAndProve, which leads to prove or skipUnscored. Those set field or ask or neither, and
 * narrowField and askCode read them until the next artFrame. ArtProof holds the current card's
 * looks and the signatures of the card committed last, while ArtIndex maps products to arts and
 * decodes references on demand.
 */
#include "app/scan_core/magic/art_state.h"

#include "app/diag/diag.h"
#include "app/identify/narrow/narrow.h"
#include "app/readers/stamp/finish_family.h"
#include "app/scan_core/frame/aim_geometry.h"
#include "app/scan_core/frame/frame_door.h"
#include "app/scan_core/frame/frame_geometry.h"
#include "app/scan_core/frame/frame_pipeline.h"
#include "app/scan_core/frame/resolve_steps.h"
#include "app/scan_core/pack/pack_state.h"
#include "app/scan_core/worker/scan_core.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Cells per side of a look. gameEntered refuses a table with another grid, so looks and references
// have the same shape.
constexpr int kGrid = 32;
// The margin each of two agreeing looks needs, and also the margin at which a look for another art
// blocks a proof.
constexpr double kBar = 0.10;
// The margin at which the newest look proves an art without a second one.
constexpr double kOne = 0.22;
// The largest distance at which a proven art may narrow; beyond it the proof is only reported as
// far.
constexpr double kNear = 0.25;
// Up to this distance from the landed card the view counts as the same picture, so prove raises no
// ask. Between this and kOther the matter is open.
constexpr double kSame = 0.15;
constexpr double kOther = 0.35;
constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Tries the program's folder, then its parent. A file that opens but is empty gives an empty text,
// not a failure, and the error is written only when neither place could be opened.
std::optional<QString> bundledText(const QString &asset, QString *error)
{
    const QString base = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {base + u'/' + asset, base + QStringLiteral("/../") + asset}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    if (error)
        *error = QStringLiteral("asset ") + asset + QStringLiteral(" not found beside the program");
    return std::nullopt;
}

QString modeName(ArtMode mode)
{
    switch (mode) {
    case ArtMode::watch:
        return u"watch"_s;
    case ArtMode::narrow:
        return u"narrow"_s;
    case ArtMode::off:
        break;
    }
    return u"off"_s;
}

QString three(double value)
{
    return std::isinf(value) ? u"inf"_s : QString::number(value, 'f', 3);
}

qint64 microsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ArtState::TableText ArtState::tableText = bundledText;

QString artLabel(const QString &code, int art)
{
    return code + u'#' + QString::number(art + 1);
}

FrameRect artRectOf(const FrameRect &card, const std::array<double, 4> &window)
{
    return {card.left + window[0] * card.width, card.top + window[1] * card.height,
        (window[2] - window[0]) * card.width, (window[3] - window[1]) * card.height};
}

std::optional<QString> artLookRefusal(const ScanFrame &frame, const FrameRect &rect)
{
    // artGridOf reads the first plane as luma, so only the formats that put luma there may pass.
    if (frame.planes.empty() || (frame.format != ScanFrameFormat::yuv420 && frame.format != ScanFrameFormat::nv21))
        return u"not-y-plane"_s;
    // A window that is even partly outside the frame is refused, not clipped, since a clipped one
    // would no longer line up with the references.
    if (rect.left < 0 || rect.top < 0 || rect.left + rect.width > 1 || rect.top + rect.height > 1)
        return u"off-frame"_s;
    return std::nullopt;
}

std::vector<float> artGridOf(const ScanFrame &frame, int rotation, const FrameRect &rect)
{
    std::vector<float> grid(std::size_t(kGrid * kGrid), 0.f);
    if (frame.planes.empty())
        return grid;
    const ScanPlane &luma = frame.planes.front();
    // A plane that reports no row length is taken as tightly packed.
    const int stride = luma.bytesPerRow > 0 ? luma.bytesPerRow : frame.width;
    frame_geometry::lumaGrid(luma.bytes, frame.width, frame.height, stride, rotation, rect.left, rect.top, rect.width,
        rect.height, kGrid, kGrid, grid);
    variant_vision::normalizeLuma(grid);
    return grid;
}

// An art's distance is that of its closest reference, and the margin is the gap to the runner-up
// art. Nearest distances 0.30, 0.12 and 0.25 give art 1, distance 0.12 and margin 0.13. Without
// any arts the art stays -1, which provenArt treats as no proof.
ArtScore scoreLook(const VariantSig &sig, const ArtRefs &refs)
{
    std::vector<double> nearest;
    nearest.reserve(refs.arts.size());
    for (const std::vector<VariantSig> &art : refs.arts) {
        double d = kInfinite;
        for (const VariantSig &ref : art)
            d = std::min(d, variant_vision::sigDistance(sig, ref));
        nearest.push_back(d);
    }
    ArtScore score;
    score.dist = kInfinite;
    score.margin = kInfinite;
    if (nearest.empty())
        return score;
    std::size_t best = 0;
    // The strict comparison lets the lower index win a tie; the margin is then 0, which proves
    // nothing.
    for (std::size_t i = 1; i < nearest.size(); ++i)
        if (nearest[i] < nearest[best])
            best = i;
    double second = kInfinite;
    for (std::size_t i = 0; i < nearest.size(); ++i)
        if (i != best)
            second = std::min(second, nearest[i]);
    score.art = int(best);
    score.dist = nearest[best];
    // With no finite runner-up the margin is set outright, which also avoids subtracting infinity
    // from infinity.
    score.margin = std::isinf(second) ? kInfinite : second - score.dist;
    return score;
}

// Works in two steps: first a clear look for another art blocks everything, then the newest look
// must win alone or together with the one before it. Margins 0.12 and 0.11 for the same art prove
// it, 0.12 and 0.08 do not, and a single 0.22 does.
std::optional<int> provenArt(const std::vector<ArtScore> &scores)
{
    if (scores.empty())
        return std::nullopt;
    const ArtScore &last = scores.back();
    if (last.art < 0)
        return std::nullopt;
    // This runs before the single-look rule, so even a margin of 0.30 proves nothing while a held
    // look names another art with 0.10 or more. The block ends when that look drops out of the
    // window.
    for (const ArtScore &s : scores)
        if (s.art != last.art && s.margin >= kBar)
            return std::nullopt;
    if (last.margin >= kOne)
        return last.art;
    if (scores.size() < 2)
        return std::nullopt;
    const ArtScore &before = scores[scores.size() - 2];
    if (before.art == last.art && before.margin >= kBar && last.margin >= kBar)
        return last.art;
    return std::nullopt;
}

// Mirrors the two ways of provenArt: a proof by one look needs only that look near, a proof by two
// needs both. It does not check that anything was proven, so prove asks it only after a proof.
bool proofIsNear(const std::vector<ArtScore> &scores)
{
    if (scores.empty())
        return false;
    const ArtScore &last = scores.back();
    if (last.dist > kNear)
        return false;
    if (last.margin >= kOne)
        return true;
    return scores.size() >= 2 && scores[scores.size() - 2].dist <= kNear;
}

// An art without signatures still gets an empty list, so that list positions stay equal to the
// table's art indexes.
ArtRefs ArtRefs::of(const CodeArts &code, int grid)
{
    ArtRefs refs;
    refs.arts.reserve(std::size_t(code.arts.size()));
    for (const Art &art : code.arts) {
        std::vector<VariantSig> sigs;
        sigs.reserve(std::size_t(art.sigs.size()));
        for (const StoredSig &stored : art.sigs)
            sigs.push_back(art_prints::decodeSig(stored.sig, grid, grid));
        refs.arts.push_back(std::move(sigs));
    }
    return refs;
}

// A look holds one score at a time, so a change of code replaces the old score, and a repeat for
// the same code costs nothing.
bool ArtLook::scoreFor(const QString &forCode, const ArtRefs &refs)
{
    if (score && code == forCode)
        return false;
    const auto start = std::chrono::steady_clock::now();
    score = scoreLook(sig, refs);
    scoreMicros = microsSince(start);
    code = forCode;
    return true;
}

// None for a look scored for another code or not yet scored, so scores of different codes never
// mix in one proof.
std::optional<ArtScore> ArtLook::bigFor(const QString &forCode) const
{
    if (code == forCode)
        return score;
    return std::nullopt;
}

// The counts start at -1, so the first call with real counts begins a card. A moved change count
// alone drops the looks but leaves the landed signatures as they were.
bool ArtProof::see(int commitCount, int changeCount)
{
    if (commitCount == commits && changeCount == changes)
        return false;
    // This has to copy the looks before they are cleared below. A commit without any looks leaves
    // no landed card to compare with.
    if (commitCount != commits) {
        landed.clear();
        for (const ArtLook &look : looks)
            landed.push_back(look.sig);
    }
    commits = commitCount;
    changes = changeCount;
    looks.clear();
    taken = 0;
    return true;
}

// The number goes on rising while the window slides: after the fourth take the looks held are 2, 3
// and 4. The returned reference holds only until the looks change again.
const ArtLook &ArtProof::take(std::vector<float> grid, qint64 sampleMicros)
{
    ++taken;
    ArtLook look;
    look.no = taken;
    look.sampleMicros = sampleMicros;
    look.sig = VariantSig {std::move(grid), std::nullopt, kGrid, kGrid};
    looks.push_back(std::move(look));
    if (looks.size() > std::size_t(kLooks))
        looks.erase(looks.begin());
    return looks.back();
}

std::vector<ArtScore> ArtProof::scoresFor(const QString &code) const
{
    std::vector<ArtScore> out;
    for (const ArtLook &look : looks)
        if (const std::optional<ArtScore> s = look.bigFor(code))
            out.push_back(*s);
    return out;
}

std::optional<int> ArtProof::proven(const QString &code) const
{
    return provenArt(scoresFor(code));
}

bool ArtProof::near(const QString &code) const
{
    return proofIsNear(scoresFor(code));
}

// Compares only the newest look with the landed signatures and takes the closest. None means there
// is nothing to compare, which callers keep apart from a large distance.
std::optional<double> ArtProof::landedDist() const
{
    if (landed.empty() || looks.empty())
        return std::nullopt;
    double best = kInfinite;
    for (const VariantSig &sig : landed)
        best = std::min(best, variant_vision::sigDistance(looks.back().sig, sig));
    return best;
}

ArtIndex::ArtIndex(ArtTable t)
    : table(std::move(t))
{
    for (const auto &[code, arts] : table.codes) {
        for (qsizetype i = 0; i < arts.arts.size(); ++i) {
            const ArtPair pair {int(i), code};
            for (const QString &id : arts.arts[i].ids()) {
                QList<ArtPair> &pairs = byProduct[finish_family::familyProductOf(table.game, id)];
                // Several ids of one art can fold into the same product, and a repeated pair would
                // make that product look as if it spanned arts in mapPool.
                if (!pairs.contains(pair))
                    pairs.append(pair);
            }
        }
    }
}

// Each row must lead to exactly one code and art, counting its family members, and the pool as a
// whole to one code with at least two arts. Rows of arts 0, 0 and 1 under one code pass; rows of
// arts 0 and 0 give "one-art", as the picture could not tell them apart.
std::variant<PooledArts, QString> ArtIndex::mapPool(
    const std::vector<CardResult> &pool, const FamilyLookup &family) const
{
    QList<std::pair<QString, int>> artOf;
    QSet<QString> codes;
    QSet<int> arts;
    int unmapped = 0;
    for (const CardResult &row : pool) {
        QStringList ids {row.id()};
        if (family)
            if (const std::optional<std::vector<CardResult>> members = family(row.id()))
                for (const CardResult &member : *members)
                    ids << member.id();
        QList<ArtPair> pairs;
        bool mapped = true;
        for (const QString &id : ids) {
            const auto it = byProduct.constFind(finish_family::familyProductOf(table.game, id));
            // One unknown family member makes the whole row unmapped, since that member might
            // carry another art.
            if (it == byProduct.constEnd()) {
                mapped = false;
                break;
            }
            for (const ArtPair &pair : *it)
                if (!pairs.contains(pair))
                    pairs.append(pair);
        }
        if (!mapped) {
            ++unmapped;
            continue;
        }
        // Pairs differ by code as well as art, so a family found under two codes ends here too,
        // before the "two-codes" check.
        if (pairs.size() > 1)
            return u"family-spans-arts"_s;
        artOf.append({row.id(), pairs.front().art});
        codes.insert(pairs.front().code);
        arts.insert(pairs.front().art);
    }
    // Checked before the unmapped count: three rows all unknown give "not-in-table", while one
    // unknown out of three gives "unmapped=1".
    if (artOf.isEmpty())
        return u"not-in-table"_s;
    if (unmapped > 0)
        return u"unmapped="_s + QString::number(unmapped);
    if (codes.size() > 1)
        return u"two-codes"_s;
    if (arts.size() < 2)
        return u"one-art"_s;
    return PooledArts {artOf, *codes.constBegin()};
}

// The list is ordered by use: a hit moves to the back, and a fifth code pushes out the front one.
// The returned reference points into that list and holds only until the next call.
const ArtRefs &ArtIndex::refsOf(const QString &code)
{
    for (auto it = refs.begin(); it != refs.end(); ++it) {
        if (it->first == code) {
            std::pair<QString, ArtRefs> entry = std::move(*it);
            refs.erase(it);
            refs.push_back(std::move(entry));
            return refs.back().second;
        }
    }
    // A code the table lacks is cached as empty references, which score as art -1.
    const CodeArts *arts = table.find(code);
    ArtRefs built = arts ? ArtRefs::of(*arts, table.grid) : ArtRefs {};
    refs.emplace_back(code, std::move(built));
    if (refs.size() > std::size_t(kCachedCodes))
        refs.erase(refs.begin());
    return refs.back().second;
}

std::optional<int> ArtIndex::artOfCard(const QString &code, const QString &cardId) const
{
    const auto it = byProduct.constFind(finish_family::familyProductOf(table.game, cardId));
    if (it == byProduct.constEnd())
        return std::nullopt;
    for (const ArtPair &pair : *it)
        if (pair.code == code)
            return pair.art;
    return std::nullopt;
}

// A game needs an entry both here and in artWindowOf: without an asset no table loads, and without
// a window artFrame does nothing.
QString ArtState::assetOf(const QString &game)
{
    if (game == u"gundam"_s)
        return u"assets/art/art_prints_gundam.json"_s;
    return {};
}

std::optional<std::array<double, 4>> ArtState::artWindowOf(const QString &game)
{
    if (game == u"gundam"_s)
        return std::array<double, 4> {0.14, 0.05, 0.96, 0.58};
    return std::nullopt;
}

// The pointer goes into the hash, so it should not be kept across a gameEntered that may insert
// another table.
const ArtTable *ArtState::tableOf(const QString &game) const
{
    const auto it = indexes.constFind(game);
    return it == indexes.constEnd() ? nullptr : &it->table;
}

void ArtState::gameEntered(const QString &game)
{
    const QString asset = assetOf(game);
    if (mode == ArtMode::off || asset.isEmpty() || tried.contains(game))
        return;
    // Marked before the load, so a refused table is not read again each time the game is entered.
    tried.insert(game);
    QElapsedTimer watch;
    watch.start();
    const QString head = u"art check: "_s + modeName(mode) + u" (TANDREL_ART_CHECK)"_s;
    QString failure;
    std::optional<ArtTable> table;
    const std::optional<QString> text = tableText ? tableText(asset, &failure) : std::nullopt;
    if (text) {
        try {
            table = ArtTable::parse(*text);
        } catch (const ArtFormatError &e) {
            failure = QString::fromStdString(e.what());
        }
    } else if (failure.isEmpty()) {
        failure = u"asset "_s + asset + u" not found"_s;
    }
    if (table && (table->game != game || table->grid != kGrid)) {
        failure = u"a %1 table of grid %2, needs %3 at 32"_s.arg(table->game).arg(table->grid).arg(game);
        table.reset();
    }
    if (!table) {
        _core.log(head + u" -- "_s + game + u" table refused, off for this session: "_s + failure);
        return;
    }
    int arts = 0;
    int printings = 0;
    for (const auto &entry : table->codes) {
        arts += int(entry.second.arts.size());
        printings += entry.second.printingCount();
    }
    // Read before the table is moved into the index below.
    const qsizetype codes = table->codes.size();
    const int grid = table->grid;
    indexes.insert(game, ArtIndex(std::move(*table)));
    // The thresholds and the look count are written out in this text and do not follow the
    // constants, so a change to a constant has to be made here as well.
    _core.log(head
        + u" table v2 %1 codes=%2 arts=%3 printings=%4 grid=%5 sub=4 bar=0.100 one=0.220 near=0.250 "
          "same=0.150 other=0.350 looks=3 load=%6ms"_s.arg(game)
              .arg(codes)
              .arg(arts)
              .arg(printings)
              .arg(grid)
              .arg(watch.elapsed()));
}

QString ArtState::codeOf(const std::optional<CardResult> &result) const
{
    if (!result)
        return u"-"_s;
    if (const std::optional<QString> code = narrow::packCodeOfMatched(_core.context.game, result->matched()))
        return *code;
    return result->cn();
}

// The set is emptied when a new card begins, so a reason that holds for many frames is logged once
// per card.
void ArtState::once(const QString &key, const QString &line)
{
    if (said.contains(key))
        return;
    said.insert(key);
    _core.log(line);
}

std::optional<ArtFrameNote> ArtState::artFrame(
    const std::optional<CardResult> &result, const ScanFrame &frame, bool counts)
{
    // Cleared before any early return, so an answer from an earlier frame cannot narrow or ask on
    // this one.
    field.reset();
    ask.reset();
    if (mode == ArtMode::off || !artWindowOf(_core.context.game) || !counts)
        return std::nullopt;
    if (proof.see(_core.door().stare().commits(), _core.pack().sceneNumber()))
        said.clear();
    ArtFrameNote note;
    note.mode = mode;
    try {
        lookAndProve(result, frame, note);
    } catch (const std::exception &e) {
        // An exception part way through may come after an answer was set, so both are dropped. The
        // note still goes back with whatever was filled in by then.
        field.reset();
        ask.reset();
        once(u"error"_s, u"art: error "_s + codeOf(result) + u' ' + QString::fromUtf8(e.what()));
    }
    return note;
}

void ArtState::lookAndProve(const std::optional<CardResult> &result, const ScanFrame &frame, ArtFrameNote &note)
{
    const QString &game = _core.context.game;
    const auto found = indexes.find(game);
    if (found == indexes.end()) {
        once(u"not-loaded"_s, u"art: skip "_s + codeOf(result) + u" not-loaded"_s);
        return;
    }
    ArtIndex &index = *found;
    // artFrame has already returned for a game without a window, which this dereference relies on.
    const FrameRect rect = artRectOf(_core.aim().cardRect(), *artWindowOf(game));
    if (const std::optional<QString> refusal = artLookRefusal(frame, rect)) {
        once(*refusal, u"art: skip "_s + codeOf(result) + u' ' + *refusal);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> grid = artGridOf(frame, _core.camera.rotation, rect);
    // The look is taken before the result is examined, so frames without a result or with a single
    // candidate also build up looks for a later question.
    proof.take(std::move(grid), microsSince(start));
    if (!result)
        return;
    const std::vector<CardResult> pool = _core.pipeline().poolOf(*result);
    if (pool.size() <= 1)
        return;
    QStringList ids;
    for (const CardResult &row : pool)
        ids << row.id();
    note.pool = ids;
    const FinishFamilyCache &families = _core.steps().finishFamily;
    const auto mapped = index.mapPool(pool, [&families](const QString &id) { return families[id]; });
    if (const QString *reason = std::get_if<QString>(&mapped)) {
        skipUnscored(*reason, *result, note);
        return;
    }
    const PooledArts &pooled = std::get<PooledArts>(mapped);
    const std::optional<int> onTop = _core.top ? index.artOfCard(pooled.code, _core.top->id) : std::nullopt;
    prove(index, pooled, onTop, note);
}

// Without an art map nothing can be narrowed, so an ask is left only when the view is clearly
// another picture than the landed card. With no landed distance there is no ask.
void ArtState::skipUnscored(const QString &reason, const CardResult &result, ArtFrameNote &note)
{
    once(reason, u"art: skip "_s + codeOf(result) + u' ' + reason);
    note.landed = proof.landedDist();
    if (note.landed && *note.landed > kOther)
        ask = PooledArts {std::nullopt, codeOf(result)};
}

void ArtState::prove(ArtIndex &index, const PooledArts &pooled, std::optional<int> onTop, ArtFrameNote &note)
{
    const QString &code = pooled.code;
    const ArtRefs &refs = index.refsOf(code);
    const qsizetype mappedRows = pooled.artOf ? pooled.artOf->size() : 0;
    // Looks taken before the code was known, or scored for another code, are scored now; the rest
    // are skipped, so each scoring is logged once.
    for (ArtLook &look : proof.looks) {
        if (!look.scoreFor(code, refs))
            continue;
        const ArtScore &s = *look.score;
        Diag::logcat(u"art: "_s + code + u" look "_s + QString::number(look.no) + u" 32 best="_s + artLabel(code, s.art)
            + u" d="_s + three(s.dist) + u" m="_s + three(s.margin) + u" arts="_s + QString::number(refs.arts.size())
            + u" pool="_s + QString::number(mappedRows) + u" sample="_s + QString::number(look.sampleMicros)
            + u"us score="_s + QString::number(look.scoreMicros) + u"us"_s);
    }
    const std::optional<int> proven = proof.proven(code);
    const bool near = proven ? proof.near(code) : false;
    const std::optional<double> landed = proof.landedDist();
    // A proof against the card on top is held back unless the view clearly differs from the landed
    // card. With art 0 on top and art 1 proven, a landed distance of 0.20 or none holds it, while
    // 0.40 lets it through.
    const bool held = near && onTop && proven != onTop && !(landed && *landed > kOther);
    QStringList kept;
    if (near && !held && pooled.artOf)
        for (const auto &[id, art] : *pooled.artOf)
            if (art == *proven)
                kept << id;
    // A field needs at least one kept row. Otherwise the art stays open and is asked for, except
    // when the view is within kSame of the landed card, where neither is set.
    if (!kept.isEmpty())
        field = ArtField {QSet<QString>(kept.begin(), kept.end()), artLabel(code, *proven)};
    else if (!landed || *landed > kSame)
        ask = pooled;

    note.code = code;
    note.looks = proof.looks;
    note.verdict = proven ? artLabel(code, *proven) : u"unsure"_s;
    note.near = proven ? std::optional<bool>(near) : std::nullopt;
    note.keep = kept.isEmpty() ? std::nullopt : std::optional<QStringList>(kept);
    note.landed = landed;
    note.onTop = onTop;

    QStringList margins;
    QStringList distances;
    // Newest first and at most two, the same looks that provenArt can rest a proof on.
    for (auto it = proof.looks.rbegin(); it != proof.looks.rend() && margins.size() < 2; ++it) {
        const std::optional<ArtScore> s = it->bigFor(code);
        margins << (s ? three(s->margin) : u"-"_s);
        distances << (s ? three(s->dist) : u"-"_s);
    }
    QString line = u"art proof: "_s + code + u" -> "_s + note.verdict + u" after "_s
        + QString::number(proof.looks.size()) + u" looks (32 m="_s + margins.join(u'/') + u" d="_s
        + distances.join(u'/') + u')';
    if (proven)
        line += near ? u" near"_s : u" far"_s;
    if (landed) {
        line += u" top="_s + three(*landed);
        if (*landed <= kSame)
            line += u" same"_s;
    }
    if (onTop)
        line += u" on="_s + artLabel(code, *onTop);
    line += u" keep="_s + (kept.isEmpty() ? u"-"_s : kept.join(u',')) + u" of "_s
        + note.pool.value_or(QStringList()).join(u',') + u" ["_s + modeName(mode) + u']';
    _core.log(line);
}

// In watch mode the proof runs and is logged in the same way, but this gate and the one in askCode
// keep it from having any effect.
std::optional<ArtField> ArtState::narrowField() const
{
    if (mode != ArtMode::narrow)
        return std::nullopt;
    return field;
}

// With an art map the question is open only if the rows still left differ in art: arts 0 and 0
// give none, arts 0 and 1 give the code. Without a map more than one row is enough.
std::optional<QString> ArtState::askCode(const std::vector<CardResult> &rows) const
{
    if (mode != ArtMode::narrow || !ask)
        return std::nullopt;
    if (ask->artOf) {
        QSet<int> arts;
        for (const CardResult &row : rows) {
            // A row missing from the map counts as an art of its own, so one such row beside a
            // mapped one keeps the question open.
            int art = -1;  // no art
            for (const auto &[id, a] : *ask->artOf)
                if (id == row.id()) {
                    art = a;
                    break;
                }
            arts.insert(art);
        }
        return arts.size() > 1 ? std::optional<QString>(ask->code) : std::nullopt;
    }
    return rows.size() > 1 ? std::optional<QString>(ask->code) : std::nullopt;
}

}  // namespace tandrel
