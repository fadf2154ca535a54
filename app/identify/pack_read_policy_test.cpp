/*
 * Runs preparePackRead over the fixture folders and compares each attempt with the stored one as
 * JSON text. The arguments come from args.json, the packs and clues from the shared packs folder,
 * and passcode answers from a script in the arguments, so a case needs no code of its own. The
 * attempt is written out field by field, while the expected file may name only the fields that
 * differ from empty and has the rest filled in. Both sides must list their fields in the same
 * order, because ordered JSON keeps insertion order and the comparison is made on the dumped text.
 */
#include "app/identify/pack_read_policy.h"

#include "app/model/packed_map_view.h"
#include "app/platform/clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using pack_read_policy::preparePackRead;

// A file that cannot be opened records a failure without stopping the test and gives null JSON, so
// the caller goes on with empty values. Malformed JSON makes parse throw instead.
ordered_json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return ordered_json();
    }
    return ordered_json::parse(file.readAll().toStdString());
}

QString text(const ordered_json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Keeps null or a missing value apart from an empty string, which text() would merge; the optional
// arguments and the script's readKey depend on the difference.
std::optional<QString> maybeText(const ordered_json &value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    return text(value);
}

QStringList texts(const ordered_json &list)
{
    QStringList out;
    if (list.is_array()) {
        for (const ordered_json &item : list) {
            out.append(text(item));
        }
    }
    return out;
}

const QString kPacks = QStringLiteral(TANDREL_FIXTURES "/packs/");

std::shared_ptr<const JsonMap> fixturePack(const QString &id)
{
    const ordered_json pack = readJson(kPacks + id + u".json"_s);
    // A pack file without "cards" gives an empty map rather than an error.
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(pack.value("cards", ordered_json::object())));
}

PackClues fixtureClues(const QString &id)
{
    return PackClues::parse(readJson(kPacks + id + u".json"_s));
}

ordered_json describe(const PackReadAttempt &attempt)
{
    // An empty optional is written as JSON null, the same value expectedOf uses as its default for
    // these fields.
    auto opt = [](const std::optional<QString> &value) {
        return value ? ordered_json(value->toStdString()) : ordered_json();
    };
    ordered_json out = ordered_json::object();
    out["matched"] = opt(attempt.matched);
    if (attempt.plan) {
        const PackReadPlan &plan = *attempt.plan;
        out["plan"] = {{"key", plan.key.toStdString()},
                       {"packId", plan.packId.toStdString()},
                       {"readKey", plan.read.key().toStdString()},
                       {"repairNote", plan.repairNote.toStdString()},
                       {"fuzzy", plan.fuzzy},
                       {"codeAsk", plan.codeAsk},
                       {"inferred", plan.inferred}};
    } else {
        out["plan"] = nullptr;
    }
    out["trace"] = attempt.trace.toStdString();
    out["coachLine"] = attempt.coachLine.toStdString();
    out["needsJpPack"] = attempt.needsJpPack;
    out["chinese"] = attempt.chinese;
    out["inferredKey"] = opt(attempt.inferredKey);
    ordered_json keys = ordered_json::array();
    for (const QString &key : attempt.passcodeKeys) {
        keys.push_back(key.toStdString());
    }
    out["passcodeKeys"] = keys;
    return out;
}

// The expected attempt with every field it does not name at its empty value.
ordered_json expectedOf(const ordered_json &given)
{
    // These names and their order must follow describe(); a field added there needs its empty
    // value here too, or each case that leaves it out fails.
    ordered_json out = {{"matched", nullptr},       {"plan", nullptr},  {"trace", ""},
                        {"coachLine", ""},          {"needsJpPack", false}, {"chinese", false},
                        {"inferredKey", nullptr},   {"passcodeKeys", ordered_json::array()}};
    // Assigning to a name already present keeps its place in the order. An unknown name is
    // appended, so a misspelled field in expected.json makes the comparison fail instead of being
    // ignored.
    for (const auto &[name, value] : given.items()) {
        out[name] = value;
    }
    // A plan left out or null stays null and so demands that the attempt has no plan; an object,
    // even an empty one, demands a plan.
    if (out["plan"].is_object()) {
        ordered_json plan = {{"key", ""},         {"packId", ""}, {"readKey", ""},   {"repairNote", ""},
                             {"fuzzy", false},    {"codeAsk", false}, {"inferred", false}};
        for (const auto &[name, value] : out["plan"].items()) {
            plan[name] = value;
        }
        // The read's key normally equals the plan's key, so a case states readKey only when they
        // differ: {"key": "58/102"} expects readKey "58/102" as well.
        if (plan["readKey"] == "") {
            plan["readKey"] = plan["key"];
        }
        out["plan"] = plan;
    }
    return out;
}

// Scripted passcode answers: the first whose "readKey" equals the key asked about.
PasscodeResolver scriptedResolver(const ordered_json &script)
{
    // The script is captured by value because the resolver is used after the temporary JSON it was
    // built from may be gone.
    return [script](const QString &, const std::optional<QString> &readKey, const JsonMap &,
                    const std::optional<QString> &) -> std::optional<PasscodeResolution> {
        if (!script.is_array()) {
            return std::nullopt;
        }
        for (const ordered_json &entry : script) {
            // An entry without readKey compares as an empty optional, so it answers the call made
            // with no read key. A matching entry must hold "answer", since a const lookup does not
            // create it.
            if (maybeText(entry.value("readKey", ordered_json())) != readKey) {
                continue;
            }
            const ordered_json &a = entry["answer"];
            return PasscodeResolution{.key = maybeText(a.value("key", ordered_json())),
                                      .passcode = text(a.value("passcode", ordered_json())),
                                      .printings = texts(a.value("printings", ordered_json())),
                                      .codeMatched = a.value("codeMatched", false),
                                      .note = text(a.value("note", ordered_json())),
                                      .printedCode = maybeText(a.value("printedCode", ordered_json()))};
        }
        return std::nullopt;
    };
}

// Each folder under pack_reads/<game>/<case>/ holds the frame's text (ocr.txt), the other arguments
// (args.json) and the attempt it must give (expected.json).
TEST(PreparePackRead, GoldenCases)
{
    const QDir root(QStringLiteral(TANDREL_FIXTURES "/pack_reads"));
    int seen = 0;
    for (const QString &game : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir gameDir(root.filePath(game));
        for (const QString &name : gameDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            SCOPED_TRACE((game + u'/' + name).toStdString());
            const QDir dir(gameDir.filePath(name));
            QFile ocr(dir.filePath(u"ocr.txt"_s));
            // ASSERT leaves the whole test, so one case folder without ocr.txt also skips the
            // cases after it.
            ASSERT_TRUE(ocr.open(QIODevice::ReadOnly));
            QString ocrText = QString::fromUtf8(ocr.readAll());
            // Drops just one final newline, the one a text editor adds; further blank lines remain
            // part of the frame's text.
            if (ocrText.endsWith(u'\n')) {
                ocrText.chop(1);
            }
            const ordered_json args = readJson(dir.filePath(u"args.json"_s));
            PackMaps packs;
            for (const QString &id : texts(args.value("packs", ordered_json::array()))) {
                packs.insert(id, fixturePack(id));
            }
            const QString jaClues = text(args.value("jaClues", ordered_json()));
            const PackReadAttempt attempt = preparePackRead(
                game_profiles::gameProfile(game), ocrText, packs, args.value("leanG1", false),
                jaClues.isEmpty() ? PackClues() : fixtureClues(jaClues),
                maybeText(args.value("priorInferred", ordered_json())),
                maybeText(args.value("recentKey", ordered_json())),
                scriptedResolver(args.value("passcode", ordered_json())));
            EXPECT_EQ(describe(attempt).dump(1), expectedOf(readJson(dir.filePath(u"expected.json"_s))).dump(1));
            ++seen;
        }
    }
    // Without this count a wrong or empty fixture root would run no case and still pass.
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace tandrel
