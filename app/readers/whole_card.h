// The whole-card read: one detector pass over the whole card with labelled fields (off in this build).
#pragma once

#include <QString>

namespace tandrel {

struct WholeCardRead {
    QString layout;
};

struct WholeCardGeom {
    int cropLeft = 0;
    int cropTop = 0;
    int cropWidth = 0;
    int cropHeight = 0;
};

namespace whole_card {
// The whole-card games set is empty in this build.
inline bool wholeCardGameOn(const QString &) { return false; }
}  // namespace whole_card

}  // namespace tandrel
