// Gundam name plates read against the name index of the fixture pack (tests/fixtures/packs/gundam.json,
// written by `cardgen --gundam-pack`), and the question plans such reads make.
#include "app/readers/gundam/gundam_name.h"
#include "app/readers/gundam/gundam_name_index.h"

#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks how the lines of a name plate become a name read, and how that read then narrows a
// question. Most tests share one index built from the cards of the fixture pack, while a few build
// a small index from inline JSON for shapes they need. The tests follow the path of the data:
// first the index, then the kind of a single line, the choice among all lines, and last the codes
// and question plans made from the chosen name. Expected names, codes and scores depend on the
// fixture pack, so a change to the pack can shift them.
ordered_json fixturePack()
{
    QFile file(u"" TANDREL_FIXTURES "/packs/gundam.json"_s);
    // ADD_FAILURE marks the test as failed but does not leave the function, which has to return a
    // value. The empty object then leads to an index without cards.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open the Gundam fixture pack";
        return ordered_json::object();
    }
    return ordered_json::parse(file.readAll().toStdString());
}

// The index is built on the first call and then shared by the tests, so it must stay read-only. A
// fixture that cannot be opened is reported only in the test that makes this first call.
const GundamNameIndex &fixtureIndex()
{
    static const GundamNameIndex index = [] {
        // The default covers a pack without "cards", such as the empty object returned when the
        // file does not open.
        const PackedCards cards(PackedJsonMap::fromMap(fixturePack().value("cards", ordered_json::object())));
        return GundamNameIndex::build(cards);
    }();
    return index;
}

// Inline cards go through the same packing and build steps as the fixture pack. The JSON maps a
// code to a list of rows, with the name in the second cell and the type in the eighth.
GundamNameIndex indexOf(const ordered_json &cards)
{
    return GundamNameIndex::build(PackedCards(PackedJsonMap::fromMap(cards)));
}

// A QSet has no fixed order, so its values are sorted before they are compared with a list.
QStringList sorted(QSet<QString> set)
{
    QStringList out(set.cbegin(), set.cend());
    out.sort();
    return out;
}

TEST(GundamNameIndex, CutsGluedCodesAndPrintingWordsAndKeepsUniqueFolds)
{
    const GundamNameIndex &index = fixtureIndex();
    // List equality checks the order too. "Gelgoog" and "GELGOOG" both stay as names although they
    // share a fold.
    EXPECT_EQ(index.names(),
        (QStringList {u"Gundam"_s, u"Zaku II"_s, u"RX-78-2 Gundam"_s, u"Gundam Aerial"_s, u"Sazabi"_s, u"Amuro Ray"_s,
            u"Char Aznable"_s, u"Gelgoog"_s, u"GELGOOG"_s, u"SP Conversion Chips"_s, u"Guntank"_s, u"Acguy"_s}));
    // "Zaku II SP" and "Sazabi Promotional" lose their printing word, "Acguy ST01" its set code.
    EXPECT_EQ(index.codesOf(u"Zaku II"_s), QStringList {u"EXBP-010"_s});
    EXPECT_EQ(index.codesOf(u"Sazabi"_s), QStringList {u"GD01-003"_s});
    // Guntank with 8 codes and Acguy with 9 sit on either side of the limit in
    // GundamNameRead::filters(), and later tests rely on that.
    EXPECT_EQ(index.codesOf(u"Guntank"_s).size(), 8);
    EXPECT_EQ(index.codesOf(u"Acguy"_s).size(), 9);
    EXPECT_EQ(index.codesOf(u"Amuro Ray"_s), (QStringList {u"GD01-004"_s, u"ST01-010"_s}));
    // A fold two names share belongs to neither.
    EXPECT_FALSE(index.foldNames().contains(u"gelgoog"_s));
    EXPECT_EQ(index.foldNames().value(u"gundam"_s), u"Gundam"_s);
    EXPECT_EQ(sorted(index.pilotFolds()), (QStringList {u"amuroray"_s, u"charaznable"_s}));
    // Char Aznable is also a Command card.
    EXPECT_EQ(sorted(index.pilotOnlyNames()), QStringList {u"Amuro Ray"_s});
    // "Gundam" also begins "Gundam Aerial", so a plate read as "Gundam" alone may be a longer name
    // cut short. "RX-78-2 Gundam" does not count, as the word stands at its end.
    EXPECT_EQ(sorted(index.prefixNames()), QStringList {u"Gundam"_s});
    EXPECT_GT(index.bytes(), 0);
}

TEST(GundamNameIndex, SkipsBadEntriesRowsAndCells)
{
    // Each inner list is a pair that starts with a string, which is why nlohmann makes the outer
    // list an object. Only the two "Dom" rows give a name; the other entries, rows and cells must
    // be passed over without failing the build.
    const GundamNameIndex index = indexOf({
        {"GD01-001", "not a list"},
        {"GD01-002", ordered_json::array()},
        {"GD01-003", {"not a row", {"C"}, {"C", 7}, {"C", "----"}, {"C", " Token"}, {"C", "Dom", "Set"}}},
        {"GD01-004", {{"C", "Dom", "Set", "", nullptr, "id", "", 5}}},
    });
    EXPECT_EQ(index.names(), QStringList {u"Dom"_s});
    EXPECT_EQ(index.codesOf(u"Dom"_s), (QStringList {u"GD01-003"_s, u"GD01-004"_s}));
    // A type cell that is not text is no Pilot.
    EXPECT_TRUE(index.pilotFolds().isEmpty());
    // An index without cards is valid input: no line can be set aside as a pilot's, and there is
    // no name to score against, so the score is an empty optional.
    EXPECT_TRUE(gundam_name::resolveGundamName({u"Dom"_s}, indexOf(ordered_json::object())).skipped.isEmpty());
    EXPECT_FALSE(gundam_name::_scoreLine(u"Dom"_s, indexOf(ordered_json::object())));
}

TEST(GundamPlate, LineKinds)
{
    struct Case {
        QString line;
        GundamLineKind kind;
    };
    // Closers and lookalike bars count only around a pilot's name: "Amuro Ray)" is an orphan
    // closer, but "Zaku)" stays a title. "(Z" opens a bracket that never closes, so it is a title
    // as well.
    for (const Case &c : std::vector<Case> {
             {u"(Neo Zeon)"_s, GundamLineKind::bracketed},
             {u"-- [Earth Federation] --"_s, GundamLineKind::bracketed},
             {u"| Amuro Ray"_s, GundamLineKind::bracketed},
             // Some other card carries the pilot's name: it may be the card's own name.
             {u"| Char Aznable"_s, GundamLineKind::title},
             {u"Amuro Ray)"_s, GundamLineKind::orphanCloser},
             {u"lAmuro Rayl"_s, GundamLineKind::lookalikePair},
             {u"1Amuro RayI"_s, GundamLineKind::lookalikePair},
             {u"Sazabi"_s, GundamLineKind::title},
             {u"(Z"_s, GundamLineKind::title},
             {u"Zaku)"_s, GundamLineKind::title},
         })
        EXPECT_EQ(describe(gundam_name::gundamLineKind(c.line, fixtureIndex())), describe(c.kind))
            << c.line.toStdString();
}

TEST(GundamPlate, BarsAroundAPilotNameThatMakeAKnownName)
{
    // "lElal" is the pilot Ela between two bars, but it is also a card's own name.
    const GundamNameIndex index = indexOf({
        {"GD01-001", {{"C", "Ela", "S", "", nullptr, "gd:1", "", "Pilot"}}},
        {"GD01-002", {{"C", "Lelal", "S", "", nullptr, "gd:2", "", "Unit"}}},
    });
    EXPECT_EQ(gundam_name::gundamLineKind(u"lElal"_s, index), GundamLineKind::title);
    // With its outer letters taken off, this line also leaves the pilot "Ela". Its whole fold is
    // no known name, unlike that of "lElal", so the reading as a pair of bars holds.
    EXPECT_EQ(gundam_name::gundamLineKind(u"IElaI"_s, index), GundamLineKind::lookalikePair);
}

TEST(GundamPlate, ResolvesTheNameLine)
{
    // `line` can be set while `name` is not: it is then the best-scoring line, kept although no
    // name was sure enough.
    struct Case {
        const char *what;
        QStringList lines;
        std::optional<QString> name;
        std::optional<QString> line;
        QString note;
        bool exact;
        bool filters;
    };
    const std::optional<QString> none;
    // Reading order decides between guesses: "Gelgoog" ties and blocks the later "Sazabl", but
    // when "Sazabl" comes first it wins. An exact line is stronger and wins even after a sure
    // guess. Lines without letters or digits, such as "|" and "-----", are not counted in the
    // skipped note, so four lines can report one skipped.
    for (const Case &c : std::vector<Case> {
             {"trait line above the name", {u"(Neo Zeon)"_s, u" Sazabi "_s}, u"Sazabi"_s, u"Sazabi"_s,
                 u" · skipped 1 trait/link line: \"(Neo Zeon)\""_s, true, true},
             {"pilot link line and lines that fold to nothing", {u"|"_s, u"| Amuro Ray"_s, u"-----"_s, u"Zaku II"_s},
                 u"Zaku II"_s, u"Zaku II"_s, u" · skipped 1 trait/link line: \"| Amuro Ray\""_s, true, true},
             {"two skipped lines", {u"(Zeon)"_s, u"Amuro Ray)"_s, u"Zaku II"_s}, u"Zaku II"_s, u"Zaku II"_s,
                 u" · skipped 2 trait/link lines: \"(Zeon)\" \"Amuro Ray)\""_s, true, true},
             {"misread but sure", {u"RX-78-2 Gundan"_s}, u"RX-78-2 Gundam"_s, u"RX-78-2 Gundan"_s, QString(), false,
                 true},
             {"six letters at 0.8", {u"Zaku Il"_s}, u"Zaku II"_s, u"Zaku Il"_s, QString(), false, true},
             {"five letters are never sure", {u"Zaku I"_s}, none, u"Zaku I"_s, QString(), false, false},
             {"a full stop the name lacks", {u"Sazabl."_s}, none, u"Sazabl."_s, QString(), false, false},
             {"two names tie", {u"Gelgoog"_s}, none, u"Gelgoog"_s, QString(), false, false},
             {"a close first line blocks a later sure one", {u"Gelgoog"_s, u"Sazabl"_s}, none, u"Gelgoog"_s, QString(),
                 false, false},
             {"the other order", {u"Sazabl"_s, u"Gelgoog"_s}, u"Sazabi"_s, u"Sazabl"_s, QString(), false, true},
             {"an exact line after a sure guess", {u"Zaku Il"_s, u"Gundam Aerial"_s}, u"Gundam Aerial"_s,
                 u"Gundam Aerial"_s, QString(), true, true},
             {"first word of a longer name", {u"Gundam"_s}, u"Gundam"_s, u"Gundam"_s, QString(), true, false},
             {"a Pilot's own plate", {u"Amuro Ray"_s}, u"Amuro Ray"_s, u"Amuro Ray"_s, QString(), true, false},
             {"eight codes filter", {u"Guntank"_s}, u"Guntank"_s, u"Guntank"_s, QString(), true, true},
             {"nine codes do not", {u"ACGUY"_s}, u"Acguy"_s, u"ACGUY"_s, QString(), true, false},
             {"nothing", {}, none, none, QString(), false, false},
         }) {
        const GundamNameRead read = gundam_name::resolveGundamName(c.lines, fixtureIndex());
        EXPECT_EQ(read.name, c.name) << c.what;
        EXPECT_EQ(read.line, c.line) << c.what;
        // The note is built from the skipped lines, so this checks their number, their order and
        // their trimmed text at once.
        EXPECT_EQ(read.skippedNote(), c.note) << c.what;
        EXPECT_EQ(read.exact, c.exact) << c.what;
        // The result also covers the doubt flags: "Gundam" and "Amuro Ray" are exact matches, yet
        // they must not narrow a question.
        EXPECT_EQ(read.filters(), c.filters) << c.what;
        // The codes must be those the index holds for the matched name, and there must be none
        // without a name.
        EXPECT_EQ(read.codes, c.name ? fixtureIndex().codesOf(*c.name) : QStringList()) << c.what;
    }
}

TEST(GundamPlate, ScoresAndDoubts)
{
    const GundamNameIndex &index = fixtureIndex();
    const auto tie = gundam_name::_scoreLine(u"Gelgoog"_s, index);
    // ASSERT leaves the test here if there is no score, because the lines below dereference the
    // optional.
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->name, u"Gelgoog"_s);  // the first name in index order
    EXPECT_EQ(tie->score, 1.0);
    // Both spellings of Gelgoog fold to the same text, so the runner-up also scores 1.0. Even a
    // perfect score is not sure when nothing sets it apart from the next name.
    EXPECT_EQ(tie->runnerUp, 1.0);
    EXPECT_FALSE(tie->sure);

    const auto five = gundam_name::_scoreLine(u"Zaku I"_s, index);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->name, u"Zaku II"_s);
    // 8/9 is about 0.889, more than the 0.8 at which the six-letter "Zaku Il" is still accepted.
    // The doubt therefore comes from the five letters of the line and not from its score.
    EXPECT_NEAR(five->score, 8.0 / 9.0, 1e-12);
    EXPECT_FALSE(five->sure);

    const GundamNameRead blocked = gundam_name::resolveGundamName({u"Gelgoog"_s, u"Sazabl"_s}, index);
    // The scores come from the tied "Gelgoog" line that blocked the read, not from the later line
    // that would have been sure.
    EXPECT_EQ(blocked.score, 1.0);
    EXPECT_EQ(blocked.runnerUp, 1.0);

    const GundamNameRead partial = gundam_name::resolveGundamName({u"Gundam"_s}, index);
    EXPECT_TRUE(partial.partial);
    EXPECT_FALSE(partial.pilotOnly);
    EXPECT_TRUE(gundam_name::resolveGundamName({u"Amuro Ray"_s}, index).pilotOnly);
    // The name is also on a Command card, so seeing it does not prove that the line names a pilot.
    EXPECT_FALSE(gundam_name::_namesAPilot(u"Char Aznable"_s, index));
    EXPECT_TRUE(gundam_name::_namesAPilot(u"Amuro Ray"_s, index));
}

TEST(GundamPlate, LockCodes)
{
    const GundamNameIndex &index = fixtureIndex();
    const GundamNameRead guntank = gundam_name::resolveGundamName({u"Guntank"_s}, index);
    EXPECT_EQ(gundam_name::gundamLockCodes(guntank).size(), 8);
    // Nine codes are too many for a read that filters, so nothing is locked, although the name
    // itself matched exactly. A missing read gives the same empty answer.
    EXPECT_TRUE(gundam_name::gundamLockCodes(gundam_name::resolveGundamName({u"Acguy"_s}, index)).isEmpty());
    EXPECT_TRUE(gundam_name::gundamLockCodes(std::nullopt).isEmpty());
}

TEST(GundamPlate, AskPlans)
{
    const GundamNameIndex &index = fixtureIndex();
    const GundamNameRead guntank = gundam_name::resolveGundamName({u"Guntank"_s}, index);
    const GundamNameRead acguy = gundam_name::resolveGundamName({u"Acguy"_s}, index);
    struct Case {
        const char *what;
        QStringList matched;
        GundamNameRead read;
        GundamAskAction action;
        // Positions in `matched`, duplicates included, so there can be more of them than there are
        // kept codes.
        QList<qsizetype> indices;
        QStringList askCodes;
        QStringList keptCodes;
    };
    // In "some named", Guntank carries GD02-001 but not GD01-003, so positions 0 and 2 stay while
    // each code is listed once. Letter case is ignored when comparing, but the choice's own
    // spelling is kept, as with "gd02-002". One choice of another game or one bare prefix leaves
    // the whole question unchanged with empty lists, even if other choices would match.
    for (const Case &c : std::vector<Case> {
             {"all named, case aside", {u"gundam:GD02-001"_s, u"gundam:gd02-002"_s}, guntank,
                 GundamAskAction::unchanged, {}, {u"GD02-001"_s, u"gd02-002"_s}, {u"GD02-001"_s, u"gd02-002"_s}},
             {"some named", {u"gundam:GD02-001"_s, u"gundam:GD01-003"_s, u"gundam:GD02-001"_s}, guntank,
                 GundamAskAction::cut, {0, 2}, {u"GD02-001"_s, u"GD01-003"_s}, {u"GD02-001"_s}},
             {"none named", {u"gundam:GD01-003"_s}, guntank, GundamAskAction::nameLane, {}, {u"GD01-003"_s}, {}},
             {"a choice of another game", {u"gundam:GD02-001"_s, u"mtg:lea/1"_s}, guntank, GundamAskAction::unchanged,
                 {}, {}, {}},
             {"a bare prefix", {u"gundam:"_s}, guntank, GundamAskAction::unchanged, {}, {}, {}},
             {"no choices", {}, guntank, GundamAskAction::unchanged, {}, {}, {}},
             {"a read that does not filter", {u"gundam:GD01-003"_s}, acguy, GundamAskAction::unchanged, {}, {}, {}},
         }) {
        const GundamAskPlan plan = gundam_name::planGundamAsk(c.matched, c.read);
        // Comparing the described text makes a failure print the action's name.
        EXPECT_EQ(describe(plan.action), describe(c.action)) << c.what;
        EXPECT_EQ(plan.choiceIndices, c.indices) << c.what;
        EXPECT_EQ(plan.askCodes, c.askCodes) << c.what;
        EXPECT_EQ(plan.keptCodes, c.keptCodes) << c.what;
    }
    // Without a filtering read every code is kept.
    EXPECT_EQ(gundam_name::gundamAskKeep({u"GD01-003"_s, u"X"_s}, acguy), (QStringList {u"GD01-003"_s, u"X"_s}));
}

TEST(GundamPlate, AskIds)
{
    EXPECT_TRUE(gundam_name::isGundamCodeAsk(u"pick:gundam:GD01-003"_s));
    EXPECT_TRUE(gundam_name::isGundamCodeAsk(u"pick:fuzzy:gundam:GD01-003"_s));
    // An ask made from the name lane is not a code ask, even though its id ends in a card code.
    EXPECT_FALSE(gundam_name::isGundamCodeAsk(u"pick:spv:gdname:GD01-003"_s));
    using Pair = std::optional<std::pair<QString, QString>>;
    struct Case {
        QString ask;
        QStringList choices;
        Pair out;
    };
    // Two conditions must hold: the ask is of a fitting kind and it has exactly one choice. The
    // plain "pick:gundam:" ask gives nothing even with a single choice. A match returns the choice
    // first and the ask id second.
    for (const Case &c : std::vector<Case> {
             {u"pick:fuzzy:gundam:GD01-003"_s, {u"gd:gd01-003:a"_s},
                 std::pair {u"gd:gd01-003:a"_s, u"pick:fuzzy:gundam:GD01-003"_s}},
             {u"pick:spv:gdname:GD01-003"_s, {u"gd:gd01-003:a"_s},
                 std::pair {u"gd:gd01-003:a"_s, u"pick:spv:gdname:GD01-003"_s}},
             {u"pick:spv:gdname:GD01-003"_s, {u"a"_s, u"b"_s}, Pair {}},
             {u"pick:gundam:GD01-003"_s, {u"a"_s}, Pair {}},
             {u"pick:spv:gdname:GD01-003"_s, {}, Pair {}},
         })
        EXPECT_EQ(gundam_name::gundamOneRowAsk(c.ask, c.choices), c.out) << c.ask.toStdString();
}

}  // namespace
}  // namespace tandrel
