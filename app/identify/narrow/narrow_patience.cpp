// The narrowing's per-card memory.
#include "app/identify/narrow/narrow_patience.h"

#include "app/identify/narrow/narrow.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

void NarrowPatience::rekey(int commits, int epoch)
{
    const std::pair<int, int> card {epoch, commits};
    if (_card == card)
        return;
    _card = card;
    _frames = 0;
    _reads = 0;
    _plusMax = 0;
    _plusSightings = 0;
    _nameZoneReads = 0;
    _problemTold = false;
    _spSeen = false;
    _agreed.clear();
    _cleared.clear();
    _stripAgreed.clear();
    _cleanCoded.clear();
    _cues.clear();
    _toldCues.clear();
    _keptName.reset();
}

int NarrowPatience::see(int commits, int epoch)
{
    rekey(commits, epoch);
    return ++_frames;
}

int NarrowPatience::read(int commits, int epoch)
{
    rekey(commits, epoch);
    return ++_reads;
}

int NarrowPatience::nameZoneRead(int commits, int epoch)
{
    rekey(commits, epoch);
    return ++_nameZoneReads;
}

std::optional<GundamNameRead> NarrowPatience::keptName(int commits, int epoch)
{
    rekey(commits, epoch);
    return _keptName;
}

void NarrowPatience::note(int commits, int plusCount, int weight, int epoch, bool spSeen)
{
    rekey(commits, epoch);
    keepPlus(plusCount, weight);
    keepSp(spSeen);
}

int NarrowPatience::keepPlus(int count, int weight)
{
    if (count > 0) {
        _plusSightings += weight;
        _plusMax = std::max(_plusMax, count);
    }
    return _plusSightings < 2 ? 0 : _plusMax;
}

bool NarrowPatience::keepSp(bool seen)
{
    _spSeen = _spSeen || seen;
    return _spSeen;
}

void NarrowPatience::noteAgreed(const QStringList &ids)
{
    for (const QString &id : ids)
        _agreed.add(id);
}

void NarrowPatience::noteStripAgreed(const QStringList &ids)
{
    for (const QString &id : ids)
        _stripAgreed.add(id);
}

bool NarrowPatience::secondFieldAgreed(const QString &id) const
{
    return _agreed.contains(id) || _cleared.contains(id) || _stripAgreed.contains(id) || _cleanCoded.contains(id);
}

QStringList NarrowPatience::keepCues(const QStringList &cues)
{
    for (const QString &cue : cues)
        _cues.add(cue);
    return _cues.items;
}

std::optional<QStringList> NarrowPatience::tellCues()
{
    const bool allTold = std::all_of(
        _cues.items.cbegin(), _cues.items.cend(), [&](const QString &cue) { return _toldCues.contains(cue); });
    if (allTold)
        return std::nullopt;
    _toldCues = _cues.items;
    return _toldCues;
}

std::optional<QString> NarrowPatience::parserProblemLine(const QString &id)
{
    if (_problemTold)
        return std::nullopt;
    _problemTold = true;
    if (_reads <= 2)
        return std::nullopt;
    const QString outcome = id.startsWith(u"pick:"_s) ? u"picker"_s : u"commit"_s;
    return u"parser problem: "_s + QString::number(_reads) + u" reads before "_s + outcome + u" ("_s + id + u')';
}

std::optional<QString> NarrowPatience::keepName(const GundamNameRead &read, const std::optional<LineConf> &line)
{
    if (_keptName || !narrow::confidentGundamName(read, line))
        return std::nullopt;
    _keptName = read;
    return u"gundam name kept: "_s + read.name.value_or(QString()) + u" ("_s + QString::number(_nameZoneReads)
        + u" reads of the name zone)"_s;
}

std::optional<QString> NarrowPatience::dropNameUnless(const QString &code)
{
    if (!_keptName || gundam_name::gundamNameAgainstCode(*_keptName, code) == GundamNameCheck::agrees)
        return std::nullopt;
    const QString name = _keptName->name.value_or(QString());
    _keptName.reset();
    return u"gundam name dropped: "_s + name + u" (the code read "_s + code + u')';
}

namespace narrow {

bool gundamSpMarkRead(const QStringList &lines)
{
    return std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        const QString up = line.trimmed().toUpper();
        return up.startsWith(u"SP"_s) || up.startsWith(u"SD"_s);
    });
}

bool confidentGundamName(const GundamNameRead &read, const std::optional<LineConf> &line)
{
    return read.filters() && read.exact && lineClean(line);
}

}  // namespace narrow

}  // namespace tandrel
