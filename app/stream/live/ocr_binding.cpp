#include "app/stream/live/ocr_binding.h"

#include "app/platform/files/library_beside.h"

#include <QImage>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using CreateFn = void *(*)();
using FreeEngineFn = void (*)(void *);
using RecognizeFn = char16_t *(*)(void *, const std::uint8_t *, std::int32_t, std::int32_t);
using FreeResultFn = void (*)(char16_t *);

// The plug-in at one path: loaded at the first call of an export, each export looked up at its own
// first call and kept. Used from worker threads, hence the lock.
class Exports {
public:
    static std::shared_ptr<Exports> of(const QString &path)
    {
        static std::mutex lock;
        static std::map<QString, std::shared_ptr<Exports>> all;
        const std::lock_guard guard(lock);
        auto &slot = all[path];
        if (!slot)
            slot.reset(new Exports(path));
        return slot;
    }

    // The export's address, or none with the loader's error in `error`.
    template <typename F> std::optional<F> bind(F &slot, const char *name, QString &error)
    {
        const std::lock_guard guard(_lock);
        if (slot != nullptr)
            return slot;
        if (!_library.isLoaded()) {
            // One OpenMP thread per read: several per read fight over a loaded machine and take many times
            // longer. The OpenMP runtime reads it when it loads; the program sets it at start, since other
            // libraries of the application may bring the runtime in first. A user's value stays.
            if (qEnvironmentVariableIsEmpty("OMP_THREAD_LIMIT"))
                qputenv("OMP_THREAD_LIMIT", "1");
            if (!_library.load()) {
                error = _library.errorString();
                return std::nullopt;
            }
        }
        QFunctionPointer found = _library.resolve(name);
        if (found == nullptr) {
            error = _library.errorString();
            return std::nullopt;
        }
        slot = reinterpret_cast<F>(found);
        return slot;
    }

    CreateFn create = nullptr;
    FreeEngineFn freeEngine = nullptr;
    RecognizeFn recognize = nullptr;
    FreeResultFn freeResult = nullptr;

private:
    explicit Exports(const QString &path)
        : _library(path)
    {
    }
    std::mutex _lock;
    QLibrary _library;
};

// The engine handle and the plug-in that made it, shared with the worker of each read. The lock keeps
// one native call at a time on the handle, and the free after the last read.
struct EngineCell {
    std::shared_ptr<Exports> exports;
    std::mutex lock;
    void *handle = nullptr;
};

std::optional<double> number(const nlohmann::json &line, const char *key)
{
    const auto found = line.find(key);
    if (found == line.end() || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

std::optional<QString> optionalText(const nlohmann::json &object, const char *key, QString &error)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return QString();
    if (!found->is_string()) {
        error = u"\"%1\" is not a text"_s.arg(QLatin1StringView(key));
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

OcrRead failed(QString error)
{
    return OcrRead {std::nullopt, std::move(error)};
}

// Decode, expand to RGBA, recognise, read and free the answer: on the worker thread.
OcrRead recognizeOnWorker(const std::shared_ptr<EngineCell> &cell, const QByteArray &bytes)
{
    QImage picture = QImage::fromData(bytes);
    if (picture.isNull())
        return failed(u"Failed to decode image."_s);
    if (picture.format() != QImage::Format_RGBA8888)
        picture = picture.convertToFormat(QImage::Format_RGBA8888);
    const qsizetype row = qsizetype(picture.width()) * 4;
    std::vector<std::uint8_t> pixels(std::size_t(row) * std::size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.constScanLine(y), row, pixels.begin() + row * y);

    QString error;
    const std::lock_guard guard(cell->lock);
    if (cell->handle == nullptr)
        return failed(u"Windows OCR engine not initialized."_s);
    const auto recognize = cell->exports->bind(cell->exports->recognize, "RecognizeTextFromMemory", error);
    if (!recognize)
        return failed(error);
    const auto freeResult = cell->exports->bind(cell->exports->freeResult, "FreeOcrResult", error);
    if (!freeResult)
        return failed(error);
    char16_t *answer = (*recognize)(cell->handle, pixels.data(), picture.width(), picture.height());
    if (answer == nullptr)
        return OcrRead {OcrResult {}, {}};
    const QByteArray text = QString::fromUtf16(answer).toUtf8();
    (*freeResult)(answer);
    return ocr_binding::parseAnswer(text);
}

class WindowsGlyphwell final : public Glyphwell {
public:
    explicit WindowsGlyphwell(std::shared_ptr<EngineCell> cell)
        : _cell(std::move(cell))
    {
    }
    ~WindowsGlyphwell() override
    {
        // Not disposed: the handle is freed once the worker of a running read lets go of it (nothing
        // happens when it is gone already).
        auto cell = _cell;
        (void)QtConcurrent::run([cell] { freeHandle(*cell); });
    }

    QCoro::Task<OcrRead> recognizeText(const OcrSource &source) override
    {
        return _recognizeFromMemory(_cell, source.bytes());
    }

    QCoro::Task<void> dispose() override
    {
        auto cell = _cell;
        QFuture<void> freeing = QtConcurrent::run([cell] { freeHandle(*cell); });
        co_await freeing;
    }

private:
    static void freeHandle(EngineCell &cell)
    {
        const std::lock_guard guard(cell.lock);
        if (cell.handle == nullptr)
            return;
        QString error;
        if (const auto freeEngine = cell.exports->bind(cell.exports->freeEngine, "FreeOcrEngine", error))
            (*freeEngine)(cell.handle);
        cell.handle = nullptr;
    }

    static QCoro::Task<OcrRead> _recognizeFromMemory(std::shared_ptr<EngineCell> cell, QByteArray bytes)
    {
        QFuture<OcrRead> reading = QtConcurrent::run([cell, bytes] { return recognizeOnWorker(cell, bytes); });
        OcrRead read = co_await reading;
        co_return read;
    }

    std::shared_ptr<EngineCell> _cell;
};

}  // namespace

QCoro::Task<Glyphwell::Made> Glyphwell::create(QString library)
{
    auto cell = std::make_shared<EngineCell>();
    cell->exports = Exports::of(library.isEmpty() ? ocr_binding::defaultLibraryPath() : library);
    QFuture<QString> creating = QtConcurrent::run([cell] {
        QString error;
        const auto create = cell->exports->bind(cell->exports->create, "CreateOcrEngine", error);
        if (!create)
            return error;
        const std::lock_guard guard(cell->lock);
        cell->handle = (*create)();
        if (cell->handle == nullptr) {
            std::fputs("Warning: Failed to create Windows OCR engine.\n", stdout);
            std::fflush(stdout);
        }
        return QString();
    });
    const QString error = co_await creating;
    if (!error.isEmpty())
        co_return Made {nullptr, error};
    co_return Made {std::make_unique<WindowsGlyphwell>(cell), {}};
}

namespace ocr_binding {

QString defaultLibraryPath()
{
    return library_beside::pathOf(reinterpret_cast<const void *>(&defaultLibraryPath), u"libglyphwell.so"_s);
}

OcrRead parseAnswer(const QByteArray &utf8)
{
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const nlohmann::json::exception &e) {
        return failed(QString::fromUtf8(e.what()));
    }
    if (!answer.is_object())
        return failed(u"the answer is not an object"_s);
    QString error;
    OcrResult result;
    const auto text = optionalText(answer, "text", error);
    if (!text)
        return failed(error);
    result.text = *text;
    const auto lines = answer.find("lines");
    if (lines != answer.end() && !lines->is_null()) {
        if (!lines->is_array())
            return failed(u"\"lines\" is not a list"_s);
        for (const nlohmann::json &line : *lines) {
            if (!line.is_object())
                return failed(u"a line is not an object"_s);
            OcrLine read;
            const auto lineText = optionalText(line, "text", error);
            if (!lineText)
                return failed(error);
            read.text = *lineText;
            const struct {
                const char *key;
                double *to;
            } box[] = {{"x", &read.x}, {"y", &read.y}, {"width", &read.width}, {"height", &read.height}};
            for (const auto &value : box) {
                const auto found = number(line, value.key);
                if (!found)
                    return failed(u"\"%1\" of a line is not a number"_s.arg(QLatin1StringView(value.key)));
                *value.to = *found;
            }
            result.lines.push_back(std::move(read));
        }
    }
    return OcrRead {std::move(result), {}};
}

}  // namespace ocr_binding

}  // namespace tandrel
