// No-year number pairs and their printings by name.
#include "app/readers/lines/no_year_read.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::no_year_read {
namespace {

const QRegularExpression &_pairRe()
{
    static const QRegularExpression re(u"(?<![0-9])([0-9]{1,4})\\s*/\\s*([0-9]{2,4})(?![0-9])"_s);
    return re;
}

QString folded(const QString &name)
{
    QString out;
    for (QChar c : name.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out.append(c);
    return out;
}

}  // namespace

std::optional<NoYearPair> noYearPairOf(const QString &text)
{
    const auto m = _pairRe().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(1).toInt();
    const int t = m.captured(2).toInt();
    if (n <= 0 || n >= t || t <= 99)
        return std::nullopt;
    return NoYearPair {n, t};
}

NoYearVerdict noYearByName(const NameTest &nameCheck, const QString &name, const NoYearPair &pair,
    const std::vector<NoYearRow> &rows, const NameTest &titleMatch)
{
    if (name.trimmed().isEmpty())
        return {{}, u"no name read"_s, false};
    std::vector<const NoYearRow *> kept;
    for (const NoYearRow &row : rows)
        if (row.setMax >= pair.total && titleMatch && titleMatch(name, row.name))
            kept.push_back(&row);
    if (kept.empty())
        return {{}, u"no printing with that name and number"_s, false};
    const QString first = folded(kept.front()->name);
    for (const NoYearRow *row : kept)
        if (folded(row->name) != first)
            return {{}, u"more than one name matches"_s, false};
    NoYearVerdict v;
    for (const NoYearRow *row : kept)
        v.keys.append(row->key);
    if (v.keys.size() == 1 && !(nameCheck && nameCheck(name, kept.front()->name))) {
        v.reason = u"one printing, name not exact or fuzzy: ask"_s;
        v.mustAsk = true;
        return v;
    }
    v.reason = v.keys.size() == 1 ? u"one printing"_s : u"%1 printings"_s.arg(v.keys.size());
    return v;
}

}  // namespace tandrel::no_year_read
