// The search fold and the ordered-terms match.
#include "app/index/search_core.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::search_core {
namespace {

const QHash<char32_t, QString> &foldTable()
{
    static const QHash<char32_t, QString> table = [] {
        const std::pair<QString, QString> rows[] = {
            {u"a"_s, u"àáâãäåāăąÀÁÂÃÄÅĀĂĄ"_s},
            {u"c"_s, u"çćĉċčÇĆĈĊČ"_s},
            {u"d"_s, u"ďđðĎĐÐ"_s},
            {u"e"_s, u"èéêëēĕėęěÈÉÊËĒĔĖĘĚ"_s},
            {u"g"_s, u"ĝğġģĜĞĠĢ"_s},
            {u"h"_s, u"ĥħĤĦ"_s},
            {u"i"_s, u"ìíîïĩīĭįıÌÍÎÏĨĪĬĮ"_s},
            {u"j"_s, u"ĵĴ"_s},
            {u"k"_s, u"ķĶ"_s},
            {u"l"_s, u"ĺļľŀłĹĻĽĿŁ"_s},
            {u"n"_s, u"ñńņňŉÑŃŅŇ"_s},
            {u"o"_s, u"òóôõöøōŏőÒÓÔÕÖØŌŎŐ"_s},
            {u"r"_s, u"ŕŗřŔŖŘ"_s},
            {u"s"_s, u"śŝşšŚŜŞŠ"_s},
            {u"t"_s, u"ţťŧŢŤŦ"_s},
            {u"u"_s, u"ùúûüũūŭůűųÙÚÛÜŨŪŬŮŰŲ"_s},
            {u"w"_s, u"ŵŴ"_s},
            {u"y"_s, u"ýÿŷÝŸŶ"_s},
            {u"z"_s, u"źżžŹŻŽ"_s},
            {u"ae"_s, u"æÆ"_s},
            {u"oe"_s, u"œŒ"_s},
            {u"ss"_s, u"ß"_s},
            {u"th"_s, u"þÞ"_s},
        };
        QHash<char32_t, QString> t;
        for (const auto &[replacement, characters] : rows) {
            for (const char32_t c : characters.toUcs4()) {
                t.insert(c, replacement);
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

QString searchFold(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    const auto keep = [&](QStringView piece) {
        if (pendingSpace && !out.isEmpty()) {
            out += u' ';
        }
        pendingSpace = false;
        out += piece;
    };
    // Code points, not UTF-16 units: a surrogate pair is one character and one separator at most.
    for (const char32_t c : text.toUcs4()) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            const QChar ch(static_cast<char16_t>(c));
            keep(QStringView(&ch, 1));
        } else if (c >= U'A' && c <= U'Z') {
            const QChar ch(static_cast<char16_t>(c - U'A' + U'a'));
            keep(QStringView(&ch, 1));
        } else if (const auto it = foldTable().constFind(c); it != foldTable().constEnd()) {
            keep(*it);
        } else {
            pendingSpace = true;
        }
    }
    return out;
}

QStringList searchTerms(const QString &text)
{
    const QString folded = searchFold(text);
    if (folded.isEmpty()) {
        return {};
    }
    return folded.split(u' ');
}

bool matchesOrdered(const QString &text, const QStringList &terms)
{
    qsizetype from = 0;
    for (const QString &term : terms) {
        const qsizetype at = text.indexOf(term, from);
        if (at < 0) {
            return false;
        }
        from = at + term.size();
    }
    return true;
}

}  // namespace tandrel::search_core
