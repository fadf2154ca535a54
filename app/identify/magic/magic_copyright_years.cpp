// Copyright years of Magic credit lines.
#include "app/identify/magic/magic_copyright_years.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_solver_policy {

const QRegularExpression &copyrightYearPattern()
{
    // The lookarounds refuse a year inside a longer run of digits: "19951996" gives no match at
    // all, since each half touches a digit.
    static const QRegularExpression re(u"(?<!\\d)(19[89][0-9]|20[0-4][0-9])(?!\\d)"_s);
    return re;
}

// The match must come from this same line, because its end offset is used to cut the line.
bool startsCopyrightRange(const QString &line, const QRegularExpressionMatch &year)
{
    if (!year.hasMatch())
        return false;
    if (year.captured(0) == u"1993"_s)
        return true;
    static const QRegularExpression dash(u"^\\s*[-\u2010-\u2015]"_s);
    return dash.match(QStringView(line).mid(year.capturedEnd(0))).hasMatch();
}

std::optional<int> foldGarbledYear(const QString &text)
{
    static const QStringView lookAlikes[10] = {u"ODQ", u"IL|!]", u"Z", u"", u"", u"S", u"G", u"", u"B", u""};
    if (text.isEmpty())
        return std::nullopt;
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit() && c.unicode() < 128) {
            digits.append(c);
            continue;
        }
        int claimed = -1;
        for (int d = 0; d < 10; ++d) {
            if (lookAlikes[d].contains(c)) {
                // A character listed under two digits would be ambiguous, so it voids the whole
                // text.
                if (claimed >= 0)
                    return std::nullopt;
                claimed = d;
            }
        }
        if (claimed < 0)
            return std::nullopt;
        digits.append(QChar(u'0' + claimed));
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// For "1993-2OO7" the end "2OO7" folds to 2007 and is returned.
std::optional<int> foldedCopyrightRangeEnd(const QString &line, const QRegularExpressionMatch &year)
{
    if (!year.hasMatch())
        return std::nullopt;
    // Exactly four characters may form the end; a fifth capital or digit, as in "20O15", prevents
    // the match.
    static const QRegularExpression end(u"^\\s*[-\u2010-\u2015]\\s*([0-9A-Z|!\\]]{4})(?![A-Z0-9])"_s);
    const auto m = end.match(QStringView(line).mid(year.capturedEnd(0)));
    if (!m.hasMatch())
        return std::nullopt;
    const QString chars = m.captured(1);
    static const QRegularExpression allDigits(u"^[0-9]{4}$"_s);
    if (allDigits.match(chars).hasMatch())
        return std::nullopt;
    const auto folded = foldGarbledYear(chars);
    const int start = year.captured(0).toInt();
    if (!folded || *folded <= start || *folded > 2015)
        return std::nullopt;
    return folded;
}

}  // namespace tandrel::magic_solver_policy
