// JSON file reads on a worker, and atomic JSON file writes.
#include "app/model/json_file.h"

#include "app/platform/atomic_write.h"

#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

JsonRead decodeJsonShared(const QByteArray &text)
{
    JsonRead out;
    try {
        out.value = nlohmann::ordered_json::parse(text.constBegin(), text.constEnd());
    } catch (const nlohmann::json::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

QCoro::Task<JsonRead> readJsonFile(QString path)
{
    QFuture<JsonRead> work = QtConcurrent::run([path]() {
        QThread::currentThread()->setObjectName(u"json-read"_s);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return JsonRead{std::nullopt, path + u": "_s + file.errorString()};
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return JsonRead{std::nullopt, path + u": "_s + file.errorString()};
        }
        JsonRead read = decodeJsonShared(bytes);
        if (!read) {
            read.error = path + u": "_s + read.error;
        }
        return read;
    });
    // Awaited into a named value: GCC 12 miscompiles `co_return co_await <temporary>` (the coroutine's
    // parameter copies are destroyed twice).
    JsonRead result = co_await work;
    co_return result;
}

bool writeJsonFile(const QString &path, const nlohmann::ordered_json &value, int indent, QString *error)
{
    std::string text;
    try {
        text = value.dump(indent);
    } catch (const nlohmann::json::exception &e) {
        // Only invalid UTF-8 inside a string can make encoding fail.
        if (error) {
            *error = QString::fromUtf8(e.what());
        }
        return false;
    }
    return atomic_write::writeFile(path, QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), error);
}

}  // namespace tandrel
