// Records of the pack read preparation.
#include "app/identify/pack_read_prep.h"

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

QString SilverTokenRepair::refusal() const
{
    return token + u" could be "_s + candidates.join(u" / "_s) + u" — tilt the foil code into the light"_s;
}

}  // namespace tandrel
