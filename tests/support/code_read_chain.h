// The parse-and-repair chain of one read, in the order the pack read preparation runs the parsers
// and key repairs, for the corpus tests and the benchmark. Only the steps these repairs own: no
// refusals, notes or resolver.
#pragma once

#include "app/model/json/packed_map_view.h"
#include "app/model/layouts/key_repairs.h"
#include "app/model/profiles/game_profiles.h"
#include "app/model/profiles/game_profiles_bandai.h"
#include "app/model/profiles/game_profiles_fab.h"
#include "app/model/profiles/game_profiles_fuzzy.h"
#include "app/model/profiles/game_profiles_gundam.h"
#include "app/model/profiles/game_profiles_japanese.h"
#include "app/model/profiles/game_profiles_pokemon.h"
#include "app/model/profiles/game_profiles_pokemon_totals.h"

#include <QString>

#include <memory>
#include <optional>

namespace tandrel::test {

// What one read gives: the key and the step that gave it ("parsed", "prefix", "fuzzy?", ...; a
// trailing "?" marks an uncertain repair that leads to a question).
struct ChainRead {
    QString key;
    // Names the step that won, so a corpus test can tell a plain parse from a repair that happens
    // to give the same key; the defaulted comparison covers both fields.
    QString via;
    bool operator==(const ChainRead &) const = default;
};

// The installed packs the chain reads against.
struct ChainPacks {
    // Must be set: the readers dereference it without a null check.
    std::shared_ptr<const JsonMap> cards;
    // Pokémon only: the Japanese pack and its clue tables.
    std::shared_ptr<const JsonMap> jpCards;
    // With either of years and totals null no peeled Japanese key is corroborated, and with totals
    // null or empty the jp-triple step is skipped.
    std::shared_ptr<const game_profiles::SetNumbers> years;
    std::shared_ptr<const game_profiles::SetNumbers> totals;
    // Gundam only: which rows are silver-ink SP prints.
    game_profiles::SpRowTest isSpRow = [](const ordered_json &row) { return row[0] == "SP"; };
};

namespace chain_detail {

// These four games share bandaiRead; gundam and fusionworld have extra steps inside it that
// compare the name again.
inline bool isBandai(QStringView game)
{
    return game == u"onepiece" || game == u"gundam" || game == u"fusionworld" || game == u"dbzmasters";
}

// The fallback chain when no held key came from the parser or the prefix repair.
inline std::optional<ChainRead> bandaiChain(
    QStringView game, const std::optional<QString> &key, const QString &text, const ChainPacks &packs)
{
    using namespace game_profiles;
    const JsonMap &cards = *packs.cards;
    if (game == u"fusionworld") {
        // Tried before the general fuzzy repair, which would otherwise answer first. The key comes
        // from the read rebuilt out of the text and the repair.
        if (const std::optional<FuzzyRepair> b8 = fusionWorldB8Repair(text, cards)) {
            return ChainRead {fusionWorldRepairedRead(text, *b8).key(), QStringLiteral("b8")};
        }
    }
    // Works with or without a parsed key: bandaiRead passes nullopt when the parser found nothing,
    // and the unheld key otherwise. A hit is always marked uncertain.
    if (const std::optional<FuzzyRepair> fuzzy = fuzzyRepairRead(key, text, cards)) {
        return ChainRead {fuzzy->key, QStringLiteral("fuzzy?")};
    }
    if (const std::optional<BandaiTokenRepair> token = bandaiTokenRepair(text, cards)) {
        return ChainRead {token->key, token->contested ? QStringLiteral("token?") : QStringLiteral("token")};
    }
    if (game == u"gundam") {
        if (const std::optional<SilverTokenRepair> silver = gundamSilverTokenRepair(text, cards, packs.isSpRow)) {
            if (silver->key) {
                return ChainRead {*silver->key, QStringLiteral("silver?")};
            }
            // A silver match without a key still ends the chain. The refusal then stands in the
            // key field, so check via for "refused" before looking the key up in a pack.
            return ChainRead {silver->refusal(), QStringLiteral("refused")};
        }
    }
    return std::nullopt;
}

// Goes from the strongest evidence to the weakest: a held key from the parser or the Gundam
// format, then the prefix repair, then bandaiChain. The first step that answers wins, so moving
// one changes which key a text gives.
inline std::optional<ChainRead> bandaiRead(QStringView game, const QString &text, const ChainPacks &packs)
{
    using namespace game_profiles;
    const KnownKey has = packHeldTest(*packs.cards);
    std::optional<GameRead> read = gameProfile(game).parser(text);
    QString via = QStringLiteral("parsed");
    // Runs also when the parser did give a key but the pack lacks it; a format read then replaces
    // that read, and the steps below work on the new key.
    if (game == u"gundam" && (!read || !has(read->key()))) {
        if (std::optional<GameRead> format = gundamFormatRead(text, has)) {
            read = format;
            via = QStringLiteral("format");
        }
    }
    if (!read) {
        return bandaiChain(game, std::nullopt, text, packs);
    }
    if (has(read->key())) {
        return ChainRead {read->key(), via};
    }
    // A Japanese read the pack lacks stops here, so neither the prefix repair nor the fallback
    // chain can turn it into another card's key.
    if (read->jp()) {
        return std::nullopt;
    }
    if (const std::optional<BandaiKeyRepair> prefix = repairKeyPrefixDetail(read->key(), has)) {
        // Both conditions are needed: two edits with a contested result give "prefix?", while one
        // contested edit or two uncontested ones still give "prefix".
        const bool uncertain = prefix->edits > 1 && prefix->contested;
        return ChainRead {prefix->key, uncertain ? QStringLiteral("prefix?") : QStringLiteral("prefix")};
    }
    return bandaiChain(game, read->key(), text, packs);
}

// Settles first whether the read is Japanese, since that decides which pack may answer; only a
// read that is not goes on to the total repairs and the triple lookup.
inline std::optional<ChainRead> pokemonRead(const QString &text, const QString &yearText, const ChainPacks &packs)
{
    using namespace game_profiles;
    const KnownKey has = packHeldTest(*packs.cards);
    std::optional<GameRead> read = parsePokemon(text);
    if (!read) {
        return std::nullopt;
    }
    const bool jpLoaded = packs.jpCards && packs.jpCards->isNotEmpty();
    // Without a loaded Japanese pack the test refuses every key, so a Japanese read cannot be
    // returned as held.
    const KnownKey jpHas = jpLoaded ? packHeldTest(*packs.jpCards) : KnownKey([](const QString &) { return false; });
    QString via = QStringLiteral("parsed");
    // Comes before the lookup in cards, so a Japanese set code wins even when cards holds the key
    // first parsed.
    if (!read->jp() && jpLoaded) {
        if (std::optional<GameRead> jp = jpSetCodeRead(*read, text, jpSetCodes(packs.jpCards), jpHas)) {
            read = jp;
            via = QStringLiteral("jp-code");
        }
    }
    // Every path in this block returns: a Japanese read never falls through to cards.
    if (read->jp()) {
        if (jpHas(read->key())) {
            return ChainRead {read->key(), via};
        }
        // Accepts a peeled key only when its row in the Japanese pack agrees with the year text
        // and the matched text; without both number tables it accepts none.
        const PeelCheck corroborated = [&](const QString &peeled) {
            return packs.years && packs.totals
                && jpPeelCorroborated((*packs.jpCards)[peeled], yearText, read->matched(), *packs.years, *packs.totals);
        };
        if (const std::optional<QString> peeled
            = jpRegMarkPeel(read->key(), jpSetCodes(packs.jpCards), jpHas, corroborated)) {
            return ChainRead {*peeled, QStringLiteral("jp-peel")};
        }
        return std::nullopt;
    }
    if (has(read->key())) {
        return ChainRead {read->key(), via};
    }
    // Only an incomplete read has its total repaired. The three repairs run in turn and the first
    // key found is returned; only the lost digit is marked as a question.
    if (!read->complete()) {
        if (const std::optional<QString> key = repairSplitTotal(read->key(), read->matched(), text, has)) {
            return ChainRead {*key, QStringLiteral("split")};
        }
        if (const std::optional<QString> key = repairStrokeTotal(read->key(), read->matched(), has)) {
            return ChainRead {*key, QStringLiteral("stroke")};
        }
        if (const std::optional<QString> key = repairLostTotalDigit(read->key(), read->matched(), has)) {
            return ChainRead {*key, QStringLiteral("lost-digit?")};
        }
    }
    // The part before the last slash: "abc/12" gives "abc". A key without a slash gives -1, for
    // which left() returns the whole key.
    const qsizetype slash = read->key().lastIndexOf(u'/');
    const QString prefix = read->key().left(slash);
    // The last resort, kept for a prefix that neither the Japanese set codes nor pokemonPackHolds
    // knows; a known prefix ends without a key instead.
    if (jpLoaded && packs.totals && !packs.totals->isEmpty() && !jpSetCodes(packs.jpCards).contains(prefix)
        && !pokemonPackHolds(prefix)) {
        const JpTripleIndex index = jpTripleIndex(packs.jpCards, packs.years, packs.totals);
        if (const std::optional<GameRead> triple = jpTripleRead(text, yearText, index)) {
            return ChainRead {triple->key(), QStringLiteral("jp-triple?")};
        }
    }
    return std::nullopt;
}

inline std::optional<ChainRead> fabRead(const QString &text, const ChainPacks &packs)
{
    using namespace game_profiles;
    const std::optional<GameRead> read = parseFab(text);
    if (read && packHolds(*packs.cards, read->key())) {
        return ChainRead {read->key(), QStringLiteral("parsed")};
    }
    // Also runs when the parser found nothing, as it starts from the text and not from the parsed
    // key.
    if (const std::optional<GameRead> bent = fabBentCodeRead(text, packs.cards)) {
        return ChainRead {bent->key(), QStringLiteral("bent")};
    }
    if (read) {
        // Twins derive from the parsed key, so this needs a read. The first twin the pack holds
        // wins, which makes their order matter.
        for (const QString &twin : twinPrintedKeys(u"fab", read->key(), *packs.cards)) {
            if (packHolds(*packs.cards, twin)) {
                return ChainRead {twin, QStringLiteral("twin")};
            }
        }
    }
    return std::nullopt;
}

}  // namespace chain_detail

// The key one recognised text gives for the game against the packs, or none.
inline std::optional<ChainRead> readCode(
    QStringView game, const QString &text, const ChainPacks &packs, const QString &yearText = QString())
{
    // The year text reaches only the Pokémon reader; the other games ignore it.
    if (chain_detail::isBandai(game)) {
        return chain_detail::bandaiRead(game, text, packs);
    }
    if (game == u"pokemon") {
        return chain_detail::pokemonRead(text, yearText, packs);
    }
    if (game == u"fab") {
        return chain_detail::fabRead(text, packs);
    }
    // Every other game gets no repair: its parsed key is either held by the pack or there is no
    // read.
    const std::optional<GameRead> read = game_profiles::gameProfile(game).parser(text);
    if (read && game_profiles::packHolds(*packs.cards, read->key())) {
        return ChainRead {read->key(), QStringLiteral("parsed")};
    }
    return std::nullopt;
}

}  // namespace tandrel::test
