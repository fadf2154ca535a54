// The Gundam name read's derived decisions.
#include "app/readers/gundam_name.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Answers what a finished name read allows: whether it may narrow a question, how its skipped
// lines are worded, and whether it fits a printed code. The answers are worked out from the read's
// fields on each call, so they follow any change to them.
QString describe(GundamNameCheck check)
{
    switch (check) {
    case GundamNameCheck::silent:
        return u"GundamNameCheck.silent"_s;
    case GundamNameCheck::agrees:
        return u"GundamNameCheck.agrees"_s;
    case GundamNameCheck::refuses:
        return u"GundamNameCheck.refuses"_s;
    }
    return {};
}

// Eight codes still pass and nine do not.
bool GundamNameRead::filters() const { return name && !partial && !pilotOnly && codes.size() <= 8; }

QString GundamNameRead::skippedNote() const
{
    if (skipped.isEmpty())
        return {};
    QStringList quoted;
    quoted.reserve(skipped.size());
    for (const QString &line : skipped)
        quoted << u'"' + line + u'"';
    return u" · skipped "_s + QString::number(skipped.size()) + u" trait/link line"_s
        + (skipped.size() == 1 ? QString() : u"s"_s) + u": "_s + quoted.join(u' ');
}

GundamNameRead GundamNameRead::withSkipped(const QStringList &lines) const
{
    GundamNameRead out = *this;
    if (!lines.isEmpty())
        out.skipped = lines;
    return out;
}

namespace gundam_name {

GundamNameCheck gundamNameAgainstCode(const GundamNameRead &read, const QString &code)
{
    // Without a name the code list is empty, so skipping this check would refuse every code.
    if (!read.name)
        return GundamNameCheck::silent;
    return read.codes.contains(code) ? GundamNameCheck::agrees : GundamNameCheck::refuses;
}

}  // namespace gundam_name

}  // namespace tandrel
