// The ten games: their table, the parsed code read every printed-code parser returns, and the small
// cross-game helpers of rarity letters, twin keys, other-game hints and pack-miss traces.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <span>

namespace tandrel {

class JsonMap;

// One parsed printed code. Immutable: changed copies come from copyWith and asJapanese.
class GameRead final {
public:
    // The optional fields, in their order, with their defaults (see the accessors).
    struct Fields {
        bool complete = false;
        std::optional<QString> rarity = std::nullopt;
        bool jp = false;
        bool pt = false;
        bool ptMaybe = false;
        std::optional<QString> printedLang = std::nullopt;
        bool healed = false;
        bool askOnly = false;
        std::optional<QString> printMark = std::nullopt;
        std::optional<QString> credit = std::nullopt;
        bool starred = false;
        std::optional<QString> formatFrom = std::nullopt;
    };
    // What copyWith may replace; an absent member keeps the old field, so no field can be cleared.
    struct Changes {
        std::optional<QString> key = std::nullopt;
        std::optional<bool> complete = std::nullopt;
        std::optional<bool> jp = std::nullopt;
        std::optional<QString> printedLang = std::nullopt;
        std::optional<bool> pt = std::nullopt;
        std::optional<bool> ptMaybe = std::nullopt;
        std::optional<QString> rarity = std::nullopt;
    };
    struct JapaneseChanges {
        std::optional<QString> key = std::nullopt;
        std::optional<bool> complete = std::nullopt;
    };

    GameRead(QString key, QString matched);
    GameRead(QString key, QString matched, Fields fields);

    // The card key in the game's key form, as looked up in the game's pack.
    const QString &key() const { return _key; }
    // The piece of the recognised text the key was read from.
    const QString &matched() const { return _matched; }
    // The number was read at its full printed width.
    bool complete() const { return _f.complete; }
    const std::optional<QString> &rarity() const { return _f.rarity; }
    // A Japanese print's code: looked up in the game's Japanese pack.
    bool jp() const { return _f.jp; }
    // "POR" read and no "EN".
    bool pt() const { return _f.pt; }
    // A zero-padded number side with no set code and no "EN" marker.
    bool ptMaybe() const { return _f.ptMaybe; }
    const std::optional<QString> &printedLang() const { return _f.printedLang; }
    bool healed() const { return _f.healed; }
    bool askOnly() const { return _f.askOnly; }
    const std::optional<QString> &printMark() const { return _f.printMark; }
    const std::optional<QString> &credit() const { return _f.credit; }
    bool starred() const { return _f.starred; }
    const std::optional<QString> &formatFrom() const { return _f.formatFrom; }

    GameRead copyWith(const Changes &changes) const;
    // copyWith the given key and completeness, jp set, pt and ptMaybe cleared.
    GameRead asJapanese() const;
    GameRead asJapanese(const JapaneseChanges &changes) const;
    // "ja" for a Japanese code, else the printed language when known, else "en".
    QString lang() const;

    bool operator==(const GameRead &other) const;

private:
    QString _key;
    QString _matched;
    Fields _f;
};

// A game's printed-code parser: recognised text of the code zone -> a read, or none for text that
// holds no code. Never throws.
using GameParser = std::optional<GameRead> (*)(const QString &text);
// Reads the artist credit from the recognised text; empty when there is none.
using CreditReader = QString (*)(const QString &text);

// One row of the game table.
struct GameProfile {
    QStringView id;
    // Shown in the scanner's status line, card-language labels and pack messages.
    QStringView name;
    // The status line while the game is chosen is name + ": " + aimHint.
    QStringView aimHint;
    // Magic's parser reads nothing: Magic codes are read by Magic identification.
    GameParser parser;
    CreditReader creditReader;
};

// A rarity word and the letters printed for it.
struct PrintedRarity {
    QStringView word;
    QStringView letters;
};
struct GamePrintedRarities {
    QStringView game;
    std::span<const PrintedRarity> rows;
};

// A set prefix whose cards were reprinted under other prefixes with the same numbers.
struct TwinSet {
    QStringView game;
    QStringView prefix;
    std::span<const QStringView> twins;
};

// A copyright or maker word that marks a game's cards, as a pattern on upper-cased text.
struct OtherGameMark {
    QStringView game;
    QStringView pattern;
    QStringView name;
};

// The game table; the first row (Magic) is also the fallback of gameProfile.
extern const std::array<GameProfile, 10> kGameProfiles;
extern const std::array<GamePrintedRarities, 4> kPrintedRarity;
extern const std::array<TwinSet, 2> kTwinSets;
extern const std::array<OtherGameMark, 8> kOtherGameMarks;

namespace game_profiles {

// The row whose id equals `id` exactly; the Magic row for any other id, the empty one included.
const GameProfile &gameProfile(QStringView id);

// The printed letters of the rarity text's first " · "-separated part in the game's row; none when
// the game has no printed rarities or the word is not among them.
std::optional<QString> printedRarityOf(QStringView game, QStringView rarityText);

// Which of the candidate rows' rarities the read rarity selects: the one index whose rarity equals
// it, provided no candidate lacks a rarity and no other candidate holds the read rarity as a proper
// subsequence (R in SR); none otherwise.
std::optional<qsizetype> rarityPick(
    const QList<std::optional<QString>> &candidates, const std::optional<QString> &read);

// Keys of the game's twin sets with the key's card number (its last three characters) that the pack
// holds as a list (even an empty one), in table order.
QStringList twinPrintedKeys(QStringView game, const QString &key, const JsonMap &pack);

// "this reads like a <name> card — switch the game to <name>" for the first other game whose mark
// the upper-cased text carries; none when no other game's mark is there.
std::optional<QString> otherGameHint(QStringView currentGame, const QString &text);

// The trace of a read key that the pack lacks.
QString packMissTrace(const GameRead &read, const QString &key, const QString &gameName);

// Whether a pack holds a key: its value there is a list that is not empty. The repairs take the
// pack through this test, so any key lookup (a packed pack, a test's fixture) can stand behind it.
using KnownKey = std::function<bool(const QString &key)>;

// The held test over a pack map (card key -> list of rows).
bool packHolds(const JsonMap &pack, const QString &key);
KnownKey packHeldTest(const JsonMap &pack);

// The text with every Unicode space character replaced one for one by U+0020, so that the parsers'
// ASCII patterns see them and positions do not move. Every parser applies it first.
QString asciiSpaces(const QString &text);

// asciiSpaces, and every lone surrogate made U+FFFD, one for one: what the code parsers read, so
// positions stay put and the patterns never see invalid text.
QString parserText(const QString &text);

}  // namespace game_profiles
}  // namespace tandrel
