// What the resolve steps keep: the finish-family cache and the per-card narrow patience.
#pragma once

#include "app/identify/narrow.h"
#include "app/readers/finish_family.h"

namespace tandrel {

class ResolveSteps final {
public:
    FinishFamilyCache finishFamily;
    NarrowPatience patience;
};

}  // namespace tandrel
