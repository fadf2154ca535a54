// The mapped Magic index cache: key, build in a worker, open from the mapping and the folder sweep.
#include "app/packs/magic/magic_index_cache.h"

#include "app/diag/diag.h"
#include "app/model/json/json_file.h"
#include "app/model/json/json_number.h"
#include "app/model/json/pack_cache.h"
#include "app/packs/build/pack_build.h"
#include "app/packs/magic/printings_index.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <pthread.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_index_cache {

namespace {

// The rows of a decoded document seen as a map, so the table builders walk the decoded object
// directly instead of decoding every row again from a packed map.
class ObjectRows final : public JsonMap {
public:
    // Holds a reference only, so the object given here has to outlive the view and whatever still
    // reads through it.
    explicit ObjectRows(const ordered_json &object)
        : _object(object)
    {
    }

    ordered_json operator[](const QString &key) const override
    {
        // A missing key gives a null JSON value, not an error.
        const auto it = _object.find(key.toStdString());
        return it == _object.end() ? ordered_json() : *it;
    }
    void set(const QString &, ordered_json) override { throw UnsupportedOperation("read-only"); }
    ordered_json remove(const QString &) override { throw UnsupportedOperation("read-only"); }
    bool containsKey(const QString &key) const override { return _object.contains(key.toStdString()); }
    qsizetype length() const override { return static_cast<qsizetype>(_object.size()); }
    void forEach(const Visitor &action) const override
    {
        for (const auto &[key, value] : _object.items()) {
            action(QString::fromStdString(key), value);
        }
    }

private:
    const ordered_json &_object;
};

[[noreturn]] void formatError(const char *message)
{
    throw std::runtime_error(message);
}

// Null on success, else the reason; runs in the "magic-cache" worker.
std::optional<QString> buildInWorker(
    const QString &path, const QString &key, const QString &source, const QString &setsText)
{
    // The name goes to a pooled thread, which keeps it after this job; Linux allows 15 characters
    // and this has 11.
    pthread_setname_np(pthread_self(), "magic-cache");
    try {
        writeMagicCache(path, key, source, setsText);
        return std::nullopt;
    } catch (const std::exception &e) {
        // The exception ends here and travels on as plain text, so the coroutine awaiting the
        // future tests a value and needs no catch for a failed build.
        return QString::fromUtf8(e.what());
    }
}

void sweep(const QString &folder, const QString &keep)
{
    // The comparison is textual, so both paths are brought to forward slashes first; otherwise the
    // current file spelled with backslashes would look like a stranger and be deleted.
    const QString kept = QString(keep).replace(u'\\', u'/');
    QDir dir(folder);
    // Hidden and system files are listed too, whatever their extension, while subfolders are left
    // alone. The folder must therefore hold nothing but this cache.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (QString(entry.filePath()).replace(u'\\', u'/') != kept) {
            QFile::remove(entry.filePath());
        }
    }
}

}  // namespace

QString magicPackCacheKey(const QString &source)
{
    // A change in the size or modification time of the source, or in the build stamp, gives
    // another key and thereby another file name, which is what puts an old cache out of use. The
    // fixed prefix is part of the key too, so editing it drops existing caches.
    return u"magicpack|l2|f1|"_s + pack_build::fileStamp(source) + u'|'
        + pack_build::fileStamp(pack_cache::appBuildStampFile());
}

QString cachePath(const QString &folder, const QString &key)
{
    // The hash keeps the name short; the full key is also written into the header, so two keys
    // that share a hash do not pass for each other when the file is opened.
    return folder + u"/index."_s + pack_build::fnv(key) + u".tdpk"_s;
}

void writeMagicCache(const QString &path, const QString &key, const QString &sourcePath, const QString &setsText)
{
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error((u"cannot read "_s + sourcePath + u": "_s + file.errorString()).toStdString());
    }
    // `read` owns the decoded tree while doc, rows and view below are references into it, so it
    // has to stay alive until the tables are packed.
    JsonRead read = decodeJsonShared(file.readAll());
    file.close();
    if (!read) {
        throw std::runtime_error(read.error.toStdString());
    }
    const ordered_json &doc = *read.value;
    if (!doc.is_object()) {
        formatError("the pack is not an object");
    }
    const auto member = doc.find("rows");
    // Two shapes are accepted: {"version":3,"rows":{...}} yields the inner object, while a bare
    // {"lea/1":[...]} has no "rows" and is itself taken as the rows.
    const ordered_json &rows = member != doc.end() ? *member : doc;
    if (!rows.is_object() || rows.empty()) {
        formatError("no rows");
    }
    const auto versionMember = doc.find("version");
    const qint64 version = versionMember != doc.end()
        ? json_number::integerOf<qint64>(*versionMember, json_number::Fraction::truncate).value_or(0)
        : 0;
    JsonRead sets = decodeJsonShared(setsText.toUtf8());
    if (!sets || !sets.value->is_object()) {
        throw std::runtime_error(
            sets ? "the set list is not an object" : ("bad set list: " + sets.error.toStdString()));
    }

    const ObjectRows view(rows);
    const magic_name_indexes::MagicNameTables names = magic_name_indexes::magicNameTables(view, *sets.value);
    const PrintingsTables printings = printings_index::printingsTables(view);
    const magic_name_indexes::MagicIndexTables packedNames = magic_name_indexes::packTables(names);

    std::vector<PackedJsonMap> maps;
    maps.reserve(kTables);
    // The push order is part of the file format, since openMagicCache takes the tables by
    // position, 0 to 9. A table moved or added here needs the same change there and, for a new
    // count, in kTables.
    maps.push_back(PackedJsonMap::fromMap(rows));
    maps.push_back(packedNames.title.packed());
    maps.push_back(packedNames.lookalike.packed());
    maps.push_back(packedNames.classic.packed());
    maps.push_back(packedNames.modern.packed());
    maps.push_back(printings.keysByNorm);
    maps.push_back(printings.display);
    maps.push_back(printings.normsBySetCn);
    maps.push_back(printings.sets.packed());
    maps.push_back(packedNames.late.packed());

    ordered_json header = ordered_json::object();
    header["key"] = key.toStdString();
    header["version"] = version;
    header["titleLine"] = names.titleLine.toStdString();
    header["legacyLine"] = names.legacyLine.toStdString();
    header["late"] = packedNames.late.size();

    QString error;
    if (!pack_cache::writePackCache(path, maps, header, &error)) {
        throw std::runtime_error(error.toStdString());
    }
}

std::optional<MagicIndexTables> openMagicCache(const QString &path, const QString &key)
{
    try {
        std::optional<pack_cache::PackCache> cache = pack_cache::openPackCache(path, key, kTables);
        if (!cache) {
            return std::nullopt;
        }
        const ordered_json &header = cache->header;
        // The late names are a table of their own; the header gives their count, so a table that
        // does not match it counts as damaged.
        const auto late = header.find("late");
        // The tests run left to right: a missing member stops before it is dereferenced, a
        // non-integer before get. With 5 late names the header must say exactly 5.
        if (late == header.end() || !late->is_number_integer() || late->get<qint64>() != cache->maps[9].length()) {
            return std::nullopt;
        }
        MagicIndexTables tables;
        tables.late = magic_name_indexes::LateNames::fromPacked(cache->maps[9]);
        // A missing or non-string member gives a null string and does not fail the open, unlike a
        // wrong late count.
        auto text = [&header](const char *member) {
            const auto it = header.find(member);
            return it != header.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        tables.cards = PackedCards(cache->maps[0]);
        tables.title = PackedNameIndex::fromPacked(cache->maps[1]);
        tables.lookalike = PackedNameIndex::fromPacked(cache->maps[2]);
        tables.classic = PackedNameIndex::fromPacked(cache->maps[3]);
        tables.modern = PackedNameIndex::fromPacked(cache->maps[4]);
        // Every table is read in place: names are decoded on first use, where a damaged one throws
        // PackedFormatError, so the open costs the same at any size.
        tables.titleLine = text("titleLine");
        tables.legacyLine = text("legacyLine");
        const auto version = header.find("version");
        tables.version = version != header.end()
            ? json_number::integerOf<int>(*version, json_number::Fraction::truncate).value_or(0)
            : 0;

        auto printings = std::make_shared<PrintingsTables>();
        printings->cards = tables.cards;
        printings->keysByNorm = cache->maps[5];
        printings->display = cache->maps[6];
        printings->normsBySetCn = cache->maps[7];
        printings->sets = SetNames::fromPacked(cache->maps[8]);
        tables.printings = std::move(printings);
        return tables;
    } catch (const std::exception &) {
        // A damaged header or table shape makes the file count as absent.
        return std::nullopt;
    }
}

// The arguments are taken by value because the coroutine is suspended while the worker runs, and
// the caller's own objects may be gone when it resumes. The order is open, build if needed, open
// again, then sweep.
QCoro::Task<std::optional<MagicIndexTables>> mappedMagicPack(
    QString source, QString folder, SetsLoader loadSets, std::function<void(const QString &error)> onError)
{
    // Reports a failure to one place: onError gets the bare reason, otherwise the finished line
    // goes to the log. An empty line means silence when there is no onError.
    const auto fail = [&onError](const QString &reason, const QString &line) {
        if (onError) {
            onError(reason);
        } else if (!line.isEmpty()) {
            Diag::log(line);
        }
    };
    try {
        // Checked before the folder is touched, so a missing source creates nothing and, with no
        // onError, logs nothing.
        if (!QFileInfo::exists(source)) {
            fail(source + u": no such file"_s, QString());
            co_return std::nullopt;
        }
        const QString key = magicPackCacheKey(source);
        const QString path = cachePath(folder, key);
        QElapsedTimer stopwatch;
        stopwatch.start();
        QString how = u"mapped cache"_s;
        std::optional<MagicIndexTables> tables = openMagicCache(path, key);
        if (!tables) {
            // The loader runs only when a build is needed, and before the worker starts; the
            // worker gets finished text and does not call back into the caller.
            const QString setsText = loadSets ? loadSets() : QString();
            QDir().mkpath(folder);
            QFuture<std::optional<QString>> work = QtConcurrent::run(&buildInWorker, path, key, source, setsText);
            const std::optional<QString> error = co_await work;
            if (error) {
                fail(*error, u"magic pack: mapped cache unavailable (%1) -- packed in memory"_s.arg(*error));
                co_return std::nullopt;
            }
            // The fresh file is mapped through the same function as on later starts, so both kinds
            // of run return tables backed by the mapping, and a file that cannot be read back is
            // noticed at once.
            tables = openMagicCache(path, key);
            if (!tables) {
                fail(u"the written cache did not map"_s,
                    u"magic pack: the written cache did not map -- packed in memory"_s);
                co_return std::nullopt;
            }
            how = u"built, cached and mapped"_s;
        }
        // Reached only with the current file mapped, so a failed build leaves older files in
        // place.
        sweep(folder, path);
        Diag::log(u"magic pack: %1, with its name and printings indexes (%2 cards, %3 ms)"_s.arg(how)
                      .arg(tables->cards.length())
                      .arg(stopwatch.elapsed()));
        co_return tables;
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()),
            u"magic pack: mapped cache failed (%1) -- packed in memory"_s.arg(QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
}

}  // namespace tandrel::magic_index_cache
