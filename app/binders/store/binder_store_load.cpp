// Loading the binder store: the old single file or the per-binder files, damaged files set aside,
// finished writes adopted and merges a kill interrupted finished.
#include "app/binders/csv/csv_import.h"
#include "app/binders/store/binder_files.h"
#include "app/binders/store/binder_store.h"

#include "app/diag/diag.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
using binders::FileLayer;
namespace {

using binders::errorOf;

// The longest the read of a binder file keeps the event loop waiting between two turns.
constexpr qint64 kSliceMs = 4;
// How much of one line is read between two turns of the event loop (about a millisecond's reading).
constexpr qsizetype kReadSliceBytes = 1 << 20;

// Once the first lines tell their length, the folder makes room for the rows the whole file holds (with
// a margin, at most kMostReserved), so its tables are not regrown in one long step near the end.
class RowRoom {
public:
    explicit RowRoom(const QString &file)
        : _fileBytes(QFileInfo(file).size())
    {
    }
    void saw(const QByteArray &line, binders::RowFolder &rows)
    {
        if (_done)
            return;
        _bytes += line.size() + 1;
        ++_lines;
        if (_bytes < kAfterBytes && _bytes < _fileBytes)
            return;
        _done = true;
        const double perLine = static_cast<double>(_bytes) / static_cast<double>(_lines);
        const double expected = static_cast<double>(_fileBytes) / std::max(perLine, 1.0);
        rows.reserve(static_cast<qsizetype>(std::min(expected * 1.25, kMostReserved)) + 16);
    }

private:
    static constexpr qint64 kAfterBytes = 256 * 1024;
    static constexpr double kMostReserved = 4'000'000;
    const qint64 _fileBytes;
    qint64 _bytes = 0;
    qint64 _lines = 0;
    bool _done = false;
};

bool decodesToObject(const QString &text)
{
    const Json j = Json::parse(text.toStdString(), nullptr, false);
    return !j.is_discarded() && j.is_object();
}

QStringList filesOf(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    std::sort(names.begin(), names.end());
    return names;
}

// The cap of one line of a binder file, as the log lines give it.
QString lineCapText()
{
    return QString::number(binders::LineReader::kMaxLine / (1024 * 1024)) + u" MB"_s;
}

QString cutSuffix(const QString &name, const QString &suffix)
{
    return name.left(name.size() - suffix.size());
}

}  // namespace

QCoro::Task<bool> BinderStore::load()
{
    if (_loaded)
        co_return true;
    if (!_loading) {
        _loading = share<bool>([this]() -> QCoro::Task<bool> {
            co_await _loadBody();
            co_return true;
        });
    }
    const Completion<bool> loading = *_loading;
    bool ok = true;
    try {
        co_await loading;
    } catch (const std::exception &e) {
        ok = false;
    } catch (...) {
        ok = false;
    }
    _loading.reset();
    co_return ok;
}

QCoro::Task<void> BinderStore::_loadBody()
{
    struct MarkLoaded {
        bool &flag;
        ~MarkLoaded() { flag = true; }
    } mark {_loaded};
    _loadFaults = 0;
    QString folder;
    QString oldFile;
    QString carddata;
    {
        const auto data = co_await _dataFolder();
        QString error = u"no data folder"_s;
        if (data) {
            carddata = *data + u"/carddata"_s;
            if (QDir().mkpath(carddata)) {
                folder = carddata + u"/binders"_s;
                oldFile = carddata + u"/binders.json"_s;
            } else {
                error = u"cannot create "_s + carddata;
            }
        }
        if (folder.isEmpty()) {
            Diag::log(u"binders: no store directory ("_s + error + u')');
            co_return;
        }
    }
    const QString orderFile = folder + u"/order.json"_s;
    const QFileInfo order(orderFile);
    const QFileInfo old(oldFile);
    if (order.exists() && old.exists()
        && old.lastModified().toMSecsSinceEpoch() > order.lastModified().toMSecsSinceEpoch()) {
        Diag::log(u"binders: binders.json is newer than the v2 store -- loading it"_s);
        const int faultsBefore = _loadFaults;
        _loadV1(oldFile);
        if (_loadFaults == faultsBefore) {
            _diskStems = _v2Stems(folder);
            _v1Newer = true;
            co_return;
        }
        // The newer old file could not be read (it is kept aside as .corrupt): the binder files are the
        // collection this run has. Taking the old file's empty place instead would set every binder file
        // aside as superseded at the first save.
    }
    if (!order.exists() && !QFileInfo::exists(orderFile + u".tmp"_s)
        && (old.exists() || QFileInfo::exists(oldFile + u".tmp"_s) || !_anyBinderFile(folder))) {
        if (!old.exists()) {
            auto adopting = binders::adoptOrphanTmpOnWorker(oldFile, decodesToObject);
            co_await std::move(adopting);
        }
        _loadV1(oldFile);
        _diskStems = _v2Stems(folder);
        co_return;
    }
    co_await _loadV2(folder, oldFile);
}

QStringList BinderStore::_v2Stems(const QString &folder)
{
    // A write a kill left in its ".tmp" belongs to the binder files the old file supersedes: the first
    // save deals with it as with the binder's file, or the next start would adopt it as a binder.
    QStringList stems;
    for (const QString &name : filesOf(folder)) {
        QString stem;
        if (name.endsWith(u".jsonl"_s))
            stem = cutSuffix(name, u".jsonl"_s);
        else if (name.endsWith(u".jsonl.tmp"_s))
            stem = cutSuffix(name, u".jsonl.tmp"_s);
        if (!stem.isEmpty() && !stems.contains(stem))
            stems.append(stem);
    }
    return stems;
}

bool BinderStore::_anyBinderFile(const QString &folder)
{
    const QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(names.begin(), names.end(),
        [](const QString &n) { return n.endsWith(u".jsonl"_s) || n.endsWith(u".jsonl.tmp"_s); });
}

QCoro::Task<void> BinderStore::_loadV2(const QString &folder, const QString &oldFile)
{
    const QString orderFile = folder + u"/order.json"_s;
    if (!QFileInfo::exists(orderFile)) {
        auto adopting = binders::adoptOrphanTmpOnWorker(orderFile, decodesToObject);
        co_await std::move(adopting);
    }

    QStringList orderList;
    if (QFileInfo::exists(orderFile)) {
        try {
            QFile in(orderFile);
            if (!in.open(QIODevice::ReadOnly))
                throw binders::FileError(in.errorString());
            const Json j = Json::parse(in.readAll().toStdString());
            if (j.is_object()) {
                if (const auto it = j.find("order"); it != j.end() && it->is_array()) {
                    for (const auto &s : *it) {
                        if (s.is_string())
                            orderList.append(QString::fromStdString(s.get<std::string>()));
                    }
                }
            }
        } catch (const std::exception &e) {
            orderList.clear();
            Diag::log(u"binders: order.json unreadable ("_s + errorOf(e) + u"); every binder file loads"_s);
        }
    }

    QStringList stems;
    QStringList leftovers;
    for (const QString &name : filesOf(folder)) {
        if (name.endsWith(u".jsonl"_s))
            stems.append(cutSuffix(name, u".jsonl"_s));
        else if (name.endsWith(u".jsonl.tmp"_s))
            leftovers.append(cutSuffix(name, u".jsonl.tmp"_s));
    }
    for (const QString &stem : leftovers) {
        if (stems.contains(stem))
            continue;
        const QString file = folder + u'/' + stem + u".jsonl"_s;
        // Only a file of our own is taken over: a link standing there is neither read through nor
        // renamed into place.
        const QFileInfo leftover(file + u".tmp"_s);
        if (leftover.isSymLink() || !leftover.isFile() || !_finishedBinderWrite(file + u".tmp"_s))
            continue;
        QString error;
        if (FileLayer::current().rename(file + u".tmp"_s, file, &error)) {
            stems.append(stem);
            Diag::log(u"binders: adopted the finished write of \""_s + stem + u'"');
        }
    }

    QStringList loadOrder;
    for (const QString &s : orderList) {
        if (stems.contains(s) && !loadOrder.contains(s))
            loadOrder.append(s);
    }
    QStringList rest;
    for (const QString &s : stems) {
        if (!loadOrder.contains(s))
            rest.append(s);
    }
    std::sort(rest.begin(), rest.end());
    loadOrder += rest;

    BinderList loaded;
    int setAside = 0;
    for (const QString &stem : loadOrder) {
        const QString file = folder + u'/' + stem + u".jsonl"_s;
        auto binder = co_await _readBinderFile(file, stem, loaded);
        bool asideFile = !binder;
        // The damaged file is aside now, so its binder has no file; a finished write waiting in its
        // ".tmp" (a kill came before the rename) is that binder's newer content, and is adopted as for a
        // missing file rather than left for a later start while this run's saves forget the binder.
        if (!binder && !QFileInfo::exists(file) && _finishedBinderWrite(file + u".tmp"_s)) {
            QString error;
            if (FileLayer::current().rename(file + u".tmp"_s, file, &error)) {
                Diag::log(u"binders: adopted the finished write of \""_s + stem + u'"');
                binder = co_await _readBinderFile(file, stem, loaded);
            }
        }
        co_await binders::yieldToLoop();
        if (asideFile || !binder)
            ++setAside;
        if (binder)
            loaded.push_back(std::move(binder));
    }
    const QSet<QString> undeleted = _finishInterruptedMerges(folder, loaded);
    _binders = std::move(loaded);
    _listChanged();
    _diskStems.clear();
    for (const auto &b : _binders)
        _diskStems.append(b->fileStem.value_or(QString()));
    for (const QString &s : undeleted) {
        if (!_diskStems.contains(s))
            _diskStems.append(s);
    }
    qint64 cards = 0;
    for (const auto &b : _binders)
        cards = binders::clampedSum(cards, b->cardCount());
    QString line
        = u"binders: loaded "_s + QString::number(_binders.size()) + u" ("_s + QString::number(cards) + u" cards)"_s;
    if (setAside > 0)
        line += u", "_s + QString::number(setAside) + u" set aside"_s;
    Diag::log(line);

    const QString carddata = QFileInfo(oldFile).absolutePath();
    // Before anyone asks the import ledger: an import whose binder reached the disk counts as done.
    settleImportRecords(_binders, DesktopImportLedger(DesktopImportLedger::fileIn(carddata)));
    if (QFileInfo::exists(oldFile)) {
        _moveOldFileAside(carddata, true);
    } else if (setAside == 0) {
        FileLayer::current().remove(carddata + u"/binders.v1.json"_s, nullptr);
    }
}

QCoro::Task<std::shared_ptr<Binder>> BinderStore::_readBinderFile(
    const QString &file, const QString &stem, const BinderList &loaded)
{
    QString failure;
    try {
        binders::LineReader reader(file);
        QString error;
        if (!reader.open(&error))
            throw binders::FileError(error);
        QString rowGame = u"mtg"_s;
        std::optional<Json> head;
        qint64 unreadable = 0;
        qint64 seen = 0;
        std::optional<qint64> endCount;
        // Rows fold as they are read, so no single step walks the whole binder.
        binders::RowFolder rows;
        RowRoom room(file);
        qint64 rowsRead = 0;
        QElapsedTimer slice;
        slice.start();
        for (;;) {
            // An over-long line is read past a slice at a time, with a turn of the event loop between.
            bool pending = false;
            const auto line = reader.nextWithin(kReadSliceBytes, &pending);
            if (pending) {
                co_await binders::yieldToLoop();
                slice.start();
                continue;
            }
            if (!line)
                break;
            if (!binders::validUtf8(*line))
                throw binders::FileError(u"invalid UTF-8"_s);
            if (line->isEmpty())
                continue;
            room.saw(*line, rows);
            if (!head) {
                if (reader.overlong() > 0)
                    throw binders::FileError(u"the head line is longer than "_s + lineCapText());
                Json h = Json::parse(line->constData(), line->constData() + line->size(), nullptr, false);
                if (h.is_discarded() || !h.is_object())
                    throw binders::FileError(u"the head line is not a JSON object"_s);
                if (const auto g = h.find("game"); g != h.end() && g->is_string() && !g->get<std::string>().empty())
                    rowGame = QString::fromStdString(g->get<std::string>());
                head = std::move(h);
                continue;
            }
            const Json j = Json::parse(line->constData(), line->constData() + line->size(), nullptr, false);
            if (j.is_discarded()) {
                ++unreadable;
            } else if (const auto end = binders::endMarkerCount(j)) {
                endCount = end;
            } else if (j.is_object()) {
                std::shared_ptr<BinderEntry> row;
                try {
                    row = BinderEntry::fromJson(j, rowGame);
                } catch (const std::exception &) {
                    ++unreadable;
                }
                if (row) {
                    rows.add(row);
                    ++rowsRead;
                }
            } else {
                ++unreadable;
            }
            if (++seen % 2000 == 0 || slice.elapsed() >= kSliceMs) {
                co_await binders::yieldToLoop();
                slice.start();
            }
        }
        if (!head)
            throw binders::FileError(
                reader.overlong() > 0 ? u"the head line is longer than "_s + lineCapText() : u"no head line"_s);
        if (reader.overlong() > 0) {
            // A line past the cap is one unreadable line, never held whole.
            unreadable += reader.overlong();
            Diag::log(u"binders: \""_s + stem + u"\" has "_s + QString::number(reader.overlong())
                + (reader.overlong() == 1 ? u" line"_s : u" lines"_s) + u" longer than "_s + lineCapText()
                + u", counted as unreadable"_s);
        }
        if (endCount && rowsRead + unreadable != *endCount)
            ++unreadable;
        if (unreadable > 0) {
            ++_loadFaults;
            const QString partial = binders::freeAsideName(file + u".partial"_s);
            Diag::log(u"binders: \""_s + stem + u"\" had "_s + QString::number(unreadable)
                + u" unreadable card lines; the original is kept as "_s + QFileInfo(partial).fileName());
            // On the file worker: the damaged file may be as large as a line past the cap.
            auto copying = binders::copyOnFileWorker(file, partial);
            const binders::FileStepDone copied = co_await std::move(copying);
            if (!copied.ok)
                Diag::log(u"binders: \""_s + stem + u"\" could not be kept as "_s + QFileInfo(partial).fileName()
                    + u" ("_s + copied.error + u')');
        }
        const auto idTaken = [&loaded](const QString &id) {
            return std::any_of(loaded.begin(), loaded.end(), [&id](const auto &b) { return b->id() == id; });
        };
        auto binder = Binder::_fromFoldedParts(*head, {}, idTaken);
        // A long binder's rows join it a slice at a time; nobody sees the binder before the load ends.
        auto adopting = binder->_adoptInSlices(rows.take());
        co_await std::move(adopting);
        binder->fileStem = stem;
        if (unreadable == 0) {
            binder->savedEdits = binder->edits();
            binder->savedValueEdits = binder->valueEdits();
            binder->savedHead = binders::dumpJson(binder->headJson());
        } else {
            binder->savedEdits = -1;
            binder->savedHead.reset();
        }
        co_return binder;
    } catch (const std::exception &e) {
        failure = errorOf(e);
    }
    ++_loadFaults;
    const QString failed = binders::freeAsideName(file + u".failed"_s);
    Diag::log(u"binders: \""_s + stem + u"\" could not be read ("_s + failure + u"); set aside as "_s
        + QFileInfo(failed).fileName() + u", the other binders load"_s);
    FileLayer::current().rename(file, failed, nullptr);
    co_return std::shared_ptr<Binder>();
}

bool BinderStore::_finishedBinderWrite(const QString &file)
{
    try {
        binders::LineReader reader(file);
        if (!reader.open(nullptr))
            return false;
        qint64 count = 0;
        QByteArray first;
        QByteArray last;
        while (const auto line = reader.next()) {
            if (!binders::validUtf8(*line))
                return false;
            if (line->isEmpty())
                continue;
            if (count == 0)
                first = *line;
            last = *line;
            ++count;
        }
        if (count < 2 || reader.overlong() > 0)
            return false;
        const Json head = Json::parse(first.toStdString(), nullptr, false);
        if (head.is_discarded() || !head.is_object())
            return false;
        const auto id = head.find("id");
        if (id == head.end() || !id->is_string())
            return false;
        const auto end = binders::endMarkerCount(Json::parse(last.toStdString(), nullptr, false));
        return end && count == *end + 2;
    } catch (...) {
        return false;
    }
}

QSet<QString> BinderStore::_finishInterruptedMerges(const QString &folder, BinderList &loaded)
{
    QSet<QString> undeleted;
    const BinderList copy = loaded;
    for (const auto &g : copy) {
        if (std::find(loaded.begin(), loaded.end(), g) == loaded.end())
            continue;
        for (const QString &m : QStringList(g->mergedFrom())) {
            std::shared_ptr<Binder> loser;
            for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
                if (*it != g && (*it)->id() == m) {
                    loser = *it;
                    break;
                }
            }
            if (!loser) {
                g->_spendMarkers([&m](const QString &id) { return id == m; });
                continue;
            }
            std::erase(loaded, loser);
            QString error;
            if (_deleteBinderFile(folder, loser->fileStem.value_or(QString()), &error)) {
                QStringList merged = g->mergedFrom();
                merged.removeOne(m);
                g->setMergedFrom(merged);
                g->savedEdits = -1;
                Diag::log(u"binders: \""_s + loser->name() + u"\" was already merged into \""_s + g->name()
                    + u"\" (a kill came between the two disk writes); its leftover file is deleted"_s);
            } else {
                if (loser->fileStem)
                    undeleted.insert(*loser->fileStem);
                _finishedMerges.insert(loser->id(), loser);
                Diag::log(u"binders: \""_s + loser->name() + u"\" was already merged into \""_s + g->name()
                    + u"\" but its file could not be deleted ("_s + error
                    + u"); it is left out of the list and the delete is retried"_s);
            }
        }
    }
    return undeleted;
}

// A ".tmp" a kill left in place of the old file was adopted by the caller, off this thread.
void BinderStore::_loadV1(const QString &oldFile)
{
    if (!QFileInfo::exists(oldFile))
        return;
    try {
        QFile in(oldFile);
        if (!in.open(QIODevice::ReadOnly))
            throw binders::FileError(in.errorString());
        const QByteArray bytes = in.readAll();
        if (!binders::validUtf8(bytes))
            throw binders::FileError(u"invalid UTF-8"_s);
        const Json j = Json::parse(bytes.toStdString());
        if (!j.is_object())
            throw binders::FileError(u"binders.json is not a JSON object"_s);
        BinderList list;
        if (const auto it = j.find("binders"); it != j.end() && !it->is_null()) {
            if (!it->is_array())
                throw binders::FileError(u"\"binders\" is not an array"_s);
            for (const auto &b : *it) {
                if (!b.is_object())
                    continue;
                list.push_back(Binder::fromJson(b, [&list](const QString &id) {
                    return std::any_of(list.begin(), list.end(), [&id](const auto &x) { return x->id() == id; });
                }));
            }
        }
        _binders = std::move(list);
        _listChanged();
        qint64 cards = 0;
        for (const auto &b : _binders)
            cards = binders::clampedSum(cards, b->cardCount());
        Diag::log(
            u"binders: loaded "_s + QString::number(_binders.size()) + u" ("_s + QString::number(cards) + u" cards)"_s);
    } catch (const std::exception &e) {
        ++_loadFaults;
        Diag::log(u"binders: LOAD FAILED, preserving file: "_s + errorOf(e));
        if (QFileInfo::exists(oldFile))
            FileLayer::current().rename(oldFile, binders::freeAsideName(oldFile + u".corrupt"_s), nullptr);
        _binders.clear();
        _listChanged();
    }
}

}  // namespace tandrel
