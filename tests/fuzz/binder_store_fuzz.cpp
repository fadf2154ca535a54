// The binder files on disk, loaded at start as after a crash: the order file, binder files, the old
// single file. Every binder that loaded is saved, loaded again and saved again: the second save must
// write the very bytes of the first.
#include "tests/fuzz/fuzz_target.h"

#include "app/binders/store/binder_store.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

using namespace tandrel;

namespace {

// The order file and the binder file of every stem it lists, by name.
QMap<QString, QByteArray> savedFiles(const QString &folder)
{
    QMap<QString, QByteArray> out;
    const auto read = [&folder](const QString &name) {
        QFile file(folder + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    const QByteArray order = read(QStringLiteral("order.json"));
    out.insert(QStringLiteral("order.json"), order);
    const nlohmann::ordered_json json
        = nlohmann::ordered_json::parse(order.constData(), order.constData() + order.size(), nullptr, false);
    if (json.is_object() && json.contains("order") && json["order"].is_array()) {
        for (const auto &stem : json["order"]) {
            if (stem.is_string()) {
                const QString name = QString::fromStdString(stem.get<std::string>()) + QStringLiteral(".jsonl");
                out.insert(name, read(name));
            }
        }
    }
    return out;
}

// Loads the store on `dataDir`, then saves every binder whether or not it changed; false when the
// load or the save failed.
bool loadAndSaveAll(const QString &dataDir)
{
    BinderStore store([dataDir]() -> QCoro::Task<std::optional<QString>> { co_return dataDir; });
    if (!QCoro::waitFor(store.load())) {
        return false;
    }
    (void)store.yourValueSummary();
    for (const auto &binder : store.binders()) {
        (void)binder->entries().size();
        binder->savedEdits = -1;
    }
    return QCoro::waitFor(store.save());
}

}  // namespace

// Input: order.json, a.jsonl, b.jsonl, the old binders.json, and the ".tmp" siblings a write killed
// before its rename leaves (a.jsonl.tmp, order.json.tmp), separated by "\n--\n"; an empty piece leaves
// its file out.
TANDREL_FUZZ_TARGET(binder_store)
{
    const QList<QByteArray> parts = fuzz::splitParts(fuzz::bytesOf(data, size), 6);
    const QString dataDir = fuzz::scratchFolder();
    const QString binders = dataDir + QStringLiteral("/carddata/binders");
    QDir().mkpath(binders);
    const QString files[] = {binders + QStringLiteral("/order.json"), binders + QStringLiteral("/a.jsonl"),
        binders + QStringLiteral("/b.jsonl"), dataDir + QStringLiteral("/carddata/binders.json"),
        binders + QStringLiteral("/a.jsonl.tmp"), binders + QStringLiteral("/order.json.tmp")};
    for (int i = 0; i < 6; ++i) {
        if (!parts[i].isEmpty() && !fuzz::writeFile(files[i], parts[i])) {
            return 0;
        }
    }
    if (!loadAndSaveAll(dataDir)) {
        return 0;
    }
    const QMap<QString, QByteArray> saved = savedFiles(binders);
    if (!loadAndSaveAll(dataDir)) {
        fuzz::roundTripFailed("binder_store", QStringLiteral("the binders saved once did not load and save again"));
    }
    const QMap<QString, QByteArray> again = savedFiles(binders);
    if (saved.keys() != again.keys()) {
        fuzz::roundTripFailed("binder_store",
            QStringLiteral("files after the first save: ") + saved.keys().join(u' ')
                + QStringLiteral("; after the second: ") + again.keys().join(u' '));
    }
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (again.value(it.key()) != it.value()) {
            fuzz::roundTripFailed("binder_store",
                it.key() + QStringLiteral(" differs on its next save:\n") + QString::fromUtf8(it.value())
                    + QStringLiteral("\n--\n") + QString::fromUtf8(again.value(it.key())));
        }
    }
    return 0;
}
