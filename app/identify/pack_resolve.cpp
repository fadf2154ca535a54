// The steps of one pack resolution: the key's rows and its twins' rows as candidates, the folds, the
// sibling keys a lost digit could hide, verification against the frame's clues, the language, badge,
// mark and title rules, and the answer with its one-line trace.
#include "app/identify/pack_resolver.h"

#include "app/model/clue_specs.h"
#include "app/identify/clue_verify_harvest.h"
#include "app/model/clue_verify_names.h"
#include "app/model/json_number.h"
#include "app/identify/key_family.h"
#include "app/identify/locked_vouch.h"
#include "app/identify/pack_siblings.h"
#include "app/identify/row_folding.h"
#include "app/identify/single_read.h"
#include "app/identify/title_ask.h"
#include "app/model/game_profiles.h"
#include "app/model/game_profiles_yugioh.h"
#include "app/model/model.h"
#include "app/model/packed_map_view.h"
#include "app/model/card_languages.h"
#include "app/readers/conf_report.h"
#include "app/readers/variant_vision.h"
#include "app/recognition/ocr_text.h"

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

// Packs outside this list get no clue spec in step 11, so step 15 is skipped for them and their
// candidates are never narrowed by the frame's clues.
bool isVerifiedPack(const QString &packId)
{
    static const QStringList ids = {u"lorcana"_s, u"yugioh"_s, u"onepiece"_s, u"pokemon"_s,
                                    u"gundam"_s, u"fusionworld"_s, u"dbzmasters"_s, u"fab"_s};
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
    // A stored 0 counts as no price, so the card shows none instead of "0.00".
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
    // Rounding is needed because the product is not exact in binary: 19.99 * 100 gives
    // 1998.9999999999998, which cutting off the fraction would turn into 1998 instead of 1999.
    return json_number::integerOfDouble<qint64>(dollars * 100, json_number::Fraction::round);
}

// The committed language of a Yu-Gi-Oh code's region: the parser's own region table (a "JP" print is
// Japanese, "KR" Korean); regions outside it (AE, EU, none) are the English print.
QString yugiohLanguage(const QString &code)
{
    return game_profiles::yugiohRegionLang(code).value_or(u"en"_s);
}

}  // namespace

// A row needs at least seven cells, with text in cells 0, 1, 2, 3 and 5. Cell 4, the price, may
// hold anything, since centsCell turns a bad one into no price, and cell 6 only has to exist.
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

// Builds one candidate from a row: name, set, number, image and tells come from the row and its
// key, the price possibly from the companion pack, and the language from the read. The title ask
// reuses it through a callback, so its printings are built the same way as the key's own rows.
CardResult PackCandidateResolver::rowResult(const QString &game, const GameRead &read, const ordered_json &row,
                                            const QString &key) const
{
    // The price row: the row itself, or the companion pack's same row for a language that shares the
    // English rows (none when the companion lacks it).
    std::optional<double> cents;
    // For a language that shares the English rows, the row's own price belongs to the English
    // print. When the companion pack or its matching row is missing, the price therefore stays
    // empty and does not fall back to this row's price.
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
    // The default goes in before the key family step, so that step receives "Standard" and not an
    // empty text.
    if (tells.isEmpty())
        tells = u"Standard"_s;
    if (isKeyFamilyGame(game))
        tells = key_family::keyFamilyTells(tells, _packClues.cell(row, u"trt"_s));

    std::optional<QString> price;
    // Cents become dollars with two decimals, so 1250 gives "12.50"; centsOfPrice turns that text
    // back into cents in step 24.
    if (cents)
        price = QString::number(*cents / 100.0, 'f', 2);

    QString lang;
    // For this game the region mark decides the language before the read's Japanese flag is looked
    // at; a mark outside the region table gives English.
    if (game == u"yugioh")
        lang = yugiohLanguage(setCn.mark);
    else if (read.jp())
        lang = u"ja"_s;
    else
        lang = read.printedLang().value_or(u"en"_s);

    const QString img = textCell(row, 3);
    // The game and key, as in "pokemon:58/102", travel with the candidate; step 27 compares this
    // form to tell rows of the read key from rows of its siblings.
    return CardResult(textCell(row, 1), setCn.set, textCell(row, 2), setCn.cn, textCell(row, 5), tells,
                      game + u':' + key, img.isEmpty() ? std::nullopt : std::optional<QString>(img), price,
                      CardResult::defaultFinishes(), lang, QString());
}

// Gathers candidates, narrows them, then either commits one or stores an ask. The candidates and
// rows in work are parallel lists and must be cut together, while badges may be shorter because
// sibling rows add none. Results beyond the answer, such as trace, asks, vouch and finishFamilies,
// are left in members. Rules that force an ask must run before step 23, the first place that can
// commit.
PackCandidateResolver::Answer PackCandidateResolver::resolve(const PackReadPlan &plan, const QString &ocrText,
                                                             const std::optional<ReadClues> &accumulated,
                                                             bool assemblyMayCommit)
{
    const GameRead &read = plan.read;
    const QString matched = read.matched();
    const QString game = plan.profile.id.toString();
    const QString &key = plan.key;
    const QString &note = plan.repairNote;
    const bool pairKey = model::packKeyIsPkmLegacy(game, key, read.jp());

    // 1. The fields a repair touched.
    repairedFields = conf_report::repairedFieldsOf(plan.fuzzy, read.healed(), plan.codeAsk, note);

    // 2. Nothing under the key: no answer and no trace.
    if (!plan.codes)
        return {std::nullopt, matched};
    const JsonMap &pack = *plan.codes;
    // A missing key, a value that is not a list and an empty list all end here without a trace,
    // unlike rows that exist but cannot be read, which step 6 reports.
    const ordered_json own = pack[key];
    if (!own.is_array() || own.empty())
        return {std::nullopt, matched};

    // 3-5. The rows of the key and of its twin keys.
    QStringList keys = {key};
    keys.append(game_profiles::twinPrintedKeys(game, key, pack));
    ResolverWork work;
    const auto addRows = [&](const ordered_json &rows, const QString &k, bool badged) {
        if (!rows.is_array())
            return;
        for (const ordered_json &row : rows) {
            // An unreadable row is skipped before any list grows, so candidates and rows keep the
            // same index for the same row.
            if (!readableRow(row))
                continue;
            work.candidates.push_back(rowResult(game, read, row, k));
            if (badged)
                work.badges.append(rowBadge(game, row));
            work.rows.push_back(row);
        }
    };
    addRows(own, key, true);
    for (qsizetype i = 1; i < keys.size(); ++i)
        addRows(pack[keys[i]], keys[i], true);

    // 6. Rows, but none readable.
    if (work.candidates.empty()) {
        trace = key + u" rows unreadable in "_s + plan.profile.name.toString() + u" pack"_s;
        return {std::nullopt, matched};
    }

    // The families the folds record, kept in the order found.
    const auto done = [&](std::optional<CardResult> answer) -> Answer {
        // The families are copied at the moment of return, so a family must be in work before this
        // is called; one appended later would be lost.
        finishFamilies = work.finishFamilies;
        return {std::move(answer), matched};
    };

    // 7. First fold.
    QString foldText = row_folding::foldFinishRows(game, work, 0, &_packClues, read.rarity(), read.starred());
    // Taken after the first fold and before siblings are added, so an index below ownCount belongs
    // to the read key or a twin and an index from it upward to a sibling. The verification calls
    // below rely on this boundary.
    const int ownCount = int(work.candidates.size());

    // 8. Sibling keys a lost or misread digit could hide.
    const qsizetype separator = std::max(key.lastIndexOf(u'-'), key.lastIndexOf(u'/'));
    // True only for an incomplete read of a bare digits/digits pair whose number was read with
    // fewer than three characters, where the pack holds a padded row under the key. It widens the
    // search below and also relaxes the filter that follows.
    const bool padded = pairKey && !read.complete() && isBarePair(key) && pack_siblings::rawNumeratorWidth(matched) < 3
        && pack_siblings::holdsPaddedRow(pack, key, _packClues);
    QStringList siblings;
    if (!pairKey) {
        // A fuzzy or incomplete read, or a key with no separator after its first character, gives
        // no position to work from, so none is passed. Otherwise the last separator's index is
        // passed, which is 4 for "OP01-016".
        const bool anywhere = plan.fuzzy || !read.complete() || separator < 1;
        siblings = pack_siblings::packTruncationSiblings(
            pack, key, anywhere ? std::nullopt : std::optional<int>(int(separator)));
    } else if (!read.complete()) {
        siblings = pack_siblings::packTruncationSiblings(pack, key);
        // A leading digit lost in front of a zero-padded number: 07/102 for 107/102 ... 907/102.
        static const QRegularExpression lostLead(u"([A-Z]{0,4})(0[0-9O]{1,2})\\s*/\\s*([A-Z0-9O]{1,5})"_s);
        const QRegularExpressionMatch m = lostLead.match(matched.toUpper());
        // The letter group must be empty, so a number behind a letter prefix is left alone; the
        // added digit only makes sense in front of a plain number.
        if (m.hasMatch() && m.capturedLength(1) == 0) {
            QString rest = m.captured(2);
            // The pattern accepts the letter O for a zero, so it is turned back before the number
            // is built: "0O" becomes "00", and with a leading 1 it gives 100.
            rest.replace(u'O', u'0');
            // The total comes from the key and not from the raw text, which may still hold misread
            // characters; pack keys are looked up with it.
            const QString total = key.mid(key.indexOf(u'/') + 1);
            for (int d = 1; d <= 9; ++d) {
                const QString sibling = QString::number((QString::number(d) + rest).toInt()) + u'/' + total;
                // Only numbers the pack really holds are added, and neither the key itself nor a
                // sibling already found is offered twice.
                if (sibling != key && !siblings.contains(sibling) && pack[sibling].is_array())
                    siblings.append(sibling);
            }
        }
        if (padded) {
            for (const QString &sibling : pack_siblings::paddedInOrderSiblings(pack, key, matched, _packClues)) {
                if (!siblings.contains(sibling))
                    siblings.append(sibling);
            }
        }
    }
    // With something printed before the pair on its line, the pair stood at its full width.
    if (pairKey && !siblings.isEmpty() && key.contains(u'/') && pack_siblings::pairEdgeSafe(ocrText, matched)) {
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
            // A sibling survives when it has the same number under another total, when its number
            // lies beyond the total on a padded row, or when the read itself was padded and the
            // sibling has a padded row. For key 58/102, 58/110 stays; 158/102 stays only with a
            // padded row, as 158 is above 102; and 38/102 goes unless the padded case applies.
            if (number == keyNumber
                || (numberOk && totalOk && value > keyTotal && pack_siblings::holdsPaddedRow(pack, s, _packClues))
                || (padded && pack_siblings::holdsPaddedRow(pack, s, _packClues)))
                kept.append(s);
        }
        siblings = kept;
    }

    // 9. The siblings' rows, folded one key at a time; they carry no badge.
    for (const QString &s : std::as_const(siblings)) {
        const ordered_json rows = pack[s];
        if (!rows.is_array())
            continue;
        // The fold is told where this key's rows begin, because the list already holds the
        // candidates of the read key and of earlier siblings.
        const qsizetype start = qsizetype(work.candidates.size());
        addRows(rows, s, false);
        foldText += row_folding::foldFinishRows(game, work, start, &_packClues);
    }

    // 10. The truncation line.
    const QString gameKey = game + u':' + key;
    if (!siblings.isEmpty()) {
        // This line is provisional: step 22 replaces it when an ask is forced or fewer than two
        // candidates remain after verification.
        trace = gameKey + u" truncation-ambiguous with "_s + siblings.join(u',') + u" → ask"_s;
        if (siblings.size() > 4)
            notes.append(u"truncation probe: "_s + QString::number(siblings.size()) + u" siblings for "_s + gameKey
                         + u" -- all offered in the picker"_s);
    }

    // 11-13. The spec and the clues.
    const ClueSpec *spec = isVerifiedPack(plan.packId) ? clue_specs::specOf(plan.packId) : nullptr;
    ReadClues clues = _readClues;
    // Clues gathered over several frames win, except when they hold no title and this frame has
    // one; then the frame's title is put into the gathered clues and their other fields stay.
    if (accumulated) {
        if (!accumulated->title.isEmpty() || _readClues.title.isEmpty())
            clues = *accumulated;
        else
            clues = accumulated->withTitle(_readClues.title, _readClues.titleName);
    }
    // True when nothing was repaired, inferred or gathered from other frames. The second frame
    // survivor and the vouch in step 23 depend on it, so evidence from an altered read is not
    // counted as the frame's own.
    const bool plainRead = !plan.codeAsk && !read.healed() && note.isEmpty() && !accumulated;
    if (game == u"pokemon" && !read.jp() && !pairKey && key.contains(u'/') && !plan.fuzzy && plainRead)
        clues = clue_verify::confidentCodedClues(clues, *pack_siblings::pokemonArtistIndex(plan.codes, _packClues));

    // 14. Working state.
    bool mustAsk = accumulated && !assemblyMayCommit;
    QString verifyNote;
    std::optional<QString> survivor;
    bool cleared = false;
    std::optional<ClueVerification> verification;
    std::optional<FrameNarrowing> narrowing;
    // Dropping the survivor matters as much as the flag, since step 27 would otherwise record it
    // beside an ask that a rule has forced.
    const auto askWith = [&](const QString &reason) {
        mustAsk = true;
        survivor.reset();
        verifyNote += u" + "_s + reason + u": ask"_s;
    };
    // The narrowing's one kept index (into the candidates as verified), when it keeps exactly one.
    const auto soleKept = [&]() -> std::optional<int> {
        // The index counts in the list as it was verified. Once the list is cut, a kept index 3 is
        // the candidate at position 0, so use this index with verification and never with
        // work.candidates.
        if (verification && narrowing && narrowing->survivors.size() == 1)
            return narrowing->survivors.front();
        return std::nullopt;
    };

    // 15. Verification, where the frame can speak for the pack.
    if (spec && !plan.fuzzy && !read.pt() && !ocr_text::hasCjk(ocrText)) {
        const SpineSpec &spine = spec->frameSpineFor(pairKey);
        // Asks for a title only when one could help: the key is a pair, no clues were gathered,
        // this frame read no title, and the spec has a live title lane that is not disabled.
        if (pairKey && !accumulated && _readClues.title.isEmpty()) {
            for (const VerifierSpec &lane : spine.lanes) {
                if (lane.field == u"title" && lane.live && !_disabledLanes.contains(ClueVerification::keyOf(lane))) {
                    titleWanted = true;
                    break;
                }
            }
        }
        verification = clue_verify::verifyCandidates(_packClues, _disabledLanes, plan.packId, clues, work.rows, spine);
        bool yearOk = false;
        const int year = clues.year.toInt(&yearOk);
        const std::optional<int> latest = _packClues.latestYear();
        // The year has a say only for pair keys or keys with twins, where one code can mean
        // several printings. It must also be a number no later than the newest year the clues
        // know: with a latest year of 2023, "1999" may decide and "2024" may not.
        const bool yearMayDecide = (pairKey || keys.size() > 1) && yearOk && latest && year <= *latest;
        narrowing = clue_verify::narrowByVerification(*verification, int(work.candidates.size()), ownCount,
                                                      yearMayDecide);
        mustAsk = mustAsk || narrowing->ask;
        verifyNote = narrowing->note;
        cleared = narrowing->cleared;
        if (game == u"pokemon" && !read.jp() && plainRead) {
            if (const std::optional<int> at = clue_verify::secondFrameSurvivor(*verification, *narrowing, ownCount);
                at && *at >= 0 && *at < int(work.candidates.size()))
                survivor = work.candidates[std::size_t(*at)].id();
        }
        if (narrowing->survivors.size() < qsizetype(work.candidates.size())) {
            // All three lists are rebuilt from the same kept indexes. Sibling rows have no badge
            // entry, so an empty one is filled in, which keeps the badges in step with the
            // candidates from here on.
            ResolverWork kept;
            for (const int at : std::as_const(narrowing->survivors)) {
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

    // 16-21. Rules that force an ask.
    if (read.jp() && ocr_text::hanWithoutKana(ocrText))
        askWith(u"han-without-kana"_s);
    if (game == u"pokemon" && !read.jp() && isBarePair(key) && ocr_text::hasCjk(ocrText))
        askWith(u"cjk-on-bare-pair"_s);
    if (plan.codeAsk && cleared && work.candidates.size() == 1 && work.rows.size() == 1
        && pack_siblings::pokemonRowPrintsCode(plan.codes, _packClues, work.rows.front())) {
        const std::optional<int> s = soleKept();
        // The only row prints a code that the frame never showed, so other evidence is not enough
        // and only a passed title keeps the clearance. Without it, cleared turns false, and step
        // 23 refuses a codeAsk plan that is not cleared, so the single card is offered as a
        // question.
        if (!(s && verification->titlePassed(*s))) {
            verifyNote += u" + coded set, code unread: title only"_s;
            cleared = false;
        }
    }
    if (read.askOnly())
        askWith(u"bare number, no denominator"_s);
    if (accumulated && verification && verification->spine.assembledNeedsLane) {
        const std::optional<int> s = soleKept();
        // A single remaining card is not enough for gathered clues when the spec demands a lane:
        // the narrowing must have cleared it and the verification must clear that same index.
        if (!(cleared && s && verification->clears(*s)))
            askWith(u"assembled, no clearance"_s);
    }
    const std::optional<QString> &mark = read.printMark();
    // Reads mark without a test, so call it only where a mark is known to be held, as both uses
    // do. A mark X matches a name that ends in "(X)".
    const auto endsWithMark = [&](const CardResult &c) { return c.name().endsWith(u'(' + *mark + u')'); };
    if (mark && std::none_of(work.candidates.begin(), work.candidates.end(), endsWithMark))
        askWith(*mark + u" mark, no such row"_s);

    // 22. The trace line.
    const qsizetype count = qsizetype(work.candidates.size());
    // The truncation line stays only while two or more candidates remain with no forced ask.
    // Otherwise the line is rebuilt, for example "pokemon:58/102 (2 variants)", followed by the
    // repair note and the fold text; the verification note is added in either case.
    if (!trace.contains(u"truncation-ambiguous") || mustAsk || count < 2) {
        QString line = gameKey + u" ("_s + QString::number(count) + u" variant"_s + (count == 1 ? u""_s : u"s"_s);
        if (read.rarity())
            line += u", badge "_s + *read.rarity();
        trace = line + u')' + note + foldText;
    }
    trace += verifyNote;

    // 23. One candidate left.
    if (count == 1 && !plan.fuzzy && !mustAsk && (!plan.codeAsk || cleared)) {
        const CardResult &only = work.candidates.front();
        if (!read.jp() && plainRead) {
            const std::optional<int> s = soleKept();
            // Testing s first protects the reads after it, since an index exists only when both
            // verification and narrowing ran. With no index both flags are false: the frame has
            // the card but says nothing for it.
            vouch = FrameVouch{only.id(), s && narrowing->cleared && verification->clears(*s),
                               s && verification->badgePassed(*s) && !verification->failed(*s)};
            // Confirmation is stricter than the commit: the game must take part in single reads
            // and the frame's own evidence must confirm the card. Otherwise the card is still
            // returned, just without confirmedId.
            if (s && single_read::singleReadGameOn(game) && single_read::frameConfirmsCandidate(*verification, *s)) {
                confirmedId = only.id();
                confirmedBy = single_read::frameConfirmedBy(*verification, *s);
            }
        }
        return done(only);
    }

    // 24. Yu-Gi-Oh: one card in several rarities commits its first rarity and keeps the family.
    if (count >= 2 && siblings.isEmpty() && !plan.codeAsk && !plan.fuzzy && !mustAsk && isRarityFamilyGame(game)) {
        QStringList names, tells, ids;
        QList<std::optional<qint64>> cents;
        for (const CardResult &c : work.candidates) {
            names.append(c.name());
            tells.append(c.tells());
            ids.append(c.id());
            cents.append(centsOfPrice(c.price()));
        }
        // Several rows under one code may be different cards, so the names must form one family
        // before a rarity is committed without asking.
        if (variant_vision::sameCardFamily(names)) {
            if (const auto order = locked_vouch::rarityFamily(game, tells, ids, cents)) {
                std::vector<CardResult> family;
                QStringList familyTells;
                for (const qsizetype at : *order) {
                    if (at < 0 || at >= count)
                        continue;
                    family.push_back(work.candidates[std::size_t(at)]);
                    familyTells.append(work.candidates[std::size_t(at)].tells());
                }
                if (!family.empty()) {
                    // The family is stored in its ranked order before done() copies the list, so
                    // the committed first rarity keeps the others beside it as alternatives.
                    work.finishFamilies.append(family);
                    trace = gameKey + u" — "_s + QString::number(family.size()) + u" rarities of one card ("_s
                        + familyTells.join(u'/') + u") → committing "_s + family.front().tells() + note;
                    return done(family.front());
                }
            }
        }
    }

    // 25. The read badge.
    if (siblings.isEmpty() && !plan.codeAsk && !plan.fuzzy) {
        QList<std::optional<QString>> badges;
        // Fills the badges up to count, so the lookups by candidate index below stay in range even
        // when work.badges is shorter.
        for (qsizetype i = 0; i < count; ++i)
            badges.append(i < work.badges.size() ? work.badges[i] : std::nullopt);
        const std::optional<QString> &rarity = read.rarity();
        if (!mustAsk) {
            if (const auto i = game_profiles::rarityPick(badges, rarity); i && *i >= 0 && *i < count) {
                trace = gameKey + u" badge "_s + *rarity + u" → unique"_s + note;
                return done(work.candidates[std::size_t(*i)]);
            }
        }
        // When the badge does not settle on one row, it still orders the picker: rows with that
        // badge move to the front and none is removed.
        if (rarity && badges.contains(rarity))
            floatFirst(work.candidates, [&](qsizetype i) { return badges[i] == rarity; });
        if (mark) {
            const std::vector<CardResult> &cs = work.candidates;
            if (floatFirst(work.candidates, [&](qsizetype i) { return endsWithMark(cs[std::size_t(i)]); }))
                trace += u" · "_s + *mark + u" row first"_s;
        }
    }

    // 26. The title plate's name.
    if (game == u"pokemon" && !read.jp()) {
        // The title held from before is only a fallback for cutting the list; the title ask below
        // needs a title in the clues themselves.
        const QString titleName = clues.titleName.isEmpty() ? _heldTitle : clues.titleName;
        if (!titleName.isEmpty()) {
            const QString plateKey = clue_verify::plateNameKey(titleName);
            std::vector<CardResult> exact;
            for (const CardResult &c : work.candidates) {
                if (clue_verify::plateNameKey(c.name()) == plateKey)
                    exact.push_back(c);
            }
            std::vector<CardResult> agreeing = exact;
            // The looser name comparison runs only when no name matches exactly, so an exact match
            // is never diluted by names that merely agree.
            if (agreeing.empty()) {
                for (const CardResult &c : work.candidates) {
                    if (clue_verify::plateNameAgrees(titleName, c.name()))
                        agreeing.push_back(c);
                }
            }
            if (exact.empty() && !clues.titleName.isEmpty()) {
                bool yearOk = false;
                const int year = clues.year.toInt(&yearOk);
                const QString prefix = trace + u" · title \""_s + titleName + u"\" names none of the "_s
                    + QString::number(count) + u" offered"_s;
                // The title ask appends the families of its own folds after these.
                finishFamilies = work.finishFamilies;
                const auto rowOf = [&](const ordered_json &row, const QString &k) {
                    return rowResult(game, read, row, k);
                };
                if (auto asked = title_ask::titleAsk(*this, titleName, plan,
                                                     yearOk ? std::optional<int>(year) : std::nullopt, rowOf,
                                                     work.candidates, prefix))
                    return {std::move(asked), matched};
                // With no title ask the member is emptied again; the done() call at the end fills
                // it from work.
                finishFamilies.clear();
            }
            // Cuts only when the title separates the candidates. If none agrees, the title may be
            // misread and the full list stays; if all agree, there is nothing to cut. With five
            // candidates and two agreeing, the trace says "(3 others cut)".
            if (!agreeing.empty() && agreeing.size() < work.candidates.size()) {
                const qsizetype cut = qsizetype(work.candidates.size() - agreeing.size());
                trace += u" · one name: "_s + titleName + u" ("_s + QString::number(cut) + u" other"_s
                    + (cut == 1 ? u""_s : u"s"_s) + u" cut)"_s;
                work.candidates = std::move(agreeing);
            }
        }
    }

    // 27. The ask.
    const QString pickId = u"pick:"_s + (plan.fuzzy ? u"fuzzy:"_s : QString()) + gameKey;
    asks[pickId] = work.candidates;
    // The survivor is recorded only when it is the one card offered; if the title cut left another
    // card or several, the ask goes out without it.
    if (survivor && work.candidates.size() == 1 && work.candidates.front().id() == *survivor)
        survivorIds[pickId] = *survivor;
    QSet<QString> asRead;
    QSet<QString> readKeys;
    for (const QString &k : std::as_const(keys))
        readKeys.insert(game + u':' + k);
    for (const CardResult &c : work.candidates) {
        // Cards under the key or a twin count as read, while those under sibling keys were only
        // guessed from a lost digit and are left out of the set.
        if (readKeys.contains(c.matched()))
            asRead.insert(c.id());
    }
    asReadIds[pickId] = asRead;
    return done(askResult(pickId, game, key, work.candidates, _askText));
}

}  // namespace tandrel
