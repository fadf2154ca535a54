// The Pokémon code parser: number pairs with their canonical sides, set-code repairs against the
// installed pack's set codes, and the promo forms.
#pragma once

#include "app/model/profiles/game_profiles.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tandrel::game_profiles {

// The set codes of the installed Pokémon pack, in insertion order; empty while no pack is loaded,
// which makes every set-code repair give none. Written on the UI thread by the pack store.
const QStringList &pokemonPackCodes();
bool pokemonPackHolds(QStringView code);
void setPokemonPackCodes(const QStringList &codes);

// The set codes carried by the keys of a Pokémon pack (three capital letters or digit-led), first
// seen order, no repeats.
QStringList pokemonSetCodesFrom(const QStringList &keys);

// The number pair of the text as number/total in canonical form; none when there is none.
std::optional<GameRead> pokemonPairRead(const QString &text);

// The single six-digit run of a pair whose slash was lost.
struct SlashLostMatch {
    qsizetype start = 0;
    qsizetype end = 0;
    QString text;
    QString number;
    QString total;
};
std::optional<SlashLostMatch> pkmSlashLostMatch(const QString &upper);

std::optional<GameRead> parsePokemon(const QString &text);

bool englishCodeOutranksJp(const std::optional<QString> &code);
bool looksLikeChineseSetCode(const QString &code);

// Building blocks of the parser, exposed for their own tests.
std::optional<QString> _pkmCanon(const QString &side);
QString _shedNumeratorEn(const QString &side);
std::optional<QString> _pokemonDigitLedCode(const QString &token);
std::optional<QString> _pokemonUnglue(const QString &token);
std::optional<QString> _pokemonHealCluster(const QString &token);
std::optional<GameRead> _modernBareNumberRead(const QString &upper, bool enSeen);
bool _modernEnPrint(
    const std::optional<QString> &jpCode, const std::optional<GameRead> &pair, const QString &digits, bool enSeen);

}  // namespace tandrel::game_profiles
