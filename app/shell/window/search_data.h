// The program's card data as the Search tab reads it: the Magic printings index and pack, and the
// loaded game packs.
#pragma once

#include "app/search/search_screen_state.h"

namespace tandrel::shell_search {

// Reads the process-wide printings index, Magic pack and game packs at every call.
SearchCardData programSearchData();

}  // namespace tandrel::shell_search
