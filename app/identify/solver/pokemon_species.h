// The English names of the National Pokedex species, lower case, in number order (entry i is number i + 1).
#pragma once

#include <array>
#include <cstddef>

namespace tandrel {

inline constexpr std::size_t kSpeciesCount = 1025;

// UTF-8 names; the table is generated from a published species list.
const std::array<const char *, kSpeciesCount> &speciesNames();

}  // namespace tandrel
