// Text rules the stream files share: trimming that also drops U+FEFF, blank runs, cuts that keep
// surrogate pairs whole, dollar texts that ignore the user's locale, and CSV cells.
#pragma once

#include <QString>

namespace tandrel::stream_text {

// White space as the stream files see it: what QChar::isSpace says, and U+FEFF.
bool isBlank(QChar c);

// `text` without white space (U+FEFF included) at either end.
QString trimmed(const QString &text);

// `text` trimmed, every inner run of white space replaced by one U+0020.
QString oneBlank(const QString &text);

// At most the first `units` UTF-16 units of `text`; one fewer when the cut would split a surrogate pair.
QString cut(const QString &text, qsizetype units);

// "$" and the amount rounded to cents (halves away from zero) with two decimals, whatever the locale.
QString dollars(double amount);

// A CSV cell: in double quotes, inner quotes doubled, when it holds a double quote, a comma or a line
// feed (or, with `quoteCr`, a carriage return); otherwise as it is.
QString csvCell(const QString &text, bool quoteCr);

}  // namespace tandrel::stream_text
