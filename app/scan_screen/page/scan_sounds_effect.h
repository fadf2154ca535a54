// The scan sounds' players on QSoundEffect: one effect per sound, loaded once.
#pragma once

#include "app/scan_screen/page/scan_sounds.h"

namespace tandrel {

// A maker of QSoundEffect players; a missing or unreadable file gives no player.
SfxPlayerMaker soundEffectPlayers();

}  // namespace tandrel
