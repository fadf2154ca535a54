// Parsing of a pack's clue lanes, their cache form and the row accessors.
#include "app/packs/build/pack_clues.h"

#include "app/model/json/json_number.h"
#include "app/model/json/weak_map_cache.h"
#include "app/readers/lines/yugioh_passcode.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

// The parsed tables behind a PackClues. It is filled once by parse or fromJson and then held
// through a pointer to const, so copies of a PackClues share it without locking or copying. The
// defaulted comparison goes member by member, so a new field takes part in equality by itself, but
// toJson and fromJson must be extended by hand.
struct PackClues::Body {
    int schema = 1;
    // Column name to cell position in a row, not to the index in the pack's "clues" list.
    ClueMap<int> columns;
    ClueMap<int> years;
    ClueMap<int> totals;
    QStringList rarities;
    ClueMap<QStringList> aliases;
    // Card key prefix, as cut by keyPrefixOf, to set name.
    ClueMap<QString> homeGroups;

    friend bool operator==(const Body &, const Body &) = default;
};

namespace {

// One empty body serves all default-constructed clues, so they need no allocation of their own and
// compare equal by pointer. The local static is initialised once, even when several threads arrive
// together.
const std::shared_ptr<const PackClues::Body> &emptyBody()
{
    static const auto body = std::make_shared<const PackClues::Body>();
    return body;
}

QString textOf(const std::string &s)
{
    return QString::fromStdString(s);
}

// A JSON number truncated to an int; none for anything else, an int's range exceeded included.
std::optional<int> truncated(const Json &value)
{
    return json_number::integerOf<int>(value, json_number::Fraction::truncate);
}

// A missing schema, a value that is not a number and a number beyond int all read as 1; 2.9 reads
// as 2.
int schemaOf(const Json &object)
{
    const auto it = object.find("schema");
    if (it == object.end()) {
        return 1;
    }
    return truncated(*it).value_or(1);
}

// Null means that the member is absent. A member holding a JSON null gives a valid pointer, so
// callers still check the type. The pointer leads into `object` and lasts no longer than it does.
const Json *member(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Text keys -> numbers, truncated; entries of another shape dropped. `positiveOnly` keeps values above 0.
ClueMap<int> numberMap(const Json *value, bool positiveOnly)
{
    ClueMap<int> out;
    if (!value || !value->is_object()) {
        return out;
    }
    for (const auto &[key, v] : value->items()) {
        if (!v.is_number() || (positiveOnly && !(v > 0))) {
            continue;
        }
        // A number too large for an int has no truncated value, and its key is dropped rather than
        // stored with a wrong one.
        if (const auto n = truncated(v)) {
            out.set(textOf(key), *n);
        }
    }
    return out;
}

// The non-empty texts of a list, in order, without repeats.
QStringList distinctTexts(const Json &list)
{
    QStringList out;
    QSet<QString> seen;
    if (!list.is_array()) {
        return out;
    }
    for (const Json &item : list) {
        if (!item.is_string()) {
            continue;
        }
        QString text = textOf(item.get<std::string>());
        if (text.isEmpty() || seen.contains(text)) {
            continue;
        }
        seen.insert(text);
        out.append(std::move(text));
    }
    return out;
}

// Empty names are skipped, and a key left with no names gets no entry. Repeated names stay in, as
// artistsOf filters them when it adds them to a credit.
ClueMap<QStringList> aliasMap(const Json *value)
{
    ClueMap<QStringList> out;
    if (!value || !value->is_object()) {
        return out;
    }
    for (const auto &[key, list] : value->items()) {
        if (!list.is_array()) {
            continue;
        }
        QStringList names;
        for (const Json &item : list) {
            if (item.is_string() && !item.get_ref<const std::string &>().empty()) {
                names.append(textOf(item.get<std::string>()));
            }
        }
        if (!names.isEmpty()) {
            out.set(textOf(key), names);
        }
    }
    return out;
}

// For each code prefix, the set name with the most distinct card keys; ties go to the shorter name,
// then to the name that sorts first. Variant rows (a non-empty "trt" cell) are not counted: a variant
// printed in another set would pull the vote away from the prefix's own set.
ClueMap<QString> homeGroupsOf(const Json &cards, std::optional<int> trtColumn)
{
    // The vote is the size of a set of card keys, so three rows of one card in the same set count
    // once.
    struct Candidate {
        QString set;
        QSet<QString> keys;
    };
    // Prefixes and candidates stay in first-seen order, so the result does not depend on hash
    // order. The hash holds an index and not a pointer because growing the vector moves its
    // elements.
    std::vector<std::pair<QString, std::vector<Candidate>>> ordered;
    QHash<QString, size_t> prefixIndex;
    for (const auto &[keyText, rows] : cards.items()) {
        if (!rows.is_array()) {
            continue;
        }
        const QString key = textOf(keyText);
        const QString prefix = PackClues::keyPrefixOf(key);
        for (const Json &row : rows) {
            // Cell 2 is the set name; a row without a text there cannot vote.
            if (!row.is_array() || row.size() <= 2 || !row[2].is_string()) {
                continue;
            }
            // A row too short to reach the column, or with something other than a text in it,
            // counts as a plain printing. Without a "trt" column no row is treated as a variant.
            if (trtColumn && size_t(*trtColumn) < row.size() && row[size_t(*trtColumn)].is_string()
                && !row[size_t(*trtColumn)].get_ref<const std::string &>().empty()) {
                continue;
            }
            const QString set = textOf(row[2].get<std::string>());
            auto pit = prefixIndex.constFind(prefix);
            if (pit == prefixIndex.cend()) {
                pit = prefixIndex.insert(prefix, ordered.size());
                ordered.emplace_back(prefix, std::vector<Candidate> {});
            }
            auto &candidates = ordered[*pit].second;
            auto cit
                = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate &c) { return c.set == set; });
            if (cit == candidates.end()) {
                candidates.push_back({set, {}});
                // The push may have moved the elements, so the iterator is taken again from the
                // new end.
                cit = candidates.end() - 1;
            }
            cit->keys.insert(key);
        }
    }
    ClueMap<QString> out;
    for (const auto &[prefix, candidates] : ordered) {
        const Candidate *best = nullptr;
        for (const Candidate &c : candidates) {
            if (!best) {
                best = &c;
                continue;
            }
            // Key count comes first, then name length, then the text itself. With two keys each,
            // "Beta" wins over "Alpha Promo" because it is shorter, and over "Beto" because it
            // sorts first. Set names differ between candidates, so there is always one winner.
            const bool better = c.keys.size() > best->keys.size()
                || (c.keys.size() == best->keys.size()
                    && (c.set.size() < best->set.size() || (c.set.size() == best->set.size() && c.set < best->set)));
            if (better) {
                best = &c;
            }
        }
        if (best) {
            out.set(prefix, best->set);
        }
    }
    return out;
}

// Members pushed straight into the object: keys are distinct by construction, and the library's own
// insert searches the members linearly.
Json::object_t::Container &membersOf(Json &object)
{
    return static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>());
}

// Writes the entries in the map's own order; `valueOf` turns one value into JSON. Nothing checks
// for repeated keys here, as a map's keys are distinct already.
template <typename V, typename F> Json mapToJson(const ClueMap<V> &map, F valueOf)
{
    Json out = Json::object();
    auto &members = membersOf(out);
    for (const auto &[key, value] : map.entries()) {
        members.emplace_back(key.toStdString(), valueOf(value));
    }
    return out;
}

Json textsToJson(const QStringList &texts)
{
    Json out = Json::array();
    for (const QString &t : texts) {
        out.push_back(t.toStdString());
    }
    return out;
}

// The position may come from the columns of a cache file, where numberMap applies no range, so a
// negative index and one past the end both give null. The cast to size_t is sound only after the
// check for negatives.
const Json *cellAt(const Json &row, qsizetype index)
{
    if (!row.is_array() || index < 0 || size_t(index) >= row.size()) {
        return nullptr;
    }
    return &row[size_t(index)];
}

// A missing cell, a cell that is no text and an empty text look the same to the caller: all give
// an empty string.
QString clueText(const Json &row, qsizetype index)
{
    const Json *cell = cellAt(row, index);
    return cell && cell->is_string() ? textOf(cell->get<std::string>()) : QString();
}

}  // namespace

PackClues::PackClues()
    : _b(emptyBody())
{
}

PackClues::PackClues(std::shared_ptr<const Body> body)
    : _b(std::move(body))
{
}

// Reads the tables one by one, and a table that is missing or of the wrong shape stays empty
// without spoiling the others. The columns have to be read before the home groups, because the
// vote looks up where the "trt" cell is.
PackClues PackClues::parse(const Json &pack)
{
    if (!pack.is_object()) {
        return PackClues();
    }
    auto body = std::make_shared<Body>();
    body->schema = schemaOf(pack);
    if (const Json *clues = member(pack, "clues"); clues && clues->is_array()) {
        for (size_t i = 0; i < clues->size(); ++i) {
            const Json &name = (*clues)[i];
            // Skipped names still take their index, so the names after them keep their cells.
            if (name.is_string() && !name.get_ref<const std::string &>().empty()) {
                // Cells 0 to 6 of a row are fixed, so the first clue name belongs to cell 7. The
                // list ["trt", "", "txt"] gives trt 7 and txt 9.
                body->columns.set(textOf(name.get<std::string>()), int(i) + 7);
            }
        }
    }
    body->years = numberMap(member(pack, "years"), false);
    body->totals = numberMap(member(pack, "totals"), true);
    if (const Json *rarities = member(pack, "rarities")) {
        body->rarities = distinctTexts(*rarities);
    }
    body->aliases = aliasMap(member(pack, "aliases"));
    const Json *game = member(pack, "game");
    const Json *cards = member(pack, "cards");
    if (game && game->is_string() && cards && cards->is_object()) {
        const std::string &g = game->get_ref<const std::string &>();
        // The vote walks all rows of the pack, so it runs for these three games alone. Elsewhere
        // the map stays empty and homeGroupOf finds nothing.
        if (g == "dbzmasters" || g == "fusionworld" || g == "riftbound") {
            const int *trt = body->columns.find(u"trt"_s);
            body->homeGroups = homeGroupsOf(*cards, trt ? std::optional<int>(*trt) : std::nullopt);
        }
    }
    return PackClues(std::move(body));
}

// Writes all tables, empty ones too, under the names fromJson looks for. Columns go out as cell
// positions and the home groups as the finished result of the vote, so reading back needs no
// cards.
Json PackClues::toJson() const
{
    const auto number = [](int v) { return Json(v); };
    Json out = Json::object();
    auto &members = membersOf(out);
    members.emplace_back("schema", _b->schema);
    members.emplace_back("columns", mapToJson(_b->columns, number));
    members.emplace_back("years", mapToJson(_b->years, number));
    members.emplace_back("totals", mapToJson(_b->totals, number));
    members.emplace_back("rarities", textsToJson(_b->rarities));
    members.emplace_back("aliases", mapToJson(_b->aliases, textsToJson));
    members.emplace_back(
        "homeGroups", mapToJson(_b->homeGroups, [](const QString &s) { return Json(s.toStdString()); }));
    return out;
}

// Reads the form toJson writes, so it checks types but does not repeat the filtering of parse:
// repeats among rarities and empty alias lists are taken as they stand. That keeps a record read
// back equal to the one written. Anything but an object gives empty clues.
PackClues PackClues::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return PackClues();
    }
    auto body = std::make_shared<Body>();
    body->schema = schemaOf(value);
    // Cache columns already hold cell positions.
    body->columns = numberMap(member(value, "columns"), false);
    body->years = numberMap(member(value, "years"), false);
    // No positive filter here, as parse applied it before the value was written.
    body->totals = numberMap(member(value, "totals"), false);
    if (const Json *rarities = member(value, "rarities"); rarities && rarities->is_array()) {
        for (const Json &item : *rarities) {
            if (item.is_string()) {
                body->rarities.append(textOf(item.get<std::string>()));
            }
        }
    }
    if (const Json *aliases = member(value, "aliases"); aliases && aliases->is_object()) {
        for (const auto &[key, list] : aliases->items()) {
            if (!list.is_array()) {
                continue;
            }
            QStringList names;
            for (const Json &item : list) {
                if (item.is_string()) {
                    names.append(textOf(item.get<std::string>()));
                }
            }
            body->aliases.set(textOf(key), names);
        }
    }
    if (const Json *groups = member(value, "homeGroups"); groups && groups->is_object()) {
        // The groups are taken over as stored, since the vote cannot be held again without the
        // rows.
        for (const auto &[key, set] : groups->items()) {
            if (set.is_string()) {
                body->homeGroups.set(textOf(key), textOf(set.get<std::string>()));
            }
        }
    }
    return PackClues(std::move(body));
}

int PackClues::schema() const
{
    return _b->schema;
}
const ClueMap<int> &PackClues::columns() const
{
    return _b->columns;
}
const ClueMap<int> &PackClues::years() const
{
    return _b->years;
}
const ClueMap<int> &PackClues::totals() const
{
    return _b->totals;
}
const QStringList &PackClues::rarities() const
{
    return _b->rarities;
}
const ClueMap<QStringList> &PackClues::aliases() const
{
    return _b->aliases;
}
const ClueMap<QString> &PackClues::homeGroups() const
{
    return _b->homeGroups;
}

QString PackClues::cell(const Row &row, const QString &column) const
{
    const int *position = _b->columns.find(column);
    return position ? clueText(row, *position) : QString();
}

// The rarity is the part of the label in cell 0 before the first " · ", and it counts only if the
// pack lists it. With "Rare" listed, "Rare · Holo" gives "Rare", while a plain "Holo" gives an
// empty text.
QString PackClues::rarityOf(const Row &row) const
{
    if (_b->rarities.isEmpty()) {
        return {};
    }
    const Json *label = cellAt(row, 0);
    if (!label || !label->is_string()) {
        return {};
    }
    const QString text = textOf(label->get<std::string>());
    const qsizetype cut = text.indexOf(u" · "_s);
    const QString first = cut < 0 ? text : text.left(cut);
    return _b->rarities.contains(first) ? first : QString();
}

QStringList PackClues::artistsOf(const Row &row) const
{
    const Json *credit = cellAt(row, 6);
    if (!credit || !credit->is_string()) {
        return {};
    }
    const QString text = textOf(credit->get<std::string>());
    if (text.trimmed().isEmpty()) {
        return {};
    }
    // The slash separates names only with a space on both sides, so "A/B" stays one name. "Ann /
    // Bo, Cy" gives Ann, Bo and Cy, the last one after trimming.
    static const QRegularExpression kSplit(u" / |,"_s);
    QStringList out;
    for (const QString &part : text.split(kSplit)) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !out.contains(name)) {
            out.append(name);
        }
    }
    // Aliases are looked up by the whole credit as it stands in the cell, untrimmed and unsplit,
    // so an alias key must match it exactly. The names go after the credited ones, without
    // repeats.
    if (const QStringList *more = _b->aliases.find(text)) {
        for (const QString &name : *more) {
            if (!out.contains(name)) {
                out.append(name);
            }
        }
    }
    return out;
}

QString PackClues::passcodeOf(const Row &row)
{
    return yugioh_passcode::rowPasscode(row);
}

// The year belongs to the set, found by the set name in cell 2; a set without a listed year gives
// none.
std::optional<int> PackClues::yearOf(const Row &row) const
{
    if (!row.is_array() || row.size() <= 2 || !row[2].is_string()) {
        return std::nullopt;
    }
    const int *year = _b->years.find(textOf(row[2].get<std::string>()));
    return year ? std::optional<int>(*year) : std::nullopt;
}

// Scans the years of all sets on each call; a pack without years has no earliest one, which is not
// the same as year 0.
std::optional<int> PackClues::earliestYear() const
{
    std::optional<int> out;
    for (const auto &[set, year] : _b->years.entries()) {
        if (!out || year < *out) {
            out = year;
        }
    }
    return out;
}

std::optional<int> PackClues::latestYear() const
{
    std::optional<int> out;
    for (const auto &[set, year] : _b->years.entries()) {
        if (!out || year > *out) {
            out = year;
        }
    }
    return out;
}

// Reads a mask from exactly 24 lower-case hex digits. Any other length, an upper-case digit or a
// foreign character gives none, never a partly filled mask.
std::optional<ClueMask> PackClues::maskOf(const Row &row, const QString &column) const
{
    const QString text = cell(row, column);
    if (text.size() != 24) {
        return std::nullopt;
    }
    ClueMask mask;
    for (qsizetype i = 0; i < 24; ++i) {
        const char16_t c = text[i].unicode();
        quint64 digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = quint64(c - u'0');
        } else if (c >= u'a' && c <= u'f') {
            digit = quint64(c - u'a' + 10);
        } else {
            return std::nullopt;
        }
        // The first 8 digits fill the 32 bits of `hi` and the other 16 the 64 bits of `lo`,
        // highest digit first. "00000001" followed by fifteen zeros and an "a" gives hi 1 and lo
        // 10.
        if (i < 8) {
            mask.hi = (mask.hi << 4) | quint32(digit);
        } else {
            mask.lo = (mask.lo << 4) | digit;
        }
    }
    // No text yields an empty mask: all zeros stands for none.
    if (mask == ClueMask {}) {
        return std::nullopt;
    }
    return mask;
}

// Uses the same prefix rule as the vote that filled the map. Groups in a cache file carry prefixes
// cut by that rule too, so a change to keyPrefixOf would leave them unmatched.
std::optional<QString> PackClues::homeGroupOf(const QString &cardKey) const
{
    const QString *set = _b->homeGroups.find(keyPrefixOf(cardKey));
    return set ? std::optional<QString>(*set) : std::nullopt;
}

// "BT1-001" gives "BT1". A key without a dash, or with the dash in front, is its own prefix, so
// the result is empty only for an empty key.
QString PackClues::keyPrefixOf(const QString &cardKey)
{
    const qsizetype dash = cardKey.indexOf(u'-');
    return dash >= 1 ? cardKey.left(dash) : cardKey;
}

namespace {

// The most frequent mask of one key's rows and the first row that carried it; none without masks.
std::optional<Json> effectRowOf(const PackClues &clues, const Json &rows)
{
    if (!rows.is_array()) {
        return std::nullopt;
    }
    // `first` points into the rows being walked, which outlive this list. A linear search is used
    // to find a mask among those already seen.
    struct Seen {
        ClueMask mask;
        qsizetype count;
        const Json *first;
    };
    std::vector<Seen> seen;
    for (const Json &row : rows) {
        if (!row.is_array() || row.size() <= 6) {
            continue;
        }
        const auto mask = clues.maskOf(row, u"txt"_s);
        if (!mask) {
            continue;
        }
        auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen &s) { return s.mask == *mask; });
        if (it == seen.end()) {
            seen.push_back({*mask, 1, &row});
        } else {
            ++it->count;
        }
    }
    const Seen *best = nullptr;
    for (const Seen &s : seen) {
        // The strict comparison keeps the mask seen first on a tie: with masks A, B, B, A both
        // count 2 and A wins.
        if (!best || s.count > best->count) {
            best = &s;
        }
    }
    // The row is copied, so the finished index does not depend on the lifetime of the card table.
    return best ? std::optional<Json>(*best->first) : std::nullopt;
}

}  // namespace

// Gives two parallel lists: the row at position i belongs to the key at position i. Keys without a
// usable mask appear in neither, so positions do not match those in the card table.
std::pair<QStringList, std::vector<PackClues::Row>> PackClues::gdTextIndex(const JsonMap &cards) const
{
    std::pair<QStringList, std::vector<Row>> out;
    cards.forEach([&](const QString &key, const Json &rows) {
        if (auto row = effectRowOf(*this, rows)) {
            out.first.append(key);
            out.second.push_back(std::move(*row));
        }
    });
    return out;
}

std::pair<QStringList, std::vector<PackClues::Row>> PackClues::gdTextIndex(const Json &cards) const
{
    std::pair<QStringList, std::vector<Row>> out;
    if (!cards.is_object()) {
        return out;
    }
    for (const auto &[key, rows] : cards.items()) {
        if (auto row = effectRowOf(*this, rows)) {
            out.first.append(textOf(key));
            out.second.push_back(std::move(*row));
        }
    }
    return out;
}

// Gives the index for a shared card table and keeps it for the next call when the table is a
// PackedCards. No table gives an empty index, never a null pointer.
std::shared_ptr<const PackClues::GdTextIndex> PackClues::gdTextIndex(const std::shared_ptr<const JsonMap> &cards) const
{
    if (!cards) {
        return std::make_shared<const GdTextIndex>();
    }
    // Any other kind of map is indexed afresh on each call and not remembered.
    if (dynamic_cast<const PackedCards *>(cards.get()) == nullptr) {
        return std::make_shared<const GdTextIndex>(gdTextIndex(*cards));
    }
    struct Stored {
        PackClues clues;  // holds the body, so its identity stays unique while stored
        std::shared_ptr<const GdTextIndex> index;
    };
    // Each thread has its own cache, so no lock is needed, but a second thread asking for the same
    // table builds the index again.
    thread_local WeakMapCache<JsonMap, Stored> cache(u"gundam effect index"_s);
    // The index depends on the clues as well as on the cards, since the "txt" column decides which
    // cell is read. Comparing the body pointers is cheap; equal clues with a separate body merely
    // cause a rebuild.
    if (Stored *known = cache.find(cards); known && known->clues._b == _b) {
        return known->index;
    }
    auto index = std::make_shared<const GdTextIndex>(gdTextIndex(*cards));
    cache.put(cards, Stored {*this, index});
    return index;
}

bool operator==(const PackClues &a, const PackClues &b)
{
    // Copies share a body, so the pointer test settles the common case; otherwise the tables are
    // compared by value, as for clues parsed and clues read back from a cache.
    return a._b == b._b || *a._b == *b._b;
}

}  // namespace tandrel
