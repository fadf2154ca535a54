// Read preparation of the pack games and the Chinese print latch.
#include "app/identify/pack/pack_read_policy.h"

#include "app/identify/clue/clue_verify_harvest.h"
#include "app/identify/pack/pack_key_repairs.h"
#include "app/model/card/card_languages.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/key_repairs.h"
#include "app/model/profiles/game_profiles_fab.h"
#include "app/model/profiles/game_profiles_fuzzy.h"
#include "app/model/profiles/game_profiles_gundam.h"
#include "app/model/profiles/game_profiles_japanese.h"
#include "app/model/profiles/game_profiles_lorcana.h"
#include "app/model/profiles/game_profiles_pokemon.h"
#include "app/model/profiles/game_profiles_pokemon_totals.h"
#include "app/model/profiles/game_profiles_yugioh.h"
#include "app/platform/core/clock.h"
#include "app/readers/gundam/gundam_rows.h"
#include "app/recognition/core/ocr_text.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::pack_read_policy {
namespace {

using game_profiles::KnownKey;

// Four seconds; the conversion from microseconds to nanoseconds is implicit because it loses
// nothing.
constexpr std::chrono::nanoseconds kLatchWindow = std::chrono::microseconds(4'000'000);

const QString kChineseLine = u"Chinese not supported yet"_s;

// Gates the repairs of steps 7, 17 and 21, so a game added here gets all three.
bool isBandai(const QString &game)
{
    return game == u"gundam"_s || game == u"onepiece"_s || game == u"fusionworld"_s || game == u"dbzmasters"_s;
}

std::shared_ptr<const JsonMap> packOf(const PackMaps &packs, const QString &id)
{
    return packs.value(id);
}

// The key has a non-empty list of rows in the map; a missing map holds nothing.
bool hasRows(const std::shared_ptr<const JsonMap> &map, const QString &key)
{
    return map && game_profiles::packHolds(*map, key);
}

// The key's value in the map is a list, even an empty one.
bool hasEntry(const std::shared_ptr<const JsonMap> &map, const QString &key)
{
    return map && map->containsKey(key) && (*map)[key].is_array();
}

// The lambda holds its own shared pointer, so the map stays alive as long as the test does. A null
// map is allowed and answers false for every key.
KnownKey rowsTest(const std::shared_ptr<const JsonMap> &map)
{
    return [map](const QString &key) { return hasRows(map, key); };
}

// Builds an attempt without a plan. Whether the coach line is empty matters later: chineseLatch
// leaves a refusal that already coaches the user as it is, and may replace one that only traces.
PackReadAttempt refusal(QString trace, QString coach, std::optional<QString> matched)
{
    PackReadAttempt attempt;
    attempt.trace = std::move(trace);
    attempt.coachLine = std::move(coach);
    attempt.matched = std::move(matched);
    return attempt;
}

QString b8Note(const QString &token)
{
    return u" (repaired "_s + token + u", B read as 8)"_s;
}

QString fuzzyNote(const QString &token)
{
    return u" (fuzzy-repaired "_s + token + u")"_s;
}

QString repairedNote(const QString &token)
{
    return u" (repaired "_s + token + u")"_s;
}

// The Japanese clue tables in the form the Japanese repairs take, kept while the same clue lanes come.
struct JaNumbers {
    std::shared_ptr<const game_profiles::SetNumbers> years;
    std::shared_ptr<const game_profiles::SetNumbers> totals;
};

// Holds the tables for one set of clues per thread and rebuilds them when other clues arrive. The
// result carries shared pointers, so tables already handed out survive the replacement.
JaNumbers jaNumbersOf(const PackClues &clues)
{
    struct Held {
        PackClues clues;
        JaNumbers numbers;
    };
    // Being thread-local, the held entry needs no lock, at the price of one conversion in each
    // thread that asks.
    thread_local std::optional<Held> held;
    if (held && held->clues == clues) {
        return held->numbers;
    }
    auto convert = [](const ClueMap<int> &map) {
        auto out = std::make_shared<game_profiles::SetNumbers>();
        for (const auto &[name, value] : map.entries()) {
            out->insert(name, value);
        }
        return std::shared_ptr<const game_profiles::SetNumbers>(std::move(out));
    };
    held = Held {clues, JaNumbers {convert(clues.years()), convert(clues.totals())}};
    return held->numbers;
}

// Handed to the silver token repair as its row test; a row too short or without a text at position
// 1 counts as no SP print instead of raising a JSON type error.
bool isSpRow(const ordered_json &row)
{
    if (!row.is_array() || row.size() < 2 || !row[1].is_string()) {
        return false;
    }
    return gundam_rows::spIsSpPrint(QString::fromStdString(row[1].get<std::string>()));
}

// The language names of the foreign-print line.
struct LanguageName {
    // Views suffice because they point at string literals, which live as long as the program.
    QStringView code;
    QStringView name;
};
constexpr LanguageName kLanguageNames[] = {
    {u"en", u"English"},
    {u"ja", u"Japanese"},
    {u"ph", u"Phyrexian"},
    {u"ko", u"Korean"},
    {u"de", u"German"},
    {u"it", u"Italian"},
    {u"es", u"Spanish"},
    {u"fr", u"French"},
    {u"pt", u"Portuguese"},
    {u"ru", u"Russian"},
    {u"zhs", u"Chinese"},
    {u"zht", u"Chinese"},
    {u"id", u"Indonesian"},
    {u"th", u"Thai"},
    {u"nl", u"Dutch"},
    {u"pl", u"Polish"},
};

}  // namespace

// No language and English both mean that there is nothing to refuse. A code missing from the table
// is shown in capitals, so "sv" would give "SV print".
std::optional<QString> foreignPrintLine(const std::optional<QString> &lang, const QString &gameName)
{
    if (!lang || *lang == u"en"_s) {
        return std::nullopt;
    }
    if (*lang == u"zhs"_s || *lang == u"zht"_s) {
        return kChineseLine;
    }
    QString name = lang->toUpper();
    for (const LanguageName &row : kLanguageNames) {
        if (row.code == *lang) {
            name = row.name.toString();
            break;
        }
    }
    return name + u" print — not in the "_s + gameName + u" pack yet"_s;
}

std::optional<QString> japaneseRunOf(const QString &runs)
{
    for (const QString &run : runs.split(u' ', Qt::SkipEmptyParts)) {
        // The length is counted in code points, because a rare Han glyph takes two UTF-16 units
        // and would otherwise count twice. At least one kana is required, since Han glyphs alone
        // could just as well be Chinese.
        if (run.toUcs4().size() >= 3 && ocr_text::kanaCount(run) > 0) {
            return run;
        }
    }
    return std::nullopt;
}

// Decides over two frames whether a plan for a shared English row is really a Japanese print. The
// first sighting of Japanese text withholds the plan; the same run beside the same key in the next
// sighting brings it back marked as Japanese.
PackReadAttempt sharedRowJapaneseHold(const PackReadAttempt &attempt, const QString &game, const QString &strayCjk,
    const std::optional<JapaneseSighting> &before)
{
    if (!attempt.plan || !card_languages::sharesEnglishRow(game, u"ja"_s)) {
        return attempt;
    }
    const GameRead &read = attempt.plan->read;
    // A read already known to be Japanese needs no second frame.
    if (read.jp() || read.printedLang() == u"ja"_s) {
        return attempt;
    }
    const QString &key = attempt.plan->key;
    const bool sameKey = before && before->key == key;
    const std::optional<QString> run = japaneseRunOf(strayCjk);
    // Key and run must both repeat. A different run on the same key falls through to the hold
    // below, because misread glyphs tend to change between frames.
    if (sameKey && run && before->run == *run) {
        PackReadAttempt japanese = attempt;
        japanese.plan->read = read.copyWith({.printedLang = u"ja"_s});
        return japanese;
    }
    // A lone Han glyph is the recogniser's usual stray misread (a box, a dash) and leaves the read
    // English; a kana or two CJK glyphs in a row may be Japanese text seen in part.
    bool seenNow = false;
    for (const QString &run : strayCjk.split(u' ', Qt::SkipEmptyParts)) {
        seenNow = seenNow || run.toUcs4().size() >= 2 || ocr_text::kanaCount(run) > 0;
    }
    // An earlier sighting for the same key keeps the hold going even when this frame shows no
    // Japanese text, so one poor frame does not let the English plan through.
    if (!seenNow && !sameKey) {
        return attempt;
    }
    QString line = u"Japanese text beside "_s + key;
    // The text may be empty of CJK when only the earlier sighting keeps the hold; the line then
    // says "on this card" instead of quoting it.
    line += ocr_text::hasCjk(strayCjk) ? u" ["_s + strayCjk + u"]"_s : u" on this card"_s;
    line += u": not filed as the English print"_s;
    return refusal(line, u"Japanese print? Hold the whole card in view"_s, attempt.matched);
}

QString passcodeNeedsSetCodeLine(const QString &name, qsizetype count)
{
    return name + u" — "_s + QString::number(count)
        + u" printings. Put the code under the picture (like LOB-001) in the box to pick yours"_s;
}

std::optional<QString> sharedLanguageOf(const QString &game, const QString &ocrText)
{
    const std::optional<CardLanguage> language = card_languages::cardLanguage(game, u"ja"_s);
    // Games whose Japanese prints have keys of their own are left out: for them Japanese text
    // changes the pack to look in, not just the language of the read.
    if (!language || language->ownKeys || !ocr_text::readsJapanese(ocrText)) {
        return std::nullopt;
    }
    return u"ja"_s;
}

namespace {

// What the read steps share: the frame's inputs, the read so far, and the key, note and flags the
// repairs change in turn.
struct PackReadState {
    // Most arguments are kept as references, so the state must not outlive the preparePackRead
    // call that owns them.
    PackReadState(const GameProfile &profile, const QString &ocrText, const PackMaps &packs, bool leanG1,
        const PackClues &jaClues, const std::optional<QString> &priorInferred, const std::optional<QString> &recentKey,
        const PasscodeResolver &resolvePasscode)
        : profile(profile)
        , ocrText(ocrText)
        , leanG1(leanG1)
        , jaClues(jaClues)
        , priorInferred(priorInferred)
        , recentKey(recentKey)
        , resolvePasscode(resolvePasscode)
        , game(profile.id.toString())
        , gameName(profile.name.toString())
        , own(packOf(packs, game))
        , jaPackId(card_languages::ownKeysPackOf(game, u"ja"_s))
        , jaPack(jaPackId ? packOf(packs, *jaPackId) : nullptr)
    {
    }

    // Harvested on demand, as only the peel of step 16 and the inference of step 26 need the year.
    QString harvestedYear() const { return clue_verify::harvestReadClues(game, ocrText).year; }

    const GameProfile &profile;
    const QString &ocrText;
    const bool leanG1;
    const PackClues &jaClues;
    const std::optional<QString> &priorInferred;
    const std::optional<QString> &recentKey;
    const PasscodeResolver &resolvePasscode;
    // Members are initialised in the order declared here, not in that of the constructor's list:
    // game must precede own and jaPackId, and jaPackId must precede jaPack.
    const QString game;
    const QString gameName;
    const std::shared_ptr<const JsonMap> own;
    const std::optional<QString> jaPackId;
    const std::shared_ptr<const JsonMap> jaPack;

    std::optional<GameRead> read;
    // Not empty means that a repair guessed. It also stops steps 21 and 22 from stacking another
    // guess on top, and step 23 turns it into the plan's fuzzy flag.
    QString fuzzyToken;  // A
    QString firstNote;  // F0
    // Besides supplying the note, a value here tells step 20 that the passcode was already
    // resolved in step 6.
    QString passcodeNote;  // P
    // Filled by step 21 when a silver token has no key; it is shown only if no later step finds a
    // key with rows.
    QString coach;  // L

    // Set once the pack to look in is chosen.
    std::shared_ptr<const JsonMap> pack;
    QString packId;
    // The key as repaired so far, while readKey keeps the one step 15 started from so that notes
    // can name what was read.
    QString key;  // D
    QString readKey;  // K
    QString note;
    bool japanese = false;
    bool fuzzy = false;
    bool codeAsk = false;
    // The key step 26 inferred on this frame; planOrMiss reports it when the inference still waits
    // for confirmation.
    std::optional<QString> inferred;
};

GameRead newRead(const QString &key, const QString &matched)
{
    return GameRead(key, matched);
}

// Steps 1–4: the game's own parser, then the format, width-twin and Japanese set-code readings of it.
void readWithParser(PackReadState &s)
{
    const QString &game = s.game;
    std::optional<GameRead> &read = s.read;
    // 1. The game's own parser.
    if (s.profile.parser) {
        read = s.profile.parser(s.ocrText);
    }
    // 2. The Gundam format read.
    if (s.leanG1 && game == u"gundam"_s) {
        // The format read replaces the parser's read only when that is missing or its key has no
        // rows, so a key the pack knows is never overridden here.
        if (!read || !s.own || !hasRows(s.own, read->key())) {
            if (std::optional<GameRead> format = game_profiles::gundamFormatRead(s.ocrText, rowsTest(s.own))) {
                read = std::move(format);
            }
        }
    }
    // 3. The Lorcana width twin.
    if (game == u"lorcana"_s && read) {
        if (const std::optional<QString> twin = game_profiles::lorcanaWidthTwin(read->key(), s.own.get())) {
            read = read->copyWith({.key = *twin});
        }
    }
    // 4. A Japanese set code beside the pair.
    if (game == u"pokemon"_s && read && !read->jp() && s.jaPack && s.jaPack->isNotEmpty()) {
        const QStringList codes = game_profiles::jpSetCodes(s.jaPack);
        std::optional<GameRead> second = game_profiles::jpSetCodeRead(*read, s.ocrText, codes, rowsTest(s.jaPack));
        // Falls back to the read itself, so the branches below handle both outcomes alike.
        const GameRead r2 = second ? *second : *read;
        if (r2.jp()) {
            read = r2;
        } else if (!hasRows(s.own, r2.key()) && hasRows(s.jaPack, r2.key())) {
            // Only the Japanese pack holds this key. With a letter before the slash, as in
            // "SV4a/123", it counts as a Japanese key; a bare pair such as "123/165" keeps its
            // language as read.
            read = pack_key_repairs::jpPackClaims(r2.key()) ? r2.asJapanese({.key = r2.key()}) : r2;
        } else {
            read = r2;
        }
    }
}

// Steps 5–6: a Yu-Gi-Oh code read another way, or its passcode; a passcode naming several printings
// without a code ends the read.
std::optional<PackReadAttempt> readYugiohWithoutCode(PackReadState &s)
{
    const QString &game = s.game;
    const std::shared_ptr<const JsonMap> &own = s.own;
    // 5. A Yu-Gi-Oh code whose dash was read as a space.
    if (!s.read && game == u"yugioh"_s && own) {
        // Runs before the passcode because a printed code names one printing, while a passcode can
        // belong to many.
        s.read = game_profiles::yugiohSpacedCodeRead(s.ocrText, rowsTest(own));
    }
    // 6. The passcode, when no code was read.
    if (!s.read && game == u"yugioh"_s && own && s.resolvePasscode) {
        const std::optional<PasscodeResolution> found = s.resolvePasscode(s.ocrText, std::nullopt, own, s.recentKey);
        // A passcode without a key fits several printings. The read ends here with a request for
        // the set code rather than picking one of them.
        if (found && !found->key) {
            const QString name = found->printings.isEmpty()
                ? QString()
                : yugioh_passcode::yugiohCardName(*own, found->printings.front());
            const qsizetype count = found->printings.size();
            PackReadAttempt attempt = refusal(u"passcode "_s + found->passcode + u" names "_s + name + u" ("_s
                    + QString::number(count) + u" printings) — set code needed"_s,
                passcodeNeedsSetCodeLine(name, count), found->passcode);
            // At most twelve keys are passed on, although the lines above state the full count.
            attempt.passcodeKeys = found->printings.mid(0, 12);
            return attempt;
        }
        if (found && found->key) {
            // The passcode stands as the matched text, since no set code was read.
            s.read = newRead(*found->key, found->passcode);
            s.passcodeNote = found->note;
        }
    }
    return std::nullopt;
}

// Step 7: the Bandai repairs when nothing was read; a silver token without a key ends the read.
std::optional<PackReadAttempt> repairBandaiWithoutRead(PackReadState &s)
{
    const QString &game = s.game;
    const QString &ocrText = s.ocrText;
    if (s.read || !isBandai(game) || !s.own) {
        return std::nullopt;
    }
    const JsonMap &own = *s.own;
    // The repairs run as a chain and the first hit wins: B read as 8 for Fusion World, then the
    // fuzzy repair, the token repair and, for Gundam, the silver token. The first leaves
    // fuzzyToken empty and so counts as certain; the fuzzy repair makes the plan a guess.
    std::optional<game_profiles::FuzzyRepair> b8;
    if (game == u"fusionworld"_s) {
        b8 = game_profiles::fusionWorldB8Repair(ocrText, own);
    }
    if (b8) {
        s.read = game_profiles::fusionWorldRepairedRead(ocrText, *b8);
        s.firstNote = b8Note(b8->token);
    } else if (const auto fuzzy = game_profiles::fuzzyRepairRead(std::nullopt, ocrText, own)) {
        s.read = newRead(fuzzy->key, fuzzy->token);
        s.fuzzyToken = fuzzy->token;
    } else if (const auto token = game_profiles::bandaiTokenRepair(ocrText, own)) {
        s.read = newRead(token->key, token->token);
        // A contested token had rivals, so it is recorded as a guess; an uncontested one only
        // earns a note.
        if (token->contested) {
            s.fuzzyToken = token->token;
        } else {
            s.firstNote = repairedNote(token->token);
        }
    } else if (game == u"gundam"_s) {
        if (const auto silver = game_profiles::gundamSilverTokenRepair(ocrText, own, isSpRow)) {
            if (silver->key) {
                s.read = newRead(*silver->key, silver->token);
                s.fuzzyToken = silver->token;
            } else {
                // The token was recognised but leads to no key, so its refusal serves as both
                // trace and coach line.
                return refusal(silver->refusal(), silver->refusal(), silver->token);
            }
        }
    }
    return std::nullopt;
}

// Steps 8–9: the Lorcana footer repairs without a read, then a Flesh and Blood code with a bent letter.
void repairLorcanaAndFab(PackReadState &s)
{
    const QString &game = s.game;
    const QString &ocrText = s.ocrText;
    const std::shared_ptr<const JsonMap> &own = s.own;
    std::optional<GameRead> &read = s.read;
    // 8. A Lorcana promo whose slash was read as 1.
    if (!read && game == u"lorcana"_s && own) {
        if (const auto slash = game_profiles::lorcanaSlashAsOneRepair(ocrText, *own)) {
            // The pair holds the token as read first and the repaired key second. The read is
            // marked English, which lets it pass the foreign-print check of step 12.
            read = GameRead(slash->second, slash->first, {.printedLang = u"en"_s});
            s.firstNote = u" (repaired "_s + slash->first + u", slash read as 1)"_s;
        }
    }
    // A Lorcana footer whose card number holds an O for a 0: a guess the user confirms.
    if (!read && game == u"lorcana"_s && own) {
        if (std::optional<GameRead> zeroed = game_profiles::lorcanaZeroedNumberRead(ocrText, *own)) {
            // The matched text must be taken before the next line moves the read away.
            s.fuzzyToken = zeroed->matched();
            read = std::move(zeroed);
        }
    }
    // 9. A Flesh and Blood code with a bent letter.
    if (game == u"fab"_s && own && (!read || !hasRows(own, read->key()))) {
        if (std::optional<GameRead> bent = game_profiles::fabBentCodeRead(ocrText, own)) {
            s.firstNote = u" (repaired "_s + bent->matched() + u", O or I read as another glyph)"_s;
            read = std::move(bent);
        }
    }
}

// Steps 10–12: nothing read, a Portuguese print or a foreign print ends the read.
std::optional<PackReadAttempt> refuseUnreadOrForeign(const PackReadState &s)
{
    const std::optional<GameRead> &read = s.read;
    // 10. Nothing read at all.
    if (!read) {
        // The text may belong to another game; without such a hint both trace and coach line stay
        // empty.
        const QString hint = game_profiles::otherGameHint(s.profile.id, s.ocrText).value_or(QString());
        return refusal(hint, hint, std::nullopt);
    }
    // 11. The Portuguese marker without the English one.
    if (read->pt()) {
        return refusal(u"non-English print? POR marker, no EN"_s, QString(), read->matched());
    }
    // 12. A foreign print.
    if (s.game != u"yugioh"_s) {
        // Yu-Gi-Oh is exempt here because its foreign prints may still be found by key; step 28
        // gives the foreign line only after the lookup has failed.
        if (const std::optional<QString> line = foreignPrintLine(read->printedLang(), s.gameName)) {
            PackReadAttempt attempt = refusal(*line, *line, read->matched());
            // This flag is what starts the window in ChineseLatch::pass.
            attempt.chinese = read->printedLang() == u"zhs"_s;
            return attempt;
        }
    }
    return std::nullopt;
}

// Steps 13–14: the read's language decides the pack to look in; a missing pack ends the read.
std::optional<PackReadAttempt> choosePack(PackReadState &s)
{
    std::optional<GameRead> &read = s.read;
    // 13. Japanese text around the code.
    const std::optional<CardLanguage> jaLanguage = card_languages::cardLanguage(s.game, u"ja"_s);
    // For languages with the marker guard, an English marker beside the pair outweighs Japanese
    // text elsewhere on the card.
    if (jaLanguage && !read->jp() && ocr_text::readsJapanese(s.ocrText)
        && (!jaLanguage->enMarkerGuard || !game_profiles::enMarkerBesidePair(s.ocrText, read->matched()))) {
        // This has to come after step 12: the "ja" set here for a shared row would make
        // foreignPrintLine refuse the read.
        read = jaLanguage->ownKeys ? read->asJapanese() : read->copyWith({.printedLang = u"ja"_s});
    }
    // 14. The pack to look in.
    s.packId = s.game;
    if (read->jp()) {
        s.pack = s.jaPack;
        // The read is understood but cannot be looked up; needsJpPack tells the caller that a pack
        // is missing, as opposed to a failed read.
        if (!s.pack) {
            const QString label = jaLanguage ? jaLanguage->label() : u"Japanese "_s + s.gameName;
            PackReadAttempt attempt = refusal(
                u"JP print ("_s + read->key() + u") — needs the "_s + label + u" pack"_s, QString(), read->matched());
            attempt.needsJpPack = true;
            return attempt;
        }
        // jaPack can be non-null only when jaPackId holds a value, so this dereference has one.
        s.packId = *s.jaPackId;
    } else {
        s.pack = s.own;
        if (!s.pack) {
            return refusal(read->key() + u" needs the "_s + s.gameName + u" pack"_s, QString(), read->matched());
        }
    }
    return std::nullopt;
}

// Steps 15–16: the note the first read brings, then a regulation mark peeled off a Japanese set code.
void firstNoteAndPeel(PackReadState &s)
{
    std::optional<GameRead> &read = s.read;
    QString &key = s.key;
    const std::shared_ptr<const JsonMap> &pack = s.pack;
    // 15. The first note.
    key = read->key();
    s.readKey = read->key();
    {
        QString first = s.fuzzyToken.isEmpty() ? QString() : fuzzyNote(s.fuzzyToken);
        if (read->formatFrom()) {
            // section takes the part before the first dash, so a key "AB1-002" shows as "AB1"
            // after the arrow. This note replaces the fuzzy one.
            first = u" (format "_s + *read->formatFrom() + u"→"_s + key.section(u'-', 0, 0) + u")"_s;
        }
        // A repair made without a read is named first, then the passcode, and last the format or
        // fuzzy note.
        s.note = !s.firstNote.isEmpty() ? s.firstNote : !s.passcodeNote.isEmpty() ? s.passcodeNote : first;
    }
    // 16. A regulation mark glued to a Japanese set code.
    if (read->jp() && !hasRows(pack, key)) {
        const JaNumbers numbers = jaNumbersOf(s.jaClues);
        const QString year = s.harvestedYear();
        const QString matched = read->matched();
        // A peeled key is accepted only if its rows fit the year or totals known for Japanese
        // sets; the lambda refers to locals and is used only within this call.
        const auto corroborated = [&](const QString &peeled) {
            return game_profiles::jpPeelCorroborated((*pack)[peeled], year, matched, *numbers.years, *numbers.totals);
        };
        if (const auto peeled
            = game_profiles::jpRegMarkPeel(key, game_profiles::jpSetCodes(pack), rowsTest(pack), corroborated)) {
            // The note must be built before the key is overwritten, because it names the key with
            // the mark still attached.
            s.note = u" (regulation mark peeled from "_s + key + u")"_s;
            read = read->asJapanese({.key = *peeled});
            key = *peeled;
        }
    }
    // Fixed here for the later steps, which skip their repairs on a Japanese read because they are
    // meant for English keys.
    s.japanese = read->jp();
}

// Steps 17–20: the key repairs of a read key: a Bandai prefix, a Pokemon total, a Yu-Gi-Oh key its
// passcode witnesses or names otherwise.
void repairReadKey(PackReadState &s)
{
    const QString &game = s.game;
    const QString &ocrText = s.ocrText;
    const std::shared_ptr<const JsonMap> &pack = s.pack;
    const QString &readKey = s.readKey;
    const bool japanese = s.japanese;
    QString &key = s.key;
    QString &note = s.note;
    // 17. A Bandai key prefix.
    if (!japanese && !hasEntry(pack, key) && isBandai(game)) {
        if (const auto prefix = game_profiles::repairKeyPrefixDetail(key, rowsTest(pack))) {
            key = prefix->key;
            // Two or more edits with a rival key make the result a guess; one edit, or a result
            // without rivals, counts as a plain repair.
            if (prefix->edits >= 2 && prefix->contested) {
                note = fuzzyNote(readKey);
                s.fuzzyToken = readKey;
            } else {
                note = repairedNote(readKey);
            }
        }
    }
    // 18. Pokemon totals.
    if (game == u"pokemon"_s && !japanese && !s.read->complete() && !hasEntry(pack, key)) {
        const QString pair = s.read->matched();
        if (const auto split = game_profiles::repairSplitTotal(key, pair, ocrText, rowsTest(pack))) {
            key = *split;
            note = u" (repaired "_s + readKey + u", split total closed)"_s;
        } else if (const auto strokes = game_profiles::repairStrokeTotal(key, pair, rowsTest(pack))) {
            key = *strokes;
            note = u" (repaired "_s + readKey + u", strokes read as 1)"_s;
        } else if (const auto lost = game_profiles::repairLostTotalDigit(key, pair, rowsTest(pack))) {
            key = *lost;
            note = u" (GUESSED "_s + readKey + u", a total digit the frame never read)"_s;
            s.fuzzyToken = readKey;
        }
    }
    // 19. A Yu-Gi-Oh key witnessed by its passcode.
    if (!hasRows(pack, key) && !japanese && game == u"yugioh"_s) {
        if (const auto witnessed = game_profiles::repairYugiohKey(key, ocrText, *pack)) {
            key = *witnessed;
            note = u" (repaired "_s + readKey + u", passcode confirmed)"_s;
        }
    }
    // 20. The passcode names another printing.
    if (!japanese && game == u"yugioh"_s && s.passcodeNote.isEmpty() && s.resolvePasscode) {
        const std::optional<PasscodeResolution> found = s.resolvePasscode(ocrText, key, pack, s.recentKey);
        // A printed code that matched keeps its key. Otherwise the passcode's printing wins, and a
        // code that was printed but contradicted is recorded so that the plan becomes fuzzy.
        if (found && found->key && *found->key != key && !found->codeMatched) {
            note = found->note;
            key = *found->key;
            if (found->printedCode) {
                s.fuzzyToken = *found->printedCode;
            }
        }
    }
}

// Steps 21–22: the Bandai repairs of a read key the pack lacks, then a Riftbound number asked over its
// bare twin.
void repairMissingKey(PackReadState &s)
{
    const QString &game = s.game;
    const QString &ocrText = s.ocrText;
    const std::shared_ptr<const JsonMap> &pack = s.pack;
    const bool japanese = s.japanese;
    QString &key = s.key;
    QString &note = s.note;
    QString &fuzzyToken = s.fuzzyToken;
    // 21. The Bandai repairs with a read.
    if (!hasRows(pack, key) && fuzzyToken.isEmpty() && !japanese && isBandai(game)) {
        std::optional<game_profiles::FuzzyRepair> b8;
        if (game == u"fusionworld"_s) {
            b8 = game_profiles::fusionWorldB8Repair(ocrText, *pack);
        }
        if (b8) {
            key = b8->key;
            note = b8Note(b8->token);
        } else if (const auto fuzzy = game_profiles::fuzzyRepairRead(key, ocrText, *pack)) {
            key = fuzzy->key;
            fuzzyToken = fuzzy->token;
            note = fuzzyNote(fuzzyToken);
        } else if (const auto token = game_profiles::bandaiTokenRepair(ocrText, *pack)) {
            key = token->key;
            if (token->contested) {
                fuzzyToken = token->token;
                note = fuzzyNote(fuzzyToken);
            } else {
                note = repairedNote(token->token);
            }
        } else if (game == u"gundam"_s) {
            if (const auto silver = game_profiles::gundamSilverTokenRepair(ocrText, *pack, isSpRow)) {
                if (silver->key) {
                    key = *silver->key;
                    fuzzyToken = silver->token;
                    note = fuzzyNote(fuzzyToken);
                } else {
                    // Unlike step 7, the read goes on: the refusal is only remembered and reaches
                    // the user if the lookup misses.
                    s.coach = silver->refusal();
                }
            }
        }
    }
    // 22. A Riftbound number whose letter the pack lacks.
    if (!hasEntry(pack, key) && fuzzyToken.isEmpty() && !japanese) {
        if (const auto twin = pack_key_repairs::bareNumberTwin(game, key, *pack)) {
            // Note and token both need the lettered key, so they are set before the twin replaces
            // it. For "OGN/012a" the note says that "a" is not in the pack, asked over "OGN/012".
            note = u" ("_s + key.right(1) + u" is not in the pack, asked over "_s + *twin + u")"_s;
            fuzzyToken = key;
            key = *twin;
        }
    }
}

// Steps 24–25: a Pokemon set code with one letter too many, then a number pair that names a card the
// code does not (asked).
void repairPokemonCode(PackReadState &s)
{
    const std::shared_ptr<const JsonMap> &pack = s.pack;
    QString &key = s.key;
    // 24. A Pokemon set code with one letter too many.
    if (!hasRows(pack, key) && s.game == u"pokemon"_s && !s.japanese && !s.fuzzy) {
        if (const auto shorter = pack_key_repairs::repairExtraCodeLetter(key, s.ocrText, pack)) {
            s.note = u" (repaired "_s + key + u", one extra letter)"_s;
            // The read is changed along with the key so that the plan does not carry two different
            // keys.
            s.read = s.read->copyWith({.key = *shorter});
            key = *shorter;
        }
    }
    // 25. The number pair names a card the code does not.
    if (!hasRows(pack, key) && s.game == u"pokemon"_s && !s.japanese) {
        if (std::optional<GameRead> pair = game_profiles::pokemonPairRead(s.ocrText);
            pair && pair->key() != key && hasRows(pack, pair->key())) {
            // The code and the number pair disagree, so the pair's card is offered with codeAsk
            // set instead of being accepted. The note names the old key and must precede the
            // assignment below.
            s.note = u" (code unresolved — pair match, was "_s + key + u" — ask)"_s;
            s.codeAsk = true;
            key = pair->key();
            s.read = std::move(pair);
        }
    }
}

// Step 26: a Pokemon key inferred from number, total and year in the Japanese pack; the same inference
// on two frames is a plan that asks.
std::optional<PackReadAttempt> inferFromNumberTotalYear(PackReadState &s)
{
    const QString &key = s.key;
    const std::shared_ptr<const JsonMap> &jaPack = s.jaPack;
    if (hasRows(s.pack, key) || s.game != u"pokemon"_s || s.jaClues.totals().isEmpty() || !jaPack
        || !jaPack->isNotEmpty()) {
        return std::nullopt;
    }
    const qsizetype slash = key.lastIndexOf(u'/');
    const QString set = slash >= 1 ? key.left(slash) : QString();
    const QStringList jaCodes = game_profiles::jpSetCodes(jaPack);
    const bool knownSet
        = slash >= 1 && (jaCodes.contains(set, Qt::CaseInsensitive) || game_profiles::pokemonPackCodes().contains(set));
    // A known set code was read properly and only its number is missing from the pack; inferring
    // another set would contradict what is printed.
    if (knownSet) {
        return std::nullopt;
    }
    const JaNumbers numbers = jaNumbersOf(s.jaClues);
    const game_profiles::JpTripleIndex index = game_profiles::jpTripleIndex(jaPack, numbers.years, numbers.totals);
    if (const auto triple = game_profiles::jpTripleRead(s.ocrText, s.harvestedYear(), index)) {
        s.inferred = triple->key();
        if (s.priorInferred && *s.inferred == *s.priorInferred) {
            PackReadAttempt attempt;
            attempt.plan = PackReadPlan {.profile = s.profile,
                .codes = jaPack,
                .read = *triple,
                .key = *s.inferred,
                .fuzzy = false,
                .codeAsk = true,
                .repairNote = u" (code inferred from number+total+year — ask)"_s,
                .inferred = true,
                .packId = *s.jaPackId};
            attempt.matched = triple->matched();
            return attempt;
        }
    }
    return std::nullopt;
}

// Steps 27–28: the plan when the pack holds the key, else the miss with its trace and coach line.
PackReadAttempt planOrMiss(const PackReadState &s)
{
    const std::optional<GameRead> &read = s.read;
    // 27. The plan.
    if (hasRows(s.pack, s.key)) {
        PackReadAttempt attempt;
        attempt.matched = read->matched();
        attempt.plan = PackReadPlan {.profile = s.profile,
            .codes = s.pack,
            .read = *read,
            .key = s.key,
            .fuzzy = s.fuzzy,
            .codeAsk = s.codeAsk,
            .repairNote = s.note,
            .inferred = false,
            .packId = s.packId};
        return attempt;
    }
    // 28. The miss.
    const QString &coach = s.coach;
    std::optional<QString> foreign;
    // A coach line from the silver token repair takes precedence over the foreign-print line.
    if (coach.isEmpty() && s.game == u"yugioh"_s) {
        foreign = foreignPrintLine(read->printedLang(), s.gameName);
    }
    QString trace = !coach.isEmpty() ? coach
        : foreign                    ? *foreign
                                     : game_profiles::packMissTrace(*read, s.key, s.gameName);
    PackReadAttempt attempt;
    if (s.inferred) {
        // The inferred key travels with a miss, since one frame alone is not enough to ask about
        // it.
        trace += u" ("_s + *s.inferred + u" inferred from number+total+year — waiting for a second frame)"_s;
        attempt.inferredKey = s.inferred;
    }
    attempt.trace = trace;
    attempt.coachLine = !coach.isEmpty() ? coach : foreign.value_or(QString());
    attempt.matched = read->matched();
    return attempt;
}

}  // namespace

// Runs the steps in a fixed order on one shared state; a step that returns an attempt ends the
// read. refuseUnreadOrForeign guarantees a read and choosePack a pack, and the steps after them
// dereference both without checking, so those two must stay ahead.
PackReadAttempt preparePackRead(const GameProfile &profile, const QString &ocrText, const PackMaps &packs, bool leanG1,
    const PackClues &jaClues, const std::optional<QString> &priorInferred, const std::optional<QString> &recentKey,
    const PasscodeResolver &resolvePasscode)
{
    PackReadState s(profile, ocrText, packs, leanG1, jaClues, priorInferred, recentKey, resolvePasscode);
    readWithParser(s);
    if (std::optional<PackReadAttempt> ended = readYugiohWithoutCode(s)) {
        return std::move(*ended);
    }
    if (std::optional<PackReadAttempt> ended = repairBandaiWithoutRead(s)) {
        return std::move(*ended);
    }
    repairLorcanaAndFab(s);
    if (std::optional<PackReadAttempt> ended = refuseUnreadOrForeign(s)) {
        return std::move(*ended);
    }
    if (std::optional<PackReadAttempt> ended = choosePack(s)) {
        return std::move(*ended);
    }
    firstNoteAndPeel(s);
    repairReadKey(s);
    repairMissingKey(s);
    // 23. A repair that guessed makes the plan fuzzy.
    s.fuzzy = !s.fuzzyToken.isEmpty();
    repairPokemonCode(s);
    if (std::optional<PackReadAttempt> ended = inferFromNumberTotalYear(s)) {
        return std::move(*ended);
    }
    return planOrMiss(s);
}

std::optional<QString> printedPairTotal(const QString &text)
{
    // Up to three digits must end at a word boundary, so "/1234" gives no total instead of "123".
    static const QRegularExpression kTotal(u"/\\s*([0-9O]{1,3})\\b"_s);
    const QRegularExpressionMatch m = kTotal.match(text.toUpper());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    QString digits = m.captured(1);
    digits.replace(u'O', u'0');
    // Going through a number drops leading zeros, so "/ O45" and "/45" both give "45" and can be
    // compared as text.
    return QString::number(digits.toLongLong());
}

// True for a key of two plain numbers whose second is the latched total: "45/198" fits "198",
// while "SVI/45" does not match at all.
bool _barePairOfTotal(const QString &key, const std::optional<QString> &total)
{
    static const QRegularExpression kBarePair(u"^[0-9]+/([0-9]+)$"_s);
    const QRegularExpressionMatch m = kBarePair.match(key);
    if (!m.hasMatch()) {
        return false;
    }
    // The Chinese read showed no total: every bare pair counts.
    if (!total || total->isEmpty()) {
        return true;
    }
    bool ok = false;
    const qulonglong value = m.captured(1).toULongLong(&ok);
    // The number is printed anew to drop leading zeros, the form printedPairTotal returns; a value
    // too large to convert counts as no match.
    return ok && QString::number(value) == *total;
}

// Replaces doubtful results shortly after a Chinese print was seen, as later frames of that card
// may lose the Chinese text and look like another print. Without a latch time, or once more than
// four seconds have passed, the attempt goes through unchanged.
PackReadAttempt chineseLatch(const PackReadAttempt &attempt, std::chrono::nanoseconds now,
    const std::optional<std::chrono::nanoseconds> &latchTime, const std::optional<QString> &latchTotal)
{
    if (!latchTime || now - *latchTime > kLatchWindow) {
        return attempt;
    }
    if (!attempt.plan) {
        // This refusal already tells the user something, or is the Chinese one itself.
        if (attempt.chinese || !attempt.coachLine.isEmpty()) {
            return attempt;
        }
        const std::optional<QString> total = printedPairTotal(attempt.matched.value_or(QString()));
        // Without a plan a matching total is required. An empty latch total cannot match, since
        // printedPairTotal returns digits or nothing; for plans, by contrast, an unknown total
        // covers every bare pair.
        if (!total || !latchTotal || *total != *latchTotal) {
            return attempt;
        }
    } else if (!attempt.plan->codeAsk && !attempt.plan->read.ptMaybe()
        && !_barePairOfTotal(attempt.plan->key, latchTotal)) {
        // The plan is firm: it does not ask about its code, shows no possible Portuguese marker,
        // and its key is no bare pair of the latched total.
        return attempt;
    }
    // Starting from an empty attempt drops the plan, while the matched text and the replaced trace
    // are kept.
    PackReadAttempt refused;
    refused.matched = attempt.matched;
    refused.trace = kChineseLine;
    if (!attempt.plan && !attempt.trace.isEmpty()) {
        refused.trace += u" ("_s + attempt.trace + u")"_s;
    }
    refused.coachLine = kChineseLine;
    return refused;
}

ChineseLatch::ChineseLatch(const Clock &clock)
    : _clock(clock)
{
}

PackReadAttempt ChineseLatch::pass(const PackReadAttempt &attempt)
{
    // A monotonic clock keeps the window right when the system time is changed.
    const std::chrono::nanoseconds now = _clock.monotonic();
    if (attempt.chinese) {
        // Each Chinese frame restarts the window and replaces the total. When no total can be read
        // it becomes empty, which _barePairOfTotal takes as fitting every bare pair.
        _time = now;
        _total = printedPairTotal(attempt.matched.value_or(QString())).value_or(QString());
    }
    // The Chinese refusal of step 12 passes through here too and comes back unchanged, because it
    // has no plan and its chinese flag is set.
    return chineseLatch(attempt, now, _time, _total);
}

}  // namespace tandrel::pack_read_policy
