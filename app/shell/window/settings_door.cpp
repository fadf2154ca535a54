/*
 * Holds the one door instance, built empty on first use.
 */
#include "app/shell/window/settings_door.h"

namespace tandrel {

SettingsDoor &SettingsDoor::installed()
{
    static SettingsDoor door;
    return door;
}

}  // namespace tandrel
