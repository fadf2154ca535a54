// The OCR plug-in's four exports. The application binds them by name at run time and never links the
// library; this header is for the library itself and for stand-ins of it.
#pragma once

#include <cstdint>

extern "C" {

// An engine for the user's language (or English); null when neither can be loaded.
void *CreateOcrEngine();
// Null does nothing.
void FreeOcrEngine(void *engine);
// `width` x `height` RGBA pixels, rows top to bottom without padding, read during the call only. A new
// zero-terminated UTF-16 JSON text for FreeOcrResult, or null (null engine, any failure).
char16_t *RecognizeTextFromMemory(void *engine, const std::uint8_t *rgba, std::int32_t width, std::int32_t height);
// Null does nothing.
void FreeOcrResult(char16_t *result);
}
