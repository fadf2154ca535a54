// The installed ONNX Runtime opens both OCR models from memory and runs each once.
#include "tandrel/source_paths.h"
#include <gtest/gtest.h>

#include <onnxruntime_cxx_api.h>

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Opens each OCR model from bytes in an ONNX Runtime session and runs it once on an input filled
// with 0.5. The file name, input shape and expected output shape of a case come from the parameter
// list near the end. A file that cannot be opened gives an empty array, which the model test takes
// as a missing model and stops on before it creates a session. A separate test needs no model and
// asks the runtime whether it lists the CPU provider.
QByteArray readAsset(const char *name)
{
    QFile f(QStringLiteral(TANDREL_ASSETS_DIR "/ocr/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ModelCase {
    const char *file;
    std::array<int64_t, 4> input;
    size_t outputRank;
    int64_t lastDim;  // -1: not checked
};

class OrtSmoke : public ::testing::TestWithParam<ModelCase> { };

TEST_P(OrtSmoke, OpensFromBytesAndRunsOnce)
{
    const ModelCase c = GetParam();
    const QByteArray model = readAsset(c.file);
    ASSERT_FALSE(model.isEmpty()) << "model missing: run scripts/setup";

    // The environment must outlive every session made from it; static keeps one for all the cases.
    static Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "smoke");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    Ort::Session session(env, model.constData(), static_cast<size_t>(model.size()), options);
    ASSERT_EQ(session.GetInputCount(), 1u);

    // The tensor below uses this buffer without copying it, so data must live until Run returns.
    // The detector case needs 1 * 3 * 64 * 96 = 18432 floats.
    std::vector<float> data(static_cast<size_t>(c.input[0] * c.input[1] * c.input[2] * c.input[3]), 0.5f);
    const Ort::MemoryInfo mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value tensor = Ort::Value::CreateTensor<float>(mem, data.data(), data.size(), c.input.data(), c.input.size());

    Ort::AllocatorWithDefaultOptions alloc;
    const auto inName = session.GetInputNameAllocated(0, alloc);
    const auto outName = session.GetOutputNameAllocated(0, alloc);
    const char *inNames[] = {inName.get()};
    const char *outNames[] = {outName.get()};
    auto outputs = session.Run(Ort::RunOptions {nullptr}, inNames, &tensor, 1, outNames, 1);
    ASSERT_EQ(outputs.size(), 1u);
    const auto shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
    ASSERT_EQ(shape.size(), c.outputRank);
    if (c.lastDim >= 0) {
        EXPECT_EQ(shape.back(), c.lastDim);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, OrtSmoke,
    ::testing::Values(
        ModelCase {"det_v6.onnx", {1, 3, 64, 96}, 4, 96}, ModelCase {"rec_v6.onnx", {1, 3, 48, 160}, 3, 6625}),
    [](const auto &info) { return std::string(info.index == 0 ? "detector" : "recogniser"); });

TEST(OrtSmoke, CpuProviderIsAvailable)
{
    const auto providers = Ort::GetAvailableProviders();
    EXPECT_NE(std::find(providers.begin(), providers.end(), "CPUExecutionProvider"), providers.end());
}

}  // namespace
