// The off-thread packing helpers: each call runs one worker that takes copies in and hands one value back.
#include "app/model/json/json_packing.h"

#include "app/model/json/json_file.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <pthread.h>

#include <vector>

namespace tandrel::json_packing {
using namespace Qt::Literals::StringLiterals;
namespace {

template <typename T> struct Outcome {
    std::optional<T> value;
    QString error;
};

void nameWorker(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

ordered_json decodeObject(const QByteArray &text)
{
    JsonRead read = decodeJsonShared(text);
    if (!read) {
        throw std::runtime_error(read.error.toStdString());
    }
    ordered_json doc = std::move(*read.value);
    if (!doc.is_object()) {
        throw std::runtime_error("the JSON document is not an object");
    }
    return doc;
}

Outcome<PackedField> packField(const QString &path, const QString &field)
{
    nameWorker("json-pack");
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {std::nullopt, u"cannot read "_s + path + u": "_s + file.errorString()};
        }
        ordered_json doc = decodeObject(file.readAll());
        PackedField out {PackedJsonMap::empty(), ordered_json::object()};
        const std::string name = field.toStdString();
        // The rest is rebuilt member by member rather than erased in place: erasing from the ordered
        // object shifts every later member, and the library's in-place shift is not safe here.
        for (auto &[key, value] : doc.items()) {
            if (key == name) {
                if (value.is_object()) {
                    out.field = PackedJsonMap::fromMap(value);
                }
            } else {
                out.rest[key] = std::move(value);
            }
        }
        return {std::move(out), {}};
    } catch (const std::exception &e) {
        return {std::nullopt, path + u": "_s + QString::fromUtf8(e.what())};
    }
}

Outcome<PackedCards> packText(const QString &text)
{
    nameWorker("index-read");
    try {
        return {PackedCards(PackedJsonMap::fromMap(decodeObject(text.toUtf8()))), {}};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

template <typename T> std::optional<T> settle(Outcome<T> outcome, const ErrorSink &onError)
{
    if (!outcome.value && onError) {
        onError(outcome.error);
    }
    return std::move(outcome.value);
}

}  // namespace

QCoro::Task<std::optional<PackedField>> readPackedJsonField(QString file, QString field, ErrorSink onError)
{
    // The future is a named local: this compiler destroys temporaries of a co_await expression twice.
    QFuture<Outcome<PackedField>> future = QtConcurrent::run(&packField, file, field);
    Outcome<PackedField> outcome = co_await future;
    co_return settle(std::move(outcome), onError);
}

QCoro::Task<std::optional<PackedCards>> packJsonTextOffThread(QString text, ErrorSink onError)
{
    QFuture<Outcome<PackedCards>> future = QtConcurrent::run(&packText, text);
    Outcome<PackedCards> outcome = co_await future;
    co_return settle(std::move(outcome), onError);
}

}  // namespace tandrel::json_packing
