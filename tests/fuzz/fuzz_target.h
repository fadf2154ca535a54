// One fuzz harness: TANDREL_FUZZ_TARGET(name) { body over data, size }. Built with libFuzzer it is the
// program's LLVMFuzzerTestOneInput; in the replay program it is one named entry among all harnesses.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace tandrel::fuzz {

using TargetFn = int (*)(const std::uint8_t *data, std::size_t size);

// Records a harness for the replay program; answers true so it can initialise a static.
bool registerTarget(const char *name, TargetFn fn);

// Once per process: a Qt application object, quiet Qt messages, and a private folder for the program's
// own files, so that a harness never writes into the user's folders.
void setUpProcess();

// A fresh empty folder for one input (the previous input's folder is removed first).
QString scratchFolder();

// The input as bytes.
inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Writes `bytes` to `path`; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

// Splits the input at each "\n--\n" into at most `parts` pieces (the rest stays in the last one), so
// that one input can carry several files.
QList<QByteArray> splitParts(const QByteArray &input, int parts);

// Releases every mapping of `path` the process holds. Mapped caches are never unmapped by the program
// (their views live for the process's life); a harness opening millions of them must give them back.
void unmapFile(const QString &path);

// A round trip that did not hold: prints what differs and aborts, so that the fuzzer keeps the input as
// it keeps a crash and the replay fails.
[[noreturn]] void roundTripFailed(const char *harness, const QString &what);

}  // namespace tandrel::fuzz

#ifdef TANDREL_LIBFUZZER
#define TANDREL_FUZZ_ENTRY(name)                                                                                       \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)                                  \
    {                                                                                                                  \
        ::tandrel::fuzz::setUpProcess();                                                                               \
        return fuzzOne_##name(data, size);                                                                             \
    }
#else
#define TANDREL_FUZZ_ENTRY(name)                                                                                       \
    [[maybe_unused]] static const bool registered_##name = ::tandrel::fuzz::registerTarget(#name, &fuzzOne_##name);
#endif

#define TANDREL_FUZZ_TARGET(name)                                                                                      \
    static int fuzzOne_##name(const std::uint8_t *data, std::size_t size);                                             \
    TANDREL_FUZZ_ENTRY(name)                                                                                           \
    static int fuzzOne_##name(const std::uint8_t *data, std::size_t size)
