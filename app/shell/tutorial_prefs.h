// The store of seen tips and the flag that lets the tours begin. The tours themselves come later; the
// store only loads once.
#pragma once

#include "app/index/magic_pack.h"

#include <qcoro/qcorotask.h>

namespace tandrel {

class TutorialPrefs final {
public:
    static QCoro::Task<void> load();
    static int loads();
};

namespace desktop_tour {
// True once the start dialogs are done.
Notifier<bool> &pcStartupDone();
}  // namespace desktop_tour

}  // namespace tandrel
