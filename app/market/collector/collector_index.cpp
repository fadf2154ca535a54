// The pack-game and Magic builds of the Master Sets index and the homes they fill.
#include "app/market/collector/collector_index.h"

#include "app/market/collector/collector_book.h"
#include "app/model/card/finish_labels.h"
#include "app/model/card/finish_truth.h"
#include "app/model/card/model.h"
#include "app/platform/core/completion.h"

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::collector_index {
namespace {

using collector_data::collectorCnKey;
using collector_data::collectorSlotKey;

// Budgets for the work between two yields, counted in rows for packs and in printings for Magic.
// Raising one means fewer yields but longer stretches in which nothing else runs on the thread.
constexpr qint64 kPackRowsPerTurn = 6'000;
constexpr qint64 kPrintingsPerTurn = 8'000;
// Up to this many card names the Magic index is read in the turn that listed them.
constexpr qsizetype kNamesAtOnce = 2'000;
const QString kSep = u" · "_s;

// A missing position, a value that is not text and an empty text all give the same empty string,
// so callers cannot tell them apart. A number in the picture position therefore counts as no
// picture.
QString textAt(const nlohmann::ordered_json &row, size_t i)
{
    if (!row.is_array() || row.size() <= i || !row[i].is_string()) {
        return {};
    }
    return QString::fromStdString(row[i].get<std::string>());
}

// The label, name, set name and id must be text, though they may be empty. Positions 3 and 4 are
// not checked, so a row with an unusable picture is still kept.
bool rowCounts(const nlohmann::ordered_json &row)
{
    return row.is_array() && row.size() >= 6 && row[0].is_string() && row[1].is_string() && row[2].is_string()
        && row[5].is_string();
}

// The finish-family and key-family rules of the card feature readers and identification.
struct Rules {
    // Takes the game and two parallel lists, labels and ids, and answers with groups of positions
    // into them. printingsOfKey copes with positions that are out of range or named twice.
    std::function<QList<QList<qsizetype>>(const QString &, const QStringList &, const QStringList &)> residualGroups;
    std::function<QStringList(const QStringList &)> keyFamilyLabels;
    std::function<QString(const QString &, const QString &)> keyFamilyTells;
};

// The functions are returned by value, so a set's cell builder, which runs long after the build,
// keeps its own copies and does not go back to the installed hooks.
Rules rulesOrThrow()
{
    const CollectorHooks &h = CollectorSources::hooks();
    if (!h.finishResidualGroups || !h.keyFamilyLabels || !h.keyFamilyTells) {
        throw TaskError(u"master sets: the card-data hooks are not installed"_s);
    }
    return {h.finishResidualGroups, h.keyFamilyLabels, h.keyFamilyTells};
}

// For a key-family game the label alone may not tell rows apart, so the rule also gets the row's
// "trt" clue, or an empty text when no clue reader is set. Other games use the label as it is.
QString tellsOf(const QString &game, const CollectorClues &clues, const Rules &rules, const nlohmann::ordered_json &row)
{
    const QString label = _packLabel(row);
    if (!isKeyFamilyGame(game)) {
        return label;
    }
    return rules.keyFamilyTells(label, clues.cell ? clues.cell(row, u"trt"_s) : QString());
}

// One kept row of a pack set.
struct PackRow {
    // The key in the card map that the row came from. Several rows can share it, and byKey groups
    // on it.
    QString key;
    nlohmann::ordered_json row;
    QString code;  // upper case
    QString number;
    // Read only by PackSetRaw::add, to decide which of two rows for the same printing stays.
    bool legacy = false;
    QString mark;

    QString id() const { return textAt(row, 5); }
};

// A record of the printings of one key: a finish family of several rows, or one row.
struct KeyPrinting {
    // False means that the record holds exactly one row; true means at least two, shown together
    // as one cell.
    bool family = false;
    std::vector<qsizetype> rows;  // positions within the key's rows
};

// One set while it is built, then held by its cell builder and the filling walk.
struct PackSetRaw {
    QString name;
    std::vector<PackRow> rows;
    QHash<QString, qsizetype> seen;  // printing identity -> position in rows
    // Counts printings, not rows: a family of three finishes adds one. It stays 0 until finishRaw
    // has run.
    qsizetype total = 0;
    std::vector<std::pair<QString, qsizetype>> codeCounts;  // first-seen order

    // Two rows are the same printing when the upper-case code, the normalized number and the
    // printing identity all agree. A replacement is written into the old position, so the
    // positions stored in seen stay valid. It can change the key of that row, so grouping by key
    // has to wait until all rows are in.
    void add(const QString &game, PackRow row)
    {
        const QString identity = row.code + u'|' + collectorCnKey(row.number) + u'|'
            + model::printingIdentity(game, row.number, row.id(), row.mark, row.code);
        const auto it = seen.constFind(identity);
        if (it == seen.constEnd()) {
            seen.insert(identity, qsizetype(rows.size()));
            rows.push_back(std::move(row));
            return;
        }
        // The first row of a printing wins, except that a non-legacy key replaces a legacy one.
        PackRow &kept = rows[size_t(*it)];
        if (kept.legacy && !row.legacy) {
            kept = std::move(row);
        }
    }

    // Positions of the rows grouped by key, keys in first-seen order.
    std::vector<std::pair<QString, std::vector<qsizetype>>> byKey() const
    {
        // Rows with the keys A, B, A give A with positions 0 and 2, then B with position 1.
        // Positions rise within a group, so its front is the earliest row.
        std::vector<std::pair<QString, std::vector<qsizetype>>> groups;
        QHash<QString, size_t> index;
        for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
            const QString &key = rows[size_t(i)].key;
            const auto it = index.constFind(key);
            if (it == index.constEnd()) {
                index.insert(key, groups.size());
                groups.push_back({key, {i}});
            } else {
                groups[*it].second.push_back(i);
            }
        }
        return groups;
    }

    // The code with the most rows; the first in collector-number order among equal counts.
    QString topCode() const
    {
        // Starting at -1 lets the first code win against the empty best without a comparison;
        // without any codes the answer stays empty. With S2 on 5 rows, S1 on 5 and S3 on 2, the
        // answer is S1.
        QString best;
        qsizetype bestCount = -1;
        for (const auto &[code, count] : codeCounts) {
            if (count > bestCount || (count == bestCount && CnKey(code).compareTo(CnKey(best)) < 0)) {
                best = code;
                bestCount = count;
            }
        }
        return best;
    }
};

// Splits the rows of one key into records so that each position lands in exactly one. Take four
// rows and the groups {0, 2} and {2, 3}: position 2 belongs to the first group, which leaves the
// second with 3 alone. The records are then the family {0, 2}, the single 1 and the single 3.
std::vector<KeyPrinting> printingsOfKey(
    const QString &game, const Rules &rules, const PackSetRaw &raw, const std::vector<qsizetype> &positions)
{
    const qsizetype n = qsizetype(positions.size());
    std::vector<KeyPrinting> records;
    // A lone row is never a family, even in a key-family game, and the grouping rule is not asked
    // about it.
    if (n <= 1) {
        if (n == 1) {
            records.push_back({false, {0}});
        }
        return records;
    }
    QList<QList<qsizetype>> groups;
    // In these games sharing a key is what makes a family, so the one group holds every row.
    if (isKeyFamilyGame(game)) {
        QList<qsizetype> all;
        for (qsizetype i = 0; i < n; ++i) {
            all.append(i);
        }
        groups.append(all);
    } else {
        QStringList labels;
        QStringList ids;
        for (const qsizetype p : positions) {
            labels.append(_packLabel(raw.rows[size_t(p)].row));
            ids.append(raw.rows[size_t(p)].id());
        }
        groups = rules.residualGroups(game, labels, ids);
    }
    // Each group is filed under its smallest position; a position belongs to the first group naming it.
    std::vector<int> groupOf(size_t(n), -1);
    std::vector<std::vector<qsizetype>> members(size_t(groups.size()));
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (const qsizetype p : groups.at(g)) {
            // The rule comes from a hook, so a position outside the rows is dropped and a repeated
            // one is taken once. Otherwise a row could appear in two cells, or the index could run
            // past the vectors.
            if (p >= 0 && p < n && groupOf[size_t(p)] < 0) {
                groupOf[size_t(p)] = int(g);
                members[size_t(g)].push_back(p);
            }
        }
    }
    std::vector<bool> filed(size_t(groups.size()), false);
    for (qsizetype p = 0; p < n; ++p) {
        const int g = groupOf[size_t(p)];
        // A position that no group named, or whose group ended up with one member, becomes a
        // record of its own, so no row is lost.
        if (g < 0 || members[size_t(g)].size() < 2) {
            records.push_back({false, {p}});
        } else if (!filed[size_t(g)]) {
            filed[size_t(g)] = true;
            records.push_back({true, members[size_t(g)]});
        }
    }
    return records;
}

// Needs the complete set of rows, because a later row can join a family or replace an earlier one.
// The total comes from the same split that packCells uses, so it equals the number of cells built
// later without building them.
void finishRaw(const QString &game, const Rules &rules, PackSetRaw &raw)
{
    raw.total = 0;
    for (const auto &group : raw.byKey()) {
        raw.total += qsizetype(printingsOfKey(game, rules, raw, group.second).size());
    }
    raw.codeCounts.clear();
    QHash<QString, size_t> index;
    // Codes are weighted by rows, not printings, in the order they are first seen; topCode picks
    // the set's main code from these counts.
    for (const PackRow &row : raw.rows) {
        const auto it = index.constFind(row.code);
        if (it == index.constEnd()) {
            index.insert(row.code, raw.codeCounts.size());
            raw.codeCounts.push_back({row.code, 1});
        } else {
            ++raw.codeCounts[*it].second;
        }
    }
}

// Makes one cell from the rows of one record, with one unit per row in the same order. The rows
// must not be empty, since the code, number, names and key are taken from the first. For a family
// the labels are worked out together, so that they tell its members apart; a single row is
// labelled by its tell.
CollectorCell packCell(const QString &game, const CollectorClues &clues, const Rules &rules,
    const std::vector<const PackRow *> &rows, bool family)
{
    const PackRow &first = *rows.front();
    QStringList tells;
    for (const PackRow *r : rows) {
        tells.append(tellsOf(game, clues, rules, r->row));
    }
    QStringList labels = tells;
    if (family) {
        QStringList ids;
        QStringList finishLabels;
        for (const PackRow *r : rows) {
            ids.append(r->id());
            finishLabels.append(_packLabel(r->row));
        }
        QStringList names;
        if (isKeyFamilyGame(game)) {
            // Key families are named from their tells, other families from the finish name of each
            // label. Both are starting names that nameFamily then works on.
            names = rules.keyFamilyLabels(tells);
        } else {
            for (const QString &label : finishLabels) {
                names.append(finish_family::finishNameOf(game, label));
            }
        }
        // The hook may answer with fewer names than rows. With three tells and one name, the
        // second and third tells are appended, so each name still lines up with its row.
        while (names.size() < tells.size()) {
            names.append(tells.at(names.size()));
        }
        labels = FinishTruth::nameFamily(game, ids, finishLabels, names);
        // A rule that answers another count of names than rows is not trusted.
        if (labels.size() != tells.size()) {
            // The padding above only lengthens the list, so names can still be too long here;
            // cutting it gives one label per row, which labels.at(i) below relies on.
            labels = names.mid(0, tells.size());
        }
    }
    std::optional<QString> image;
    // The cell shows the first picture found among its rows, which need not be the first row's. It
    // stays unset when no row has one.
    for (const PackRow *r : rows) {
        if (const QString img = textAt(r->row, 3); !img.isEmpty()) {
            image = img;
            break;
        }
    }
    CollectorCell cell;
    cell.code = first.code;
    cell.number = first.number;
    cell.name = textAt(first.row, 1);
    cell.setName = textAt(first.row, 2);
    cell.image = image;
    cell.variant = _packVariant(
        game, tells.front(), cell.setName, first.code, clues.cell ? clues.cell(first.row, u"av"_s) : QString(), family);
    cell.packKey = first.key;
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
        const PackRow &r = *rows[size_t(i)];
        cell.units.push_back(CollectorUnit {game, labels.at(i), r.id(), {}, tells.at(i), r.row, r.key, r.mark});
    }
    return cell;
}

std::vector<CollectorCell> packCells(
    const QString &game, const CollectorClues &clues, const Rules &rules, const PackSetRaw &raw)
{
    std::vector<CollectorCell> cells;
    for (const auto &[key, positions] : raw.byKey()) {
        for (const KeyPrinting &record : printingsOfKey(game, rules, raw, positions)) {
            std::vector<const PackRow *> rows;
            for (const qsizetype p : record.rows) {
                // Two lookups are needed: the record counts within the key, and positions leads to
                // the rows of the set. With positions {4, 7, 9} and a record {0, 2}, the cell gets
                // rows 4 and 9.
                rows.push_back(&raw.rows[size_t(positions[size_t(p)])]);
            }
            cells.push_back(packCell(game, clues, rules, rows, record.family));
        }
    }
    return cells;
}

// What the homes of a pack index point into.
struct PackKeep {
    // The homes hold plain pointers to these rows and sets, so this object has to live as long as
    // they do. Entry i of raws belongs to entry i of sets, and the filling walk reads both with
    // one index.
    std::vector<std::shared_ptr<const PackSetRaw>> raws;
    std::vector<std::shared_ptr<CollectorSet>> sets;
    QStringList foreignIds;
};

struct MtgKeep {
    // Owns the printings that the Magic homes point at, and runs parallel to sets in the same way.
    std::vector<std::shared_ptr<const std::vector<Printing>>> groups;
    std::vector<std::shared_ptr<CollectorSet>> sets;
};

}  // namespace

// A game listed here has all rows of one key treated as one family, and its units named through
// the key-family rules instead of the finish rules.
bool isKeyFamilyGame(const QString &game)
{
    return game == u"dbzmasters"_s || game == u"fusionworld"_s || game == u"riftbound"_s;
}

QString _packLabel(const nlohmann::ordered_json &row)
{
    const QString label = textAt(row, 0);
    return label.isEmpty() ? u"Standard"_s : label;
}

// Reads the hooks on each call and throws when one is missing, even for a game whose answer is
// just the label.
QString _packTells(const QString &game, const CollectorClues &clues, const nlohmann::ordered_json &row)
{
    return tellsOf(game, clues, rulesOrThrow(), row);
}

// Builds the text that sets a cell apart from others with the same number. For a single row
// labelled "Foil · Dominaria · Promo" in the set Dominaria, the set name is dropped and "Foil ·
// Promo" remains; an av of "EA" then adds "Extended Art".
QString _packVariant(const QString &game, const QString &label, const QString &setName, const QString &code,
    const QString &av, bool family)
{
    const auto clean = [&](const QStringList &parts) {
        QStringList kept;
        for (const QString &part : parts) {
            const QString t = part.trimmed();
            // The part is put in upper case but the code is not, so the caller must pass the code
            // in upper case, as packCell does.
            if (!t.isEmpty() && t != setName && t.toUpper() != code) {
                kept.append(t);
            }
        }
        return kept;
    };
    const QStringList labelParts = clean(label.split(kSep));
    // A family's cell covers several finishes, so what the finish family leaves over is used for
    // it. If nothing is left, the whole label is used rather than no text.
    const QStringList residual = family ? clean(finish_family::residualOf(game, label)) : labelParts;
    QStringList parts = residual.isEmpty() ? labelParts : residual;
    static const QHash<QString, QString> names {{u"AA"_s, u"Alternate Art"_s}, {u"AB"_s, u"Alternate Border"_s},
        {u"AT"_s, u"Alternate Text"_s}, {u"EA"_s, u"Extended Art"_s}, {u"FA"_s, u"Full Art"_s},
        {u"HS"_s, u"Half Size"_s}};
    // Read two characters at a time. An unknown pair is shown as it stands and a single last
    // character is ignored: "AAXX" adds "Alternate Art" and "XX", while "AAE" adds just the first.
    for (qsizetype i = 0; i + 1 < av.size(); i += 2) {
        const QString pair = av.mid(i, 2);
        parts.append(names.value(pair, pair));
    }
    return parts.join(kSep);
}

namespace {

// The rows of a pack gathered into their sets while the pack is read; Yu-Gi-Oh!'s foreign prints
// are only noted by id.
struct PackGather {
    QString game;
    std::shared_ptr<const JsonMap> cards;
    bool yugioh = false;
    std::vector<std::shared_ptr<PackSetRaw>> raws;
    // Maps a set name to its position in raws. Sets are only appended, so a stored position stays
    // right.
    QHash<QString, size_t> rawByName;
    QStringList foreignIds;
    QSet<QString> foreignSeen;
    model::PackRowsOf rowsOf;

    // The member game is declared before yugioh and so is initialized first; the comparison reads
    // the member because the parameter g has already been moved from.
    PackGather(QString g, std::shared_ptr<const JsonMap> c)
        : game(std::move(g))
        , cards(std::move(c))
        , yugioh(game == u"yugioh"_s)
    {
        // Captures the card map itself and not this object, so the function does not depend on
        // where the gatherer lives. An absent key is answered with nullopt before the map is read.
        rowsOf = [cards = cards](const QString &key) -> std::optional<nlohmann::ordered_json> {
            if (!cards->containsKey(key)) {
                return std::nullopt;
            }
            return (*cards)[key];
        };
    }

    // The row is moved into the set it joins: a pack's rows are read once.
    void take(const QString &key, nlohmann::ordered_json &row)
    {
        static const QStringList kForeign {u"PT"_s, u"FR"_s, u"DE"_s, u"IT"_s, u"SP"_s};
        // An unusable row is skipped without an error, so one bad entry does not cost the rest of
        // the pack.
        if (!rowCounts(row)) {
            return;
        }
        const model::SetCn parts = model::packSetCn(game, key, false, &row);
        const QString id = textAt(row, 5);
        if (yugioh && kForeign.contains(parts.mark)) {
            // Foreign prints join no set, so they count in no total. Their ids are kept once each
            // and settled when the homes are filled.
            if (!foreignSeen.contains(id)) {
                foreignSeen.insert(id);
                foreignIds.append(id);
            }
            return;
        }
        // Sets are told apart by the exact name in the row, not by code, so one set can hold rows
        // of several codes.
        const QString setName = textAt(row, 2);
        auto it = rawByName.constFind(setName);
        if (it == rawByName.constEnd()) {
            it = rawByName.insert(setName, raws.size());
            raws.push_back(std::make_shared<PackSetRaw>());
            raws.back()->name = setName;
        }
        // This has to come before the row is moved into the set. Sibling rows are looked up
        // through the card map, because the caller's own array may already have had earlier rows
        // moved out of it.
        QString mark = model::reprintMarkOf(game, key, id, rowsOf);
        raws[*it]->add(game,
            PackRow {key, std::move(row), parts.set.toUpper(), parts.cn, model::packKeyIsPkmLegacy(game, key),
                std::move(mark)});
    }
};

// The finished sets, each with its cell builder, and the foreign ids the homes skip.
std::shared_ptr<PackKeep> keepOf(
    const PackGather &gather, const CollectorClues &clues, const Rules &rules, const QHash<QString, int> &years)
{
    // finishRaw must have run on every gathered set by now: the codes, the top code and the total
    // are copied into the set here and not updated later.
    const QString &game = gather.game;
    auto keep = std::make_shared<PackKeep>();
    keep->foreignIds = gather.foreignIds;
    for (const auto &raw : gather.raws) {
        std::shared_ptr<const PackSetRaw> held = raw;
        QStringList codes;
        for (const auto &entry : raw->codeCounts) {
            codes.append(entry.first);
        }
        // Years are looked up by the set's name. A name without an entry leaves the year unset,
        // and such a set sorts after those with a known year.
        std::optional<int> year;
        if (const auto it = years.constFind(raw->name); it != years.constEnd()) {
            year = *it;
        }
        // Cells are built when asked for, not here. The builder captures the shared rows, so they
        // last as long as the set that may still need them. The release order is 0 for every pack
        // set, so it does not affect how they sort among themselves.
        CollectorSet::Init init {game, game + u'|' + raw->name, raw->name, year, 0, raw->topCode(), codes, raw->total,
            [game, clues, rules, held] { return packCells(game, clues, rules, *held); }};
        keep->raws.push_back(held);
        keep->sets.push_back(std::make_shared<CollectorSet>(std::move(init)));
    }
    return keep;
}

// Filled later, one step per kept row; the foreign ids no kept row carries are skipped for good.
CollectorHomes::Fill packHomesFill(std::shared_ptr<PackKeep> keep)
{
    // The returned function holds the keep object, but only a plain pointer to the homes, so the
    // homes must outlive the step sequence it hands back.
    return [keep](CollectorHomes &homes) {
        // Remembers where the walk stopped, since each step is a separate call. It is shared so
        // that the position outlasts the function that creates it.
        struct Walk {
            size_t set = 0;
            size_t row = 0;
            bool listed = false;
            bool ended = false;
        };
        auto walk = std::make_shared<Walk>();
        CollectorHomes *h = &homes;
        // Room for every row at once: growing a large table is one long stretch without a turn.
        qsizetype rows = 0;
        for (const auto &raw : keep->raws) {
            rows += qsizetype(raw->rows.size());
        }
        h->byId.reserve(rows);
        h->bySlot.reserve(rows);
        return std::make_shared<StepSequence>([keep, walk, h]() {
            // One call files one row and answers true. The loop moves past finished or empty sets
            // within the same call, so they cost no step, and false means that nothing is left.
            while (walk->set < keep->sets.size()) {
                CollectorSet &set = *keep->sets[walk->set];
                const PackSetRaw &raw = *keep->raws[walk->set];
                if (!walk->listed) {
                    // The codes are listed once per set, before its first row is filed; the flag
                    // keeps later steps in the same set from listing them again.
                    h->_listCodes(set);
                    walk->listed = true;
                }
                if (walk->row < raw.rows.size()) {
                    const PackRow &row = raw.rows[walk->row++];
                    // The home points at the set and the row instead of copying them. This holds
                    // because the rows are const by now and the keep object owns both.
                    h->_file(CollectorHome {&set, row.code.toUpper() + u'|' + collectorCnKey(row.number), row.id(),
                        &row.row, {}, {}, row.mark});
                    return true;
                }
                ++walk->set;
                walk->row = 0;
                walk->listed = false;
            }
            // This must wait for the last row, because only then does byId show whether a kept row
            // carries the same id; such an id stays findable. The flag stops further calls after
            // the end from repeating the work.
            if (!walk->ended) {
                walk->ended = true;
                for (const QString &id : keep->foreignIds) {
                    if (!h->byId.contains(id)) {
                        h->skipIds.insert(id);
                    }
                }
            }
            return false;
        });
    };
}

}  // namespace

// Reads the pack in three stages: gather the rows into sets, count each set, then wrap the sets
// and their homes in an index. It can suspend between rows and between sets, so the arguments are
// taken by value; references could dangle across a yield. The homes are handed a function here and
// are filled later.
QCoro::Task<std::shared_ptr<CollectorGameIndex>> buildPackIndex(
    QString game, std::shared_ptr<const JsonMap> cards, CollectorClues clues, QHash<QString, int> years)
{
    // Done before any reading, so missing hooks fail at once instead of after a whole pass over
    // the pack.
    const Rules rules = rulesOrThrow();
    PackGather gather(game, cards);

    // The packed map is read by position; any other map through its keys.
    const auto *packed = dynamic_cast<const PackedCards *>(cards.get());
    // The key list is not made for a packed map, whose keys are fetched one at a time in the loop.
    const QStringList keys = packed ? QStringList() : cards->keys();
    const qsizetype n = packed ? packed->cards().length() : keys.size();
    collector_data::TurnSlicer reading(kPackRowsPerTurn);
    for (qsizetype i = 0; i < n; ++i) {
        const QString key = packed ? packed->cards().keyAt(i) : keys.at(i);
        nlohmann::ordered_json value = packed ? packed->cards().valueAt(i) : (*cards)[key];
        if (!value.is_array()) {
            continue;
        }
        // The loop takes references because gather.take moves the row out; value is local to this
        // pass and is not read again afterwards.
        for (auto &row : value) {
            gather.take(key, row);
            // A yield can fall in the middle of a key. The gatherer and the local value live in
            // the coroutine, so reading goes on with the next row.
            if (reading.step()) {
                QCoro::Task<void> turn = collector_data::yieldTurn();
                co_await turn;
            }
        }
    }

    collector_data::TurnSlicer finishing(kPackRowsPerTurn);
    for (const auto &raw : gather.raws) {
        finishRaw(game, rules, *raw);
        // Charged by the rows of the set just finished, since the cost of counting grows with
        // them. The check comes after the work, so one large set is not split.
        if (finishing.step(qint64(raw->rows.size()))) {
            QCoro::Task<void> turn = collector_data::yieldTurn();
            co_await turn;
        }
    }

    std::shared_ptr<PackKeep> keep = keepOf(gather, clues, rules, years);
    // The homes receive the keep object, which owns what their pointers refer to, and a function
    // that names a row by the same rule the cells use.
    auto homes = std::make_shared<CollectorHomes>(
        game, packHomesFill(keep),
        [game, clues, rules](const nlohmann::ordered_json &row) { return tellsOf(game, clues, rules, row); }, keep);
    co_return std::make_shared<CollectorGameIndex>(game, keep->sets, homes);
}

// One printing makes one cell, with one unit per finish, and these units share the printing's id.
// They carry no row, so their picture falls back to the cell's.
CollectorCell _mtgCell(const Printing &p)
{
    CollectorCell cell;
    cell.code = p.set.toUpper();
    cell.number = p.cn;
    cell.name = p.name;
    cell.setName = p.setName;
    cell.image = p.img;
    // There are two wordings: any stamp kind other than "prerelease" is shown as a promo pack
    // stamp.
    if (p.stampKind) {
        cell.variant = *p.stampKind == u"prerelease"_s ? u"prerelease stamp"_s : u"promo pack stamp"_s;
    }
    // A printing that lists no finishes still gets one non-foil unit, so no cell is left without
    // units.
    const QStringList finishes = p.finishes.isEmpty() ? QStringList {u"nonfoil"_s} : p.finishes;
    for (const QString &finish : finishes) {
        // An unknown finish keeps its own name as the label. The unit stores the raw finish beside
        // the label, so changing the wording here does not change the finish value.
        QString label = finish;
        if (finish == u"nonfoil"_s) {
            label = u"Non-foil"_s;
        } else if (finish == u"foil"_s) {
            label = u"Foil"_s;
        } else if (finish == u"etched"_s) {
            label = u"Etched"_s;
        }
        cell.units.push_back(CollectorUnit {u"mtg"_s, label, p.id, finish, {}, std::nullopt, {}, {}});
    }
    return cell;
}

// Groups all printings by set code, then makes one set per group. No cells are built here and the
// homes are filled later, so the work done is the reading and the sorting.
QCoro::Task<std::shared_ptr<CollectorGameIndex>> buildMtgIndex(MtgPrintings printings, CollectorMtgMeta meta)
{
    std::vector<std::shared_ptr<std::vector<Printing>>> groups;
    // Also set when the reading yields. With 1,500 names the reading starts at once; if their
    // printings use up a turn's budget, the sets are then built in a separate turn too. A small
    // list runs through without yielding.
    QHash<QString, size_t> groupOf;
    // A large list of names took its caller's turn to make: the reading starts at a turn of its own.
    bool sliced = printings.names.size() > kNamesAtOnce;
    if (sliced) {
        QCoro::Task<void> turn = collector_data::yieldTurn();
        co_await turn;
    }
    collector_data::TurnSlicer reading(kPrintingsPerTurn);
    for (const QString &name : printings.names) {
        // Without a lookup function every name yields nothing, and the index comes out with no
        // sets.
        const QList<Printing> found = printings.forName ? printings.forName(name) : QList<Printing>();
        for (const Printing &p : found) {
            // Grouping by the lower-case code puts "DOM" and "dom" in one set.
            const QString code = p.set.toLower();
            auto it = groupOf.constFind(code);
            if (it == groupOf.constEnd()) {
                it = groupOf.insert(code, groups.size());
                groups.push_back(std::make_shared<std::vector<Printing>>());
            }
            // Growing the vector can move its printings, so pointers to them may be taken only
            // after the reading has ended, as the homes do.
            groups[*it]->push_back(p);
            if (reading.step()) {
                sliced = true;
                QCoro::Task<void> turn = collector_data::yieldTurn();
                co_await turn;
            }
        }
    }
    // The sets and the index (their sort) at a turn of their own, not after the reading's last slice.
    if (sliced) {
        QCoro::Task<void> turn = collector_data::yieldTurn();
        co_await turn;
    }
    auto keep = std::make_shared<MtgKeep>();
    for (const auto &group : groups) {
        std::shared_ptr<const std::vector<Printing>> held = group;
        // A group is created right before its first printing is added, so front() always has
        // something to return. That first printing also supplies the set's name, with the
        // upper-case code standing in when the name is empty.
        const Printing &first = held->front();
        const QString lower = first.set.toLower();
        const QString code = first.set.toUpper();
        const CollectorMtgMeta::Release release = meta.release(lower);
        // The total is the number of printings, because _mtgCell makes exactly one cell from each.
        CollectorSet::Init init {u"mtg"_s, lower, first.setName.isEmpty() ? code : first.setName, release.year,
            release.order, code, {code}, qsizetype(held->size()), [held] {
                std::vector<CollectorCell> cells;
                cells.reserve(held->size());
                for (const Printing &p : *held) {
                    cells.push_back(_mtgCell(p));
                }
                return cells;
            }};
        keep->groups.push_back(held);
        keep->sets.push_back(std::make_shared<CollectorSet>(std::move(init)));
    }
    // Works like the pack walk, one printing per step, but files by id alone and notes each set by
    // its code. The step holds a plain pointer to the homes, which must outlive it.
    CollectorHomes::Fill fill = [keep](CollectorHomes &homes) {
        struct Walk {
            size_t set = 0;
            size_t printing = 0;
            bool listed = false;
        };
        auto walk = std::make_shared<Walk>();
        CollectorHomes *h = &homes;
        // Room for every printing at once: growing a large table is one long stretch without a turn.
        qsizetype printings = 0;
        for (const auto &group : keep->groups) {
            printings += qsizetype(group->size());
        }
        h->byId.reserve(printings);
        return std::make_shared<StepSequence>([keep, walk, h]() {
            while (walk->set < keep->sets.size()) {
                CollectorSet &set = *keep->sets[walk->set];
                const std::vector<Printing> &group = *keep->groups[walk->set];
                if (!walk->listed) {
                    h->_listCodes(set);
                    h->setByCode.insert(set.code, &set);
                    walk->listed = true;
                }
                if (walk->printing < group.size()) {
                    const Printing &p = group[walk->printing++];
                    // The first printing of an id wins.
                    if (!p.id.isEmpty() && !h->byId.contains(p.id)) {
                        h->byId.insert(p.id, CollectorHomes::Value(&p));
                    }
                    // A printing that was passed over for an empty or repeated id still uses up
                    // its step, so the number of steps follows the number of printings.
                    return true;
                }
                ++walk->set;
                walk->printing = 0;
                walk->listed = false;
            }
            return false;
        });
    };
    // The row-naming function is left empty because Magic units have no pack row to name.
    auto homes = std::make_shared<CollectorHomes>(u"mtg"_s, std::move(fill), CollectorHomes::TellsOf(), keep);
    co_return std::make_shared<CollectorGameIndex>(u"mtg"_s, keep->sets, homes);
}

// The release data is awaited first, and the names are listed after that, in the same turn in
// which buildMtgIndex starts. That is why buildMtgIndex yields before reading a long list. The
// hooks are taken by value so that they survive the wait.
QCoro::Task<std::shared_ptr<CollectorGameIndex>> buildMtgIndexFromSources(CollectorHooks hooks)
{
    QCoro::Task<CollectorMtgMeta> loading = CollectorSources::_loadMtgMeta();
    CollectorMtgMeta meta = co_await loading;
    MtgPrintings printings {hooks.printingsNames(), hooks.printingsForName};
    QCoro::Task<std::shared_ptr<CollectorGameIndex>> building = buildMtgIndex(std::move(printings), std::move(meta));
    std::shared_ptr<CollectorGameIndex> index = co_await building;
    co_return index;
}

}  // namespace tandrel::collector_index
