// Recognised text of a card's code zone through each game's printed-code parser and credit reader.
#include "tests/fuzz/fuzz_target.h"

#include "app/model/profiles/game_profiles.h"

using namespace tandrel;

// Input: one byte choosing the game, then the recognised text (UTF-8).
TANDREL_FUZZ_TARGET(printed_code)
{
    if (size < 1) {
        return 0;
    }
    const GameProfile &profile = kGameProfiles[data[0] % kGameProfiles.size()];
    const QString raw = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));
    const QString text = game_profiles::parserText(raw);
    if (profile.parser != nullptr) {
        (void)profile.parser(text);
        (void)profile.parser(raw);
    }
    if (profile.creditReader != nullptr) {
        (void)profile.creditReader(text);
    }
    (void)game_profiles::otherGameHint(profile.id, text);
    (void)game_profiles::printedRarityOf(profile.id, text);
    return 0;
}
