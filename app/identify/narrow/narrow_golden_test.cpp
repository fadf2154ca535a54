// Each folder under narrow/<case>/ holds one frame's narrowing: what the scan engine hands in
// (frame.json: candidates, lines with their confidences, flags and the lookups' answers) and the
// decision it must give (expected.json).
#include "app/identify/narrow/narrow_to_one.h"

#include "tests/support/json_fixture.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

using test::readJson;

// Replays recorded frames through narrowToOne and compares the decision field by field. The small
// readers turn JSON into Qt values, with absent optional fields becoming empty or unset, and
// inputsOf assembles them into one NarrowInputs. Lookups the engine would normally answer live are
// replaced by functions that read recorded maps. The single test walks the case folders in name
// order, so a new folder is picked up without a code change.
QString str(const ordered_json &j)
{
    return QString::fromStdString(j.get<std::string>());
}

// A missing key and a value that is not a string both give an empty string. Use maybeText where
// absent must stay distinct from empty.
QString text(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? str(*it) : QString();
}

std::optional<QString> maybeText(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return str(*it);
}

// A missing or non-array value gives an empty list, but an element that is not a string makes str
// throw.
QStringList texts(const ordered_json &object, const char *name)
{
    QStringList out;
    const auto it = object.find(name);
    if (it != object.end() && it->is_array()) {
        for (const auto &v : *it)
            out << str(v);
    }
    return out;
}

// A JSON null also gives no value, which is how a line without a mean or minimum can be written.
std::optional<double> number(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Per-character scores are not read from the fixture, so lines built here have none.
LineConf lineOf(const ordered_json &j)
{
    return LineConf {text(j, "text"), number(j, "mean"), number(j, "min"), {}};
}

std::optional<LineConf> maybeLine(const ordered_json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    return lineOf(*it);
}

QList<LineConf> linesOf(const ordered_json &object, const char *name)
{
    QList<LineConf> out;
    const auto it = object.find(name);
    if (it != object.end() && it->is_array()) {
        for (const auto &l : *it)
            out << lineOf(l);
    }
    return out;
}

// Keys are candidate ids. A record must have a "line" entry, since at() throws when it is absent,
// while a missing "field" just reads as empty.
QMap<QString, QList<NarrowCredit>> creditsOf(const ordered_json &object, const char *name)
{
    QMap<QString, QList<NarrowCredit>> out;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_object())
        return out;
    for (const auto &[id, records] : it->items()) {
        QList<NarrowCredit> list;
        for (const auto &r : records)
            list << NarrowCredit {text(r, "field"), lineOf(r.at("line"))};
        out.insert(QString::fromStdString(id), list);
    }
    return out;
}

// The defaults are the cautious ones: a frame that leaves out isCard, oneRow or vouched gets
// false.
NarrowInputs inputsOf(const ordered_json &j)
{
    NarrowInputs in;
    in.game = text(j, "game");
    in.frame = j.value("frame", 1);
    in.isCard = j.value("isCard", false);
    in.oneRow = j.value("oneRow", false);
    in.vouched = j.value("vouched", false);
    in.spSeen = j.value("spSeen", false);
    in.plusCount = j.value("plusCount", 0);
    in.readCode = maybeText(j, "readCode");
    in.repairs = texts(j, "repairs");
    for (const QString &code : texts(j, "plateCodes"))
        in.plateCodes.insert(code);
    in.nameLines = linesOf(j, "nameLines");
    in.numberLine = maybeLine(j, "numberLine");
    in.setLine = maybeLine(j, "setLine");
    // The flag can only switch the confident read's specs off; when it is absent the default
    // lookup stays in place.
    if (j.value("confidentOff", false))
        in.specLookup.off = true;
    for (const auto &c : j.value("candidates", ordered_json::array())) {
        NarrowCandidate n;
        n.id = text(c, "id");
        n.name = text(c, "name");
        n.set = text(c, "set");
        n.number = text(c, "number");
        n.code = maybeText(c, "code");
        n.rarity = maybeText(c, "rarity");
        in.candidates << n;
    }
    // An art entry with no ids still sets in.art, which differs from a frame that has no art
    // entry.
    if (const auto it = j.find("art"); it != j.end()) {
        ArtField art;
        for (const QString &id : texts(*it, "ids"))
            art.ids.insert(id);
        art.label = text(*it, "label");
        in.art = art;
    }
    // Kinds left out of the fixture stay out of the map, so "not looked for" is kept apart from a
    // recorded false.
    if (const auto it = j.find("stamp"); it != j.end()) {
        StampField stamp;
        for (const auto &[kind, seen] : it->items())
            stamp.seen.insert(QString::fromStdString(kind), seen.get<bool>());
        in.stamp = stamp;
    }
    QMap<QString, QStringList> names;
    if (const auto it = j.find("packNames"); it != j.end()) {
        for (const auto &[code, list] : it->items()) {
            QStringList n;
            for (const auto &v : list)
                n << str(v);
            names.insert(QString::fromStdString(code), n);
        }
    }
    // The lambdas capture their maps by value because they are called after this function has
    // returned. A code or id that was not recorded gives an empty list.
    in.packNames = [names](const QString &code) { return names.value(code); };
    const auto credits = creditsOf(j, "credits");
    in.credits = [credits](const NarrowCandidate &c) { return credits.value(c.id); };
    const auto twins = creditsOf(j, "twinCredits");
    // The group argument is ignored: the recorded answer depends on the candidate alone.
    in.twinCredits = [twins](const NarrowCandidate &c, const QList<NarrowCandidate> &) { return twins.value(c.id); };
    return in;
}

TEST(NarrowGolden, EveryCase)
{
    const QDir root(QStringLiteral(TANDREL_FIXTURES "/narrow"));
    const QStringList cases = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Without this a wrong or empty fixture folder would leave the loop nothing to check and the
    // test would pass.
    ASSERT_FALSE(cases.isEmpty());
    for (const QString &name : cases) {
        // Adds the folder name to failure messages, since all cases share one test body.
        SCOPED_TRACE(name.toStdString());
        const ordered_json frame = readJson(root.filePath(name + u"/frame.json"_s));
        const ordered_json want = readJson(root.filePath(name + u"/expected.json"_s));
        const NarrowDecision d = narrow::narrowToOne(inputsOf(frame));
        EXPECT_EQ(d.verdict, text(want, "verdict"));
        EXPECT_EQ(d.reason, text(want, "reason"));
        EXPECT_EQ(d.lanes, texts(want, "lanes"));
        QStringList remaining;
        // Only ids are compared, but their order counts.
        for (const NarrowCandidate &c : d.remaining)
            remaining << c.id;
        EXPECT_EQ(remaining, texts(want, "remaining"));
        EXPECT_EQ(d.logLine(), text(want, "logLine"));
        EXPECT_EQ(d.shareLogLines(), texts(want, "shareLogLines"));
        EXPECT_EQ(d.stampNotes, texts(want, "stampNotes"));
        // maybeText makes an omitted entry mean that no conflict line is expected, not an empty
        // one.
        EXPECT_EQ(d.artConflictLine, maybeText(want, "artConflictLine"));
        // An expectation that omits clean or hold still checks that the decision has them false.
        EXPECT_EQ(d.clean, want.value("clean", false));
        EXPECT_EQ(d.hold, want.value("hold", false));
        if (const auto it = want.find("confident"); it != want.end()) {
            // A failed assertion here leaves the test function, so the remaining folders are not
            // run.
            ASSERT_TRUE(d.confident);
            EXPECT_EQ(d.confident->ok, it->value("ok", false));
            EXPECT_EQ(d.confident->reason, text(*it, "reason"));
        } else {
            // Leaving "confident" out of the expectation states that the decision must not carry a
            // confident read.
            EXPECT_FALSE(d.confident);
        }
    }
}

}  // namespace
}  // namespace tandrel
