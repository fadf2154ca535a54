// What the shell listens to for the Scanner tab while its page lives (its keys, the global hot keys,
// the tours) and the first-run check. The shell's key and tour handlers fill these; an empty one does
// nothing: no key is taken, no tour starts, no first-run screen shows.
#pragma once

#include <functional>

namespace tandrel {

struct ScannerListeners {
    // Run when the page starts and when it is torn down.
    std::function<void()> start;
    std::function<void()> stop;
    // Run after the first frame of a shown page, once per page.
    std::function<void()> firstRunCheck;

    static ScannerListeners &installed();
};

}  // namespace tandrel
