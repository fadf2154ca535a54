// Parsing of break tables and the kind and character questions they answer.
#include "app/stream/breaks/pack_breaks.h"

#include "app/model/json/json_number.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// The value must hold text, as get throws for any other type; the callers check is_string first.
QString textOf(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The pointer leads into the object itself, so it is valid only as long as the object lives
// unchanged.
const Json *member(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// An integral JSON number (1 and 1.0 alike) within [0, count).
std::optional<int> kindNumber(const Json &value, qsizetype count)
{
    const std::optional<int> n = json_number::integerOf<int>(value);
    return n && *n >= 0 && *n < count ? n : std::nullopt;
}

}  // namespace

QList<BreakTable> BreakTables::of(const QString &game) const
{
    // Magic is decided first, so neither packs nor byGame is asked for "mtg". Calling an empty
    // std::function throws, hence the check.
    if (game == u"mtg"_s)
        return magic ? magic() : QList<BreakTable> {};
    // Once packs is set its answer is final: an empty list from it does not fall back to byGame.
    if (packs)
        return packs(game);
    return byGame.value(game);
}

QString BreakTable::byName() const
{
    switch (_by) {
    case By::key:
        return u"key"_s;
    case By::id:
        return u"id"_s;
    case By::name:
        return u"name"_s;
    }
    return {};
}

std::optional<BreakTable> BreakTable::fromJson(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    BreakTable t;
    const Json *by = member(value, "by");
    // Set together with _by in the branches below, so the list that is read always fits the value
    // that is looked up later.
    const char *listName = nullptr;
    if (!by || !by->is_string()) {
        return std::nullopt;
    }
    const std::string &byText = by->get_ref<const std::string &>();
    if (byText == "key") {
        t._by = By::key;
        listName = "keys";
    } else if (byText == "id") {
        t._by = By::id;
        listName = "ids";
    } else if (byText == "name") {
        t._by = By::name;
        listName = "names";
    } else {
        return std::nullopt;
    }
    const Json *kinds = member(value, "kinds");
    const Json *lists = member(value, listName);
    // List k holds the values of kind k, so a differing number of lists would leave kinds and
    // lists unpaired. The whole table is refused.
    if (!kinds || !kinds->is_array() || kinds->empty() || !lists || !lists->is_array()
        || lists->size() != kinds->size()) {
        return std::nullopt;
    }
    for (const Json &kind : *kinds) {
        // Skipping a bad kind would shift the index of every later one against its list, so it
        // ends the parse instead.
        if (!kind.is_string()) {
            return std::nullopt;
        }
        t._kinds.append(textOf(kind));
    }
    for (size_t k = 0; k < lists->size(); ++k) {
        const Json &list = (*lists)[k];
        if (!list.is_array()) {
            return std::nullopt;
        }
        for (const Json &item : list) {
            // A value listed under several kinds belongs to the first.
            if (item.is_string() && !t._kindIndex.contains(textOf(item))) {
                t._kindIndex.insert(textOf(item), int(k));
            }
        }
    }
    if (const Json *overrides = member(value, "overrides"); overrides && overrides->is_object()) {
        for (const auto &[id, kind] : overrides->items()) {
            // An index outside the kinds is dropped here, so indexOf can return an override
            // unchecked. With three kinds, 2 is kept while 3 and -1 are not.
            if (const auto index = kindNumber(kind, t._kinds.size())) {
                t._overrides.insert(QString::fromStdString(id), *index);
            }
        }
    }
    if (const Json *names = member(value, "nocharKinds"); names && names->is_array()) {
        for (const Json &name : *names) {
            if (!name.is_string()) {
                continue;
            }
            // Names are turned into indexes so that isCharacter can compare them with indexOf's
            // result. A name that matches no kind is skipped.
            const qsizetype index = t._kinds.indexOf(textOf(name));
            if (index >= 0) {
                t._nocharKinds.insert(int(index));
            }
        }
    }
    if (const Json *nochar = member(value, "nochar"); nochar && nochar->is_array()) {
        for (const Json &item : *nochar) {
            if (item.is_string()) {
                t._nochar.insert(textOf(item));
            }
        }
    }
    if (const Json *label = member(value, "label"); label && label->is_string()) {
        t._label = textOf(*label);
    }
    if (const Json *prefix = member(value, "prefix"); prefix && prefix->is_string()) {
        t._prefix = textOf(*prefix);
    }
    return t;
}

std::optional<QString> BreakTable::bare(const QString &id) const
{
    if (id.isEmpty()) {
        return std::nullopt;
    }
    const QStringList parts = id.split(u':');
    // With the prefix "ygo:", "ygo:12345:ja" is cut to "ygo:12345" and then to "12345". An id
    // without a colon is kept whole. If the prefix is all there is, the result is an empty text,
    // not none.
    QString out = parts.size() >= 2 ? parts[0] + u':' + parts[1] : id;
    if (!_prefix.isEmpty() && out.startsWith(_prefix)) {
        out.remove(0, _prefix.size());
    }
    return out;
}

std::optional<int> BreakTable::indexOf(const QString &key, const QString &id, const QString &name) const
{
    const auto lookup = [this](const QString &value) -> std::optional<int> {
        const auto it = _kindIndex.constFind(value);
        return it == _kindIndex.cend() ? std::nullopt : std::optional<int>(*it);
    };
    // Tables by name leave here, so neither the id nor the overrides affect them.
    if (_by == By::name) {
        return name.isEmpty() ? std::nullopt : lookup(name);
    }
    // Overrides come before the lists: an id listed under kind 0 with an override of 2 gives 2. In
    // a table by key this also works for a card whose key is empty or unlisted.
    const std::optional<QString> bareId = bare(id);
    if (bareId) {
        const auto it = _overrides.constFind(*bareId);
        if (it != _overrides.cend()) {
            return *it;
        }
    }
    if (_by == By::id) {
        return bareId ? lookup(*bareId) : std::nullopt;
    }
    return key.isEmpty() ? std::nullopt : lookup(key);
}

bool BreakTable::isCharacter(const QString &id, const QString &key, const QString &name) const
{
    if (!_nocharKinds.isEmpty()) {
        // indexOf takes the key first, while this method takes the id first. All are QStrings, so
        // swapped arguments would compile and look up the wrong value.
        const auto kind = indexOf(key, id, name);
        // Once the table names such kinds, nochar is not consulted. A card whose kind is unknown
        // counts as a character.
        return !kind || !_nocharKinds.contains(*kind);
    }
    // Compares the same card value that the table's lists use; overrides play no part. An id is
    // reduced by bare first, so "fw:2:foil" matches an entry "fw:2" in a table without a prefix.
    if (!_nochar.isEmpty()) {
        std::optional<QString> value;
        switch (_by) {
        case By::name:
            value = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
            break;
        case By::id:
            value = bare(id);
            break;
        case By::key:
            value = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
            break;
        }
        return !value || !_nochar.contains(*value);
    }
    return true;
}

namespace pack_breaks {

QList<BreakTable> parseBreaks(const Json &value)
{
    QList<BreakTable> out;
    if (!value.is_array()) {
        return out;
    }
    for (const Json &item : value) {
        // Unusable elements are left out, so a table's position in the result can differ from its
        // position in the input.
        if (auto table = BreakTable::fromJson(item)) {
            out.append(std::move(*table));
        }
    }
    return out;
}

}  // namespace pack_breaks

}  // namespace tandrel
