// Where the card page opens from: a binder page's tile and a Scanner-tab session row's picture.
#pragma once

namespace tandrel {

class BinderStore;

namespace card_detail_opener {

// Fills the binder grid's tile hook and the session row sheet's picture hook with the card page over
// `store`, and the card page's How-many question with the collection's. The program's start-up calls
// it once; window tests call the same.
void install(BinderStore &store);
// Empties the hooks (tests).
void uninstall();

}  // namespace card_detail_opener
}  // namespace tandrel
