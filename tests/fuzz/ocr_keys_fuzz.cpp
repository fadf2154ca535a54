// The recogniser's key file, decoded as the engine loads it, then used to spell out a recognition.
#include "tests/fuzz/fuzz_target.h"

#include "app/recognition/paddle/paddle_eyes.h"

#include <QStringDecoder>

#include <vector>

using namespace tandrel;

// Input: the key file. The recogniser's output is made from the same bytes: each step's best class is
// one input byte, so classes run past a short key list as a model of another size would.
TANDREL_FUZZ_TARGET(ocr_keys)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        return 0;
    }
    const std::vector<QString> keys = paddle_eyes::parseKeys(text);
    const int C = 256;
    const int T = int(std::min<std::size_t>(size, 64));
    std::vector<float> output(std::size_t(T) * C, 0.0f);
    for (int t = 0; t < T; ++t) {
        output[std::size_t(t) * C + data[t]] = 0.9f;
    }
    (void)paddle_eyes::ctcDecodeFull(output, T, C, keys);
    (void)paddle_eyes::ctcDecodeChars(output, T, C, keys);
    return 0;
}
