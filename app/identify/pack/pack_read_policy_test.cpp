/*
 * Checks how one frame's OCR text becomes either a lookup plan or a refusal, and how later gates
 * may still withdraw or relabel that plan. The golden test runs preparePackRead on case folders
 * and compares the whole attempt as JSON text, while the tests after it use hand-made parsers and
 * passcode resolvers to reach single branches. The latch and hold tests skip parsing: they build
 * attempts directly and pass them to the gates as data tables. Packs and clues come from the same
 * fixture files, and each test builds its own maps, so the tests can run in any order.
 */
#include "app/identify/pack/pack_read_policy.h"

#include "tests/support/json_fixture.h"

#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using pack_read_policy::preparePackRead;

using test::readJson;

// A value that is not a string gives a null QString instead of the exception get would throw, so
// an absent argument and a JSON null read alike.
QString text(const ordered_json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Unlike text, this keeps "no value" apart from an empty string. The optional arguments and the
// resolver's key comparison depend on that difference.
std::optional<QString> maybeText(const ordered_json &value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    return text(value);
}

// Anything but an array gives an empty list. An item that is not a string still takes its place as
// an empty entry, so the length of the list matches the JSON.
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

// TANDREL_FIXTURES has to be a string literal macro, since it is joined to the folder name by
// literal concatenation at compile time.
const QString kPacks = QStringLiteral(TANDREL_FIXTURES "/packs/");

// Only the "cards" object becomes the pack. A file without one gives an empty pack rather than an
// error, so a misspelt member shows up later as a missing key.
std::shared_ptr<const JsonMap> fixturePack(const QString &id)
{
    const ordered_json pack = readJson(kPacks + id + u".json"_s);
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(pack.value("cards", ordered_json::object())));
}

// Parses the clues from the whole file, whereas fixturePack takes only its "cards" member; one
// fixture therefore serves both.
PackClues fixtureClues(const QString &id)
{
    return PackClues::parse(readJson(kPacks + id + u".json"_s));
}

// Flattens an attempt into JSON whose members keep their insertion order. The golden test compares
// dumped text, so the names and their order here must stay the same as in expectedOf; a field
// added to one must be added to the other.
ordered_json describe(const PackReadAttempt &attempt)
{
    // An unset optional becomes JSON null, while a set but empty string stays "", so a golden case
    // can tell the two apart.
    auto opt = [](const std::optional<QString> &value) {
        return value ? ordered_json(value->toStdString()) : ordered_json();
    };
    ordered_json out = ordered_json::object();
    out["matched"] = opt(attempt.matched);
    if (attempt.plan) {
        const PackReadPlan &plan = *attempt.plan;
        // The plan's profile and its codes map are left out, so golden cases do not notice a
        // change in either; packId is the only sign of which pack was chosen.
        out["plan"] = {{"key", plan.key.toStdString()}, {"packId", plan.packId.toStdString()},
            {"readKey", plan.read.key().toStdString()}, {"repairNote", plan.repairNote.toStdString()},
            {"fuzzy", plan.fuzzy}, {"codeAsk", plan.codeAsk}, {"inferred", plan.inferred}};
    } else {
        out["plan"] = nullptr;
    }
    out["trace"] = attempt.trace.toStdString();
    out["coachLine"] = attempt.coachLine.toStdString();
    out["needsJpPack"] = attempt.needsJpPack;
    out["chinese"] = attempt.chinese;
    out["inferredKey"] = opt(attempt.inferredKey);
    // Starts as an explicit array so that an attempt without keys dumps as [] and not as null,
    // which is what expectedOf fills in.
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
    // The defaults stand in the order describe writes them. Assigning to a name already present
    // keeps its position, so expected.json may list its fields in any order; a name that is not
    // among the defaults is appended and makes the comparison fail.
    ordered_json out = {{"matched", nullptr}, {"plan", nullptr}, {"trace", ""}, {"coachLine", ""},
        {"needsJpPack", false}, {"chinese", false}, {"inferredKey", nullptr}, {"passcodeKeys", ordered_json::array()}};
    for (const auto &[name, value] : given.items()) {
        out[name] = value;
    }
    if (out["plan"].is_object()) {
        // The plan gets its own defaults because the loop above replaces the whole "plan" value.
        // Without this step a case naming only "key" would lack the other six members.
        ordered_json plan = {{"key", ""}, {"packId", ""}, {"readKey", ""}, {"repairNote", ""}, {"fuzzy", false},
            {"codeAsk", false}, {"inferred", false}};
        for (const auto &[name, value] : out["plan"].items()) {
            plan[name] = value;
        }
        // A case names readKey only when the read's key differs from the plan's. With {"key":
        // "SV9A/12"} alone, the expected readKey is "SV9A/12" too.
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
    // The script is captured by value, so the resolver does not depend on the caller's JSON
    // staying alive. Of the four arguments only the read key decides the answer.
    return [script](const QString &, const std::optional<QString> &readKey, const std::shared_ptr<const JsonMap> &,
               const std::optional<QString> &) -> std::optional<PasscodeResolution> {
        if (!script.is_array()) {
            return std::nullopt;
        }
        for (const ordered_json &entry : script) {
            // An entry whose readKey is missing or null answers the question asked without a key,
            // because both sides are then nullopt. Entries are tried in order, so a second one
            // with the same readKey is never reached.
            if (maybeText(entry.value("readKey", ordered_json())) != readKey) {
                continue;
            }
            // The subscript on a const object does not create a missing member, so an entry that
            // can match must have an "answer".
            const ordered_json &a = entry["answer"];
            return PasscodeResolution {.key = maybeText(a.value("key", ordered_json())),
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
    // Counts the cases that ran. With a wrong fixture path both loops would be empty and the test
    // would pass without checking anything; the last expectation prevents that.
    int seen = 0;
    for (const QString &game : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir gameDir(root.filePath(game));
        for (const QString &name : gameDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            SCOPED_TRACE((game + u'/' + name).toStdString());
            const QDir dir(gameDir.filePath(name));
            QFile ocr(dir.filePath(u"ocr.txt"_s));
            ASSERT_TRUE(ocr.open(QIODevice::ReadOnly));
            QString ocrText = QString::fromUtf8(ocr.readAll());
            // Removes one final newline only, so that a text file ending in a line break gives the
            // same text as a frame without one. A second newline at the end stays part of the
            // input.
            if (ocrText.endsWith(u'\n')) {
                ocrText.chop(1);
            }
            const ordered_json args = readJson(dir.filePath(u"args.json"_s));
            PackMaps packs;
            for (const QString &id : texts(args.value("packs", ordered_json::array()))) {
                packs.insert(id, fixturePack(id));
            }
            // Names the pack whose fixture supplies the clues. When it is absent the case runs
            // with default clues, and no fixture is opened for them.
            const QString jaClues = text(args.value("jaClues", ordered_json()));
            const PackReadAttempt attempt = preparePackRead(game_profiles::gameProfile(game), ocrText, packs,
                args.value("leanG1", false), jaClues.isEmpty() ? PackClues() : fixtureClues(jaClues),
                maybeText(args.value("priorInferred", ordered_json())),
                maybeText(args.value("recentKey", ordered_json())),
                scriptedResolver(args.value("passcode", ordered_json())));
            // Comparing indented dumps makes a failure show the differing fields line by line. As
            // an EXPECT it lets the remaining cases run, whereas an ocr.txt that cannot be opened
            // ends the test.
            EXPECT_EQ(describe(attempt).dump(1), expectedOf(readJson(dir.filePath(u"expected.json"_s))).dump(1));
            ++seen;
        }
    }
    EXPECT_GT(seen, 0);
}

// Profiles whose parser hands back a fixed read, for the gates no real parser reaches.
std::optional<GameRead> zhtRead(const QString &)
{
    // The first argument is the key and the second the text as matched on the card: 12/198 is
    // looked up, but 012/198 is what the attempt reports.
    return GameRead(u"12/198"_s, u"012/198"_s, {.printedLang = u"zht"_s});
}
std::optional<GameRead> zhsRead(const QString &)
{
    return GameRead(u"CS1C/12"_s, u"CS1C 012/198"_s, {.jp = true, .printedLang = u"zhs"_s});
}

// Both Chinese prints lose their plan and get the same trace and coach line, yet matched is still
// filled in. The chinese flag differs: it is set for zhs and stays false for zht.
TEST(PreparePackRead, ChinesePrintsAreRefusedAndOnlySimplifiedSetsTheFlag)
{
    const PackMaps packs {{u"pokemon"_s, fixturePack(u"pokemon"_s)}};
    const struct {
        const char *name;
        GameParser parser;
        bool chinese;
        QString matched;
    } cases[] = {
        {"traditional", &zhtRead, false, u"012/198"_s},
        {"simplified", &zhsRead, true, u"CS1C 012/198"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GameProfile profile = game_profiles::gameProfile(u"pokemon");
        // The profile is a copy, so swapping the parser does not touch the one other tests get
        // from gameProfile. With this parser the text "x" has no part in the read.
        profile.parser = c.parser;
        const PackReadAttempt attempt = preparePackRead(profile, u"x"_s, packs, false, PackClues(), {}, {});
        EXPECT_FALSE(attempt.plan);
        EXPECT_EQ(attempt.trace, u"Chinese not supported yet"_s);
        EXPECT_EQ(attempt.coachLine, u"Chinese not supported yet"_s);
        EXPECT_EQ(attempt.chinese, c.chinese);
        EXPECT_EQ(attempt.matched, c.matched);
    }
}

// A complete Japanese read with the regulation mark G stuck to the front of the set code SV9A, as
// when the two are read as one word.
std::optional<GameRead> markedJapaneseRead(const QString &)
{
    return GameRead(u"GSV9A/12"_s, u"012/080"_s, {.complete = true, .jp = true});
}

// The read, packs and clues are the same in both calls and only the year in the text changes. That
// isolates the year as the evidence: 2024 lets the G go, 2019 leaves GSV9A/12 whole and it misses.
TEST(PreparePackRead, ARegulationMarkIsPeeledOnlyWhenTheYearBacksIt)
{
    const PackMaps packs {{u"pokemon"_s, fixturePack(u"pokemon"_s)}, {u"pokemonjp"_s, fixturePack(u"pokemonjp"_s)}};
    GameProfile profile = game_profiles::gameProfile(u"pokemon");
    profile.parser = &markedJapaneseRead;
    const PackClues clues = fixtureClues(u"pokemonjp"_s);

    const PackReadAttempt peeled = preparePackRead(profile, u"012/080 ©2024"_s, packs, false, clues, {}, {});
    // Has to be an ASSERT, because the lines below dereference the plan.
    ASSERT_TRUE(peeled.plan);
    EXPECT_EQ(peeled.plan->key, u"SV9A/12"_s);
    EXPECT_EQ(peeled.plan->read.key(), u"SV9A/12"_s);
    EXPECT_TRUE(peeled.plan->read.jp());
    EXPECT_EQ(peeled.plan->packId, u"pokemonjp"_s);
    EXPECT_EQ(peeled.plan->repairNote, u" (regulation mark peeled from GSV9A/12)"_s);
    // A peel backed by the year does not count as a guess. PackCandidateResolver::resolve skips
    // verification and will not commit a fuzzy plan, so this flag decides whether the card can be
    // accepted without asking.
    EXPECT_FALSE(peeled.plan->fuzzy);

    const PackReadAttempt otherYear = preparePackRead(profile, u"012/080 ©2019"_s, packs, false, clues, {}, {});
    EXPECT_FALSE(otherYear.plan);
    EXPECT_EQ(otherYear.trace, u"GSV9A/12 not in Pokémon pack"_s);
}

// Covers the two outcomes when a set code and a passcode are both read: the code is missing from
// the pack and another printing replaces it, or the passcode agrees with the code and nothing is
// replaced.
TEST(PreparePackRead, PasscodeSwitchAndConfirmation)
{
    const PackMaps packs {{u"yugioh"_s, fixturePack(u"yugioh"_s)}};
    const GameProfile &profile = game_profiles::gameProfile(u"yugioh");
    // Wraps a fixed answer in a resolver that replies only when a read key is passed in, so these
    // cases cannot succeed through the question asked without a key.
    const auto resolver = [](PasscodeResolution answer) {
        return [answer](const QString &, const std::optional<QString> &key, const std::shared_ptr<const JsonMap> &,
                   const std::optional<QString> &) -> std::optional<PasscodeResolution> {
            if (!key) {
                return std::nullopt;
            }
            return answer;
        };
    };
    // The resolver hands this note over and the plan must carry it unchanged, leading space
    // included, since notes are appended directly to the trace line.
    const QString note = u" (print MRD-EN999 is not in the card list -- another language, or a set the list lacks; "
                         u"MRD-EN001 stands in, pick to confirm)"_s;
    // The read key is missing from the card list: the passcode's printing stands in, and the guess is fuzzy.
    const PackReadAttempt stand = preparePackRead(profile, u"MRD-EN999 46986414"_s, packs, false, PackClues(), {}, {},
        resolver({.key = u"MRD-EN001"_s,
            .passcode = u"46986414"_s,
            .printings = {u"MRD-EN001"_s},
            .note = note,
            .printedCode = u"MRD-EN999"_s}));
    ASSERT_TRUE(stand.plan);
    EXPECT_EQ(stand.plan->key, u"MRD-EN001"_s);
    EXPECT_EQ(stand.plan->read.key(), u"MRD-EN999"_s);
    EXPECT_EQ(stand.plan->repairNote, note);
    EXPECT_TRUE(stand.plan->fuzzy);

    // The passcode says the read key is one of its printings: the read stays as it is.
    const PackReadAttempt confirmed
        = preparePackRead(profile, u"LOB-EN001 89631139"_s, packs, false, PackClues(), {}, {},
            resolver({.key = u"SDK-001"_s,
                .passcode = u"89631139"_s,
                .printings = {u"LOB-EN001"_s, u"SDK-001"_s},
                .codeMatched = true,
                .note = u" (ignored)"_s}));
    ASSERT_TRUE(confirmed.plan);
    EXPECT_EQ(confirmed.plan->key, u"LOB-EN001"_s);
    // The answer also offers the key SDK-001 and a note. Both are dropped, because LOB-EN001 is
    // confirmed and no repair took place.
    EXPECT_EQ(confirmed.plan->repairNote, QString());
    EXPECT_FALSE(confirmed.plan->fuzzy);
}

// One printing plus the thirteen added for i = 2 to 14 makes fourteen, two over the limit. The
// list is cut, but the trace must still give the full count.
TEST(PreparePackRead, APasscodeQuestionListsAtMostTwelvePrintings)
{
    const PackMaps packs {{u"yugioh"_s, fixturePack(u"yugioh"_s)}};
    QStringList printings {u"LOB-EN001"_s};
    for (int i = 2; i <= 14; ++i) {
        printings.append(u"X"_s + QString::number(i) + u"-EN001"_s);
    }
    const auto resolver
        = [printings](const QString &, const std::optional<QString> &key, const std::shared_ptr<const JsonMap> &,
              const std::optional<QString> &) -> std::optional<PasscodeResolution> {
        // The reverse of the resolver in the test above: it answers only when no key was read,
        // which is the case for a text holding just the passcode.
        if (key) {
            return std::nullopt;
        }
        // The answer leaves key unset, so there is no single printing to plan for and the attempt
        // has to become a question.
        return PasscodeResolution {.passcode = u"89631139"_s, .printings = printings};
    };
    const PackReadAttempt attempt = preparePackRead(
        game_profiles::gameProfile(u"yugioh"), u"89631139"_s, packs, false, PackClues(), {}, {}, resolver);
    EXPECT_FALSE(attempt.plan);
    // The first twelve are kept in the order given: LOB-EN001, then X2-EN001 to X12-EN001.
    // X13-EN001 and X14-EN001 fall away.
    EXPECT_EQ(attempt.passcodeKeys, printings.mid(0, 12));
    EXPECT_EQ(attempt.trace, u"passcode 89631139 names Blue-Eyes White Dragon (14 printings) — set code needed"_s);
    EXPECT_EQ(attempt.matched, u"89631139"_s);
}

TEST(PreparePackRead, MissingOrEmptyCompanionPackAndMalformedRowsChangeNothing)
{
    const std::shared_ptr<const JsonMap> pokemon = fixturePack(u"pokemon"_s);
    // The same pack object is shared by every map below. The length is compared again at the end,
    // so a lookup of an absent key that inserted an entry would be caught.
    const qsizetype before = pokemon->length();
    const GameProfile &profile = game_profiles::gameProfile(u"pokemon");
    const auto empty = std::make_shared<const PackedCards>(PackedJsonMap::fromMap(ordered_json::object()));
    // The companion pack is absent, then present without cards, then present as a null pointer.
    // All three must end in the same refusal, so code that finds the id in the map still has to
    // check the pointer.
    for (const PackMaps &packs :
        {PackMaps {{u"pokemon"_s, pokemon}}, PackMaps {{u"pokemon"_s, pokemon}, {u"pokemonjp"_s, empty}},
            PackMaps {{u"pokemon"_s, pokemon}, {u"pokemonjp"_s, nullptr}}}) {
        const PackReadAttempt attempt
            = preparePackRead(profile, u"Psyduck 045/165 ©2023"_s, packs, false, fixtureClues(u"pokemonjp"_s), {}, {});
        EXPECT_FALSE(attempt.plan);
        // Number, total and year are all in the text and the clues are supplied, but without
        // companion rows no key may be inferred from them.
        EXPECT_EQ(attempt.inferredKey, std::nullopt);
        EXPECT_EQ(attempt.trace, u"non-English print? padded pair, no set code"_s);
    }
    // A key whose value is not a list, or an empty list, is a miss like any other.
    const PackMaps packs {{u"pokemon"_s, pokemon}};
    for (const QString &ocr : {u"EMPTY 1"_s, u"broken"_s}) {
        const PackReadAttempt attempt = preparePackRead(profile, ocr, packs, false, PackClues(), {}, {});
        EXPECT_FALSE(attempt.plan) << ocr.toStdString();
    }
    EXPECT_EQ(pokemon->length(), before);
}

// English and an unknown language give no line, and both Chinese codes share one that does not
// name the game. Other codes name the language and the pack; a code without a known name is shown
// in capitals, as xx becomes XX.
TEST(PackReadTexts, ForeignPrintLinesAndThePasscodeCoachLine)
{
    const struct {
        std::optional<QString> lang;
        std::optional<QString> line;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {u"en"_s, std::nullopt},
        {u"zhs"_s, u"Chinese not supported yet"_s},
        {u"zht"_s, u"Chinese not supported yet"_s},
        {u"de"_s, u"German print — not in the Lorcana pack yet"_s},
        {u"ph"_s, u"Phyrexian print — not in the Lorcana pack yet"_s},
        {u"xx"_s, u"XX print — not in the Lorcana pack yet"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pack_read_policy::foreignPrintLine(c.lang, u"Lorcana"_s), c.line)
            << c.lang.value_or(u"-"_s).toStdString();
    }
    EXPECT_EQ(pack_read_policy::passcodeNeedsSetCodeLine(u"Kuriboh"_s, 4),
        u"Kuriboh — 4 printings. Put the code under the picture (like LOB-001) in the box to pick yours"_s);
    // Three kana in a row make the text Japanese for a game whose prints share rows, and a single
    // kana does not. For pokemon and lorcana even a long run gives nothing.
    EXPECT_EQ(pack_read_policy::sharedLanguageOf(u"onepiece"_s, u"ルフィ OP01-001"_s), u"ja"_s);
    EXPECT_EQ(pack_read_policy::sharedLanguageOf(u"onepiece"_s, u"ル OP01-001"_s), std::nullopt);
    EXPECT_EQ(pack_read_policy::sharedLanguageOf(u"pokemon"_s, u"ピカチュウ"_s), std::nullopt);
    EXPECT_EQ(pack_read_policy::sharedLanguageOf(u"lorcana"_s, u"ピカチュウ"_s), std::nullopt);
}

// Builds the smallest plan the gates need. codes is null, so it suits functions that look at the
// plan's fields but not one that reads rows from the pack.
PackReadAttempt planOf(const QString &key, bool codeAsk = false, bool ptMaybe = false)
{
    PackReadAttempt attempt;
    attempt.matched = key;
    attempt.plan = PackReadPlan {.profile = game_profiles::gameProfile(u"pokemon"),
        .codes = nullptr,
        .read = GameRead(key, key, {.ptMaybe = ptMaybe}),
        .key = key,
        .codeAsk = codeAsk,
        .packId = u"pokemon"_s};
    return attempt;
}

// An attempt without a plan. The chinese flag keeps its default, so a test that wants to arm the
// latch sets it separately.
PackReadAttempt missOf(const QString &matched, const QString &trace, const QString &coach = {})
{
    PackReadAttempt attempt;
    attempt.matched = matched;
    attempt.trace = trace;
    attempt.coachLine = coach;
    return attempt;
}

TEST(ChineseLatch, RefusesTheSameTotalWithinFourSeconds)
{
    using namespace std::chrono_literals;
    FakeClock clock;
    pack_read_policy::ChineseLatch latch(clock);
    PackReadAttempt chinese = missOf(u"012/198"_s, u"Chinese not supported yet"_s, u"Chinese not supported yet"_s);
    chinese.chinese = true;
    // The attempt that arms the latch comes back with its own trace.
    EXPECT_EQ(latch.pass(chinese).trace, chinese.trace);

    clock.advance(2s);
    const PackReadAttempt refused = latch.pass(planOf(u"12/198"_s));
    EXPECT_FALSE(refused.plan);
    EXPECT_EQ(refused.trace, u"Chinese not supported yet"_s);
    EXPECT_EQ(refused.coachLine, u"Chinese not supported yet"_s);
    EXPECT_EQ(refused.matched, u"12/198"_s);

    // A wall clock set back does not stretch the window: only the monotonic time counts.
    clock.setNowMs(clock.nowMs() - 3'600'000);
    // Five seconds have now passed since arming, but only three since the refused frame. The pass
    // below therefore also shows that a refusal does not renew the window. By the wall clock it
    // would be almost an hour before the arming.
    clock.advance(3s);
    EXPECT_TRUE(latch.pass(planOf(u"12/198"_s)).plan);
}

// Calls the rule behind the latch with explicit times and totals, so each condition can be tried
// without a clock or an earlier frame.
TEST(ChineseLatch, WhichAttemptsItReplaces)
{
    using namespace std::chrono;
    const nanoseconds armed = seconds(10);
    const nanoseconds within = armed + milliseconds(2000);
    const struct {
        const char *name;
        PackReadAttempt attempt;
        // The window includes its end: 4000 ms after arming is still refused and 4001 ms is not.
        nanoseconds now;
        std::optional<nanoseconds> latchTime;
        // Totals are compared without leading zeros, so 12/0198 is refused under a latch on 198
        // while 12/197 passes.
        std::optional<QString> latchTotal;
        bool refused;
        QString trace;
    } cases[] = {
        {"no latch", planOf(u"12/198"_s), within, std::nullopt, u"198"_s, false, {}},
        {"lapsed", planOf(u"12/198"_s), armed + milliseconds(4001), armed, u"198"_s, false, {}},
        {"exactly four seconds", planOf(u"12/198"_s), armed + milliseconds(4000), armed, u"198"_s, true,
            u"Chinese not supported yet"_s},
        {"leading zeros of the total", planOf(u"12/0198"_s), within, armed, u"198"_s, true,
            u"Chinese not supported yet"_s},
        {"another total", planOf(u"12/197"_s), within, armed, u"198"_s, false, {}},
        {"no total read: any bare pair", planOf(u"12/197"_s), within, armed, u""_s, true,
            u"Chinese not supported yet"_s},
        {"no total read: a set code passes", planOf(u"SVI/12"_s), within, armed, u""_s, false, {}},
        {"a set code that asks", planOf(u"SVI/12"_s, true), within, armed, u""_s, true, u"Chinese not supported yet"_s},
        {"a padded pair", planOf(u"SVI/12"_s, false, true), within, armed, u"198"_s, true,
            u"Chinese not supported yet"_s},
        {"a miss of the same total", missOf(u"12/198"_s, u"12/198 not in Pokémon pack"_s), within, armed, u"198"_s,
            true, u"Chinese not supported yet (12/198 not in Pokémon pack)"_s},
        {"a miss of another total", missOf(u"12/19"_s, u"12/19 not in Pokémon pack"_s), within, armed, u"198"_s, false,
            {}},
        {"a miss while no total was read", missOf(u"12/198"_s, u"x"_s), within, armed, u""_s, false, {}},
        {"a miss with a coach line", missOf(u"12/198"_s, u"x"_s, u"a coach line"_s), within, armed, u"198"_s, false,
            {}},
        {"a blank miss of the total", missOf(u"no. 5/O7"_s, {}), within, armed, u"7"_s, true,
            u"Chinese not supported yet"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PackReadAttempt out = pack_read_policy::chineseLatch(c.attempt, c.now, c.latchTime, c.latchTotal);
        if (c.refused) {
            EXPECT_FALSE(out.plan);
            // A refused miss keeps its own trace in parentheses after the Chinese line. A refused
            // plan, or a miss with a blank trace, shows the line alone.
            EXPECT_EQ(out.trace, c.trace);
            EXPECT_EQ(out.coachLine, u"Chinese not supported yet"_s);
            EXPECT_EQ(out.matched, c.attempt.matched);
            // The refusal does not carry the flag itself, so it is not mistaken for a fresh
            // sighting of a Chinese card.
            EXPECT_FALSE(out.chinese);
        } else {
            // Attempts let through are compared with the input and not with the table, which is
            // why those rows leave their trace empty.
            EXPECT_EQ(out.plan.has_value(), c.attempt.plan.has_value());
            EXPECT_EQ(out.trace, c.attempt.trace);
            EXPECT_EQ(out.coachLine, c.attempt.coachLine);
        }
    }
}

// Like planOf, but for a chosen game and with free read fields. The game goes into the profile as
// well, and the test below reads it back from there.
PackReadAttempt gamePlanOf(const QString &game, const QString &key, GameRead::Fields fields = {})
{
    PackReadAttempt attempt;
    attempt.matched = key;
    attempt.plan = PackReadPlan {.profile = game_profiles::gameProfile(game),
        .codes = nullptr,
        .read = GameRead(key, key, fields),
        .key = key,
        .packId = game};
    return attempt;
}

TEST(SharedRowJapaneseHold, HoldsACodeReadBesideStrayCjkOnlyWhereJapanesePrintsShareTheEnglishRows)
{
    using Sighting = pack_read_policy::JapaneseSighting;
    const QString hold = u"Japanese print? Hold the whole card in view"_s;
    // passes leaves the attempt as it was, held removes the plan and asks for the whole card, and
    // japanese keeps the plan but changes the language of its read.
    enum Out { passes, held, japanese };
    const struct {
        const char *name;
        PackReadAttempt attempt;
        // The CJK text found beside the code. One kana is enough to hold; Han glyphs need two in a
        // row, so 中 口 passes and 一味 does not.
        QString stray;
        // The key and the Japanese run noted on an earlier frame. The same key alone keeps the
        // hold going even when this frame shows no stray text; the same run beside it, as の一味
        // within の一味 中, settles the card as Japanese.
        std::optional<Sighting> before;
        Out out;
        QString trace;
    } cases[] = {
        {"a type line seen in part", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), u"の一味"_s, std::nullopt, held,
            u"Japanese text beside OP01-001 [の一味]: not filed as the English print"_s},
        {"a lone stray Han glyph stays English", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), u"中"_s, std::nullopt,
            passes, {}},
        {"scattered lone Han glyphs stay English", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), u"中 口"_s, std::nullopt,
            passes, {}},
        {"two Han glyphs in a row hold", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), u"一味"_s, std::nullopt, held,
            u"Japanese text beside OP01-001 [一味]: not filed as the English print"_s},
        {"a lone kana holds", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), u"中 の"_s, std::nullopt, held,
            u"Japanese text beside OP01-001 [中 の]: not filed as the English print"_s},
        {"the other shared-row games", gamePlanOf(u"gundam"_s, u"GD01-005"_s), u"ガンダム"_s, std::nullopt, held,
            u"Japanese text beside GD01-005 [ガンダム]: not filed as the English print"_s},
        {"the key held on an earlier frame", gamePlanOf(u"fusionworld"_s, u"FB01-001"_s), {},
            Sighting {u"FB01-001"_s, u"の一味"_s}, held,
            u"Japanese text beside FB01-001 on this card: not filed as the English print"_s},
        {"the same run beside the same key again", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), u"の一味 中"_s,
            Sighting {u"OP01-001"_s, u"の一味"_s}, japanese, {}},
        {"another run beside the same key", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), u"ゾロ一"_s,
            Sighting {u"OP01-001"_s, u"の一味"_s}, held,
            u"Japanese text beside OP01-001 [ゾロ一]: not filed as the English print"_s},
        {"kana without a run never become Japanese", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), u"ロ"_s,
            Sighting {u"OP01-001"_s, u""_s}, held,
            u"Japanese text beside OP01-001 [ロ]: not filed as the English print"_s},
        {"nothing stripped", gamePlanOf(u"onepiece"_s, u"OP01-001"_s), {}, std::nullopt, passes, {}},
        {"another key held before", gamePlanOf(u"onepiece"_s, u"OP01-024"_s), {}, Sighting {u"OP01-001"_s, u"の一味"_s},
            passes, {}},
        {"already read as Japanese", gamePlanOf(u"onepiece"_s, u"OP01-001"_s, {.printedLang = u"ja"_s}), u"の"_s,
            std::nullopt, passes, {}},
        {"a game without shared Japanese rows", gamePlanOf(u"lorcana"_s, u"1/204"_s), u"の一味"_s,
            Sighting {u"1/204"_s, u"の一味"_s}, passes, {}},
        {"Japanese Pokemon keeps its own keys", gamePlanOf(u"pokemon"_s, u"SVI/45"_s), u"の一味"_s, std::nullopt,
            passes, {}},
        {"a refusal stays a refusal", missOf(u"OP01-001"_s, u"OP01-001 not in One Piece pack"_s), u"の一味"_s,
            std::nullopt, passes, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A miss has no profile to take the game from. It is given onepiece, a game where the hold
        // applies, so that passing is due to the missing plan and not to the game.
        const QString game = c.attempt.plan ? c.attempt.plan->profile.id.toString() : u"onepiece"_s;
        const PackReadAttempt out = pack_read_policy::sharedRowJapaneseHold(c.attempt, game, c.stray, c.before);
        switch (c.out) {
        case passes:
            EXPECT_EQ(out.plan.has_value(), c.attempt.plan.has_value());
            if (out.plan) {
                // Compared with the input's language, because one row already comes in as ja and
                // must stay so.
                EXPECT_EQ(out.plan->read.printedLang(), c.attempt.plan->read.printedLang());
            }
            EXPECT_EQ(out.trace, c.attempt.trace);
            break;
        case held:
            EXPECT_FALSE(out.plan);
            EXPECT_EQ(out.trace, c.trace);
            EXPECT_EQ(out.coachLine, hold);
            EXPECT_EQ(out.matched, c.attempt.matched);
            break;
        case japanese:
            ASSERT_TRUE(out.plan);
            // The key does not change, since the Japanese print shares the English row. The
            // language on the read is what lets rowResult report the card as ja.
            EXPECT_EQ(out.plan->key, c.attempt.plan->key);
            EXPECT_EQ(out.plan->read.printedLang(), u"ja"_s);
            break;
        }
    }
}

// The run is returned whole and not cut to three glyphs: 中 らの一味 gives らの一味. A space ends a run, so
// ロ 中 ノ has three glyphs but none.
TEST(SharedRowJapaneseHold, AJapaneseRunIsThreeCjkGlyphsInARowWithAKana)
{
    const struct {
        QString runs;
        std::optional<QString> run;
    } cases[] = {
        {u"の一味"_s, u"の一味"_s},
        {u"中 らの一味"_s, u"らの一味"_s},
        {u"一味"_s, std::nullopt},  // two glyphs
        {u"超新星"_s, std::nullopt},  // Han only: the misreads of boxes and dashes
        {u"ロ 中 ノ"_s, std::nullopt},  // scattered glyphs, no run
        {u""_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pack_read_policy::japaneseRunOf(c.runs), c.run) << c.runs.toStdString();
}

// Returns the number after the slash with a letter O read as zero and leading zeros dropped, so
// 5/O7 and 5 / 007 both give 7. A total of four digits is rejected, not shortened, and a/o1b is
// passed over in favour of the later 2/3.
TEST(ChineseLatch, PrintedPairTotal)
{
    const struct {
        QString text;
        std::optional<QString> total;
    } cases[] = {
        {u"012/198"_s, u"198"_s},
        {u"no. 5/O7"_s, u"7"_s},
        {u"5 / 007"_s, u"7"_s},
        {u"5/1984"_s, std::nullopt},
        {u"45"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"a/o1b 2/3"_s, u"3"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pack_read_policy::printedPairTotal(c.text), c.total) << c.text.toStdString();
    }
}

}  // namespace
}  // namespace tandrel
