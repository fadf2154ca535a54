// The old stack setting's reader.
#include "app/binders/order/stack_pref.h"

#include "app/diag/diag.h"
#include "app/model/json/app_dirs.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace stack_pref {

BinderStackMode binderStackModeOf(const QString &word)
{
    return word == u"print"_s ? BinderStackMode::print : BinderStackMode::name;
}

QCoro::Task<std::optional<QString>> stackMovedMarker()
{
    const auto data = co_await app_dirs::appDataDir();
    if (!data)
        co_return std::nullopt;
    co_return stackMovedMarkerIn(*data);
}

QString stackMovedMarkerIn(const QString &data)
{
    return data + u"/carddata/binder_stacks_moved.txt"_s;
}

}  // namespace stack_pref

StackPref &StackPref::instance()
{
    static StackPref pref;
    return pref;
}

StackPref::StackPref(DataDir dataDir)
    : _dataDir(std::move(dataDir))
{
}

QCoro::Task<std::optional<QString>> StackPref::_file()
{
    // Not one conditional expression over two co_awaits: GCC 12 destroys its result twice.
    std::optional<QString> data;
    if (_dataDir)
        data = co_await _dataDir();
    else
        data = co_await app_dirs::appDataDir();
    if (!data)
        co_return std::nullopt;
    co_return *data + u"/carddata/binder_stacks.txt"_s;
}

void StackPref::setValue(BinderStackMode mode)
{
    // An equal value returns before the listeners run. A file holding "name" therefore tells
    // nobody, since that is the starting value, yet _load() still marks the choice as decided.
    if (mode == _value)
        return;
    // Stored before the calls, so a listener that reads value() sees the new mode.
    _value = mode;
    // The loop runs over a copy because a listener may call addListener(), and growing the vector
    // during the walk would invalidate its iterators.
    const auto calls = _listeners;
    for (const auto &l : calls)
        l();
}

QCoro::Task<void> StackPref::load()
{
    // _loading is never reset, so a failed read is not tried again: later calls wait on the same
    // finished run, and loaded() stays false.
    if (!_loading) {
        _loading = share<bool>([this]() -> QCoro::Task<bool> {
            co_await _load();
            co_return true;
        });
    }
    const Completion<bool> loading = *_loading;
    co_await loading;
}

QCoro::Task<void> StackPref::_load()
{
    const auto file = co_await _file();
    if (_decided)
        co_return;
    if (!file) {
        Diag::log(u"stack pref: read failed: no data folder"_s);
        co_return;
    }
    // No file is a valid answer: loaded becomes true while decided stays false and the value stays
    // `name`.
    if (!QFileInfo::exists(*file)) {
        _loaded = true;
        co_return;
    }
    QFile in(*file);
    if (!in.open(QIODevice::ReadOnly)) {
        Diag::log(u"stack pref: read failed: "_s + in.errorString());
        co_return;
    }
    const QString word = QString::fromUtf8(in.readAll()).trimmed();
    // Tested here because binderStackModeOf() turns unknown text into `name`; a file with "Print"
    // must count as loaded but not decided.
    if (word == u"print"_s || word == u"name"_s) {
        setValue(stack_pref::binderStackModeOf(word));
        _decided = true;
    }
    _loaded = true;
}

}  // namespace tandrel
