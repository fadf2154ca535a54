// The OCR plug-in over Tesseract: one TessBaseAPI per engine handle, pictures recognised on the
// calling thread, results written by ocr_json.

#include "glyphwell.h"
#include "ocr_json.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#ifdef GLYPHWELL_OPENMP
#include <omp.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

struct Engine {
    tesseract::TessBaseAPI api;
};

// The Tesseract languages of the locales whose two-letter code differs from the traineddata name.
const char *tesseractLanguage(const std::string &code)
{
    static const struct {
        const char *iso;
        const char *tess;
    } names[] = {
        {"en", "eng"},
        {"de", "deu"},
        {"fr", "fra"},
        {"es", "spa"},
        {"it", "ita"},
        {"pt", "por"},
        {"nl", "nld"},
        {"sv", "swe"},
        {"da", "dan"},
        {"nb", "nor"},
        {"no", "nor"},
        {"fi", "fin"},
        {"pl", "pol"},
        {"cs", "ces"},
        {"sk", "slk"},
        {"hu", "hun"},
        {"ro", "ron"},
        {"ru", "rus"},
        {"uk", "ukr"},
        {"el", "ell"},
        {"tr", "tur"},
        {"ja", "jpn"},
        {"ko", "kor"},
        {"zh", "chi_sim"},
    };
    for (const auto &name : names) {
        if (code == name.iso)
            return name.tess;
    }
    return nullptr;
}

// The language of the user's messages locale, as POSIX orders the variables.
std::string localeLanguage()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        std::string code(value);
        code = code.substr(0, code.find_first_of("_.@"));
        const char *tess = tesseractLanguage(code);
        return tess != nullptr ? tess : "";
    }
    return "";
}

std::unique_ptr<Engine> engineFor(const std::string &language)
{
    auto engine = std::make_unique<Engine>();
    if (engine->api.Init(nullptr, language.c_str(), tesseract::OEM_DEFAULT) != 0)
        return nullptr;
    return engine;
}

// A text from Tesseract without the line feeds it puts after each line.
std::u16string lineText(const char *utf8)
{
    std::string text = utf8 != nullptr ? utf8 : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return glyphwell::fromUtf8(text);
}

char16_t *recognize(Engine &engine, const std::uint8_t *rgba, std::int32_t width, std::int32_t height)
{
    std::vector<glyphwell::LineRead> lines;
    if (width > 0 && height > 0) {
        engine.api.SetImage(rgba, width, height, 4, 4 * width);
        engine.api.SetSourceResolution(70);
        if (engine.api.Recognize(nullptr) != 0) {
            engine.api.Clear();
            return nullptr;
        }
        std::unique_ptr<tesseract::ResultIterator> it(engine.api.GetIterator());
        if (it) {
            it->Begin();
            do {
                if (it->Empty(tesseract::RIL_WORD))
                    continue;
                if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                    lines.push_back({lineText(text.get()), {}});
                }
                int left = 0, top = 0, right = 0, bottom = 0;
                if (it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
                    lines.back().words.push_back({static_cast<float>(left), static_cast<float>(top),
                        static_cast<float>(right - left), static_cast<float>(bottom - top)});
                }
            } while (it->Next(tesseract::RIL_WORD));
        }
        engine.api.Clear();
    } else if (width < 0 || height < 0) {
        return nullptr;
    }
    std::u16string all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            all.push_back(u'\n');
        all += lines[i].text;
    }
    const std::u16string json = glyphwell::resultJson(all, lines);
    auto *out = new (std::nothrow) char16_t[json.size() + 1];
    if (out == nullptr)
        return nullptr;
    std::memcpy(out, json.data(), json.size() * sizeof(char16_t));
    out[json.size()] = u'\0';
    return out;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *CreateOcrEngine()
{
#ifdef GLYPHWELL_OPENMP
    // One thread per read unless the user asks for more: Tesseract's parallel loops fight over a busy
    // machine and take many times longer. OMP_THREAD_LIMIT alone is not enough here, since the OpenMP
    // runtime reads it once, when it loads, and other libraries of the process may load it first.
    const char *limit = std::getenv("OMP_THREAD_LIMIT");
    if (limit == nullptr || std::strcmp(limit, "1") == 0)
        omp_set_max_active_levels(0);
#endif
    try {
        const std::string language = localeLanguage();
        std::unique_ptr<Engine> engine;
        if (!language.empty() && language != "eng")
            engine = engineFor(language);
        if (!engine)
            engine = engineFor("eng");
        return engine.release();
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void FreeOcrEngine(void *engine)
{
    delete static_cast<Engine *>(engine);
}

__attribute__((visibility("default"))) char16_t *RecognizeTextFromMemory(
    void *engine, const std::uint8_t *rgba, std::int32_t width, std::int32_t height)
{
    if (engine == nullptr)
        return nullptr;
    try {
        return recognize(*static_cast<Engine *>(engine), rgba, width, height);
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void FreeOcrResult(char16_t *result)
{
    delete[] result;
}
}
