// Gundam row rules.
#include "app/readers/gundam_rows.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::gundam_rows {

bool spIsSpPrint(const QString &name)
{
    static const QRegularExpression kSpMarker(u"\\bSP\\b"_s);
    if (name == u"SP Conversion Chips"_s || name == u"Gundam AGE 2 Normal SP Ver"_s) {
        return false;
    }
    return kSpMarker.match(name).hasMatch();
}

}  // namespace tandrel::gundam_rows
