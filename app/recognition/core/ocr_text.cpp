// CJK code-point classes and the text tests built on them.
#include "app/recognition/core/ocr_text.h"

#include <algorithm>

namespace tandrel::ocr_text {
namespace {

// Both ranges lie in the basic plane, so Han from the supplementary planes, such as U+20000, does
// not count and is not stripped.
bool isHan(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
}
bool isKanaBlock(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9D);
}
bool isCjk(char32_t c)
{
    return isKanaBlock(c) || isHan(c);
}
// Narrower than the kana block: marks such as the prolonged sound marks U+30FC and U+FF70 are CJK
// and get stripped, but do not help a text read as Japanese.
bool isCountedKana(char32_t c)
{
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0xFF66 && c <= 0xFF9D && c != 0xFF70);
}

// Calls f with the code point and its half-open range of UTF-16 offsets, so callers can copy the
// original units. A surrogate without its partner is passed on alone.
template <typename F> void forEachCodePoint(QStringView text, F &&f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype from = i;
        char32_t c = text[i].unicode();
        ++i;
        if (QChar::isHighSurrogate(c) && i < n && text[i].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[i].unicode());
            ++i;
        }
        f(c, from, i);
    }
}

}  // namespace

bool hasCjk(QStringView text)
{
    bool found = false;
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) { found = found || isCjk(c); });
    return found;
}

QString cjkGlyphs(QStringView text)
{
    QString out;
    forEachCodePoint(text, [&](char32_t c, qsizetype from, qsizetype to) {
        if (isCjk(c)) {
            out += text.mid(from, to - from);
        }
    });
    return out;
}

// "中 Bolt ロ口" gives "中 ロ口": kana and Han next to each other form one run, and any other character,
// a space included, ends it.
QString cjkRuns(QStringView text)
{
    QString out;
    bool inRun = false;
    forEachCodePoint(text, [&](char32_t c, qsizetype from, qsizetype to) {
        if (!isCjk(c)) {
            inRun = false;
            return;
        }
        if (!inRun && !out.isEmpty()) {
            out += u' ';
        }
        inRun = true;
        out += text.mid(from, to - from);
    });
    return out;
}

QString stripCjk(QStringView text)
{
    QString out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, qsizetype from, qsizetype to) {
        if (isCjk(c)) {
            // A space instead of nothing keeps the Latin on both sides apart: "A力B" becomes "A B",
            // not "AB". Callers trim the ends.
            out += u' ';
        } else {
            out += text.mid(from, to - from);
        }
    });
    return out;
}

int kanaCount(QStringView text)
{
    int n = 0;
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) { n += isCountedKana(c) ? 1 : 0; });
    return n;
}

bool readsJapanese(QStringView text)
{
    return kanaCount(text) >= 2;
}

int hanCount(QStringView text)
{
    int n = 0;
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) { n += isHan(c) ? 1 : 0; });
    return n;
}

// Any other character, kana and spaces included, sets the run back to zero.
int longestHanRun(QStringView text)
{
    int best = 0;
    int run = 0;
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) {
        run = isHan(c) ? run + 1 : 0;
        best = std::max(best, run);
    });
    return best;
}

bool hanWithoutKana(QStringView text)
{
    bool han = false;
    bool kana = false;
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) {
        kana = kana || isKanaBlock(c);
        han = han || isHan(c);
    });
    return !kana && han;
}

// All four conditions must hold: some CJK, at most one counted kana, no Han run longer than four
// and at most nine Han in total. "Bolt 力" is stray; "一二三四五" is not, as its run is five.
bool cjkIsStray(QStringView text)
{
    return hasCjk(text) && !readsJapanese(text) && longestHanRun(text) < 5 && hanCount(text) < 10;
}

}  // namespace tandrel::ocr_text
