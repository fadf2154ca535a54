// The species table; its names are generated data, one quoted name a line, in
// pokemon_species_names.inc (tools/species_table/gen_species_table.py writes it).
#include "app/identify/solver/pokemon_species.h"

namespace tandrel {

const std::array<const char *, kSpeciesCount> &speciesNames()
{
    static const std::array<const char *, kSpeciesCount> names = {
#include "app/identify/solver/pokemon_species_names.inc"
    };
    return names;
}

}  // namespace tandrel
