// The Magic steps of a frame: corners, old cards and the band census note.
#pragma once

#include <QString>

namespace tandrel {

class MagicFrame final {
public:
    QString censusNote;
    // Forgets the weak-corner memo for old cards.
    void forgetWeakCorner() {}
};

}  // namespace tandrel
