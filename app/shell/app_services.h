// The process-wide wiring the program does once at start, above every area it joins: the lower areas'
// price hooks are given the game packs store here, never installed by the store itself.
#pragma once

namespace tandrel {
class GamePacks;
}

namespace tandrel::app_services {

// Gives the card lookup the copy prices of the pack games from `packs`, and the lone-ask tables of
// the user-interface thread `packs`' comps sheets as their default source. Call once at start, on
// the user-interface thread, with the process-wide store.
void wirePackHooks(GamePacks &packs);

}  // namespace tandrel::app_services
