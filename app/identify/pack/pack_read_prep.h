// Records of the pack read preparation: the read plan of one frame, and the silver-ink repair record
// that the code repairs fill in.
#pragma once

#include "app/model/layouts/silver_token_repair.h"
#include "app/model/profiles/game_profiles.h"

#include <QString>

#include <memory>

namespace tandrel {

class JsonMap;

// Which card key one frame is to be looked up under, in which pack map, and what was repaired.
struct PackReadPlan {
    GameProfile profile;
    // The pack map the key is looked up in: the game's own, or its Japanese own-keys pack.
    std::shared_ptr<const JsonMap> codes = {};
    // The parsed read after the repairs that rewrite it; its key can differ from `key`.
    GameRead read;
    QString key = {};
    // The code needed a repair that is a guess.
    bool fuzzy = false;
    // The code stays unresolved: the user is asked.
    bool codeAsk = false;
    // The marks of the repairs applied, each a parenthesised text with a leading space.
    QString repairNote = {};
    // Inferred from number, total and year, and confirmed by a second frame.
    bool inferred = false;
    // The pack id of `codes`: the game id, or the Japanese own-keys pack of the game.
    QString packId = {};
};

}  // namespace tandrel
