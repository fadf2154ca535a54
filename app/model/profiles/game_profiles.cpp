// The game table, the parsed code read and the cross-game read helpers.
#include "app/model/profiles/game_profiles.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles_bandai.h"
#include "app/model/profiles/game_profiles_fab.h"
#include "app/model/profiles/game_profiles_lorcana.h"
#include "app/model/profiles/game_profiles_pokemon.h"
#include "app/model/profiles/game_profiles_riftbound.h"
#include "app/model/profiles/game_profiles_yugioh.h"

#include <QRegularExpression>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;
namespace {

// Magic codes are read by Magic identification, never through the game table.
std::optional<GameRead> noRead(const QString &)
{
    return std::nullopt;
}

// The words are compared exactly by printedRarityOf, so a plus-marked rarity needs a row of its
// own beside the spelled-out one. The letters are the same ten that kGundamRarities lets
// parseGundam read, which is what makes a table value and a read value comparable.
constexpr PrintedRarity kGundamRarity[] = {
    {u"Common", u"C"},
    {u"Uncommon", u"U"},
    {u"Rare", u"R"},
    {u"Legend Rare", u"LR"},
    {u"C+", u"C+"},
    {u"U+", u"U+"},
    {u"R+", u"R+"},
    {u"LR+", u"LR+"},
    {u"C++", u"C++"},
    {u"LR++", u"LR++"},
};
// These words are already the printed letters, so the row only filters: SR gives SR, and a word
// outside the list, such as PR, gives none.
constexpr PrintedRarity kOnePieceRarity[] = {
    {u"C", u"C"},
    {u"UC", u"UC"},
    {u"R", u"R"},
    {u"SR", u"SR"},
    {u"SEC", u"SEC"},
    {u"L", u"L"},
    {u"TR", u"TR"},
};
// Both spellings are accepted, so "Super Rare" and "SR" each give SR.
constexpr PrintedRarity kFusionWorldRarity[] = {
    {u"Common", u"C"},
    {u"Uncommon", u"UC"},
    {u"Rare", u"R"},
    {u"Super Rare", u"SR"},
    {u"Secret Rare", u"SCR"},
    {u"Leader", u"L"},
    {u"C", u"C"},
    {u"UC", u"UC"},
    {u"R", u"R"},
    {u"SR", u"SR"},
    {u"SCR", u"SCR"},
    {u"L", u"L"},
};
// Only the spelled-out words have rows here: "Special Rare" gives SPR, while the bare letters
// "SPR" give none.
constexpr PrintedRarity kDbzMastersRarity[] = {
    {u"Common", u"C"},
    {u"Uncommon", u"UC"},
    {u"Rare", u"R"},
    {u"Super Rare", u"SR"},
    {u"Special Rare", u"SPR"},
    {u"Special Leader Rare", u"SLR"},
    {u"Secret Rare", u"SCR"},
};

// kTwinSets holds a span over this array, not a copy, so the array must live as long as the table
// does.
constexpr QStringView kAraTwins[] = {u"AUA"};
constexpr QStringView kRnrTwins[] = {u"RHI"};

}  // namespace

// Keep Magic first, because gameProfile falls back to the front row. The parser column is filled
// in each row, with noRead standing in for Magic, but creditReader is null everywhere except
// Lorcana and has to be tested before it is called.
const std::array<GameProfile, 10> kGameProfiles = {{
    {u"mtg", u"Magic", u"Put the corner number in the box", &noRead, nullptr},
    {u"lorcana", u"Lorcana", u"Put the bottom-left footer in the box", &game_profiles::parseLorcana,
        &game_profiles::lorcanaCreditFromText},
    {u"yugioh", u"Yu-Gi-Oh!", u"Put the bottom half of the card in the box", &game_profiles::parseYugioh, nullptr},
    {u"pokemon", u"Pokémon", u"Put the bottom line of the card in the box", &game_profiles::parsePokemon, nullptr},
    {u"onepiece", u"One Piece", u"Put the bottom-right code in the box", &game_profiles::parseOnePiece, nullptr},
    {u"gundam", u"Gundam", u"Put the top-right code in the box", &game_profiles::parseGundam, nullptr},
    {u"fab", u"Flesh & Blood", u"Put the whole bottom strip in the box", &game_profiles::parseFab, nullptr},
    {u"dbzmasters", u"DB Masters", u"Put the bottom-right code in the box", &game_profiles::parseDbzMasters, nullptr},
    {u"fusionworld", u"Fusion World", u"Put the bottom-right code in the box", &game_profiles::parseFusionWorld,
        nullptr},
    {u"riftbound", u"Riftbound", u"Put the bottom-left code in the box", &game_profiles::parseRiftbound, nullptr},
}};

// One row per game: printedRarityOf stops at the first row whose game matches, so a second row for
// the same game would not be reached.
const std::array<GamePrintedRarities, 4> kPrintedRarity = {{
    {u"gundam", kGundamRarity},
    {u"onepiece", kOnePieceRarity},
    {u"fusionworld", kFusionWorldRarity},
    {u"dbzmasters", kDbzMastersRarity},
}};

// The relation runs one way. ARA001 leads to AUA001, but AUA001 leads nowhere, because no row has
// AUA as its prefix.
const std::array<TwinSet, 2> kTwinSets = {{
    {u"fab", u"ARA", kAraTwins},
    {u"fab", u"RNR", kRnrTwins},
}};

// The Yu-Gi-Oh and One Piece rows match the names their copyright lines print: the rights holder and
// the game's creator.
const std::array<OtherGameMark, 8> kOtherGameMarks = {{
    {u"pokemon", u"POK[EÉ]MON|NINTENDO|GAME ?FREAK", u"Pokémon"},
    {u"mtg", u"WIZARDS OF THE COAST", u"Magic"},
    {u"yugioh", u"KONAMI|KAZUKI TAKAHASHI", u"Yu-Gi-Oh"},
    {u"lorcana", u"RAVENSBURGER", u"Lorcana"},
    {u"onepiece", u"EIICHIRO ODA", u"One Piece"},
    {u"fab", u"LEGEND STORY", u"Flesh and Blood"},
    {u"gundam", u"SOTSU", u"Gundam"},
    {u"riftbound", u"RIOT GAMES", u"Riftbound"},
}};

// --- GameRead ---

GameRead::GameRead(QString key, QString matched)
    : GameRead(std::move(key), std::move(matched), Fields())
{
}

GameRead::GameRead(QString key, QString matched, Fields fields)
    : _key(std::move(key))
    , _matched(std::move(matched))
    , _f(std::move(fields))
{
}

// Starts from a full copy, so the fields that Changes does not offer (the matched text, healed,
// askOnly, printMark, credit, starred and formatFrom) carry over untouched.
GameRead GameRead::copyWith(const Changes &changes) const
{
    GameRead copy = *this;
    if (changes.key) {
        copy._key = *changes.key;
    }
    if (changes.complete) {
        copy._f.complete = *changes.complete;
    }
    if (changes.jp) {
        copy._f.jp = *changes.jp;
    }
    // The field is itself optional, so the whole optional is assigned; without the test an absent
    // change would erase a known language.
    if (changes.printedLang) {
        copy._f.printedLang = changes.printedLang;
    }
    if (changes.pt) {
        copy._f.pt = *changes.pt;
    }
    if (changes.ptMaybe) {
        copy._f.ptMaybe = *changes.ptMaybe;
    }
    if (changes.rarity) {
        copy._f.rarity = changes.rarity;
    }
    return copy;
}

GameRead GameRead::asJapanese() const
{
    return asJapanese(JapaneseChanges());
}

// The two Portuguese flags are passed as an explicit false, since leaving them absent would keep
// their old values. A printedLang may stay behind, but lang() does not look at it once jp is set.
GameRead GameRead::asJapanese(const JapaneseChanges &changes) const
{
    Changes japanese;
    japanese.key = changes.key;
    japanese.complete = changes.complete;
    japanese.jp = true;
    japanese.pt = false;
    japanese.ptMaybe = false;
    return copyWith(japanese);
}

// jp outranks printedLang. The pt flag plays no part: a read with pt set and no printedLang still
// answers "en".
QString GameRead::lang() const
{
    if (_f.jp) {
        return u"ja"_s;
    }
    return _f.printedLang.value_or(u"en"_s);
}

// The fields are compared by hand, so a field added to Fields must be added here too or reads that
// differ in it will compare equal. An absent optional is not equal to one holding an empty string.
bool GameRead::operator==(const GameRead &o) const
{
    const Fields &a = _f;
    const Fields &b = o._f;
    return _key == o._key && _matched == o._matched && a.complete == b.complete && a.rarity == b.rarity && a.jp == b.jp
        && a.pt == b.pt && a.ptMaybe == b.ptMaybe && a.printedLang == b.printedLang && a.healed == b.healed
        && a.askOnly == b.askOnly && a.printMark == b.printMark && a.credit == b.credit && a.starred == b.starred
        && a.formatFrom == b.formatFrom;
}

namespace game_profiles {

// The reference points into the static table and stays valid for the whole run. A caller that must
// tell an unknown id from Magic has to compare the returned row's id with its own.
const GameProfile &gameProfile(QStringView id)
{
    for (const GameProfile &profile : kGameProfiles) {
        if (profile.id == id) {
            return profile;
        }
    }
    return kGameProfiles.front();
}

std::optional<QString> printedRarityOf(QStringView game, QStringView rarityText)
{
    // "Super Rare · Foil" is cut to "Super Rare"; a text without the separator is used whole.
    const qsizetype dot = rarityText.indexOf(u" · ");
    const QStringView word = dot < 0 ? rarityText : rarityText.left(dot);
    for (const GamePrintedRarities &row : kPrintedRarity) {
        if (row.game != game) {
            continue;
        }
        for (const PrintedRarity &rarity : row.rows) {
            if (rarity.word == word) {
                return rarity.letters.toString();
            }
        }
        // The game's row has been searched in full, so there is nothing left to find in the other
        // rows.
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// `needle` is strictly shorter than `hay` and its characters occur in `hay` in order.
bool isProperSubsequence(const QString &needle, const QString &hay)
{
    if (needle.size() >= hay.size()) {
        return false;
    }
    // Greedy walk where `at` counts the needle characters found so far. For SR in SCR, S moves it
    // to 1, C is passed over and R moves it to 2, the needle's size, so the answer is true.
    qsizetype at = 0;
    for (const QChar c : hay) {
        if (at < needle.size() && needle[at] == c) {
            ++at;
        }
    }
    return at == needle.size();
}

}  // namespace

// With candidates R and SR, a read of SR picks index 1, but a read of R picks nothing, because R
// could be an SR that lost a letter.
std::optional<qsizetype> rarityPick(const QList<std::optional<QString>> &candidates, const std::optional<QString> &read)
{
    if (!read) {
        return std::nullopt;
    }
    std::optional<qsizetype> picked;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // One unknown rarity makes the choice unprovable, so the pick is given up. It also means
        // that the second loop can dereference each candidate.
        if (!candidates[i]) {
            return std::nullopt;
        }
        if (*candidates[i] == *read) {
            // Two rows with the read rarity cannot be told apart by it.
            if (picked) {
                return std::nullopt;
            }
            picked = i;
        }
    }
    if (!picked) {
        return std::nullopt;
    }
    // This needs a pass of its own, after a match is known, because the longer rarity may stand
    // before or after the picked row.
    for (const std::optional<QString> &candidate : candidates) {
        if (*candidate != *read && isProperSubsequence(*read, *candidate)) {
            return std::nullopt;
        }
    }
    return picked;
}

QStringList twinPrintedKeys(QStringView game, const QString &key, const JsonMap &pack)
{
    QStringList out;
    // A key of three characters or fewer would leave no prefix in front of the number.
    if (key.size() <= 3) {
        return out;
    }
    // ARA001 splits into the prefix ARA and the number 001. The prefix must equal the row's in
    // full.
    const QStringView prefix = QStringView(key).left(key.size() - 3);
    const QStringView number = QStringView(key).right(3);
    for (const TwinSet &row : kTwinSets) {
        if (row.game != game || row.prefix != prefix) {
            continue;
        }
        for (const QStringView twin : row.twins) {
            const QString twinKey = twin.toString() + number.toString();
            if (pack[twinKey].is_array()) {
                out.append(twinKey);
            }
        }
    }
    return out;
}

std::optional<QString> otherGameHint(QStringView currentGame, const QString &text)
{
    // Compiled once, on the first call, and kept at the same index as the marks, so patterns[i]
    // belongs to kOtherGameMarks[i].
    static const std::array<QRegularExpression, kOtherGameMarks.size()> patterns = [] {
        std::array<QRegularExpression, kOtherGameMarks.size()> out;
        for (size_t i = 0; i < kOtherGameMarks.size(); ++i) {
            out[i] = QRegularExpression(kOtherGameMarks[i].pattern.toString());
        }
        return out;
    }();
    // The patterns are written in capitals and match case-sensitively. Upper-casing also turns é
    // into É, which the Pokémon pattern accepts beside a plain E.
    const QString upper = text.toUpper();
    for (size_t i = 0; i < kOtherGameMarks.size(); ++i) {
        const OtherGameMark &mark = kOtherGameMarks[i];
        // The chosen game's own mark is no reason to switch. The remaining marks are tried in
        // table order, so the earlier row wins when a text carries two.
        if (mark.game == currentGame) {
            continue;
        }
        if (patterns[i].match(upper).hasMatch()) {
            return u"this reads like a "_s + mark.name.toString() + u" card — switch the game to "_s
                + mark.name.toString();
        }
    }
    return std::nullopt;
}

QString packMissTrace(const GameRead &read, const QString &key, const QString &gameName)
{
    // Tested first, so a doubtful read is reported by its likely cause and its key does not appear
    // in the trace.
    if (read.ptMaybe()) {
        return u"non-English print? padded pair, no set code"_s;
    }
    return key + u" not in "_s + gameName + u" pack"_s;
}

bool packHolds(const JsonMap &pack, const QString &key)
{
    // The list test has to come first: empty() is false for a JSON number or string, which would
    // otherwise count as held.
    const ordered_json rows = pack[key];
    return rows.is_array() && !rows.empty();
}

// The test keeps a reference to the pack, not a copy, so the pack must outlive the returned
// function.
KnownKey packHeldTest(const JsonMap &pack)
{
    return [&pack](const QString &key) { return packHolds(pack, key); };
}

QString asciiSpaces(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // Each of these is a single UTF-16 unit, so the swap leaves the length alone. Tabs and
        // line breaks are not in the list and stay as they are.
        if (u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F
            || u == 0x205F || u == 0x3000 || u == 0xFEFF) {
            c = u' ';
        }
    }
    return out;
}

QString parserText(const QString &text)
{
    QString out = asciiSpaces(text);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        // A proper pair is stepped over as a whole, so its low half is not taken for a lone one.
        // In high, high, low only the first unit is replaced and the pair after it survives.
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            out[i] = QChar(0xFFFD);
        }
    }
    return out;
}

}  // namespace game_profiles
}  // namespace tandrel
