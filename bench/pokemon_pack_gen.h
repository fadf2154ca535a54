// A generated Pokémon pack for the pack benchmarks: 50 old sets of 200 number-pair keys (1999-2018) and
// 50 new sets of 100 cards filed under a pair and a printed set code (2020-2023), 20 000 keys, with the
// clue years of every set. Made the same way on every run (a fixed seed).
#pragma once

#include "app/model/json/packed_json_map.h"

#include <QString>

#include <random>
#include <string>

namespace tandrel::bench {

constexpr int kPokemonOldSets = 50;
constexpr int kPokemonNewSets = 50;

inline std::string pokemonSetName(int set)
{
    return (set < kPokemonOldSets ? "Old Set " : "New Set ") + std::to_string(set);
}

// The printed total of a set: the part after "/" of its pair keys.
inline int pokemonTotalOf(int set)
{
    return 100 + set;
}

struct PokemonPackShape {
    bool nameTails = false;  // some names end in " ex" or " V"
    bool reverseTwins = false;  // every card also has its "Reverse Holofoil" row
};

struct GeneratedPokemonPack {
    PackedJsonMap map;
    ordered_json clues;  // {"years": {set name: year}}
};

inline GeneratedPokemonPack generatePokemonPack(PokemonPackShape shape)
{
    static const char *const syllables[] = {"pi", "ka", "chu", "char", "man", "der", "bul", "ba", "saur", "squ", "ir",
        "tle", "eev", "ee", "lu", "cario", "gar", "dos", "mew", "two"};
    static const char *const tails[] = {"", "", "", " ex", " V"};
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> syllable(0, std::size(syllables) - 1);
    std::uniform_int_distribution<size_t> tail(0, std::size(tails) - 1);
    std::uniform_int_distribution<int> parts(2, 3);
    const auto nameOf = [&] {
        std::string name;
        for (int i = parts(random); i > 0; --i)
            name += syllables[syllable(random)];
        name[0] = char(name[0] - 'a' + 'A');
        return shape.nameTails ? name + tails[tail(random)] : name;
    };

    PackedJsonMap::Builder builder;
    ordered_json years = ordered_json::object();
    for (int set = 0; set < kPokemonOldSets + kPokemonNewSets; ++set) {
        years[pokemonSetName(set)] = set < kPokemonOldSets ? 1999 + set % 20 : 2020 + set % 4;
        const int numbers = set < kPokemonOldSets ? 200 : 100;
        for (int n = 1; n <= numbers; ++n) {
            const std::string id = "ptcg:s" + std::to_string(set) + "-" + std::to_string(n);
            const std::string name = nameOf();
            const std::string artist = "Artist " + std::to_string((set * 7 + n) % 300);
            ordered_json rows = ordered_json::array(
                {ordered_json::array({"Common", name, pokemonSetName(set), "", 25, id + ":n", artist})});
            if (shape.reverseTwins)
                rows.push_back(ordered_json::array(
                    {"Common · Reverse Holofoil", name, pokemonSetName(set), "", 75, id + ":r", artist}));
            builder.add(QString::number(n) + u'/' + QString::number(pokemonTotalOf(set)), rows);
            if (set >= kPokemonOldSets)
                builder.add(QStringLiteral("S") + QString::number(set) + u'/' + QString::number(n), rows);
        }
    }
    return GeneratedPokemonPack {builder.finish(), ordered_json {{"years", years}}};
}

}  // namespace tandrel::bench
