// The chroma cast record and its measures.
#include "app/readers/chroma.h"

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

// Formats a cast with one decimal per number: 3.14, -2 and 3.72 give "cast u=3.1 v=-2.0 |3.7|".
// The two cast functions return nullopt for any input, so callers must handle that.
QString ChromaCast::toString() const
{
    return u"cast u="_s + QString::number(u, 'f', 1) + u" v="_s + QString::number(v, 'f', 1) + u" |"_s
        + QString::number(magnitude, 'f', 1) + u'|';
}

namespace chroma {

std::optional<ChromaCast> castFromNv21(const QByteArray &, int, int) { return std::nullopt; }

std::optional<ChromaCast> castFromPlanes(int, const QByteArray &, int, int, const QByteArray &, int, int, int)
{
    return std::nullopt;
}

}  // namespace chroma
}  // namespace tandrel
