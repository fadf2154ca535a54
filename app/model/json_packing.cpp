// The off-thread packing helpers: each call runs one worker that takes copies in and hands one value back.
#include "app/model/json_packing.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <pthread.h>

#include <unordered_map>
#include <vector>

namespace tandrel::json_packing {
using namespace Qt::Literals::StringLiterals;
namespace {

template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
};

void nameWorker(const char *name) { pthread_setname_np(pthread_self(), name); }

// Builds ordered JSON values from parse events. The library's own decoder looks every new member up
// in the object's member list before adding it, which makes a table of n members cost n² compares
// (minutes for the card tables); here large objects keep a hash of their keys while being built.
class OrderedBuilder final : public nlohmann::json_sax<ordered_json> {
public:
    ordered_json take() { return std::move(_root); }

    bool null() override { return put(ordered_json(nullptr)); }
    bool boolean(bool v) override { return put(ordered_json(v)); }
    bool number_integer(number_integer_t v) override { return put(ordered_json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(ordered_json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return put(ordered_json(v)); }
    bool string(string_t &v) override { return put(ordered_json(std::move(v))); }
    bool binary(binary_t &v) override { return put(ordered_json::binary(std::move(v))); }
    bool start_object(std::size_t) override
    {
        _stack.push_back({ordered_json::object(), {}, {}});
        return true;
    }
    bool key(string_t &v) override
    {
        _stack.back().key = std::move(v);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        _stack.push_back({ordered_json::array(), {}, {}});
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        throw std::runtime_error(e.what());
    }

private:
    static constexpr size_t kHashFrom = 16;
    struct Frame {
        ordered_json value;
        std::string key;
        std::unordered_map<std::string, size_t> index;
    };

    bool close()
    {
        ordered_json done = std::move(_stack.back().value);
        _stack.pop_back();
        return put(std::move(done));
    }

    bool put(ordered_json v)
    {
        if (_stack.empty()) {
            _root = std::move(v);
            return true;
        }
        Frame &f = _stack.back();
        if (f.value.is_array()) {
            f.value.get_ref<ordered_json::array_t &>().push_back(std::move(v));
            return true;
        }
        // The member list itself: its vector operations add and index without any key lookup.
        auto &members = static_cast<ordered_json::object_t::Container &>(f.value.get_ref<ordered_json::object_t &>());
        // A repeated key keeps its first place and takes the last value, as the library's decoder does.
        if (members.size() < kHashFrom) {
            for (auto &member : members) {
                if (member.first == f.key) {
                    member.second = std::move(v);
                    return true;
                }
            }
        } else {
            if (f.index.empty()) {
                for (size_t i = 0; i < members.size(); ++i) {
                    f.index.emplace(members[i].first, i);
                }
            }
            const auto [it, fresh] = f.index.emplace(f.key, members.size());
            if (!fresh) {
                members[it->second].second = std::move(v);
                return true;
            }
        }
        members.push_back({std::move(f.key), std::move(v)});
        return true;
    }

    std::vector<Frame> _stack;
    ordered_json _root;
};

ordered_json decodeObject(const QByteArray &text)
{
    OrderedBuilder builder;
    ordered_json::sax_parse(text.begin(), text.end(), &builder);
    ordered_json doc = builder.take();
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
        PackedField out{PackedJsonMap::empty(), ordered_json::object()};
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

template <typename T>
std::optional<T> settle(Outcome<T> outcome, const ErrorSink &onError)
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
