// The result text of the OCR plug-in: one JSON object in UTF-16, written without white space, its
// numbers in fixed point with six decimals and "." whatever the process's locale. Free of Tesseract, so
// that it is tested on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace glyphwell {

// A word's box in pixels of the picture, as the recogniser reports it.
struct WordBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// One recognised line: its text and the boxes of its words.
struct LineRead {
    std::u16string text;
    std::vector<WordBox> words;
};

// UTF-8 as UTF-16; a malformed sequence becomes U+FFFD.
std::u16string fromUtf8(std::string_view utf8);

// `value` as printf's "%f" writes it in the C locale.
std::string fixed6(double value);

// `text` escaped for a JSON string, unit by unit (surrogate halves, "/" and U+007F unchanged).
void appendEscaped(std::u16string &out, std::u16string_view text);

// {"text":T,"lines":[{"text":t,"x":X,"y":Y,"width":W,"height":H},...]}: each line's box spans its
// word boxes (a line without words keeps the starting bounds, +1e9 and -1e9).
std::u16string resultJson(std::u16string_view text, const std::vector<LineRead> &lines);

}  // namespace glyphwell
