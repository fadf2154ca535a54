// The companion-language table and the pack choices made from it.
#include "app/model/card/card_languages.h"

#include "app/model/profiles/game_profiles.h"

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

// One row per game, which the lookups below rely on when they stop at the first match. Pokémon is
// the one game whose companion pack has its own keys. The dbzmasters row has no pack but must
// stay: it is what makes a Japanese printing there share the English row.
const std::array<CardLanguage, 5> kCardLanguages = {{
    {u"pokemon", u"ja", u"pokemonjp", true, LanguageDoor::dialog, true},
    {u"onepiece", u"ja", u"onepiecejp", false, LanguageDoor::withGame, false},
    {u"gundam", u"ja", u"gundamjp", false, LanguageDoor::withGame, false},
    {u"fusionworld", u"ja", u"fusionworldjp", false, LanguageDoor::withGame, false},
    {u"dbzmasters", u"ja", u"", false, LanguageDoor::none, false},
}};

QString CardLanguage::label() const
{
    // The word is fixed because each row's language is "ja"; a row in another language would need
    // its own wording.
    return u"Japanese "_s + game_profiles::gameProfile(game).name.toString();
}

namespace card_languages {

std::optional<CardLanguage> cardLanguage(const QString &game, const QString &language)
{
    // The language is settled here, so the loop compares the game alone and doesn't look at the
    // row's language field.
    if (language != u"ja"_s) {
        return std::nullopt;
    }
    for (const CardLanguage &row : kCardLanguages) {
        if (row.game == game) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<CardLanguage> languageOfPack(const QString &packId)
{
    for (const CardLanguage &row : kCardLanguages) {
        // Without hasPack() an empty id would match the dbzmasters row, whose packId is empty too.
        if (row.hasPack() && row.packId == packId) {
            return row;
        }
    }
    return std::nullopt;
}

QString packGameOf(const QString &packId)
{
    const auto row = languageOfPack(packId);
    return row ? row->game.toString() : packId;
}

// False for pokemonjp, which has its own keys, and also for game ids and unknown ids, which have
// no row.
bool pricesOnly(const QString &packId)
{
    const auto row = languageOfPack(packId);
    return row && !row->ownKeys;
}

QString vocabularyPackOf(const QString &packId)
{
    return pricesOnly(packId) ? packGameOf(packId) : packId;
}

// Takes no language, so an English Pokémon printing gets pokemonjp in its list as well. A game
// without a row yields just itself.
QStringList idPacksOf(const QString &game)
{
    QStringList packs {game};
    for (const CardLanguage &row : kCardLanguages) {
        if (row.game == game && row.ownKeys && row.hasPack()) {
            packs.append(row.packId.toString());
        }
    }
    return packs;
}

// True even where no pack exists, as for dbzmasters; callers that need the pack ask
// sharedRowPackOf.
bool sharesEnglishRow(const QString &game, const QString &language)
{
    const auto row = cardLanguage(game, language);
    return row && !row->ownKeys;
}

std::optional<QString> sharedRowPackOf(const QString &game, const QString &language)
{
    const auto row = cardLanguage(game, language);
    if (!row || row->ownKeys || !row->hasPack()) {
        return std::nullopt;
    }
    return row->packId.toString();
}

// A shared row is priced from its companion pack with no fallback to the English one: onepiece in
// "ja" gives just onepiecejp, and dbzmasters in "ja" gives an empty list. Other pairs get
// idPacksOf, for example lorcana in "ja" gives lorcana.
QStringList pricePacksOf(const QString &game, const QString &language)
{
    if (sharesEnglishRow(game, language)) {
        const auto pack = sharedRowPackOf(game, language);
        return pack ? QStringList {*pack} : QStringList {};
    }
    return idPacksOf(game);
}

std::optional<QString> ownKeysPackOf(const QString &game, const QString &language)
{
    const auto row = cardLanguage(game, language);
    if (!row || !row->ownKeys || !row->hasPack()) {
        return std::nullopt;
    }
    return row->packId.toString();
}

QStringList companionPacksOf(const QString &game)
{
    QStringList packs;
    for (const CardLanguage &row : kCardLanguages) {
        // The door test leaves out pokemonjp, which is offered on its own.
        if (row.game == game && row.door == LanguageDoor::withGame && row.hasPack()) {
            packs.append(row.packId.toString());
        }
    }
    return packs;
}

std::optional<Json> sameRowIn(const Json *pack, const QString &key, const Json &row)
{
    // The size checks come before cells 0, 3 and 5 are read, since indexing a const JSON array
    // past its end is undefined.
    if (pack == nullptr || !pack->is_object() || !row.is_array() || row.size() < 6) {
        return std::nullopt;
    }
    const auto rows = pack->find(key.toStdString());
    if (rows == pack->end() || !rows->is_array()) {
        return std::nullopt;
    }
    for (const Json &candidate : *rows) {
        if (candidate.is_array() && candidate.size() >= 6 && candidate[5] == row[5] && candidate[0] == row[0]
            && candidate[3] == row[3]) {
            // Returned as a copy, so it stays valid after the pack is released. Its price in cell
            // 4 may differ from the one in `row`.
            return candidate;
        }
    }
    return std::nullopt;
}

model::SetCn packRowSetCn(const QString &packId, const QString &key, const Json &row)
{
    const auto language = languageOfPack(packId);
    return model::packSetCn(packGameOf(packId), key, language && language->ownKeys, &row);
}

QString packLabelOf(const QString &packId)
{
    if (const auto row = languageOfPack(packId)) {
        return game_profiles::gameProfile(row->game).name.toString() + u" · Japanese"_s;
    }
    return game_profiles::gameProfile(packId).name.toString();
}

// Exact, case-sensitive matches, so "Pokemon" and "../x" are refused. Magic has a profile but is
// turned down by name.
bool isPackId(const QString &id)
{
    if (languageOfPack(id)) {
        return true;
    }
    for (const GameProfile &profile : kGameProfiles) {
        if (profile.id == id) {
            return id != u"mtg"_s;
        }
    }
    return false;
}

}  // namespace card_languages
}  // namespace tandrel
