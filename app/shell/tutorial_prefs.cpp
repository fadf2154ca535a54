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
