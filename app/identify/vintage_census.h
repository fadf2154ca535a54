// The band census of an old Magic card's bottom credit line.
#pragma once

namespace tandrel {

// pass: the band prints only a credit; fail: it prints more; unknown and na: undecided.
enum class CensusVerdict { pass, fail, unknown, na };

struct BandCensus {
    bool bandClipped = false;
    int printedDigits = 0;
    bool yearSeen = false;
};

}  // namespace tandrel
