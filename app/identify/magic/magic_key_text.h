// Small text pieces of Magic keys ("set/number") and credits, shared by the old-card solvers.
#pragma once

#include <QString>

namespace tandrel::magic_key_text {

// How many ASCII letters the text holds.
inline qsizetype asciiLetters(const QString &text)
{
    qsizetype n = 0;
    for (QChar c : text)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            ++n;
    return n;
}

// The set of a "set/number" key, and its number (empty without a slash).
inline QString setOf(const QString &key)
{
    return key.section(u'/', 0, 0);
}
inline QString numberOf(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? QString() : key.mid(slash + 1);
}

}  // namespace tandrel::magic_key_text
