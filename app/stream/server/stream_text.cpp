// The stream files' text rules.
#include "app/stream/server/stream_text.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::stream_text {

bool isBlank(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QString trimmed(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString oneBlank(const QString &text)
{
    const QString inner = trimmed(text);
    QString out;
    out.reserve(inner.size());
    // Remembers that a blank was just written, so a run such as space, tab, space adds a single
    // one. The text is trimmed beforehand, so no blank is left at either end.
    bool inRun = false;
    for (const QChar c : inner) {
        if (isBlank(c)) {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

QString cut(const QString &text, qsizetype units)
{
    if (text.size() <= units)
        return text;
    // This has to come before the look at keep - 1, which would be out of range for 0. The
    // character at keep exists because the text is longer than units.
    if (units <= 0)
        return QString();
    qsizetype keep = units;
    if (text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
        --keep;
    return text.left(keep);
}

QString dollars(double amount)
{
    // An amount such as -0.004 rounds to negative zero here; the line below swaps that for plain
    // 0, giving "$0.00" instead of "$-0.00".
    const double cents = std::round(amount * 100.0) / 100.0;
    // QString::number always writes the C locale's digits and point.
    return u"$"_s + QString::number(cents == 0.0 ? 0.0 : cents, 'f', 2);
}

QString csvCell(const QString &text, bool quoteCr)
{
    const bool quote
        = text.contains(u'"') || text.contains(u',') || text.contains(u'\n') || (quoteCr && text.contains(u'\r'));
    if (!quote)
        return text;
    // Quotes are doubled before the outer pair is added, so a"b becomes "a""b".
    QString inner = text;
    inner.replace(u"\""_s, u"\"\""_s);
    return u'"' + inner + u'"';
}

}  // namespace tandrel::stream_text
