// The stamp cut log line.
#include "app/readers/stamp_match.h"

namespace tandrel::stamp_match {

using namespace Qt::Literals::StringLiterals;

// The first size is the cut's, the second the whole frame's. Elapsed time arrives in microseconds,
// so 0 prints as 0.0 and 1234 as 1.2.
QString stampCutLine(const QString &name, const ZoneGeom &geom, qint64 elapsedUs)
{
    return u"stamp cut: "_s + name + u' ' + QString::number(geom.width) + u'x' + QString::number(geom.height)
        + u" from "_s + QString::number(geom.frameWidth) + u'x' + QString::number(geom.frameHeight) + u' '
        + QString::number(double(elapsedUs) / 1000.0, 'f', 1) + u" ms"_s;
}

}  // namespace tandrel::stamp_match
