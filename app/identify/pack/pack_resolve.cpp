// The steps of one pack resolution: the key's rows and its twins' rows as candidates, the folds, the
// sibling keys a lost digit could hide, verification against the frame's clues, the language, badge,
// mark and title rules, and the answer with its one-line trace.
#include "app/identify/pack/pack_resolver.h"

#include "app/identify/clue/clue_verify_harvest.h"
#include "app/identify/pack/key_family.h"
#include "app/identify/pack/locked_vouch.h"
#include "app/identify/pack/pack_siblings.h"
#include "app/identify/pack/row_folding.h"
#include "app/identify/pack/title_ask.h"
#include "app/identify/solver/single_read.h"
#include "app/model/card/card_languages.h"
#include "app/model/card/model.h"
#include "app/model/json/json_number.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/clue_specs.h"
#include "app/model/layouts/clue_verify_names.h"
#include "app/model/profiles/game_profiles.h"
#include "app/model/profiles/game_profiles_yugioh.h"
#include "app/readers/lines/conf_report.h"
#include "app/readers/vision/variant_vision.h"
#include "app/recognition/core/ocr_text.h"

#include <QRegularExpression>

#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

bool isKeyFamilyGame(const QString &game)
{
    return game == u"dbzmasters" || game == u"fusionworld" || game == u"riftbound";
}

bool isVerifiedPack(const QString &packId)
{
    static const QStringList ids = {u"lorcana"_s, u"yugioh"_s, u"onepiece"_s, u"pokemon"_s, u"gundam"_s,
        u"fusionworld"_s, u"dbzmasters"_s, u"fab"_s};
    return ids.contains(packId);
}

bool isRarityFamilyGame(const QString &game)
{
    return game == u"yugioh";
}

// Digits "/" digits, the whole text.
bool isBarePair(const QString &key)
{
    static const QRegularExpression pair(u"^[0-9]+/[0-9]+$"_s);
    return pair.match(key).hasMatch();
}

QString textCell(const ordered_json &row, std::size_t at)
{
    return row.is_array() && row.size() > at && row[at].is_string() ? QString::fromStdString(row[at].get<std::string>())
                                                                    : QString();
}

// Cell 4 as a price in whole cents: none when missing, not a number or 0.
std::optional<double> centsCell(const ordered_json &row)
{
    if (!row.is_array() || row.size() <= 4 || !row[4].is_number())
        return std::nullopt;
    const double cents = row[4].get<double>();
    if (cents == 0 || !std::isfinite(cents))
        return std::nullopt;
    return cents;
}

// A price text of dollars with two decimals, as whole cents rounded to the nearest.
std::optional<qint64> centsOfPrice(const std::optional<QString> &price)
{
    if (!price)
        return std::nullopt;
    bool ok = false;
    const double dollars = price->toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return json_number::integerOfDouble<qint64>(dollars * 100, json_number::Fraction::round);
}

// The committed language of a Yu-Gi-Oh code's region: the parser's own region table (a "JP" print is
// Japanese, "KR" Korean); regions outside it (AE, EU, none) are the English print.
QString yugiohLanguage(const QString &code)
{
    return game_profiles::yugiohRegionLang(code).value_or(u"en"_s);
}

}  // namespace

bool PackCandidateResolver::readableRow(const ordered_json &row)
{
    if (!row.is_array() || row.size() <= 6)
        return false;
    for (const std::size_t at : {0, 1, 2, 3, 5}) {
        if (!row[at].is_string())
            return false;
    }
    return true;
}

CardResult PackCandidateResolver::rowResult(
    const QString &game, const GameRead &read, const ordered_json &row, const QString &key) const
{
    // The price row: the row itself, or the companion pack's same row for a language that shares the
    // English rows (none when the companion lacks it).
    std::optional<double> cents;
    if (card_languages::sharesEnglishRow(game, read.lang())) {
        if (_companionPack) {
            const ordered_json held = {{key.toStdString(), (*_companionPack)[key]}};
            if (const auto same = card_languages::sameRowIn(&held, key, row))
                cents = centsCell(*same);
        }
    } else {
        cents = centsCell(row);
    }

    const model::SetCn setCn = model::packSetCn(game, key, read.jp(), &row);
    QString tells = textCell(row, 0);
    if (tells.isEmpty())
        tells = u"Standard"_s;
    if (isKeyFamilyGame(game))
        tells = key_family::keyFamilyTells(tells, _packClues.cell(row, u"trt"_s));

    std::optional<QString> price;
    if (cents)
        price = QString::number(*cents / 100.0, 'f', 2);

    QString lang;
    if (game == u"yugioh")
        lang = yugiohLanguage(setCn.mark);
    else if (read.jp())
        lang = u"ja"_s;
    else
        lang = read.printedLang().value_or(u"en"_s);

    const QString img = textCell(row, 3);
    return CardResult(textCell(row, 1), setCn.set, textCell(row, 2), setCn.cn, textCell(row, 5), tells,
        game + u':' + key, img.isEmpty() ? std::nullopt : std::optional<QString>(img), price,
        CardResult::defaultFinishes(), lang, QString());
}

namespace {

// What the resolution steps share: the plan and its read, the candidates gathered so far, the siblings
// and the clues, and the verification's outcome with the ask it may force.
struct PackResolution {
    PackResolution(PackCandidateResolver &self, const PackReadPlan &plan, const QString &ocrText,
        const std::optional<ReadClues> &accumulated)
        : self(self)
        , plan(plan)
        , ocrText(ocrText)
        , accumulated(accumulated)
        , read(plan.read)
        , matched(read.matched())
        , game(plan.profile.id.toString())
        , key(plan.key)
        , note(plan.repairNote)
        , pairKey(model::packKeyIsPkmLegacy(game, key, read.jp()))
        , mark(read.printMark())
    {
    }

    PackCandidateResolver &self;
    const PackReadPlan &plan;
    const QString &ocrText;
    const std::optional<ReadClues> &accumulated;
    const GameRead &read;
    const QString matched;
    const QString game;
    const QString &key;
    const QString &note;
    const bool pairKey;
    const std::optional<QString> &mark;

    const JsonMap *pack = nullptr;
    QStringList keys;
    ResolverWork work;
    QString foldText;
    int ownCount = 0;
    bool padded = false;
    QStringList siblings;
    QString gameKey;
    const ClueSpec *spec = nullptr;
    ReadClues clues;
    bool plainRead = false;
    bool mustAsk = false;
    QString verifyNote;
    std::optional<QString> survivor;
    bool cleared = false;
    std::optional<ClueVerification> verification;
    std::optional<FrameNarrowing> narrowing;
    qsizetype count = 0;

    void addRows(const ordered_json &rows, const QString &k, bool badged)
    {
        if (!rows.is_array())
            return;
        for (const ordered_json &row : rows) {
            if (!PackCandidateResolver::readableRow(row))
                continue;
            work.candidates.push_back(self.rowResult(game, read, row, k));
            if (badged)
                work.badges.append(PackCandidateResolver::rowBadge(game, row));
            work.rows.push_back(row);
        }
    }

    // The families the folds record, kept in the order found.
    PackCandidateResolver::Answer done(std::optional<CardResult> answer)
    {
        self.finishFamilies = work.finishFamilies;
        return {std::move(answer), matched};
    }

    void askWith(const QString &reason)
    {
        mustAsk = true;
        survivor.reset();
        verifyNote += u" + "_s + reason + u": ask"_s;
    }

    // The narrowing's one kept index (into the candidates as verified), when it keeps exactly one.
    std::optional<int> soleKept() const
    {
        if (verification && narrowing && narrowing->survivors.size() == 1)
            return narrowing->survivors.front();
        return std::nullopt;
    }

    bool endsWithMark(const CardResult &c) const { return c.name().endsWith(u'(' + *mark + u')'); }
};

// Steps 2–6: the rows of the key and of its twin keys as candidates; none under the key, or none
// readable, ends the resolution without an answer.
bool gatherKeyRows(PackResolution &r)
{
    const PackReadPlan &plan = r.plan;
    const QString &key = r.key;
    // 2. Nothing under the key: no answer and no trace.
    if (!plan.codes)
        return false;
    const JsonMap &pack = *plan.codes;
    r.pack = &pack;
    const ordered_json own = pack[key];
    if (!own.is_array() || own.empty())
        return false;

    // 3-5. The rows of the key and of its twin keys.
    r.keys = {key};
    r.keys.append(game_profiles::twinPrintedKeys(r.game, key, pack));
    r.addRows(own, key, true);
    for (qsizetype i = 1; i < r.keys.size(); ++i)
        r.addRows(pack[r.keys[i]], r.keys[i], true);

    // 6. Rows, but none readable.
    if (r.work.candidates.empty()) {
        r.self.trace = key + u" rows unreadable in "_s + plan.profile.name.toString() + u" pack"_s;
        return false;
    }
    return true;
}

// Step 8: the sibling keys a lost or misread digit could hide, kept to those the pair's printed width
// leaves possible.
void findSiblingKeys(PackResolution &r, const PackClues &packClues)
{
    const JsonMap &pack = *r.pack;
    const QString &key = r.key;
    const QString &matched = r.matched;
    const GameRead &read = r.read;
    const bool pairKey = r.pairKey;
    QStringList &siblings = r.siblings;
    const qsizetype separator = std::max(key.lastIndexOf(u'-'), key.lastIndexOf(u'/'));
    r.padded = pairKey && !read.complete() && isBarePair(key) && pack_siblings::rawNumeratorWidth(matched) < 3
        && pack_siblings::holdsPaddedRow(pack, key, packClues);
    const bool padded = r.padded;
    if (!pairKey) {
        const bool anywhere = r.plan.fuzzy || !read.complete() || separator < 1;
        siblings = pack_siblings::packTruncationSiblings(
            pack, key, anywhere ? std::nullopt : std::optional<int>(int(separator)));
    } else if (!read.complete()) {
        siblings = pack_siblings::packTruncationSiblings(pack, key);
        // A leading digit lost in front of a zero-padded number: 07/102 for 107/102 ... 907/102.
        static const QRegularExpression lostLead(u"([A-Z]{0,4})(0[0-9O]{1,2})\\s*/\\s*([A-Z0-9O]{1,5})"_s);
        const QRegularExpressionMatch m = lostLead.match(matched.toUpper());
        if (m.hasMatch() && m.capturedLength(1) == 0) {
            QString rest = m.captured(2);
            rest.replace(u'O', u'0');
            const QString total = key.mid(key.indexOf(u'/') + 1);
            for (int d = 1; d <= 9; ++d) {
                const QString sibling = QString::number((QString::number(d) + rest).toInt()) + u'/' + total;
                if (sibling != key && !siblings.contains(sibling) && pack[sibling].is_array())
                    siblings.append(sibling);
            }
        }
        if (padded) {
            for (const QString &sibling : pack_siblings::paddedInOrderSiblings(pack, key, matched, packClues)) {
                if (!siblings.contains(sibling))
                    siblings.append(sibling);
            }
        }
    }
    // With something printed before the pair on its line, the pair stood at its full width.
    if (pairKey && !siblings.isEmpty() && key.contains(u'/') && pack_siblings::pairEdgeSafe(r.ocrText, matched)) {
        const qsizetype keySlash = key.indexOf(u'/');
        const QString keyNumber = key.left(keySlash);
        bool totalOk = false;
        const int keyTotal = key.mid(keySlash + 1).toInt(&totalOk);
        QStringList kept;
        for (const QString &s : std::as_const(siblings)) {
            const qsizetype slash = s.indexOf(u'/');
            if (slash < 0)
                continue;
            const QString number = s.left(slash);
            bool numberOk = false;
            const int value = number.toInt(&numberOk);
            if (number == keyNumber
                || (numberOk && totalOk && value > keyTotal && pack_siblings::holdsPaddedRow(pack, s, packClues))
                || (padded && pack_siblings::holdsPaddedRow(pack, s, packClues)))
                kept.append(s);
        }
        siblings = kept;
    }
}

// Steps 9–10: the siblings' rows, folded one key at a time (they carry no badge), and the truncation
// line that names them.
void foldSiblingRows(PackResolution &r, const PackClues &packClues)
{
    // 9. The siblings' rows, folded one key at a time; they carry no badge.
    for (const QString &s : std::as_const(r.siblings)) {
        const ordered_json rows = (*r.pack)[s];
        if (!rows.is_array())
            continue;
        const qsizetype start = qsizetype(r.work.candidates.size());
        r.addRows(rows, s, false);
        r.foldText += row_folding::foldFinishRows(r.game, r.work, start, &packClues);
    }

    // 10. The truncation line.
    r.gameKey = r.game + u':' + r.key;
    if (!r.siblings.isEmpty()) {
        r.self.trace = r.gameKey + u" truncation-ambiguous with "_s + r.siblings.join(u',') + u" → ask"_s;
        if (r.siblings.size() > 4)
            r.self.notes.append(u"truncation probe: "_s + QString::number(r.siblings.size()) + u" siblings for "_s
                + r.gameKey + u" -- all offered in the picker"_s);
    }
}

// Steps 11–13: the pack's clue spec and the clues to verify with: the frame's, or the ones assembled
// over frames, made confident for a plain coded Pokémon read.
void chooseClues(PackResolution &r, const ReadClues &readClues, const PackClues &packClues)
{
    const PackReadPlan &plan = r.plan;
    const std::optional<ReadClues> &accumulated = r.accumulated;
    r.spec = isVerifiedPack(plan.packId) ? clue_specs::specOf(plan.packId) : nullptr;
    r.clues = readClues;
    if (accumulated) {
        if (!accumulated->title.isEmpty() || readClues.title.isEmpty())
            r.clues = *accumulated;
        else
            r.clues = accumulated->withTitle(readClues.title, readClues.titleName);
    }
    r.plainRead = !plan.codeAsk && !r.read.healed() && r.note.isEmpty() && !accumulated;
    if (r.game == u"pokemon" && !r.read.jp() && !r.pairKey && r.key.contains(u'/') && !plan.fuzzy && r.plainRead)
        r.clues = clue_verify::confidentCodedClues(r.clues, *pack_siblings::pokemonArtistIndex(plan.codes, packClues));
}

// Step 15: verification, where the frame can speak for the pack: the lanes' verdicts narrow the
// candidates and may ask, clear or name a second-frame survivor.
void verifyAgainstClues(
    PackResolution &r, const QSet<QString> &disabledLanes, const ReadClues &readClues, const PackClues &packClues)
{
    const PackReadPlan &plan = r.plan;
    const GameRead &read = r.read;
    ResolverWork &work = r.work;
    if (!r.spec || plan.fuzzy || read.pt() || ocr_text::hasCjk(r.ocrText))
        return;
    const SpineSpec &spine = r.spec->frameSpineFor(r.pairKey);
    if (r.pairKey && !r.accumulated && readClues.title.isEmpty()) {
        for (const VerifierSpec &lane : spine.lanes) {
            if (lane.field == u"title" && lane.live && !disabledLanes.contains(ClueVerification::keyOf(lane))) {
                r.self.titleWanted = true;
                break;
            }
        }
    }
    r.verification = clue_verify::verifyCandidates(packClues, disabledLanes, plan.packId, r.clues, work.rows, spine);
    bool yearOk = false;
    const int year = r.clues.year.toInt(&yearOk);
    const std::optional<int> latest = packClues.latestYear();
    const bool yearMayDecide = (r.pairKey || r.keys.size() > 1) && yearOk && latest && year <= *latest;
    r.narrowing
        = clue_verify::narrowByVerification(*r.verification, int(work.candidates.size()), r.ownCount, yearMayDecide);
    const FrameNarrowing &narrowing = *r.narrowing;
    r.mustAsk = r.mustAsk || narrowing.ask;
    r.verifyNote = narrowing.note;
    r.cleared = narrowing.cleared;
    if (r.game == u"pokemon" && !read.jp() && r.plainRead) {
        if (const std::optional<int> at = clue_verify::secondFrameSurvivor(*r.verification, narrowing, r.ownCount);
            at && *at >= 0 && *at < int(work.candidates.size()))
            r.survivor = work.candidates[std::size_t(*at)].id();
    }
    if (narrowing.survivors.size() < qsizetype(work.candidates.size())) {
        ResolverWork kept;
        for (const int at : std::as_const(narrowing.survivors)) {
            if (at < 0 || at >= int(work.candidates.size()))
                continue;
            kept.candidates.push_back(work.candidates[std::size_t(at)]);
            kept.rows.push_back(work.rows[std::size_t(at)]);
            kept.badges.append(at < work.badges.size() ? work.badges[at] : std::nullopt);
        }
        work.candidates = std::move(kept.candidates);
        work.rows = std::move(kept.rows);
        work.badges = std::move(kept.badges);
    }
}

// Steps 16–21: the rules that force an ask (or take a clearance back) whatever the verification said.
void forceAsks(PackResolution &r, const PackClues &packClues)
{
    const PackReadPlan &plan = r.plan;
    const GameRead &read = r.read;
    const QString &ocrText = r.ocrText;
    const ResolverWork &work = r.work;
    if (read.jp() && ocr_text::hanWithoutKana(ocrText))
        r.askWith(u"han-without-kana"_s);
    if (r.game == u"pokemon" && !read.jp() && isBarePair(r.key) && ocr_text::hasCjk(ocrText))
        r.askWith(u"cjk-on-bare-pair"_s);
    if (plan.codeAsk && r.cleared && work.candidates.size() == 1 && work.rows.size() == 1
        && pack_siblings::pokemonRowPrintsCode(plan.codes, packClues, work.rows.front())) {
        const std::optional<int> s = r.soleKept();
        if (!(s && r.verification->titlePassed(*s))) {
            r.verifyNote += u" + coded set, code unread: title only"_s;
            r.cleared = false;
        }
    }
    if (read.askOnly())
        r.askWith(u"bare number, no denominator"_s);
    if (r.accumulated && r.verification && r.verification->spine.assembledNeedsLane) {
        const std::optional<int> s = r.soleKept();
        if (!(r.cleared && s && r.verification->clears(*s)))
            r.askWith(u"assembled, no clearance"_s);
    }
    if (r.mark && std::none_of(work.candidates.begin(), work.candidates.end(), [&](const CardResult &c) {
            return r.endsWithMark(c);
        }))
        r.askWith(*r.mark + u" mark, no such row"_s);
}

// Step 22: the trace line, unless a truncation line already says it all.
void writeTraceLine(PackResolution &r)
{
    QString &trace = r.self.trace;
    r.count = qsizetype(r.work.candidates.size());
    const qsizetype count = r.count;
    if (!trace.contains(u"truncation-ambiguous") || r.mustAsk || count < 2) {
        QString line = r.gameKey + u" ("_s + QString::number(count) + u" variant"_s + (count == 1 ? u""_s : u"s"_s);
        if (r.read.rarity())
            line += u", badge "_s + *r.read.rarity();
        trace = line + u')' + r.note + r.foldText;
    }
    trace += r.verifyNote;
}

// Step 23: one candidate left commits, with the vouch and confirmation a plain read earns.
std::optional<PackCandidateResolver::Answer> commitSingle(PackResolution &r)
{
    const PackReadPlan &plan = r.plan;
    if (!(r.count == 1 && !plan.fuzzy && !r.mustAsk && (!plan.codeAsk || r.cleared)))
        return std::nullopt;
    PackCandidateResolver &self = r.self;
    const CardResult &only = r.work.candidates.front();
    if (!r.read.jp() && r.plainRead) {
        const std::optional<int> s = r.soleKept();
        self.vouch = FrameVouch {only.id(), s && r.narrowing->cleared && r.verification->clears(*s),
            s && r.verification->badgePassed(*s) && !r.verification->failed(*s)};
        if (s && single_read::singleReadGameOn(r.game) && single_read::frameConfirmsCandidate(*r.verification, *s)) {
            self.confirmedId = only.id();
            self.confirmedBy = single_read::frameConfirmedBy(*r.verification, *s);
        }
    }
    return r.done(only);
}

// Step 24: Yu-Gi-Oh: one card in several rarities commits its first rarity and keeps the family.
std::optional<PackCandidateResolver::Answer> commitRarityFamily(PackResolution &r)
{
    const PackReadPlan &plan = r.plan;
    const qsizetype count = r.count;
    ResolverWork &work = r.work;
    if (!(count >= 2 && r.siblings.isEmpty() && !plan.codeAsk && !plan.fuzzy && !r.mustAsk
            && isRarityFamilyGame(r.game)))
        return std::nullopt;
    QStringList names, tells, ids;
    QList<std::optional<qint64>> cents;
    for (const CardResult &c : work.candidates) {
        names.append(c.name());
        tells.append(c.tells());
        ids.append(c.id());
        cents.append(centsOfPrice(c.price()));
    }
    if (variant_vision::sameCardFamily(names)) {
        if (const auto order = locked_vouch::rarityFamily(r.game, tells, ids, cents)) {
            std::vector<CardResult> family;
            QStringList familyTells;
            for (const qsizetype at : *order) {
                if (at < 0 || at >= count)
                    continue;
                family.push_back(work.candidates[std::size_t(at)]);
                familyTells.append(work.candidates[std::size_t(at)].tells());
            }
            if (!family.empty()) {
                work.finishFamilies.append(family);
                r.self.trace = r.gameKey + u" — "_s + QString::number(family.size()) + u" rarities of one card ("_s
                    + familyTells.join(u'/') + u") → committing "_s + family.front().tells() + r.note;
                return r.done(family.front());
            }
        }
    }
    return std::nullopt;
}

// Step 25: the read badge picks a unique row, or floats its rows (and a print mark's) to the front.
std::optional<PackCandidateResolver::Answer> pickByBadge(PackResolution &r)
{
    const PackReadPlan &plan = r.plan;
    const qsizetype count = r.count;
    ResolverWork &work = r.work;
    if (!(r.siblings.isEmpty() && !plan.codeAsk && !plan.fuzzy))
        return std::nullopt;
    QList<std::optional<QString>> badges;
    for (qsizetype i = 0; i < count; ++i)
        badges.append(i < work.badges.size() ? work.badges[i] : std::nullopt);
    const std::optional<QString> &rarity = r.read.rarity();
    if (!r.mustAsk) {
        if (const auto i = game_profiles::rarityPick(badges, rarity); i && *i >= 0 && *i < count) {
            r.self.trace = r.gameKey + u" badge "_s + *rarity + u" → unique"_s + r.note;
            return r.done(work.candidates[std::size_t(*i)]);
        }
    }
    if (rarity && badges.contains(rarity))
        PackCandidateResolver::floatFirst(work.candidates, [&](qsizetype i) { return badges[i] == rarity; });
    if (r.mark) {
        const std::vector<CardResult> &cs = work.candidates;
        if (PackCandidateResolver::floatFirst(
                work.candidates, [&](qsizetype i) { return r.endsWithMark(cs[std::size_t(i)]); }))
            r.self.trace += u" · "_s + *r.mark + u" row first"_s;
    }
    return std::nullopt;
}

// Step 26: the title plate's name cuts the offer to the rows it names, or asks over the printings of
// the name when it names none of them.
std::optional<PackCandidateResolver::Answer> narrowByTitlePlate(PackResolution &r, const QString &heldTitle)
{
    if (!(r.game == u"pokemon" && !r.read.jp()))
        return std::nullopt;
    PackCandidateResolver &self = r.self;
    ResolverWork &work = r.work;
    const ReadClues &clues = r.clues;
    const QString titleName = clues.titleName.isEmpty() ? heldTitle : clues.titleName;
    if (titleName.isEmpty())
        return std::nullopt;
    const QString plateKey = clue_verify::plateNameKey(titleName);
    std::vector<CardResult> exact;
    for (const CardResult &c : work.candidates) {
        if (clue_verify::plateNameKey(c.name()) == plateKey)
            exact.push_back(c);
    }
    std::vector<CardResult> agreeing = exact;
    if (agreeing.empty()) {
        for (const CardResult &c : work.candidates) {
            if (clue_verify::plateNameAgrees(titleName, c.name()))
                agreeing.push_back(c);
        }
    }
    if (exact.empty() && !clues.titleName.isEmpty()) {
        bool yearOk = false;
        const int year = clues.year.toInt(&yearOk);
        const QString prefix = self.trace + u" · title \""_s + titleName + u"\" names none of the "_s
            + QString::number(r.count) + u" offered"_s;
        // The title ask appends the families of its own folds after these.
        self.finishFamilies = work.finishFamilies;
        const auto rowOf
            = [&](const ordered_json &row, const QString &k) { return self.rowResult(r.game, r.read, row, k); };
        if (auto asked = title_ask::titleAsk(self, titleName, r.plan, yearOk ? std::optional<int>(year) : std::nullopt,
                rowOf, work.candidates, prefix))
            return PackCandidateResolver::Answer {std::move(asked), r.matched};
        self.finishFamilies.clear();
    }
    if (!agreeing.empty() && agreeing.size() < work.candidates.size()) {
        const qsizetype cut = qsizetype(work.candidates.size() - agreeing.size());
        self.trace += u" · one name: "_s + titleName + u" ("_s + QString::number(cut) + u" other"_s
            + (cut == 1 ? u""_s : u"s"_s) + u" cut)"_s;
        work.candidates = std::move(agreeing);
    }
    return std::nullopt;
}

}  // namespace

PackCandidateResolver::Answer PackCandidateResolver::resolve(const PackReadPlan &plan, const QString &ocrText,
    const std::optional<ReadClues> &accumulated, bool assemblyMayCommit)
{
    PackResolution r(*this, plan, ocrText, accumulated);

    // 1. The fields a repair touched.
    repairedFields = conf_report::repairedFieldsOf(plan.fuzzy, r.read.healed(), plan.codeAsk, r.note);

    if (!gatherKeyRows(r))
        return {std::nullopt, r.matched};

    // 7. First fold.
    r.foldText = row_folding::foldFinishRows(r.game, r.work, 0, &_packClues, r.read.rarity(), r.read.starred());
    r.ownCount = int(r.work.candidates.size());

    findSiblingKeys(r, _packClues);
    foldSiblingRows(r, _packClues);
    chooseClues(r, _readClues, _packClues);

    // 14. Working state.
    r.mustAsk = accumulated && !assemblyMayCommit;

    verifyAgainstClues(r, _disabledLanes, _readClues, _packClues);
    forceAsks(r, _packClues);
    writeTraceLine(r);
    if (std::optional<Answer> answer = commitSingle(r))
        return std::move(*answer);
    if (std::optional<Answer> answer = commitRarityFamily(r))
        return std::move(*answer);
    if (std::optional<Answer> answer = pickByBadge(r))
        return std::move(*answer);
    if (std::optional<Answer> answer = narrowByTitlePlate(r, _heldTitle))
        return std::move(*answer);

    // 27. The ask.
    const QString pickId = u"pick:"_s + (plan.fuzzy ? u"fuzzy:"_s : QString()) + r.gameKey;
    asks[pickId] = r.work.candidates;
    if (r.survivor && r.work.candidates.size() == 1 && r.work.candidates.front().id() == *r.survivor)
        survivorIds[pickId] = *r.survivor;
    QSet<QString> asRead;
    QSet<QString> readKeys;
    for (const QString &k : std::as_const(r.keys))
        readKeys.insert(r.game + u':' + k);
    for (const CardResult &c : r.work.candidates) {
        if (readKeys.contains(c.matched()))
            asRead.insert(c.id());
    }
    asReadIds[pickId] = asRead;
    return r.done(askResult(pickId, r.game, r.key, r.work.candidates, _askText));
}

}  // namespace tandrel
