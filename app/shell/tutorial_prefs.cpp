// The store of seen tips and the flag that lets the tours begin. The tours themselves come later; the
// store only loads once.
#include "app/shell/tutorial_prefs.h"

namespace tandrel {

namespace {
int gLoads = 0;
}

QCoro::Task<void> TutorialPrefs::load()
{
    ++gLoads;
    co_return;
}

int TutorialPrefs::loads() { return gLoads; }

Notifier<bool> &desktop_tour::pcStartupDone()
{
    static Notifier<bool> done(false);
    return done;
}

}  // namespace tandrel
