// Each folder under pack_resolve/<game>/<case>/ holds one resolution: the read plan and the frame's
// clues (plan.json), the frame's text (ocr.txt) and what the resolution must give (expected.json). The
// packs are the game folder's JSON files: pack.json unless the plan names another.
#include "app/identify/clue/clue_verify_harvest.h"

#include "app/identify/clue/pack_name_index.h"
#include "app/identify/pack/pack_resolver.h"
#include "app/model/json/packed_map_view.h"
#include "app/scan_core/worker/ask_copy.h"
#include "tests/support/json_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

using test::readJson;

// Gives an empty string when the field is missing or is not a string. find() also returns end() on
// a null value, so a plan without a "read" object passes through here without throwing.
QString text(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Keeps a missing field apart from an empty one: "" in the JSON gives an engaged optional, so a
// caller's value_or() fallback does not replace it.
std::optional<QString> maybeText(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// value() throws on anything but an object, hence the is_object() check. A missing field is false;
// a field present with a non-boolean value still throws.
bool flag(const ordered_json &object, const char *name)
{
    return object.is_object() && object.value(name, false);
}

// Keeps the order of the cards, because the order in which they are offered is part of what a case
// checks.
ordered_json idsOf(const std::vector<CardResult> &cards)
{
    ordered_json out = ordered_json::array();
    for (const CardResult &c : cards)
        out.push_back(c.id().toStdString());
    return out;
}

// A QSet has no stable iteration order, so the ids are sorted before they become text that is
// compared.
ordered_json sortedIds(const QSet<QString> &ids)
{
    QStringList list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    ordered_json out = ordered_json::array();
    for (const QString &id : list)
        out.push_back(id.toStdString());
    return out;
}

// Turns a map keyed by pick id into a JSON object, running each value through the given function.
// ordered_json keeps insertion order and the results are compared as text, so the picks go in
// sorted; expected.json must list them sorted too.
template <typename Map, typename Value> ordered_json byPick(const Map &map, Value value)
{
    QStringList picks = map.keys();
    std::sort(picks.begin(), picks.end());
    ordered_json out = ordered_json::object();
    for (const QString &pick : picks)
        out[pick.toStdString()] = value(map.value(pick));
    return out;
}

// Flattens the answer and the state that resolve() left on the resolver into one JSON object. The
// fields must be added in the same order as in expectedOf(), since the two are compared as dumped
// text. A new resolver output needs a line in both functions.
ordered_json describe(const PackCandidateResolver &r, const std::optional<CardResult> &answer)
{
    ordered_json out = ordered_json::object();
    out["answer"] = answer ? ordered_json(answer->id().toStdString()) : ordered_json();
    if (answer) {
        // An absent image or price becomes null, which keeps it distinct from an empty string.
        const auto opt
            = [](const std::optional<QString> &v) { return v ? ordered_json(v->toStdString()) : ordered_json(); };
        // The order of these keys counts as well: a "card" object in expected.json replaces the
        // default as a whole, so it must list its keys in this order.
        out["card"] = {{"name", answer->name().toStdString()}, {"set", answer->set().toStdString()},
            {"cn", answer->cn().toStdString()}, {"tells", answer->tells().toStdString()},
            {"matched", answer->matched().toStdString()}, {"img", opt(answer->img())}, {"price", opt(answer->price())},
            {"lang", answer->lang().toStdString()}};
    } else {
        out["card"] = nullptr;
    }
    out["trace"] = r.trace.toStdString();
    out["asks"] = byPick(r.asks, idsOf);
    out["asReadIds"] = byPick(r.asReadIds, sortedIds);
    out["survivorIds"] = byPick(r.survivorIds, [](const QString &id) { return id.toStdString(); });
    ordered_json notes = ordered_json::array();
    for (const QString &note : r.notes)
        notes.push_back(note.toStdString());
    out["notes"] = notes;
    out["vouch"] = r.vouch
        ? ordered_json {{"id", r.vouch->id.toStdString()}, {"cleared", r.vouch->cleared}, {"badge", r.vouch->badge}}
        : ordered_json();
    out["confirmedId"] = r.confirmedId.toStdString();
    out["confirmedBy"] = r.confirmedBy.toStdString();
    out["titleWanted"] = r.titleWanted;
    ordered_json families = ordered_json::array();
    for (const std::vector<CardResult> &family : r.finishFamilies)
        families.push_back(idsOf(family));
    out["finishFamilies"] = families;
    ordered_json fields = ordered_json::array();
    for (const QString &field : r.repairedFields)
        fields.push_back(field.toStdString());
    out["repairedFields"] = fields;
    return out;
}

// The expected results with every field it does not name at its empty value.
ordered_json expectedOf(const ordered_json &given)
{
    // These defaults let a case name just the fields that matter to it, while an unexpected note
    // or ask still fails the comparison.
    ordered_json out = {{"answer", nullptr}, {"card", nullptr}, {"trace", ""}, {"asks", ordered_json::object()},
        {"asReadIds", ordered_json::object()}, {"survivorIds", ordered_json::object()},
        {"notes", ordered_json::array()}, {"vouch", nullptr}, {"confirmedId", ""}, {"confirmedBy", ""},
        {"titleWanted", false}, {"finishFamilies", ordered_json::array()}, {"repairedFields", ordered_json::array()}};
    // Assigning to an existing key keeps its position, so top-level fields may come in any order
    // in expected.json. A misspelt name is appended at the end and makes the case fail.
    for (const auto &[name, value] : given.items())
        out[name] = value;
    return out;
}

// Builds the read from the plan's "read" object. An absent rarity, language or mark stays nullopt
// instead of turning into an empty string.
GameRead readOf(const ordered_json &r)
{
    GameRead::Fields f;
    f.complete = flag(r, "complete");
    f.rarity = maybeText(r, "rarity");
    f.jp = flag(r, "jp");
    f.pt = flag(r, "pt");
    f.printedLang = maybeText(r, "printedLang");
    f.healed = flag(r, "healed");
    f.askOnly = flag(r, "askOnly");
    f.printMark = maybeText(r, "printMark");
    f.starred = flag(r, "starred");
    return GameRead(text(r, "key"), text(r, "matched"), f);
}

// Used for the plan's "accumulated" clues, which are taken as written; the frame's own clues are
// harvested from its text instead.
ReadClues cluesOf(const ordered_json &c)
{
    ReadClues out;
    out.credit = text(c, "credit");
    out.year = text(c, "year");
    out.badge = text(c, "badge");
    out.title = text(c, "title");
    out.titleName = text(c, "titleName");
    out.artist = text(c, "artist");
    return out;
}

// Walks game folders, then case folders, and for each case rebuilds the plan, runs the resolver
// and compares everything it produced with expected.json.
TEST(PackResolve, GoldenCases)
{
    const QDir root(QStringLiteral(TANDREL_FIXTURES "/pack_resolve"));
    int seen = 0;
    for (const QString &game : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir gameDir(root.filePath(game));
        QHash<QString, ordered_json> packs;
        // Reads a pack file once per game. The reference points into the hash, and a later insert
        // may move its entries, so use it before asking for another pack.
        const auto packNamed = [&](const QString &name) -> const ordered_json & {
            if (!packs.contains(name))
                packs.insert(name, readJson(gameDir.filePath(name + u".json"_s)));
            return packs[name];
        };
        const auto cardsOf = [&](const QString &name) -> std::shared_ptr<const JsonMap> {
            return std::make_shared<const PackedCards>(
                PackedJsonMap::fromMap(packNamed(name).value("cards", ordered_json::object())));
        };
        // Packs lie beside the case folders as plain files; the Dirs filter keeps them out of this
        // loop.
        for (const QString &name : gameDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            SCOPED_TRACE((game + u'/' + name).toStdString());
            const QDir dir(gameDir.filePath(name));
            QFile ocrFile(dir.filePath(u"ocr.txt"_s));
            // A failed ASSERT leaves the whole test, so the cases after an unreadable ocr.txt do
            // not run.
            ASSERT_TRUE(ocrFile.open(QIODevice::ReadOnly));
            QString ocr = QString::fromUtf8(ocrFile.readAll());
            // Drops the one newline that ends the file, so it does not count as frame text;
            // further blank lines stay.
            if (ocr.endsWith(u'\n'))
                ocr.chop(1);
            const ordered_json p = readJson(dir.filePath(u"plan.json"_s));

            const QString packName = maybeText(p, "pack").value_or(u"pack"_s);
            PackReadPlan plan {
                game_profiles::gameProfile(game), cardsOf(packName), readOf(p.value("read", ordered_json()))};
            // The key may differ from the read's own, as after a repair; without one in the plan
            // the read's key is looked up.
            plan.key = maybeText(p, "key").value_or(plan.read.key());
            plan.fuzzy = flag(p, "fuzzy");
            plan.codeAsk = flag(p, "codeAsk");
            plan.repairNote = text(p, "repairNote");
            plan.packId = maybeText(p, "packId").value_or(game);

            // The resolver as the engine builds it: the name index and held title for Pokémon only,
            // the clues harvested from the frame's text.
            std::shared_ptr<const PackNameIndex> index;
            if (plan.packId == u"pokemon")
                index = std::make_shared<const PackNameIndex>(PackNameIndex::build(*plan.codes));
            const QString title = text(p, "title");
            const ReadClues clues = clue_verify::harvestReadClues(plan.packId, ocr,
                {.credit = text(p, "credit"),
                    .badge = plan.read.rarity().value_or(QString()),
                    .title = title,
                    .titleName = plan.packId == u"pokemon" && !title.isEmpty() ? text(p, "titleName") : QString()});
            // Lanes named in the plan are switched off for this case; without the field the set is
            // empty.
            QSet<QString> disabled;
            for (const ordered_json &lane : p.value("disabledLanes", ordered_json::array()))
                disabled.insert(QString::fromStdString(lane.get<std::string>()));
            // The companion is a second pack from the same game folder, passed as null when the
            // plan names none.
            const std::optional<QString> companion = maybeText(p, "companion");
            const PackClues packClues = PackClues::parse(packNamed(packName));
            PackCandidateResolver resolver(disabled, clues, text(p, "heldTitle"),
                companion ? cardsOf(*companion) : nullptr, index, packClues,
                [](int n) { return askTells(AskCopy::gameVersions, n); });
            // Stays nullopt unless the plan has the field, so an empty "accumulated" object still
            // reaches the resolver as a set of empty clues.
            std::optional<ReadClues> accumulated;
            if (p.contains("accumulated"))
                accumulated = cluesOf(p["accumulated"]);

            // The matched text must come back unchanged from the read, whatever the answer.
            const auto [answer, matched] = resolver.resolve(plan, ocr, accumulated, flag(p, "assemblyMayCommit"));
            EXPECT_EQ(matched, plan.read.matched());
            // Indented dumps put each value on its own line, so a failure shows which field
            // differs.
            EXPECT_EQ(
                describe(resolver, answer).dump(1), expectedOf(readJson(dir.filePath(u"expected.json"_s))).dump(1));
            ++seen;
        }
    }
    // Without this, a missing or empty fixture folder would run no case and pass.
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace tandrel
