// Tests that tell Japanese and Chinese reads from Latin ones, walking text by code point.
#pragma once

#include <QString>
#include <QStringView>

namespace tandrel::ocr_text {

// CJK: kana blocks U+3040..U+30FF, half-width katakana U+FF66..U+FF9D, Han U+3400..U+4DBF, U+4E00..U+9FFF.
bool hasCjk(QStringView text);
QString cjkGlyphs(QStringView text);
// The runs of consecutive CJK code points, in order, joined with one space.
QString cjkRuns(QStringView text);
// Every CJK code point replaced by one space.
QString stripCjk(QStringView text);
// Kana U+3041..U+3096, U+30A1..U+30FA and half-width U+FF66..U+FF9D except the prolonged mark U+FF70.
int kanaCount(QStringView text);
bool readsJapanese(QStringView text);
int hanCount(QStringView text);
int longestHanRun(QStringView text);
// False at the first kana-block code point; otherwise whether any Han was seen.
bool hanWithoutKana(QStringView text);
// A few CJK glyphs in a read that is not Japanese and holds only a little Han.
bool cjkIsStray(QStringView text);

}  // namespace tandrel::ocr_text
