// The JSON forms of a binder row and a binder head, read tolerantly and written byte for byte the same.
#include "app/binders/store/binders.h"

#include "app/model/card/model.h"
#include "app/model/json/json_number.h"
#include "app/platform/core/clock.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <type_traits>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

qint64 nowMs()
{
    return Clock::current().nowMs();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}
// The caller checks is_string() first; on another type get() throws the JSON library's own error
// instead of a BinderReadError.
QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

[[noreturn]] void wrongType(const char *key)
{
    throw BinderReadError(std::string("\"") + key + "\" has the wrong type");
}

// Absent and null are treated alike, so a key written as null, such as "price" on a row without
// one, reads back as missing. The pointer leads into `object` and is valid only while that lives
// unchanged.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A number truncated to a whole number; a value outside 64 bits is an error, never a wrapped count.
qint64 wholeOf(const Json &value, const char *key)
{
    if (!value.is_number())
        wrongType(key);
    if (const auto whole = json_number::integerOf<qint64>(value, json_number::Fraction::truncate))
        return *whole;
    throw BinderReadError(std::string("\"") + key + "\" is outside 64 bits");
}

QString stringOr(const Json &object, const char *key, const QString &fallback)
{
    const Json *v = member(object, key);
    if (v == nullptr)
        return fallback;
    if (!v->is_string())
        wrongType(key);
    return text(*v);
}

// Missing or null gives nullopt and leaves the default to the caller, while a value of another
// type throws, so damaged data is not mistaken for an absent key.
std::optional<qint64> optionalWhole(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (v == nullptr)
        return std::nullopt;
    return wholeOf(*v, key);
}

std::optional<double> optionalReal(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (v == nullptr)
        return std::nullopt;
    if (!v->is_number())
        wrongType(key);
    return v->get<double>();
}

// Tolerant keys: another type counts as missing.
std::optional<QString> looseString(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    return v != nullptr && v->is_string() ? std::optional<QString>(text(*v)) : std::nullopt;
}

// Only the JSON boolean true counts: 1, "true" and null read as false without an error.
bool exactlyTrue(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Ids minted for heads without one during this run, so two in one millisecond still differ.
QSet<QString> &mintedIds()
{
    static QSet<QString> ids;
    return ids;
}

// The first id of a millisecond is "b" and the clock value, say b1700000000000; while an id is
// taken the search goes on with b1700000000000-2, then -3. Both the ids of this run and `idTaken`
// are asked, and `idTaken` may be an empty function.
QString mintId(const std::function<bool(const QString &)> &idTaken)
{
    const QString base = u"b"_s + QString::number(nowMs());
    QString id = base;
    for (int n = 2; mintedIds().contains(id) || (idTaken && idTaken(id)); ++n)
        id = base + u'-' + QString::number(n);
    mintedIds().insert(id);
    return id;
}

// The values of a head before any Binder exists, so a caller can still correct one, as
// Binder::fromJson does with the game, before binderOf builds the binder.
struct Head {
    QString id;
    QString name;
    QString game;
    qint64 created = 0;
    std::optional<QString> sort;
    bool sortRev = false;
    QStringList sortThen;
    BinderStackMode stack = BinderStackMode::name;
    std::optional<double> cost;
    std::vector<BinderGroup> groups;
};

// Keys differ in strictness: a wrong type in "id", "name", "created" or "cost" fails the read,
// while "game", "sort", "sortRev" and "stack" fall back to their defaults. An id that is present
// is kept even when it is empty text; only a missing or null one is minted.
Head readHead(const Json &head, const std::function<bool(const QString &)> &idTaken)
{
    if (!head.is_object())
        throw BinderReadError("the head is not an object");
    Head h;
    const Json *id = member(head, "id");
    if (id != nullptr && !id->is_string())
        wrongType("id");
    h.name = stringOr(head, "name", u"Binder"_s);
    const auto game = looseString(head, "game");
    h.game = game && !game->isEmpty() ? *game : u"mtg"_s;
    h.created = optionalWhole(head, "created").value_or(nowMs());
    h.sort = looseString(head, "sort");
    h.sortRev = exactlyTrue(head, "sortRev");
    if (const auto it = head.find("sortThen"); it != head.end())
        h.sortThen = Binder::_sortThenOf(*it);
    const auto stack = looseString(head, "stack");
    // Any value but "print" means stacking by name, which matches headJson writing the key for
    // print alone.
    h.stack = stack && *stack == u"print"_s ? BinderStackMode::print : BinderStackMode::name;
    h.cost = optionalReal(head, "cost");
    if (const auto it = head.find("groups"); it != head.end())
        h.groups = binders::_groupsOf(*it);
    // The id last: a binder that fails to read must not use up a minted id.
    h.id = id != nullptr ? text(*id) : mintId(idTaken);
    return h;
}

// Takes the rows as they are, so duplicates must be folded before this call.
std::shared_ptr<Binder> binderOf(Head h, BinderRows folded)
{
    BinderInit init;
    init.cost = h.cost;
    init.createdAt = h.created;
    init.entries = std::move(folded);
    init.game = std::move(h.game);
    init.groups = std::move(h.groups);
    init.sort = std::move(h.sort);
    init.sortReversed = h.sortRev;
    init.sortThen = std::move(h.sortThen);
    init.stackMode = h.stack;
    return std::make_shared<Binder>(std::move(h.id), std::move(h.name), std::move(init));
}

}  // namespace

namespace binders {

// Uses the object's own game if it is non-empty text, otherwise the game most cards carry,
// counting a card without one as "mtg". With no cards the result is "mtg".
QString _migrateGame(const Json &object)
{
    if (const auto it = object.find("game"); it != object.end() && it->is_string() && !it->get<std::string>().empty())
        return text(*it);
    // Hash iteration has no fixed order, so the order of first appearance is kept apart to settle
    // ties. For cards pokemon, mtg, mtg, pokemon both counts are 2, and pokemon wins because only
    // a larger count replaces the best.
    QStringList order;
    QHash<QString, int> counts;
    if (const auto cards = object.find("cards"); cards != object.end() && cards->is_array()) {
        for (const auto &c : *cards) {
            if (!c.is_object())
                continue;
            const auto g = c.find("game");
            const QString cg = g != c.end() && g->is_string() ? text(*g) : u"mtg"_s;
            if (!counts.contains(cg))
                order.append(cg);
            ++counts[cg];
        }
    }
    QString best = u"mtg"_s;
    int most = 0;
    for (const QString &g : order) {
        if (counts[g] > most) {
            most = counts[g];
            best = g;
        }
    }
    return best;
}

QByteArray dumpJsonBytes(const Json &json)
{
    // Indent -1 gives one line without extra spaces, and non-ASCII characters stay as UTF-8. The
    // strict handler throws on invalid UTF-8 instead of replacing it.
    const std::string s = json.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString dumpJson(const Json &json)
{
    return QString::fromUtf8(dumpJsonBytes(json));
}

}  // namespace binders

// ---------------------------------------------------------------- rows

// Every field read here past the card is packed by _lineState as well: the save copies a row's old line
// while that state holds.
Json BinderEntry::toJson() const
{
    // An ordered_json object keeps insertion order, so the order of these assignments is the key
    // order in the text. Moving one changes the bytes of every row.
    Json j = Json::object();
    j["name"] = utf8(_card.name());
    j["set"] = utf8(_card.set());
    j["setName"] = utf8(_card.setName());
    j["cn"] = utf8(_card.cn());
    j["id"] = utf8(_card.id());
    j["tells"] = utf8(_card.tells());
    j["img"] = _card.img() ? Json(utf8(*_card.img())) : Json(nullptr);
    Json finishes = Json::array();
    for (const QString &f : _card.finishes())
        finishes.push_back(utf8(f));
    j["finishes"] = std::move(finishes);
    j["lang"] = utf8(_card.lang());
    j["qty"] = _qty;
    j["finish"] = utf8(_finish);
    j["price"] = _priceUsd ? Json(*_priceUsd) : Json(nullptr);
    j["game"] = utf8(_game);
    j["at"] = _addedAt;
    if (!_sold.isEmpty()) {
        Json sold = Json::array();
        for (const double s : _sold)
            sold.push_back(s);
        j["sold"] = std::move(sold);
    }
    if (_yourValueCents)
        j["yv"] = *_yourValueCents;
    if (_yourValueAt)
        j["yvAt"] = *_yourValueAt;
    if (_yourValueOwn)
        j["yvo"] = true;
    // Written only when it says more than "yvAt": with yvAt 100, a last value of 100 is left out
    // and 150 is written.
    if (_yourValueLast && (!_yourValueAt || *_yourValueLast > *_yourValueAt))
        j["yvLast"] = *_yourValueLast;
    // "nm" is what fromJson assumes for a missing key, so it is not written. A graded row's
    // condition is left out whatever it is.
    if (!isGraded() && _cond != u"nm"_s)
        j["cond"] = utf8(_cond);
    // Company and grade are written as a pair or not at all.
    if (_gradeCo && _grade) {
        j["gco"] = utf8(*_gradeCo);
        j["gr"] = utf8(*_grade);
    }
    if (_groups)
        j["grp"] = binders::_groupMapJson(*_groups);
    if (!_card.mark().isEmpty())
        j["pk"] = utf8(_card.mark());
    return j;
}

namespace {

// Copies the value's bytes as they lie in memory, so T must hold no pointers and no padding, or
// equal values could pack differently.
template <typename T> void packPlain(QByteArray &into, const T &value)
{
    into.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// The length goes first so that neighbouring texts cannot run together: "ab" then "c" packs
// differently from "a" then "bc".
void packText(QByteArray &into, const QString &text)
{
    packPlain(into, static_cast<qint32>(text.size()));
    into.append(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
}

template <typename T> void packOptional(QByteArray &into, const std::optional<T> &value)
{
    // The leading byte keeps an absent value apart from a zero one: no price packs as a single 0
    // byte, a price of 0.0 as a 1 byte followed by the double.
    into.append(value ? '\1' : '\0');
    if (value) {
        // A QString object holds a pointer to its characters, so its raw bytes would differ
        // between equal texts.
        if constexpr (std::is_same_v<T, QString>)
            packText(into, *value);
        else
            packPlain(into, *value);
    }
}

}  // namespace

// Replaces what `into` held with the row's raw fields, including values toJson would leave out, so
// two states can differ while their lines are equal. The card's own fields are not part of it.
void BinderEntry::_lineState(QByteArray &into) const
{
    // Unlike clear(), resize(0) can keep the allocated buffer, so one array can serve many rows
    // without a new allocation for each.
    into.resize(0);
    packPlain(into, _qty);
    packText(into, _finish);
    packOptional(into, _priceUsd);
    packText(into, _game);
    packPlain(into, _addedAt);
    // The count comes first, as with texts, so a longer list cannot be mistaken for a shorter one
    // followed by other fields.
    packPlain(into, static_cast<qint32>(_sold.size()));
    for (const double s : _sold)
        packPlain(into, s);
    packOptional(into, _yourValueCents);
    packOptional(into, _yourValueAt);
    packOptional(into, _yourValueLast);
    into.append(_yourValueOwn ? '\1' : '\0');
    packText(into, _cond);
    packOptional(into, _gradeCo);
    packOptional(into, _grade);
    into.append(_groups ? '\1' : '\0');
    if (_groups) {
        packPlain(into, static_cast<qint32>(_groups->size()));
        for (const auto &[id, count] : *_groups) {
            packText(into, id);
            packPlain(into, count);
        }
    }
}

// Descriptive keys such as "name", "set" and "finish" throw on a wrong type, while "cond", "gco",
// "gr" and "pk" count as missing then. `defaultGame` stands in only for a missing or null game; an
// empty text is kept.
std::shared_ptr<BinderEntry> BinderEntry::fromJson(const Json &json, const QString &defaultGame)
{
    if (!json.is_object())
        throw BinderReadError("a card is not an object");
    const QString game = stringOr(json, "game", defaultGame);
    QString set = stringOr(json, "set", QString());
    QString cn = stringOr(json, "cn", QString());
    // Runs before the card is built, because the card is constructed from the healed set and
    // number, which are replaced together.
    if (const auto healed = model::healStoredPackSetCn(game, cn, set)) {
        set = healed->set;
        cn = healed->cn;
    }
    // No row holds fewer than no copies: a negative count from a file is held at 0, so it adds nothing
    // to a binder's totals and goes with the clean-ups that remove rows below one copy.
    const qint64 qty = std::max<qint64>(0, optionalWhole(json, "qty").value_or(1));
    // A row without copies loses a value marked as its own, along with its groups: qty -3 with
    // "yvo" true and "yv" 500 becomes quantity 0 with no value. Without "yvo" the value keys are
    // still read.
    const bool dropValue = qty < 1 && exactlyTrue(json, "yvo");

    std::optional<QString> img;
    if (const Json *v = member(json, "img")) {
        if (!v->is_string())
            wrongType("img");
        img = text(*v);
    }
    QStringList finishes = CardResult::defaultFinishes();
    // A missing or null list keeps the default finishes, but an empty list clears them. Entries
    // that are not texts are skipped.
    if (const Json *v = member(json, "finishes")) {
        if (!v->is_array())
            wrongType("finishes");
        finishes.clear();
        for (const auto &f : *v) {
            if (f.is_string())
                finishes.append(text(f));
        }
    }
    CardResult card(stringOr(json, "name", u"?"_s), set, stringOr(json, "setName", QString()), cn,
        stringOr(json, "id", QString()), stringOr(json, "tells", QString()), u"binder"_s, img, std::nullopt, finishes,
        stringOr(json, "lang", u"en"_s), looseString(json, "pk").value_or(QString()));

    BinderEntryInit init;
    init.qty = qty;
    init.finish = stringOr(json, "finish", u"nonfoil"_s);
    const std::optional<double> price = optionalReal(json, "price");
    init.addedAt = optionalWhole(json, "at").value_or(nowMs());
    if (const Json *v = member(json, "sold")) {
        if (!v->is_array())
            wrongType("sold");
        for (const auto &s : *v) {
            if (s.is_number())
                init.sold.append(s.get<double>());
        }
    }
    if (!dropValue) {
        init.yourValueCents = optionalWhole(json, "yv");
        init.yourValueAt = optionalWhole(json, "yvAt");
        init.yourValueLast = optionalWhole(json, "yvLast");
        init.yourValueOwn = exactlyTrue(json, "yvo");
    }
    init.cond = looseString(json, "cond").value_or(u"nm"_s);
    init.gradeCo = looseString(json, "gco");
    init.grade = looseString(json, "gr");
    auto row = std::make_shared<BinderEntry>(std::move(card), game, price, std::move(init));
    if (!dropValue) {
        if (const auto it = json.find("grp"); it != json.end())
            row->_setGroupMap(binders::_groupMapOf(*it));
    }
    return row;
}

// ---------------------------------------------------------------- heads

Json Binder::headJson() const
{
    Json j = Json::object();
    j["id"] = utf8(_id);
    j["name"] = utf8(_name);
    j["game"] = utf8(_game);
    j["created"] = _createdAt;
    if (_sort)
        j["sort"] = utf8(*_sort);
    if (_sortReversed)
        j["sortRev"] = true;
    if (!_sortThen.isEmpty()) {
        Json then = Json::array();
        for (const QString &s : _sortThen)
            then.push_back(utf8(s));
        j["sortThen"] = std::move(then);
    }
    if (_stackMode == BinderStackMode::print)
        j["stack"] = "print";
    if (_cost)
        j["cost"] = *_cost;
    if (!_mergedFrom.isEmpty()) {
        Json merged = Json::array();
        for (const QString &id : _mergedFrom)
            merged.push_back(utf8(id));
        j["mergedFrom"] = std::move(merged);
    }
    if (!_groups.empty()) {
        Json groups = Json::array();
        // The JSON library turns a braced list of pairs that each start with a string into an
        // object, not an array.
        for (const BinderGroup &g : _groups)
            groups.push_back(Json {{"id", utf8(g.id)}, {"name", utf8(g.name)}, {"at", g.at}});
        j["groups"] = std::move(groups);
    }
    if (!_imports.isEmpty()) {
        Json imports = Json::array();
        for (const QString &s : _imports)
            imports.push_back(utf8(s));
        j["imports"] = std::move(imports);
    }
    return j;
}

// Keeps one signature per path, the newest at the end of the list. For "a|b.csv|10|20" the path is
// "a|b.csv", so an earlier "a|b.csv|5|7" is replaced. A signature needs at least three fields, as
// the path comes out empty with fewer.
void Binder::noteImport(const QString &signature)
{
    // The path is all but the last two fields: a path may itself hold "|".
    const auto pathOf = [](const QString &s) { return s.section(u'|', 0, -3); };
    const QString path = pathOf(signature);
    _imports.removeIf([&](const QString &s) { return pathOf(s) == path; });
    _imports.append(signature);
}

Json Binder::toJson() const
{
    Json j = headJson();
    Json cards = Json::array();
    for (const auto &row : _entries)
        cards.push_back(row->toJson());
    j["cards"] = std::move(cards);
    return j;
}

QStringList Binder::_sortThenOf(const Json &value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const auto &s : value) {
        if (s.is_string() && !s.get<std::string>().empty())
            out.append(text(s));
    }
    return out;
}

std::shared_ptr<Binder> Binder::fromParts(
    const Json &head, const BinderRows &rows, const std::function<bool(const QString &)> &idTaken)
{
    return _fromFoldedParts(head, binders::foldDuplicateEntries(rows), idTaken);
}

// For callers whose rows are already folded; fromParts folds first and then comes here. The merge
// markers and import signatures are set on the finished binder, since binderOf does not carry
// them.
std::shared_ptr<Binder> Binder::_fromFoldedParts(
    const Json &head, BinderRows folded, const std::function<bool(const QString &)> &idTaken)
{
    auto binder = binderOf(readHead(head, idTaken), std::move(folded));
    QStringList merged;
    if (const auto it = head.find("mergedFrom"); it != head.end() && !it->is_null()) {
        // A single value is read as a list of one, so "b1" and ["b1"] give the same markers. Empty
        // texts, repeats and non-texts are dropped, and the order of first appearance stays.
        const Json list = it->is_array() ? *it : Json::array({*it});
        for (const auto &id : list) {
            if (!id.is_string())
                continue;
            const QString m = text(id);
            if (!m.isEmpty() && !merged.contains(m))
                merged.append(m);
        }
    }
    binder->_mergedFrom = merged;
    // Written only by this program; anything but a list of texts is left out rather than failing the file.
    if (const auto it = head.find("imports"); it != head.end() && it->is_array()) {
        for (const auto &s : *it) {
            if (s.is_string() && !s.get<std::string>().empty())
                binder->_imports.append(text(s));
        }
    }
    return binder;
}

// Reads head and cards from one object. Neither "mergedFrom" nor "imports" is taken over from this
// form.
std::shared_ptr<Binder> Binder::fromJson(const Json &json, const std::function<bool(const QString &)> &idTaken)
{
    if (!json.is_object())
        throw BinderReadError("a binder is not an object");
    Json head = json;
    head.erase("mergedFrom");
    // The old file may lack a game: the one most of its cards carry.
    const Json *game = member(json, "game");
    // Checked here because both readHead and _migrateGame would quietly pass over a game of
    // another type.
    if (game != nullptr && !game->is_string())
        wrongType("game");
    Head h = readHead(head, idTaken);
    // Replaces readHead's "mtg" fallback and must come before the rows, which take it as their
    // default. With three pokemon cards and one without a game the binder becomes pokemon, and so
    // does the fourth card.
    h.game = binders::_migrateGame(json);
    BinderRows rows;
    if (const Json *cards = member(json, "cards")) {
        if (!cards->is_array())
            wrongType("cards");
        for (const auto &c : *cards) {
            // Entries that are not objects are skipped, but an object with a bad field still fails
            // the whole binder.
            if (c.is_object())
                rows.push_back(BinderEntry::fromJson(c, h.game));
        }
    }
    return binderOf(std::move(h), binders::foldDuplicateEntries(rows));
}

void Binder::_spendMarkers(const std::function<bool(const QString &)> &spent)
{
    if (_mergedFrom.isEmpty())
        return;
    // Taken before the markers go, as it is the only way to tell whether savedHead matched the
    // head until now.
    const QString before = binders::dumpJson(headJson());
    _mergedFrom.removeIf(spent);
    // If the two matched, savedHead follows the new head, so dropping markers alone leaves no
    // difference between them. If they already differed, savedHead is left alone and the earlier
    // change is not hidden.
    if (savedHead && *savedHead == before)
        savedHead = binders::dumpJson(headJson());
}

}  // namespace tandrel
