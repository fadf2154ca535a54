/*
 * Counts answers to camera suggestions per namespace and keeps the latest notes, all in one JSON
 * file. Changes are made in memory and then passed to _save, which holds the write back until load
 * has merged the stored file. Note text is either a recognised plain form or a salted digest, so
 * the salt is stored beside the notes to keep digests comparable between runs. The state has no
 * lock, so calls must come from one thread.
 */
#include "app/readers/vision/vision_stats.h"

#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/model/json/json_number.h"
#include "app/platform/files/atomic_write.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

const QRegularExpression &wordShape()
{
    static const QRegularExpression re(u"^[A-Za-z][A-Za-z0-9]{0,23}$"_s);
    return re;
}

const QStringList &gameIds()
{
    static const QStringList ids {u"mtg"_s, u"lorcana"_s, u"yugioh"_s, u"pokemon"_s, u"onepiece"_s, u"gundam"_s,
        u"fab"_s, u"dbzmasters"_s, u"fusionworld"_s, u"riftbound"_s};
    return ids;
}

}  // namespace

namespace vision_stats {

// Splits the id at its colons and returns nothing but words from the fixed lists, so no other text
// of the id gets through. With four fields or more the third may count as a sub-kind:
// "pick:mtg:setamb:x" gives "pick:mtg:setamb", while "pick:gundam:GD01-001" has three and gives
// "pick:gundam". An unlisted kind gives plain "pick". New names must stay within lower-case
// letters and hyphens, or _noteShape drops the notes that carry them at the next load.
QString pickNamespace(const QString &pickId)
{
    static const QStringList plainKinds {u"retro"_s, u"title"_s, u"lang"_s, u"trunc"_s, u"swap"_s, u"sp"_s, u"spv"_s,
        u"gdtxt"_s, u"fuzzy"_s, u"setamb"_s, u"peel"_s, u"fwart"_s, u"titled"_s, u"titlenear"_s, u"titleveto-year"_s,
        u"titleveto-artist"_s, u"titleveto-fine"_s, u"family"_s};
    static const QStringList mtgSubKinds {u"trunc"_s, u"title"_s, u"lang"_s, u"swap"_s, u"setamb"_s, u"peel"_s,
        u"titlenear"_s, u"titleveto-year"_s, u"titleveto-artist"_s, u"titleveto-fine"_s, u"family"_s};
    const QStringList fields = pickId.split(u':');
    if (fields.size() < 2 || fields[0] != u"pick"_s)
        return u"pick"_s;
    const QString &kind = fields[1];
    if (!plainKinds.contains(kind) && !gameIds().contains(kind))
        return u"pick"_s;
    if (fields.size() >= 4) {
        const QString &sub = fields[2];
        bool known = false;
        if (kind == u"mtg"_s)
            known = mtgSubKinds.contains(sub);
        else if (kind == u"spv"_s)
            known = sub == u"gdtxt"_s;
        else if (kind == u"fuzzy"_s || kind == u"titled"_s)
            known = gameIds().contains(sub);
        if (known)
            return u"pick:"_s + kind + u':' + sub;
    }
    return u"pick:"_s + kind;
}

}  // namespace vision_stats

VisionStats::VisionStats(QString file)
    : VisionStats(std::move(file), _mintSalt())
{
}

VisionStats::VisionStats(QString file, QString salt)
    : _file(std::move(file))
    , _salt(std::move(salt))
{
}

QString VisionStats::_mintSalt()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}

// Hashes salt, colon and text with 64-bit FNV-1a, folds the halves together and keeps the low 16
// bits as four hex digits. Just 65536 values are possible, so two texts can share a digest: it
// helps to compare notes but cannot identify a text for certain.
QString VisionStats::_digest(const QString &text) const
{
    const QByteArray bytes = (_salt + u':' + text).toUtf8();
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // Without the cast a negative char would spread its sign over the upper bits, and the
        // digest would depend on whether the platform's char is signed.
        hash ^= static_cast<quint8>(c);
        hash *= 0x100000001b3ULL;
    }
    const quint32 folded = static_cast<quint32>(hash >> 32) ^ static_cast<quint32>(hash);
    return QString::number(folded & 0xffffU, 16).rightJustified(4, u'0');
}

QString VisionStats::_word(const QString &text) const
{
    return wordShape().match(text).hasMatch() ? text : u"#"_s + _digest(text);
}

QString VisionStats::_pickTag(const QString &pickId) const
{
    return vision_stats::pickNamespace(pickId) + u":#"_s + _digest(pickId);
}

// Needs a separator among ":", "/" and "-" with something on both sides: "dmu/1" and "GD01-001"
// pass, "opt" has no separator and "Sol Ring" has a space.
bool VisionStats::_productId(const QString &text)
{
    static const QRegularExpression re(u"^[A-Za-z0-9][A-Za-z0-9_.]*([:/-][A-Za-z0-9_.]+)+$"_s);
    return re.match(text).hasMatch();
}

QString VisionStats::_id(const QString &text) const
{
    // This test comes first because "pick:mtg:x" also has the shape of a product id and would
    // otherwise be kept in clear.
    if (text.startsWith(u"pick:"_s))
        return _pickTag(text);
    if (_productId(text))
        return text;
    return u"#"_s + _digest(text);
}

// Accepts lines of the form note() builds, such as "agree mtg pick:mtg:#0a1f vision=dmu/1", so
// that load can drop the rest. A change to the note format must be made in both places.
bool VisionStats::_noteShape(const QString &note)
{
    // Namespaces with a hyphen ("pick:mtg:titleveto-year") are the program's own pick tags too.
    static const QRegularExpression re(
        u"^([A-Za-z][A-Za-z0-9]{0,23}|#[0-9a-f]{4}) ([A-Za-z][A-Za-z0-9]{0,23}|#[0-9a-f]{4}) "
        u"pick(:[a-z-]+)*:#[0-9a-f]{4}( vision=\\S+)?( human=\\S+)?$"_s);
    return re.match(note).hasMatch();
}

// Finds the counter or adds it at 0. The pointer holds until either vector next grows, so it has
// to be used at once. New entries go to the end, which gives the file and the report a stable
// order.
qint64 *VisionStats::_slot(const QString &ns, const QString &counter)
{
    auto space = std::find_if(_counters.begin(), _counters.end(), [&](const auto &e) { return e.first == ns; });
    if (space == _counters.end()) {
        _counters.emplace_back(ns, Counters {});
        space = std::prev(_counters.end());
    }
    Counters &counts = space->second;
    auto slot = std::find_if(counts.begin(), counts.end(), [&](const auto &e) { return e.first == counter; });
    if (slot == counts.end()) {
        counts.emplace_back(counter, 0);
        slot = std::prev(counts.end());
    }
    return &slot->second;
}

qint64 VisionStats::count(const QString &ns, const QString &counter) const
{
    for (const auto &[name, counts] : _counters) {
        if (name != ns)
            continue;
        for (const auto &[key, value] : counts)
            if (key == counter)
                return value;
    }
    return 0;
}

void VisionStats::bump(const QString &ns, const QString &counter)
{
    qint64 *slot = _slot(ns, counter);
    *slot = binders::clampedSum(*slot, 1);
    _save();
}

void VisionStats::note(const QString &event, const QString &ns, const QString &pickId,
    const std::optional<QString> &vision, const std::optional<QString> &human)
{
    // A namespace such as "pick:mtg" is no plain word because of its colon, so it appears as a
    // digest; the tag after it still shows the kind.
    QString line = _word(event) + u' ' + _word(ns) + u' ' + _pickTag(pickId);
    if (vision)
        line += u" vision="_s + _id(*vision);
    if (human)
        line += u" human="_s + _id(*human);
    _notes.append(line);
    while (_notes.size() > kMaxNotes)
        _notes.removeFirst();
    _save();
}

void VisionStats::clearNotes()
{
    if (_notes.isEmpty())
        return;
    _notes.clear();
    _save();
}

void VisionStats::load()
{
    if (_loaded)
        return;
    // Set before reading, since _save at the end holds back while it is false; a file that does
    // not exist thus counts as loaded too.
    _loaded = true;
    QFile file(_file);
    if (file.exists()) {
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QByteArray bytes = file.readAll();
            const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
            if (!doc.is_object())
                throw std::runtime_error("not a JSON object");
            QStringList early = _notes;
            _notes.clear();
            for (auto it = doc.begin(); it != doc.end(); ++it) {
                const QString key = QString::fromStdString(it.key());
                const nlohmann::ordered_json &value = it.value();
                if (key == u"_notes"_s) {
                    if (!value.is_array())
                        continue;
                    int dropped = 0;
                    for (const auto &item : value) {
                        if (!item.is_string())
                            continue;
                        const QString text = QString::fromStdString(item.get<std::string>());
                        if (_noteShape(text))
                            _notes.append(text);
                        else
                            ++dropped;
                    }
                    if (dropped > 0)
                        Diag::log(u"vision stats: dropped "_s + QString::number(dropped) + u" pre-sanitizer note(s)"_s);
                } else if (key == u"_salt"_s) {
                    // The stored salt has to win, as the digests in the stored notes go with it
                    // and new ones could not be compared with them otherwise.
                    if (value.is_string() && !value.get<std::string>().empty())
                        _salt = QString::fromStdString(value.get<std::string>());
                } else if (value.is_object()) {
                    Counters counts;
                    for (auto c = value.begin(); c != value.end(); ++c) {
                        if (!c->is_number())
                            throw std::runtime_error("count of " + it.key() + "." + c.key() + " is not a number");
                        // A count that is not finite or past 64 bits reads as 0.
                        counts.emplace_back(QString::fromStdString(c.key()),
                            json_number::integerOf<qint64>(*c, json_number::Fraction::truncate).value_or(0));
                    }
                    // The stored counters replace an early namespace whole and are not added to
                    // it: 2 early and 7 stored give 7.
                    auto space = std::find_if(
                        _counters.begin(), _counters.end(), [&](const auto &e) { return e.first == key; });
                    if (space == _counters.end())
                        _counters.emplace_back(key, std::move(counts));
                    else
                        space->second = std::move(counts);
                }
            }
            // Early notes go in front, so they are also the first to be trimmed: 3 early and 20
            // stored make 23, and the 3 early ones go.
            early.append(_notes);
            _notes = early;
            while (_notes.size() > kMaxNotes)
                _notes.removeFirst();
        } catch (const std::exception &error) {
            Diag::log(u"vision stats load err: "_s + QString::fromUtf8(error.what()));
        }
    }
    if (_dirty)
        _save();
}

// Notes and salt share the top level with the namespaces and are set last, so a namespace called
// "_notes" or "_salt" would be overwritten.
QByteArray VisionStats::_encode() const
{
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto &[ns, counts] : _counters) {
        nlohmann::ordered_json space = nlohmann::ordered_json::object();
        for (const auto &[key, value] : counts)
            space[key.toStdString()] = value;
        doc[ns.toStdString()] = std::move(space);
    }
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const QString &n : _notes)
        notes.push_back(n.toStdString());
    doc["_notes"] = std::move(notes);
    doc["_salt"] = _salt.toStdString();
    return QByteArray::fromStdString(doc.dump());
}

void VisionStats::_save()
{
    // Until the stored file has been read, a write would replace it with the early counts alone.
    if (!_loaded) {
        _dirty = true;
        return;
    }
    _dirty = false;
    QString error;
    if (!atomic_write::writeFile(_file, _encode(), &error))
        Diag::log(u"vision stats save err: "_s + error);
}

QString VisionStats::report() const
{
    if (_counters.empty() && _notes.isEmpty())
        return u"visionStats: none yet"_s;
    static const QStringList fixed {
        u"suggest"_s, u"agree"_s, u"disagree"_s, u"disagreeCommit"_s, u"stickyCommit"_s, u"stickyVeto"_s};
    QString out = u"visionStats:"_s;
    for (const auto &[ns, counts] : _counters) {
        out += u"\n  "_s + ns + u':';
        // A missing counter reads as 0, so these six appear for each namespace in the same order;
        // other counters follow in the order they are held.
        for (const QString &name : fixed)
            out += u' ' + name + u'=' + QString::number(count(ns, name));
        for (const auto &[key, value] : counts)
            if (!fixed.contains(key))
                out += u' ' + key + u'=' + QString::number(value);
    }
    if (!_notes.isEmpty()) {
        out += u"\n  notes:"_s;
        for (const QString &n : _notes)
            out += u"\n    "_s + n;
    }
    return out;
}

QString VisionStats::summary() const
{
    qint64 suggested = 0;
    qint64 agreed = 0;
    for (const auto &[ns, counts] : _counters)
        for (const auto &[key, value] : counts) {
            if (key == u"suggest"_s)
                suggested = binders::clampedSum(suggested, value);
            else if (key == u"agree"_s)
                agreed = binders::clampedSum(agreed, value);
        }
    if (suggested == 0)
        return u"No camera suggestions answered yet."_s;
    // Halves round away from zero: 2 of 3 gives 67, and 1 of 8, which is 12.5, gives 13.
    const qint64 percent = std::llround(100.0 * static_cast<double>(agreed) / static_cast<double>(suggested));
    return u"Camera suggestions: "_s + QString::number(agreed) + u" of "_s + QString::number(suggested)
        + u" matched your answer ("_s + QString::number(percent) + u"%)."_s;
}

}  // namespace tandrel
