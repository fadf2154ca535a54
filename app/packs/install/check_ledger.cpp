// The check ledgers of the data-service owners and their shared trouble flags.
#include "app/packs/install/check_ledger.h"

#include "app/diag/diag.h"
#include "app/model/json/json_number.h"
#include "app/platform/core/clock.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// One map serves the whole process, keyed "owner/item", so troubleFor can answer for an owner
// whose ledger was never created. It lives in memory only and is empty again after a restart.
QHash<QString, CheckTrouble> &troubles()
{
    static QHash<QString, CheckTrouble> map;
    return map;
}

QString &buildText()
{
    static QString text;
    return text;
}

QString troubleKey(const QString &owner, const QString &item)
{
    return owner + u'/' + item;
}

}  // namespace

// "gen" and "build" may be absent and then keep their defaults, which matches stamp: it leaves out
// a generation of 0 and an empty build. Members with other names are ignored.
std::optional<CheckRecord> CheckRecord::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto at = value.find("at");
    if (at == value.end()) {
        return std::nullopt;
    }
    const std::optional<qint64> atMs = json_number::integerOf<qint64>(*at, json_number::Fraction::truncate);
    if (!atMs) {
        return std::nullopt;
    }
    CheckRecord record;
    record.at = *atMs;
    if (const auto gen = value.find("gen"); gen != value.end()) {
        const std::optional<qint64> n = json_number::integerOf<qint64>(*gen, json_number::Fraction::truncate);
        if (!n) {
            return std::nullopt;
        }
        record.gen = *n;
    }
    if (const auto build = value.find("build"); build != value.end()) {
        if (!build->is_string()) {
            return std::nullopt;
        }
        record.build = QString::fromStdString(build->get<std::string>());
    }
    return record;
}

CheckChanges &CheckChanges::instance()
{
    static CheckChanges changes;
    return changes;
}

void CheckChanges::bump()
{
    // The count goes up before the signal, so a slot that calls value() sees the same number it
    // was sent.
    ++_value;
    emit changed(_value);
}

CheckLedger::CheckLedger(std::function<QString()> folder, QString owner)
    : _folder(std::move(folder))
    , _owner(std::move(owner))
{
}

QString CheckLedger::fileName(const QString &owner)
{
    return u"checks_"_s + owner + u".txt"_s;
}

QString CheckLedger::file()
{
    // The folder callback runs only while the path is still empty, so a folder that changes later
    // does not move the ledger.
    if (_file.isEmpty()) {
        _file = QDir(_folder()).filePath(fileName(_owner));
    }
    return _file;
}

void CheckLedger::load()
{
    if (_loaded) {
        return;
    }
    // Set first: a failed read is not retried for the rest of the run.
    _loaded = true;
    const QString path = file();
    if (!QFileInfo::exists(path)) {
        return;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Diag::log(u"check ledger "_s + _owner + u" load failed: "_s + f.errorString());
        return;
    }
    const QByteArray bytes = f.readAll();
    // The last argument turns exceptions off: broken text comes back as a discarded value, which
    // the next test catches.
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        Diag::log(u"check ledger "_s + _owner + u" load failed: not JSON"_s);
        return;
    }
    // A file holding valid JSON of another kind, such as a list, leaves the empty object in place.
    // The records must stay an object, because stamp and recordOf look items up by name.
    if (value.is_object()) {
        _records = std::move(value);
    }
}

// Each write puts out the whole ledger. When it fails the records stay in memory, so the next
// successful write carries them too.
void CheckLedger::write()
{
    const QString path = file();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const std::string text = _records.dump();
    QString error;
    if (!atomic_write::writeFile(path, QByteArrayView(text.data(), qsizetype(text.size())), &error)) {
        Diag::log(u"check ledger "_s + _owner + u" write failed: "_s + error);
    }
}

void CheckLedger::stamp(const QString &item, qint64 generation)
{
    // The records on disk must be in memory before the change; otherwise the first stamp of a run
    // would write a file with this item alone and lose the others.
    load();
    Json record = Json::object();
    // Milliseconds are cut to whole seconds: 1760000123456 becomes 1760000123.
    record["at"] = Clock::current().nowMs() / 1000;
    if (generation != 0) {
        record["gen"] = generation;
    }
    if (!buildText().isEmpty()) {
        record["build"] = buildText().toStdString();
    }
    // The record is replaced as a whole, so a "gen" or "build" from an earlier stamp does not
    // linger when this one has none.
    _records[item.toStdString()] = std::move(record);
    write();
    troubles().remove(troubleKey(_owner, item));
    // Announced last, so a directly connected slot already finds the new record and no trouble
    // flag.
    CheckChanges::instance().bump();
}

void CheckLedger::forget(const QString &item)
{
    load();
    troubles().remove(troubleKey(_owner, item));
    if (_records.erase(item.toStdString()) > 0) {
        write();
    }
    CheckChanges::instance().bump();
}

void CheckLedger::trouble(const QString &item, CheckTrouble kind)
{
    troubles().insert(troubleKey(_owner, item), kind);
    CheckChanges::instance().bump();
}

std::optional<CheckTrouble> CheckLedger::troubleFor(const QString &owner, const QString &item)
{
    const auto it = troubles().constFind(troubleKey(owner, item));
    if (it == troubles().constEnd()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<CheckRecord> CheckLedger::recordOf(const QString &item)
{
    load();
    const auto it = _records.find(item.toStdString());
    if (it == _records.end()) {
        return std::nullopt;
    }
    // A malformed record reads as none, like a missing one, but stays in the file until the item
    // is stamped or forgotten.
    return CheckRecord::fromJson(*it);
}

void CheckLedger::setRunningBuild(const QString &build)
{
    buildText() = build;
}
QString CheckLedger::runningBuild()
{
    return buildText();
}

// The change counter is not reset, so a test has to measure it from a starting value.
void CheckLedger::resetForTest()
{
    troubles().clear();
    buildText().clear();
}

}  // namespace tandrel
