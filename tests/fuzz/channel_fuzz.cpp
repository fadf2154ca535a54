// Channel messages between the runner and the application: values, calls and replies as bytes.
#include "tests/fuzz/fuzz_target.h"

#include "app/platform/net/method_channel.h"

#include <cstdlib>

using namespace tandrel;

TANDREL_FUZZ_TARGET(channel)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    if (const auto value = method_codec::decodeValue(bytes)) {
        // What was read must write and read back as the same value.
        const auto again = method_codec::encodeValue(*value);
        if (!again || method_codec::decodeValue(*again) != value) {
            std::abort();
        }
    }
    if (const auto call = method_codec::decodeCall(bytes)) {
        const auto again = method_codec::encodeCall(*call);
        const auto back = again ? method_codec::decodeCall(*again) : std::nullopt;
        if (!back || back->method != call->method || back->argument != call->argument) {
            std::abort();
        }
    }
    (void)method_codec::decodeReply(bytes);
    return 0;
}
