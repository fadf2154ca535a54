// The refusal line of the silver-ink token repair.
#include "app/model/layouts/silver_token_repair.h"

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

QString SilverTokenRepair::refusal() const
{
    return token + u" could be "_s + candidates.join(u" / "_s) + u" — tilt the foil code into the light"_s;
}

}  // namespace tandrel
