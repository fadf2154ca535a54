// The scanner's rip controls, their logic.
#include "app/stream/rips/stream_rip_control.h"

#include <QChar>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::stream_rip_control {

namespace {

// Turns typed money text into a cost, and a label with a time into a binder name; nothing is kept
// between calls. parseRipCost and ripCostRefused start from the same stripping, so a text with
// nothing left after it counts as no cost entered, while a remainder that does not parse is
// refused. Change the stripping and both answers move together.
QString withoutBlanksSignsAndCommas(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == u'$' || c == u',')
            continue;
        kept.append(c);
    }
    return kept;
}

}  // namespace

std::optional<double> parseRipCost(const QString &text)
{
    const QString kept = withoutBlanksSignsAndCommas(text);
    if (kept.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = kept.toDouble(&ok);
    // A successful conversion is not enough, because Qt also reads "nan" and "inf" as numbers.
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

bool ripCostRefused(const QString &text)
{
    return !withoutBlanksSignsAndCommas(text).isEmpty() && !parseRipCost(text);
}

QString ripBinderName(const QString &label, const QDateTime &time)
{
    const QString name = label.trimmed();
    const QDate day = time.date();
    const QTime at = time.time();
    const auto two = [](int n) { return u"%1"_s.arg(n, 2, 10, QChar(u'0')); };
    return (name.isEmpty() ? u"rip"_s : name) + u'-' + QString::number(day.year()) + u'-' + two(day.month()) + u'-'
        + two(day.day()) + u'-' + two(at.hour()) + two(at.minute());
}

}  // namespace tandrel::stream_rip_control
