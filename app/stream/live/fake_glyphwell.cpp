// A stand-in for the OCR plug-in, for the binding's error branches: its answer is set by the test, and
// it counts what it was asked to free.
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Only the address matters: it serves as the engine handle that the calls below compare against.
int engineCell = 0;
bool engineNull = false;
bool answerNull = false;
std::u16string answer;
int enginesFreed = 0;
int resultsFreed = 0;
int readsWidth = 0;

}  // namespace

extern "C" {

// Null text makes recognition return null, while "" gives an empty result. All counters restart,
// so call this before the step being measured.
__attribute__((visibility("default"))) void FakeGlyphwellSet(const char16_t *text, int noEngine)
{
    answerNull = text == nullptr;
    answer = text != nullptr ? text : u"";
    engineNull = noEngine != 0;
    enginesFreed = resultsFreed = readsWidth = 0;
}

__attribute__((visibility("default"))) void FakeGlyphwellCounts(int *engines, int *results, int *width)
{
    *engines = enginesFreed;
    *results = resultsFreed;
    *width = readsWidth;
}

__attribute__((visibility("default"))) void *CreateOcrEngine()
{
    return engineNull ? nullptr : &engineCell;
}

__attribute__((visibility("default"))) void FreeOcrEngine(void *engine)
{
    // Null or a foreign pointer is not counted.
    if (engine == &engineCell)
        ++enginesFreed;
}

__attribute__((visibility("default"))) char16_t *RecognizeTextFromMemory(
    void *engine, const std::uint8_t *, std::int32_t width, std::int32_t)
{
    if (engine != &engineCell)
        return nullptr;
    // Recorded before the null answer, so the width shows even for a failed read.
    readsWidth = width;
    if (answerNull)
        return nullptr;
    // One extra unit holds the terminator. The caller owns the array until FreeOcrResult(), whose
    // delete[] matches this new[].
    auto *out = new char16_t[answer.size() + 1];
    std::memcpy(out, answer.c_str(), (answer.size() + 1) * sizeof(char16_t));
    return out;
}

__attribute__((visibility("default"))) void FreeOcrResult(char16_t *result)
{
    if (result != nullptr)
        ++resultsFreed;
    delete[] result;
}
}
