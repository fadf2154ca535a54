// The price alerts' thresholds: the steps, the file and its one shared load.
#include "app/market/prices/mover_knobs.h"

#include "app/diag/diag.h"
#include "app/market/prices/price_memory.h"
#include "app/model/json/app_dirs.h"
#include "app/model/json/carddata_file.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace mover_knobs {

// Keeps four alert thresholds on fixed steps and carries them between memory and one JSON file.
// The first load starts the single read and later ones join it; update waits for that read, snaps
// what it was given, notifies and writes, and reset is an update with the defaults. Values from
// the file and from callers pass through the same snapping, so the fields hold nothing but listed
// steps.
qint64 _snapInt(std::optional<double> value, const QList<qint64> &steps, qint64 fallback)
{
    // A NaN or infinite value makes every comparison below false and would end on the first step
    // instead of the fallback. The empty check guards first().
    if (!value || !std::isfinite(*value) || steps.isEmpty()) {
        return fallback;
    }
    qint64 held = steps.first();
    for (const qint64 step : steps) {
        // Strictly less, so a tie keeps the earlier step: 75 is 25 away from both 50 and 100 and
        // gives 50.
        if (std::fabs(double(step) - *value) < std::fabs(double(held) - *value)) {
            held = step;
        }
    }
    return held;
}

// Works on fractions, so 0.27 becomes 0.3. The answer is a listed step itself, not a computed
// number, which lets isDefault compare doubles with ==.
double _snapPct(std::optional<double> value)
{
    if (!value || !std::isfinite(*value)) {
        return kDefaultPct;
    }
    double held = kPctSteps.first();
    for (const double step : kPctSteps) {
        if (std::fabs(step - *value) < std::fabs(held - *value)) {
            held = step;
        }
    }
    return held;
}

}  // namespace mover_knobs

MoverKnobs &MoverKnobs::instance()
{
    static MoverKnobs knobs;
    return knobs;
}

MoverKnobs::MoverKnobs(DataDir dataDir)
    : _dataDir(std::move(dataDir))
{
}

bool MoverKnobs::isDefault() const
{
    return _minCents == mover_knobs::kDefaultCents && _minPct == mover_knobs::kDefaultPct
        && _minCardCents == mover_knobs::kDefaultCard && _windowDays == mover_knobs::kDefaultDays;
}

QCoro::Task<std::optional<QString>> MoverKnobs::_file()
{
    auto finding = carddata_file::pathOf(_dataDir, u"mover_knobs.json"_s);
    co_return co_await std::move(finding);
}

QByteArray MoverKnobs::_encode() const
{
    // The ordered variant writes members in the order they are added; the plain json type would
    // sort them by name.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["v"] = 1;
    doc["cents"] = _minCents;
    doc["pct"] = _minPct;
    doc["card"] = _minCardCents;
    doc["days"] = _windowDays;
    return QByteArray::fromStdString(doc.dump());
}

QCoro::Task<void> MoverKnobs::load()
{
    // _loading is never cleared, so a read that failed is not tried again by this object.
    if (!_loading) {
        _loading = share<bool>([this] { return _load(); });
    }
    const Completion<bool> loading = *_loading;
    // The result is dropped: callers go on with the values held, whether or not a file was read.
    co_await loading.settled();
}

QCoro::Task<bool> MoverKnobs::_load()
{
    auto finding = _file();
    const std::optional<QString> path = co_await std::move(finding);
    if (!path) {
        co_return false;
    }
    try {
        const std::optional<nlohmann::ordered_json> doc = price_memory::readObjectFile(*path);
        if (!doc) {
            co_return false;
        }
        // A missing or non-numeric member becomes none and thus the default, not the value held so
        // far: a "days" of "3" as text gives 7.
        const auto number = [&doc](const char *key) -> std::optional<double> {
            const auto it = doc->find(key);
            if (it == doc->end() || !it->is_number()) {
                return std::nullopt;
            }
            return it->get<double>();
        };
        _minCents = mover_knobs::_snapInt(number("cents"), mover_knobs::kCentsSteps, mover_knobs::kDefaultCents);
        _minPct = mover_knobs::_snapPct(number("pct"));
        _minCardCents = mover_knobs::_snapInt(number("card"), mover_knobs::kCardSteps, mover_knobs::kDefaultCard);
        _windowDays = mover_knobs::_snapInt(number("days"), mover_knobs::kDaysSteps, mover_knobs::kDefaultDays);
    } catch (const std::exception &e) {
        Diag::log(u"mover knobs: read failed: "_s + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> MoverKnobs::update(Change change)
{
    auto loading = load();
    co_await std::move(loading);
    // Only members that are set change; the others keep what the load left.
    if (change.minCents) {
        _minCents = mover_knobs::_snapInt(change.minCents, mover_knobs::kCentsSteps, mover_knobs::kDefaultCents);
    }
    if (change.minPct) {
        _minPct = mover_knobs::_snapPct(change.minPct);
    }
    if (change.minCardCents) {
        _minCardCents = mover_knobs::_snapInt(change.minCardCents, mover_knobs::kCardSteps, mover_knobs::kDefaultCard);
    }
    if (change.windowDays) {
        _windowDays = mover_knobs::_snapInt(change.windowDays, mover_knobs::kDaysSteps, mover_knobs::kDefaultDays);
    }
    _listeners.notify();
    // Encoded before the next suspension, so another update running meanwhile cannot change what
    // this one writes.
    const QByteArray text = _encode();
    auto finding = _file();
    const std::optional<QString> path = co_await std::move(finding);
    QString error = u"no data folder"_s;
    // Stops at the first failure: nothing is written without a path or when its folder cannot be
    // made.
    if (path && QDir().mkpath(QFileInfo(*path).absolutePath()) && price_memory::writeStepped(*path, text, &error)) {
        co_return true;
    }
    Diag::log(u"mover knobs: write failed: "_s + error);
    co_return false;
}

QCoro::Task<bool> MoverKnobs::reset()
{
    // All four are given, so nothing read from the file survives, and listeners and file are
    // served as for any update.
    auto updating = update({double(mover_knobs::kDefaultCents), mover_knobs::kDefaultPct,
        double(mover_knobs::kDefaultCard), double(mover_knobs::kDefaultDays)});
    const bool written = co_await std::move(updating);
    co_return written;
}

}  // namespace tandrel
