// JSON file reads on a worker, and atomic JSON file writes.
#include "app/model/json/json_file.h"

#include "app/platform/files/atomic_write.h"

#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds ordered JSON values from parse events. The library's own decoder looks every new member up
// in the object's member list before adding it, which makes a table of n members cost n² compares
// (minutes for the card tables); here large objects keep a hash of their keys while being built.
class OrderedBuilder final : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    nlohmann::ordered_json take() { return std::move(_root); }

    bool null() override { return put(nlohmann::ordered_json(nullptr)); }
    bool boolean(bool v) override { return put(nlohmann::ordered_json(v)); }
    bool number_integer(number_integer_t v) override { return put(nlohmann::ordered_json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(nlohmann::ordered_json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return put(nlohmann::ordered_json(v)); }
    bool string(string_t &v) override { return put(nlohmann::ordered_json(std::move(v))); }
    bool binary(binary_t &v) override { return put(nlohmann::ordered_json::binary(std::move(v))); }
    bool start_object(std::size_t) override
    {
        _stack.push_back({nlohmann::ordered_json::object(), {}, {}});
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
        _stack.push_back({nlohmann::ordered_json::array(), {}, {}});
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
        nlohmann::ordered_json value;
        std::string key;
        std::unordered_map<std::string, size_t> index;
    };

    bool close()
    {
        nlohmann::ordered_json done = std::move(_stack.back().value);
        _stack.pop_back();
        return put(std::move(done));
    }

    bool put(nlohmann::ordered_json v)
    {
        if (_stack.empty()) {
            _root = std::move(v);
            return true;
        }
        Frame &f = _stack.back();
        if (f.value.is_array()) {
            f.value.get_ref<nlohmann::ordered_json::array_t &>().push_back(std::move(v));
            return true;
        }
        // The member list itself: its vector operations add and index without any key lookup.
        auto &members = static_cast<nlohmann::ordered_json::object_t::Container &>(
            f.value.get_ref<nlohmann::ordered_json::object_t &>());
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
    nlohmann::ordered_json _root;
};

}  // namespace

JsonRead decodeJsonShared(const QByteArray &text)
{
    JsonRead out;
    try {
        OrderedBuilder builder;
        nlohmann::ordered_json::sax_parse(text.constBegin(), text.constEnd(), &builder);
        out.value = builder.take();
    } catch (const std::exception &e) {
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
            return JsonRead {std::nullopt, path + u": "_s + file.errorString()};
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            return JsonRead {std::nullopt, path + u": "_s + file.errorString()};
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
