// Hit-table CSV, set codes, starter tiers, the remembered presets and their file.
#include "app/stream/breaks/hit_tables.h"

#include "app/stream/breaks/break_spots.h"
#include "app/stream/breaks/published_hit_tables.h"
#include "app/stream/server/stream_files.h"
#include "app/stream/server/stream_text.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Converts hit tables between tier lists, CSV and JSON, and picks the table to offer for a set. A
// remembered table comes first; failing that, the published or shipped one is cut to the groups
// the set has. HitPresets is the shared store: remember fills it, tableWithSource reads it, and
// readHitPresets and writeHitPresets move it from and to its file. Tiers lose their counts when
// they are remembered, offered from the store or read from JSON, so a running tracker's hits don't
// reach a new one.
QList<HitTier> freshTiers(const QList<HitTier> &tiers)
{
    QList<HitTier> out;
    for (const HitTier &tier : tiers)
        out.append(tier.fresh());
    return out;
}

}  // namespace

namespace hit_tables {

// The match is on the whole name and is case sensitive, so "Rare" is a base group but "Rare Alt
// Art" and "R+" are not.
bool isBaseGroup(const QString &group)
{
    static const QSet<QString> base {u"Common"_s, u"Uncommon"_s, u"Rare"_s, u"C"_s, u"UC"_s, u"U"_s, u"R"_s,
        u"Standard"_s, u"None"_s, u"Promo"_s, u"PR"_s};
    return base.contains(group);
}

QString starterSource()
{
    return u"A first table from the set's rarer cards: fill in how many a case holds."_s;
}

// Found counts and card names are not written. Rates go through hitNumberText, so 2.34 is written
// as 2.3, and a missing rate becomes an empty cell, which reads back as missing.
QString hitTableCsv(const QList<HitTier> &tiers)
{
    const auto rate = [](const std::optional<double> &r) { return r ? hitNumberText(*r) : QString(); };
    QString out = u"Tier,Per case,Per box,Counts\r\n"_s;
    for (const HitTier &tier : tiers) {
        // Groups share one cell with " | " between them, the form that splitBars takes apart again
        // in parseHitTableCsv.
        out += stream_text::csvCell(tier.name, true) + u',' + rate(tier.perCase) + u',' + rate(tier.perBox) + u','
            + stream_text::csvCell(tier.groups.join(u" | "_s), true) + u"\r\n"_s;
    }
    return out;
}

QList<HitTier> parseHitTableCsv(const QString &input)
{
    using namespace break_spots;
    // A byte order mark left in place would become part of the first header cell and hide the
    // "tier" column.
    const QList<QStringList> rows = parseCsvRows(withoutFirstBom(input));
    if (rows.isEmpty())
        return {};
    const QStringList header = headerCells(rows.front());
    const qsizetype nameColumn
        = firstColumn(header, [](const QString &h) { return h == u"tier"_s || h == u"name"_s || h == u"hit"_s; });
    if (nameColumn < 0)
        return {};
    // The rate columns are found by a word anywhere in the header, and one column may serve both:
    // "Boxes per case" contains "case" and "box", so its number becomes both rates.
    const qsizetype caseColumn = firstColumn(header, [](const QString &h) { return h.contains(u"case"_s); });
    const qsizetype boxColumn = firstColumn(header, [](const QString &h) { return h.contains(u"box"_s); });
    const qsizetype groupsColumn = firstColumn(header, [](const QString &h) {
        return h.startsWith(u"count"_s) || h.startsWith(u"group"_s) || h.startsWith(u"match"_s);
    });
    QList<HitTier> tiers;
    // The limit counts rows, not tiers, so a row without a name uses up one of the places.
    for (qsizetype r = 1; r < rows.size() && r <= HitTracker::kMaxTiers; ++r) {
        const QStringList &row = rows[r];
        // Trimming comes before the cut, so leading spaces take nothing from the permitted length.
        const QString name = stream_text::cut(stream_text::trimmed(cellAt(row, nameColumn)), HitTier::kNameLength);
        if (name.isEmpty())
            continue;
        // The column is negative when the header lacks it, so cellAt has to accept that.
        const auto rateAt = [&row](qsizetype column) -> std::optional<double> {
            bool ok = false;
            const double v = stream_text::trimmed(cellAt(row, column)).toDouble(&ok);
            return ok && std::isfinite(v) && v > 0 ? std::optional(v) : std::nullopt;
        };
        tiers.append(
            HitTier {name, rateAt(caseColumn), rateAt(boxColumn), splitBars(cellAt(row, groupsColumn)), 0, {}});
    }
    return tiers;
}

QString setCodeOf(const QList<HitSourceCard> &cards)
{
    // A list in order of first appearance, not a hash, so that ties have a fixed winner.
    QList<std::pair<QString, int>> counts;
    for (const HitSourceCard &card : cards) {
        // A separator at position 0 leaves no code before it, so it is treated like a missing one:
        // "-x" gives nothing, while "ST10/3" gives "ST10" through the slash.
        qsizetype at = card.key.indexOf(u'-');
        if (at <= 0)
            at = card.key.indexOf(u'/');
        if (at <= 0)
            continue;
        const QString code = card.key.left(at);
        const auto it = std::find_if(counts.begin(), counts.end(), [&code](const auto &c) { return c.first == code; });
        if (it == counts.end())
            counts.append({code, 1});
        else
            ++it->second;
    }
    // max_element returns the first of equal maxima, so among tied codes the one seen first wins.
    // With no codes it returns the end, which becomes the empty string.
    const auto best = std::max_element(
        counts.cbegin(), counts.cend(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return best == counts.cend() ? QString() : best->first;
}

QList<HitTier> starterTiers(const QList<std::pair<QString, int>> &groups)
{
    QList<HitTier> tiers;
    for (const auto &[group, count] : groups) {
        // Only tiers already made count towards the limit; base groups skipped below don't use up
        // places.
        if (tiers.size() >= HitTracker::kMaxTiers)
            break;
        if (isBaseGroup(group))
            continue;
        // The group serves as the tier's name and as the one group it matches.
        tiers.append(HitTier {group, std::nullopt, std::nullopt, {group}, 0, {}});
    }
    return tiers;
}

}  // namespace hit_tables

QString HitTracker::tableCsv() const
{
    return hit_tables::hitTableCsv(tiers);
}

// ---------------------------------------------------------------- presets

QString HitPresets::key(const QString &game, const QString &set)
{
    // The same text is the key in the JSON file, so another separator would leave saved tables
    // unfound.
    return game + u'|' + set;
}

void HitPresets::remember(const QString &game, const QString &set, const QList<HitTier> &tiers)
{
    if (set.isEmpty())
        return;
    tables.insert(key(game, set), freshTiers(tiers));
}

std::optional<HitTable> HitPresets::tableWithSource(const QString &game, const QString &set, const QString &code,
    const QSet<QString> &present, const PublishedHitTables *published) const
{
    // The seller's own table is returned whole, even if the set has no card for some of its tiers.
    const auto mine = tables.constFind(key(game, set));
    if (mine != tables.constEnd())
        return HitTable {freshTiers(*mine), u"Your table for this set."_s};
    std::optional<HitTable> table = hit_tables::shippedHitTable(game, set, code, published);
    if (!table || hit_tables::keepsEveryTier(game, set, code))
        return table;
    QList<HitTier> kept;
    // One present group is enough to keep a tier, and a tier without groups is dropped. If none
    // remain, the result is still a table, with an empty tier list.
    for (const HitTier &tier : table->tiers) {
        if (std::any_of(
                tier.groups.cbegin(), tier.groups.cend(), [&present](const QString &g) { return present.contains(g); }))
            kept.append(tier);
    }
    table->tiers = kept;
    return table;
}

Json HitPresets::toJson() const
{
    // Keys in text order, so the same presets always give the same file.
    QStringList keys = tables.keys();
    std::sort(keys.begin(), keys.end());
    // This JSON type keeps insertion order, so the sorted walk below decides the order in the
    // file.
    Json out = Json::object();
    for (const QString &k : keys) {
        Json list = Json::array();
        for (const HitTier &tier : tables.value(k))
            list.push_back(tier.toJson());
        out[k.toStdString()] = std::move(list);
    }
    return out;
}

HitPresets HitPresets::fromJson(const Json &value)
{
    HitPresets presets;
    if (!value.is_object())
        return presets;
    // A bad entry is skipped on its own and doesn't cost the seller the other sets.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it->is_array())
            continue;
        QList<HitTier> tiers;
        for (size_t i = 0; i < it->size() && i < size_t(HitTracker::kMaxTiers); ++i) {
            if (auto tier = HitTier::fromJson((*it)[i]))
                tiers.append(tier->fresh());
        }
        // A set with no readable tier is left out, so tableWithSource falls through to the
        // published or shipped table.
        if (!tiers.isEmpty())
            presets.tables.insert(QString::fromStdString(it.key()), tiers);
    }
    return presets;
}

namespace hit_tables {

QString hitPresetsFile(const QString &dataDir)
{
    return stream_files::carddataFile(dataDir, u"hit_presets.json"_s);
}

HitPresets readHitPresets(const QString &dataDir)
{
    const std::optional<Json> read
        = stream_files::readJson(hitPresetsFile(dataDir), u"no presets"_s, [](const Json &j) { return j.is_object(); });
    return read ? HitPresets::fromJson(*read) : HitPresets {};
}

void writeHitPresets(const QString &dataDir, const HitPresets &presets)
{
    // The lambda holds its own copy, so the text stays right if the caller changes or destroys its
    // presets before the writer asks for it.
    StreamFileWriter::of(hitPresetsFile(dataDir)).save([snapshot = presets] {
        return QByteArray::fromStdString(snapshot.toJson().dump());
    });
}

}  // namespace hit_tables

}  // namespace tandrel
