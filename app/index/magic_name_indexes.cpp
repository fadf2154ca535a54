// Building the Magic name tables in a worker and packing them into name indexes.
#include "app/index/magic_name_indexes.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::magic_name_indexes {

// Built on the first call and shared afterwards. The language makes that first initialisation
// thread-safe, which matters because the tables can be built in a worker.
const QStringList &pre1998Sets()
{
    static const QStringList sets {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"4ed"_s, u"5ed"_s, u"arn"_s, u"atq"_s,
        u"leg"_s, u"drk"_s, u"fem"_s, u"ice"_s, u"chr"_s, u"hml"_s, u"all"_s, u"mir"_s, u"vis"_s, u"wth"_s, u"tmp"_s,
        u"sth"_s, u"por"_s, u"p02"_s};
    return sets;
}

const QStringList &lookAlikeSets()
{
    static const QStringList sets {u"ced"_s, u"cei"_s, u"sum"_s, u"30a"_s, u"fbb"_s, u"4bb"_s, u"ren"_s, u"rin"_s};
    return sets;
}

// Sorts the index keys of the old sets by normalised title, so printings of one name from several
// sets can be found together. Rows from sets in neither list are ignored.
TitleMaps titleMaps(const JsonMap &rows)
{
    TitleMaps maps;
    const QSet<QString> pre(pre1998Sets().begin(), pre1998Sets().end());
    const QSet<QString> alike(lookAlikeSets().begin(), lookAlikeSets().end());
    rows.forEach([&](const QString &key, const ordered_json &row) {
        const qsizetype slash = key.indexOf(u'/');
        // A slash at position 0 would mean an empty set code, and -1 no slash at all, so both are
        // skipped. Rows without a text name in cell 1 are skipped as well.
        if (slash < 1 || !row.is_array() || row.size() < 2 || !row[1].is_string())
            return;
        const QString set = key.left(slash);
        const bool isPre = pre.contains(set);
        if (!isPre && !alike.contains(set))
            return;
        const QString name = magic_solver_policy::normTitle(QString::fromStdString(row[1].get<std::string>()));
        (isPre ? maps.title : maps.lookalike).append(name, key);
    });
    return maps;
}

// Each summary line is made while its counts are still in place: the title line from the tables
// already filled, the legacy line before the vocabulary is moved out. If sets has no "meta"
// object, the legacy tables stay empty and their line reports zeros.
MagicNameTables magicNameTables(const JsonMap &rows, const ordered_json &sets)
{
    MagicNameTables tables;
    TitleMaps maps = titleMaps(rows);
    tables.title = std::move(maps.title);
    tables.lookalike = std::move(maps.lookalike);
    tables.titleLine = titleIndexLine(tables.title.size(), tables.lookalike.size());
    magic_solver_policy::LegacyNameVocab vocab;
    if (sets.is_object()) {
        const auto meta = sets.find("meta");
        if (meta != sets.end() && meta->is_object())
            vocab = magic_solver_policy::legacyNameVocab(rows, *meta);
    }
    tables.legacyLine = legacyNameIndexLine(vocab);
    tables.classic = std::move(vocab.classic);
    tables.late = std::move(vocab.late);
    tables.modern = std::move(vocab.modern);
    return tables;
}

LateNames::LateNames()
    : _packed(PackedJsonMap::empty())
{
}

// The names A, B, A are stored as A, B. The value 0 only fills the slot, since membership is all
// that is asked of the map.
LateNames LateNames::fromNames(const QStringList &names)
{
    PackedJsonMap::Builder builder;
    builder.reserve(names.size());
    QSet<QString> seen;
    seen.reserve(names.size());
    for (const QString &name : names) {
        if (!seen.contains(name)) {
            seen.insert(name);
            builder.add(QStringView(name), ordered_json(0));
        }
    }
    return fromPacked(builder.finish());
}

LateNames LateNames::fromPacked(PackedJsonMap map)
{
    LateNames late;
    late._packed = std::move(map);
    return late;
}

const QStringList &LateNames::names() const
{
    // The decoding runs only when the list is first wanted, so contains() and size() never pay for
    // it.
    return _names.get([this] {
        QStringList names;
        names.reserve(_packed.length());
        for (qsizetype i = 0; i < _packed.length(); ++i)
            names.append(_packed.keyAt(i));
        return names;
    });
}

// With equal sizes and no name stored twice, checking one direction is enough: if every name of a
// is in b, then b has no room for another. Entry order plays no part.
bool operator==(const LateNames &a, const LateNames &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a._packed.length(); ++i) {
        if (!b._packed.containsKey(a._packed.keyAt(i)))
            return false;
    }
    return true;
}

PackedNameIndex packNames(const NameKeys &names)
{
    // Built through the hashed builder: a JSON object of tens of thousands of names would be
    // quadratic to assemble.
    PackedJsonMap::Builder builder;
    builder.reserve(names.size());
    for (const QString &name : names.names) {
        ordered_json list = ordered_json::array();
        // The lookup result is used unchecked, which relies on each listed name having its keys in
        // the same NameKeys.
        for (const QString &key : *names.find(name))
            list.push_back(key.toStdString());
        builder.add(QStringView(name), list);
    }
    return PackedNameIndex::fromPacked(builder.finish());
}

// Fills the name tables and their summary lines only. The cards, the printings and the version
// keep their defaults and have to come from elsewhere.
MagicIndexTables packTables(const MagicNameTables &tables)
{
    MagicIndexTables packed;
    packed.title = packNames(tables.title);
    packed.lookalike = packNames(tables.lookalike);
    packed.classic = packNames(tables.classic);
    packed.modern = packNames(tables.modern);
    packed.late = LateNames::fromNames(tables.late);
    packed.titleLine = tables.titleLine;
    packed.legacyLine = tables.legacyLine;
    return packed;
}

QString titleIndexLine(qsizetype titles, qsizetype lookalikes)
{
    return u"title index: %1 pre-1998 names, %2 with a look-alike reprint"_s.arg(titles).arg(lookalikes);
}

// Adds up the key lists, so two names with 3 and 2 keys give 5. A key filed under two names counts
// twice.
qsizetype printingsIn(const NameKeys &map)
{
    qsizetype n = 0;
    for (const auto &keys : map.keys)
        n += keys.size();
    return n;
}

QString legacyNameIndexLine(const magic_solver_policy::LegacyNameVocab &vocab)
{
    // Each arg() call fills the lowest marker left, so the calls must stay in the order of the
    // numbers in the text.
    return u"legacy name index: %1 names, %2 printings (1993-2004; %3 names only 2004 prints); "
           "modern retro-style: %4 names, %5 printings (2004-2035)"_s.arg(vocab.classic.size())
               .arg(printingsIn(vocab.classic))
               .arg(vocab.late.size())
               .arg(vocab.modern.size())
               .arg(printingsIn(vocab.modern));
}

}  // namespace tandrel::magic_name_indexes
