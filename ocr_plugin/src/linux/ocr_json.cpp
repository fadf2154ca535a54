/*
 * Turns recognised lines into the JSON text handed to the application, and UTF-8 into the UTF-16
 * that this text is made of. fromUtf8 comes first, when the line texts are collected; resultJson
 * then writes the object from front to back, escaping texts and formatting box numbers through the
 * small append helpers. Nothing is kept between calls: the helpers add to the string their caller
 * owns, so the order of the calls is the order of the output.
 */
#include "ocr_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace glyphwell {

std::u16string fromUtf8(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    // char may be signed, so bytes are read as 0 to 255 before the masks and comparisons.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(utf8[i]); };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::uint8_t lead = byte(i);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t least = 0;
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // least is the smallest code point that needs this many bytes. C0 AF decodes to 0x2F,
            // below 0x80, and is refused as overlong.
            extra = 1, cp = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            // Also lets through leads F5 to F7; their values lie above 0x10FFFF and fail the range
            // check below.
            extra = 3, cp = lead & 0x07u, least = 0x10000;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        std::size_t n = 1;
        // Stops at the first byte that is not a continuation and leaves it unread, so E2 41 gives
        // U+FFFD and then "A".
        while (n <= extra && i + n < utf8.size() && (byte(i + n) & 0xC0) == 0x80) {
            cp = (cp << 6) | (byte(i + n) & 0x3Fu);
            ++n;
        }
        if (n <= extra || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            i += n;
            continue;
        }
        i += n;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
            // give D83D and lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string fixed6(double value)
{
    // to_chars never looks at the locale; 1e308 in fixed point needs 316 characters.
    char buffer[400];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (done.ec != std::errc {})
        return "0.000000";
    return std::string(buffer, done.ptr);
}

void appendEscaped(std::u16string &out, std::u16string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (const char16_t unit : text) {
        switch (unit) {
        case u'\b':
            out += u"\\b";
            break;
        case u'\t':
            out += u"\\t";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\f':
            out += u"\\f";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'"':
            out += u"\\\"";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        default:
            if (unit < 0x20) {
                out += u"\\u00";
                out.push_back(static_cast<char16_t>(hex[unit >> 4]));
                out.push_back(static_cast<char16_t>(hex[unit & 0xF]));
            } else {
                out.push_back(unit);
            }
        }
    }
}

namespace {

// Widens char by char, which is right only for ASCII; the keys and the output of fixed6 are.
void appendAscii(std::u16string &out, std::string_view ascii)
{
    for (const char c : ascii)
        out.push_back(static_cast<char16_t>(c));
}

// Begins with a comma, so the object must already have a member; resultJson writes "text" first.
void appendNumber(std::u16string &out, std::string_view key, double value)
{
    out += u",\"";
    appendAscii(out, key);
    out += u"\":";
    appendAscii(out, fixed6(value));
}

}  // namespace

std::u16string resultJson(std::u16string_view text, const std::vector<LineRead> &lines)
{
    std::u16string out = u"{\"text\":\"";
    appendEscaped(out, text);
    out += u"\",\"lines\":[";
    bool first = true;
    for (const LineRead &line : lines) {
        if (!first)
            out.push_back(u',');
        first = false;
        out += u"{\"text\":\"";
        appendEscaped(out, line.text);
        out.push_back(u'"');
        // Starts far outside any picture, so the first word sets all four bounds. Words at x 17
        // (width 10) and x 30 (width 4) give left 17, right 34 and width 17.
        double left = 1000000000.0, top = 1000000000.0;
        double right = -1000000000.0, bottom = -1000000000.0;
        for (const WordBox &word : line.words) {
            const double x = word.x, y = word.y;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + static_cast<double>(word.width));
            bottom = std::max(bottom, y + static_cast<double>(word.height));
        }
        appendNumber(out, "x", left);
        appendNumber(out, "y", top);
        appendNumber(out, "width", right - left);
        appendNumber(out, "height", bottom - top);
        out.push_back(u'}');
    }
    out += u"]}";
    return out;
}

}  // namespace glyphwell
