/*
 * Checks how a read key and its clues turn into a committed card, an ask over several cards, or
 * nothing, using small packs written in the tests. Most tests fill a Setup and pass it to
 * resolveWith(), which builds the plan and a fresh resolver, runs one resolution and returns the
 * answer together with that resolver. The tests then read the trace, asks, vouch and families that
 * the run left on it. An ask shows up as an answer whose id starts with "pick:", and that id is
 * the key under which the offered cards are found in asks. The last test calls rowResult()
 * directly, without a resolution.
 */
#include "app/identify/pack/pack_resolver.h"

#include "app/identify/clue/pack_name_index.h"
#include "app/identify/pack/title_ask.h"
#include "app/model/json/packed_map_view.h"
#include "app/scan_core/worker/ask_copy.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

// Takes the bare object of key to rows, without the "cards" wrapper. Nested braces whose pairs
// start with a string become a JSON object, which is why a test can write {{"KEY", rows}}.
std::shared_ptr<const JsonMap> packOf(const ordered_json &cards)
{
    return std::make_shared<const PackedCards>(PackedJsonMap::fromMap(cards));
}

// Builds a row in the seven-column order of the pack; the fourth column is left empty. The price
// is in whole cents, and 0 stands for no price. The tests for unreadable rows write their arrays
// by hand, because this helper cannot produce a malformed one.
ordered_json row(
    const char *label, const char *name, const char *set, int cents, const char *id, const char *artist = "")
{
    return ordered_json::array({label, name, set, "", cents, id, artist});
}

// Keeps the order offered, so comparing with a QStringList checks the ranking as well as the
// membership.
QStringList idsOf(const std::vector<CardResult> &cards)
{
    QStringList ids;
    for (const CardResult &c : cards)
        ids.append(c.id());
    return ids;
}

// One resolution's inputs; the plan's pack id is the game unless given.
struct Setup {
    QString game;
    std::shared_ptr<const JsonMap> pack;
    GameRead read;
    // Empty means the read's own key is looked up.
    QString key = {};
    ReadClues clues = {};
    // Empty means the read's matched text stands in for the whole frame text, so nothing precedes
    // or follows it.
    QString ocr = {};
    PackClues packClues = {};
    bool fuzzy = false;
    bool codeAsk = false;
    QString note = {};
    QString heldTitle = {};
    // When set, a name index is built from this same pack, so a title can be looked up among all
    // its cards.
    bool nameIndex = false;
    QString packId = {};
    std::shared_ptr<const JsonMap> companion = {};
};

// Holds the resolver as well as the answer, since the trace, asks and vouch are its members and
// would be gone if it were a local of resolveWith().
struct Outcome {
    PackCandidateResolver resolver;
    std::optional<CardResult> answer;
    QString matched;
};

// Runs one resolution with no lane disabled and with the defaults for the last two arguments of
// resolve(), the accumulated clues and the assembly flag.
Outcome resolveWith(const Setup &s)
{
    PackReadPlan plan {game_profiles::gameProfile(s.game), s.pack, s.read};
    plan.key = s.key.isEmpty() ? s.read.key() : s.key;
    plan.fuzzy = s.fuzzy;
    plan.codeAsk = s.codeAsk;
    plan.repairNote = s.note;
    plan.packId = s.packId.isEmpty() ? s.game : s.packId;
    std::shared_ptr<const PackNameIndex> index;
    if (s.nameIndex)
        index = std::make_shared<const PackNameIndex>(PackNameIndex::build(*s.pack));
    // The resolver is built inside the result before it runs, so what resolve() writes to it is
    // what the test gets back.
    Outcome out {PackCandidateResolver({}, s.clues, s.heldTitle, s.companion, index, s.packClues,
                     [](int n) { return askTells(AskCopy::gameVersions, n); }),
        std::nullopt, QString()};
    auto [answer, matched] = out.resolver.resolve(plan, s.ocr.isEmpty() ? s.read.matched() : s.ocr);
    out.answer = std::move(answer);
    out.matched = matched;
    return out;
}

// Clues with nothing but an artist credit, which clears a row when it agrees with that row's
// artist.
ReadClues creditClues(const QString &credit)
{
    ReadClues c;
    c.credit = credit;
    return c;
}

// Covers two kinds of failure: nothing listed under the key leaves the trace empty, while rows
// that are listed but unusable are reported in it. In both cases there is no answer and no ask,
// yet the matched text still comes back.
TEST(PackResolve, NoRowsGiveNothing)
{
    // SIX-001 has a row one column short. ODD-001 has a number for the name, a null fourth column
    // and an entry that is no array, so each of its three rows fails for a different reason.
    const auto pack = packOf({
        {"EMPTY-001", ordered_json::array()},
        {"SIX-001", ordered_json::array({ordered_json::array({"", "A", "S", "", 0, "l:1"})})},
        {"ODD-001",
            ordered_json::array({ordered_json::array({"", 5, "S", "", 0, "l:2", ""}),
                ordered_json::array({"", "B", "S", nullptr, 0, "l:3", ""}), "not a row"})},
        {"FLAT-001", "not a list"},
    });
    // An absent key, an empty list and a value that is no list look the same from outside: an
    // empty trace.
    const struct {
        const char *key;
        const char *trace;
    } cases[] = {
        {"NONE-001", ""},
        {"EMPTY-001", ""},
        {"FLAT-001", ""},
        {"SIX-001", "SIX-001 rows unreadable in Lorcana pack"},
        {"ODD-001", "ODD-001 rows unreadable in Lorcana pack"},
    };
    for (const auto &c : cases) {
        const QString key = QString::fromUtf8(c.key);
        const Outcome o = resolveWith({u"lorcana"_s, pack, GameRead(key, key + u" EN 1"_s)});
        EXPECT_FALSE(o.answer) << c.key;
        EXPECT_EQ(o.matched, key + u" EN 1"_s);
        EXPECT_EQ(o.resolver.trace, QString::fromUtf8(c.trace)) << c.key;
        EXPECT_TRUE(o.resolver.asks.isEmpty());
    }
}

// One row under the key can still end as an ask. The table varies the credit, the fuzzy and
// code-ask flags and the repair note, and checks both the answer and whether the frame vouches for
// the card.
TEST(PackResolve, OneCandidateCommitsOrAsks)
{
    const auto pack = packOf({{"TFC-001",
        ordered_json::array({row("Common", "Mickey Mouse", "The First Chapter", 25, "lor:tfc:1", "Nicholas Kole")})}});
    const GameRead read(u"TFC-001"_s, u"1/204 EN 1"_s, {.complete = true});
    const ReadClues credit = creditClues(u"Nicholas Kole"_s);
    // An agreeing credit sets cleared in the vouch; without it the card still commits but is
    // vouched for uncleared. A partial-key note keeps the commit and drops the vouch. A code ask
    // commits when the credit clears the row and asks otherwise. A fuzzy key asks even with an
    // agreeing credit, under its own "pick:fuzzy:" prefix.
    const struct {
        const char *name;
        ReadClues clues;
        bool fuzzy, codeAsk;
        const char *note;
        const char *answer;  // a card id or a pick id
        std::optional<FrameVouch> vouch;
    } cases[] = {
        {"cleared", credit, false, false, "", "lor:tfc:1", FrameVouch {u"lor:tfc:1"_s, true, false}},
        {"uncleared", {}, false, false, "", "lor:tfc:1", FrameVouch {u"lor:tfc:1"_s, false, false}},
        {"partial key", credit, false, false, " (partial key)", "lor:tfc:1", std::nullopt},
        {"code ask, cleared", credit, false, true, "", "lor:tfc:1", std::nullopt},
        {"code ask, uncleared", {}, false, true, "", "pick:lorcana:TFC-001", std::nullopt},
        {"fuzzy", credit, true, false, "", "pick:fuzzy:lorcana:TFC-001", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = resolveWith({.game = u"lorcana"_s,
            .pack = pack,
            .read = read,
            .clues = c.clues,
            .fuzzy = c.fuzzy,
            .codeAsk = c.codeAsk,
            .note = QString::fromUtf8(c.note)});
        ASSERT_TRUE(o.answer);
        EXPECT_EQ(o.answer->id(), QString::fromUtf8(c.answer));
        EXPECT_EQ(o.resolver.vouch, c.vouch);
        // An ask over a single card is valid: the list holds just that card, and the wording
        // invites a check instead of a choice.
        if (o.answer->id().startsWith(u"pick:")) {
            EXPECT_EQ(idsOf(o.resolver.asks.value(o.answer->id())), QStringList {u"lor:tfc:1"_s});
            EXPECT_EQ(o.answer->tells(), u"One version found — tap to check the card"_s);
        }
    }

    // The trace of a cleared commit, and the card the row gives.
    const Outcome o = resolveWith({.game = u"lorcana"_s, .pack = pack, .read = read, .clues = credit});
    EXPECT_EQ(o.resolver.trace, u"lorcana:TFC-001 (1 variant) · artist confirms"_s);
    EXPECT_EQ(o.answer->name(), u"Mickey Mouse"_s);
    // The set and number are the two halves of the key TFC-001, not the row's set name "The First
    // Chapter".
    EXPECT_EQ(o.answer->set(), u"TFC"_s);
    EXPECT_EQ(o.answer->cn(), u"001"_s);
    EXPECT_EQ(o.answer->tells(), u"Common"_s);
    EXPECT_EQ(o.answer->matched(), u"lorcana:TFC-001"_s);
    // 25 cents in the row become "0.25".
    EXPECT_EQ(o.answer->price(), u"0.25"_s);
    EXPECT_EQ(o.answer->img(), std::nullopt);
    EXPECT_EQ(o.matched, u"1/204 EN 1"_s);
}

// A pair such as 07/102 may have lost its first digit, so the held cards numbered 107, 207 and so
// on over the same total compete with 7/102. This checks when they are offered and when they are
// left out.
TEST(PackResolve, SiblingsOfAPairRead)
{
    ordered_json cards = ordered_json::object();
    // The total 102 has five such siblings and 130 has four, which puts one case on each side of
    // the point where a note is written. Each sibling's id equals its key, so the expected lists
    // can be read directly.
    cards["7/102"] = ordered_json::array({row("Rare", "Hitmonchan", "Base Set", 150, "base1:7:a")});
    cards["7/130"] = ordered_json::array({row("Rare", "Dratini", "Base Set 2", 0, "base4:7:a")});
    for (const char *k : {"107/102", "207/102", "307/102", "407/102", "507/102"})
        cards[k] = ordered_json::array({row("Secret", "Mew", "Base Set", 0, k)});
    for (const char *k : {"107/130", "207/130", "307/130", "407/130"})
        cards[k] = ordered_json::array({row("Secret", "Mew", "Base Set 2", 0, k)});
    const auto pack = packOf(cards);

    // Read complete: no siblings, the one row commits.
    const Outcome whole = resolveWith({u"pokemon"_s, pack, GameRead(u"7/102"_s, u"7/102"_s, {.complete = true})});
    ASSERT_TRUE(whole.answer);
    EXPECT_EQ(whole.answer->id(), u"base1:7:a"_s);
    EXPECT_EQ(whole.resolver.trace, u"pokemon:7/102 (1 variant)"_s);
    EXPECT_TRUE(whole.resolver.titleWanted);

    // A leading digit lost in front of 07: every held 107 ... 907 is offered, the read key's row first.
    const Outcome five = resolveWith({u"pokemon"_s, pack, GameRead(u"7/102"_s, u"07/102"_s)});
    ASSERT_TRUE(five.answer);
    EXPECT_EQ(five.answer->id(), u"pick:pokemon:7/102"_s);
    EXPECT_EQ(five.resolver.trace,
        u"pokemon:7/102 truncation-ambiguous with 107/102,207/102,307/102,407/102,507/102 → ask"_s);
    // Five siblings produce this note; the four in the next case do not.
    EXPECT_EQ(five.resolver.notes,
        QStringList {u"truncation probe: 5 siblings for pokemon:7/102 -- all offered in the "
                     u"picker"_s});
    EXPECT_EQ(idsOf(five.resolver.asks.value(u"pick:pokemon:7/102"_s)),
        (QStringList {u"base1:7:a"_s, u"107/102"_s, u"207/102"_s, u"307/102"_s, u"407/102"_s, u"507/102"_s}));
    // Only the row under the key as read is marked, so the siblings can be told apart from it
    // inside the same ask.
    EXPECT_EQ(five.resolver.asReadIds.value(u"pick:pokemon:7/102"_s), QSet<QString> {u"base1:7:a"_s});
    // One row for the read key plus five siblings makes 6.
    EXPECT_EQ(five.answer->tells(), u"6 versions — tap to choose"_s);

    // The read row and four siblings give five cards, with no note.
    const Outcome four = resolveWith({u"pokemon"_s, pack, GameRead(u"7/130"_s, u"07/130"_s)});
    EXPECT_EQ(four.answer->id(), u"pick:pokemon:7/130"_s);
    EXPECT_TRUE(four.resolver.notes.isEmpty());
    EXPECT_EQ(four.resolver.asks.value(u"pick:pokemon:7/130"_s).size(), 5u);

    // Something printed before the pair on its line: the pair stood at full width, the lost-digit
    // siblings are dropped and the one row commits.
    const Outcome edged = resolveWith({.game = u"pokemon"_s,
        .pack = pack,
        .read = GameRead(u"7/102"_s, u"07/102"_s),
        .ocr = u"Illus. Ken Sugimori 07/102"_s});
    ASSERT_TRUE(edged.answer);
    EXPECT_EQ(edged.answer->id(), u"base1:7:a"_s);
}

// Checks what reorders or narrows several rows under one key: a rarity badge, a print mark and a
// held title. Each may change which card comes first or which are kept without leading to a
// commit.
TEST(PackResolve, BadgesMarksAndNames)
{
    // Badges R and SR with the read rarity R: no unique badge, but the R row is offered first.
    const auto onepiece = packOf({{"OP01-025",
        ordered_json::array({row("SR", "Roronoa Zoro", "Romance Dawn", 0, "op:25:sr"),
            row("R", "Roronoa Zoro", "Romance Dawn", 0, "op:25:r")})}});
    const Outcome badge = resolveWith(
        {u"onepiece"_s, onepiece, GameRead(u"OP01-025"_s, u"OP01-025"_s, {.complete = true, .rarity = u"R"_s})});
    ASSERT_TRUE(badge.answer);
    EXPECT_EQ(badge.answer->id(), u"pick:onepiece:OP01-025"_s);
    EXPECT_EQ(badge.resolver.trace, u"onepiece:OP01-025 (2 variants, badge R)"_s);
    EXPECT_EQ(idsOf(badge.resolver.asks.value(badge.answer->id())), (QStringList {u"op:25:r"_s, u"op:25:sr"_s}));
    // With the same two rows, a read of SR singles out one of them and commits it, where R led to
    // an ask.
    const Outcome unique = resolveWith(
        {u"onepiece"_s, onepiece, GameRead(u"OP01-025"_s, u"OP01-025"_s, {.complete = true, .rarity = u"SR"_s})});
    EXPECT_EQ(unique.answer->id(), u"op:25:sr"_s);
    EXPECT_EQ(unique.resolver.trace, u"onepiece:OP01-025 badge SR → unique"_s);

    // A print mark: the rows that carry it move to the front; a mark no row carries forces an ask.
    const auto lorcana = packOf({{"TFC-012",
                                     ordered_json::array({row("Rare", "Belle", "The First Chapter", 0, "l:12:a"),
                                         row("Rare", "Belle (Enchanted)", "The First Chapter", 0, "l:12:e")})},
        {"TFC-013", ordered_json::array({row("Rare", "Gaston", "The First Chapter", 0, "l:13")})}});
    const Outcome marked = resolveWith(
        {u"lorcana"_s, lorcana, GameRead(u"TFC-012"_s, u"12/204"_s, {.complete = true, .printMark = u"Enchanted"_s})});
    EXPECT_EQ(marked.answer->id(), u"pick:lorcana:TFC-012"_s);
    EXPECT_EQ(marked.resolver.trace, u"lorcana:TFC-012 (2 variants) · Enchanted row first"_s);
    EXPECT_EQ(idsOf(marked.resolver.asks.value(marked.answer->id())), (QStringList {u"l:12:e"_s, u"l:12:a"_s}));
    // A lone row would normally commit. Here the read carries a mark that the row lacks, so the
    // card on the table may be one that the pack does not list, and the user is asked.
    const Outcome unmarked = resolveWith({.game = u"lorcana"_s,
        .pack = lorcana,
        .read = GameRead(u"TFC-013"_s, u"13/204"_s, {.complete = true, .printMark = u"Promo"_s}),
        .clues = creditClues(u"Nobody"_s)});
    EXPECT_EQ(unmarked.answer->id(), u"pick:lorcana:TFC-013"_s);
    EXPECT_EQ(unmarked.resolver.trace, u"lorcana:TFC-013 (1 variant) + Promo mark, no such row: ask"_s);

    // The held title keeps the one agreeing name of three.
    const auto pokemon = packOf({{"SVI/25",
        ordered_json::array({row("Common", "Pichu", "Scarlet & Violet", 0, "sv1:25:a"),
            row("Common", "Pikachu", "Scarlet & Violet", 0, "sv1:25:b"),
            row("Common", "Raichu", "Scarlet & Violet", 0, "sv1:25:c")})}});
    const Outcome named = resolveWith({.game = u"pokemon"_s,
        .pack = pokemon,
        .read = GameRead(u"SVI/25"_s, u"SVI 025/198"_s, {.complete = true}),
        .heldTitle = u"Pikachu"_s});
    // The title cuts the other two rows, but the result remains an ask, now over one card.
    EXPECT_EQ(named.answer->id(), u"pick:pokemon:SVI/25"_s);
    EXPECT_EQ(named.resolver.trace, u"pokemon:SVI/25 (3 variants) · one name: Pikachu (2 others cut)"_s);
    EXPECT_EQ(idsOf(named.resolver.asks.value(named.answer->id())), QStringList {u"sv1:25:b"_s});
}

// Two rows of one card that differ in rarity form a finish family, and a family commits its first
// member instead of asking which rarity it is.
TEST(PackResolve, YugiohRarityFamilyCommitsItsFirstRarity)
{
    // Both ids share the card number 89631139 and both rows share the name; the label is what
    // differs.
    const auto pack = packOf({{"LOB-EN001",
        ordered_json::array(
            {row("Secret Rare", "Blue-Eyes White Dragon", "Legend of Blue Eyes", 5000, "ygo:89631139:lob-sec"),
                row("Ultra Rare", "Blue-Eyes White Dragon", "Legend of Blue Eyes", 2500, "ygo:89631139:lob-ur")})}});
    const Outcome o = resolveWith({u"yugioh"_s, pack, GameRead(u"LOB-EN001"_s, u"LOB-EN001"_s, {.complete = true})});
    ASSERT_TRUE(o.answer);
    // An ASSERT, because the lines below index into the family and must not run without it.
    ASSERT_EQ(o.resolver.finishFamilies.size(), 1);
    // The expected rarity is taken from the family's own first entry, so the test ties the answer
    // to the family's order without fixing which rarity leads.
    const QString first = o.resolver.finishFamilies[0].front().tells();
    EXPECT_EQ(o.answer->tells(), first);
    EXPECT_EQ(o.resolver.trace,
        u"yugioh:LOB-EN001 — 2 rarities of one card ("_s + o.resolver.finishFamilies[0][0].tells() + u'/'
            + o.resolver.finishFamilies[0][1].tells() + u") → committing "_s + first);
    EXPECT_EQ(o.answer->lang(), u"en"_s);
}

// A Japanese read may commit, but the frame never vouches for it and no title is wanted, even
// where the same clues would clear an English card.
TEST(PackResolve, JapaneseReadsAreNeverVerified)
{
    const auto pack = packOf({{"SV2a/25",
        ordered_json::array({row("C", "ピカチュウ", "Pokemon Card 151", 0, "jp:sv2a:25", "Mitsuhiro Arita")})}});
    // The jp flag is set on the read, while the plan uses the pokemon profile with the pack id
    // "pokemonjp"; the trace and pick ids go by the profile and still say "pokemon".
    const GameRead read(u"SV2a/25"_s, u"025/165"_s, {.complete = true, .jp = true});
    // The credit equals the row's artist, so the missing vouch below comes from the read being
    // Japanese and not from a clue that disagrees. For the same reason the trace has no "artist
    // confirms".
    const Outcome plain = resolveWith({.game = u"pokemon"_s,
        .pack = pack,
        .read = read,
        .clues = creditClues(u"Mitsuhiro Arita"_s),
        .ocr = u"ピカチュウ 025/165"_s,
        .packId = u"pokemonjp"_s});
    ASSERT_TRUE(plain.answer);
    EXPECT_EQ(plain.answer->id(), u"jp:sv2a:25"_s);
    EXPECT_EQ(plain.answer->lang(), u"ja"_s);
    EXPECT_FALSE(plain.resolver.vouch);
    EXPECT_FALSE(plain.resolver.titleWanted);
    EXPECT_EQ(plain.resolver.trace, u"pokemon:SV2a/25 (1 variant)"_s);

    // The frame now has Chinese characters and no kana, which speaks against a Japanese print, so
    // the one row is offered instead of committed.
    const Outcome han = resolveWith(
        {.game = u"pokemon"_s, .pack = pack, .read = read, .ocr = u"皮卡丘 025/165"_s, .packId = u"pokemonjp"_s});
    EXPECT_EQ(han.answer->id(), u"pick:pokemon:SV2a/25"_s);
    EXPECT_EQ(han.resolver.trace, u"pokemon:SV2a/25 (1 variant) + han-without-kana: ask"_s);
}

// The number leads to one card and the title names another. The ask is then rebuilt from the
// printings of the titled name, and the card found by number is kept at the end in case the title
// was misread.
TEST(PackResolve, TitleNamingNoCandidateAsksOverItsPrintings)
{
    // Gives the two sets different years, as a pack's clue data would.
    const PackClues years = PackClues::parse({{"years", {{"Base Set", 1999}, {"Scarlet & Violet", 2023}}}});
    // 45/198 is the number read. The title's name lies under two other keys, and 46/198, one digit
    // away from the read, has two finishes.
    const auto pack = packOf({
        {"45/198", ordered_json::array({row("Common", "Pikachu", "Scarlet & Violet", 0, "sv1:45:a")})},
        {"4/102", ordered_json::array({row("Rare", "Charmander", "Base Set", 0, "base1:4:a")})},
        {"46/198",
            ordered_json::array({row("Common", "Charmander", "Scarlet & Violet", 0, "sv1:46:a"),
                row("Common · Reverse Holofoil", "Charmander", "Scarlet & Violet", 0, "sv1:46:r")})},
    });
    ReadClues titled;
    titled.title = u"Charmander"_s;
    titled.titleName = u"Charmander"_s;
    // nameIndex is needed here: without it there is no index from which to find the title's
    // printings.
    const Outcome o = resolveWith({.game = u"pokemon"_s,
        .pack = pack,
        .read = GameRead(u"45/198"_s, u"045/198"_s, {.complete = true}),
        .clues = titled,
        .packClues = years,
        .nameIndex = true});
    ASSERT_TRUE(o.answer);
    // The id has the "pick:titled:" prefix and the key of the best-ranked printing, not the key
    // that was read.
    EXPECT_EQ(o.answer->id(), u"pick:titled:pokemon:46/198"_s);
    EXPECT_EQ(o.answer->matched(), u"pokemon:46/198"_s);
    // 46/198 comes first as the closest to the read, then 4/102, then the card under the read
    // number. The reverse holofoil of 46/198 is not a separate choice; it belongs to the finish
    // family checked below.
    EXPECT_EQ(
        idsOf(o.resolver.asks.value(o.answer->id())), (QStringList {u"sv1:46:a"_s, u"base1:4:a"_s, u"sv1:45:a"_s}));
    // The "2 printings" counts keys, 46/198 and 4/102, although the name stands on three rows.
    EXPECT_EQ(o.resolver.trace,
        u"pokemon:45/198 (1 variant) · title rejected all 1 → ask · title \"Charmander\" names "
        u"none of the 1 offered → rebuilt from 2 printings of \"Charmander\", ranked by the "
        u"read (best 46/198 0.93), then the 1 the number found → ask"_s);
    // A rebuilt ask marks no card as the one that was read.
    EXPECT_TRUE(o.resolver.asReadIds.isEmpty());
    EXPECT_EQ(o.resolver.finishFamilies.size(), 1);

    // The plate-base map is built once per name index object.
    const auto index = std::make_shared<const PackNameIndex>(PackNameIndex::build(*pack));
    const auto plates = title_ask::plateNameEntries(index);
    EXPECT_EQ(title_ask::plateNameEntries(index), plates);
    // The key is the name in lower case, and the name's three rows give one entry.
    EXPECT_EQ(plates->value(u"charmander"_s).size(), 1);
}

// Calls rowResult() by itself to check the fields it derives: language, label and price.
TEST(PackResolve, RowResultPricesAndLanguages)
{
    // No companion pack, which matters for the Japanese price at the end of this test.
    const PackCandidateResolver plain({}, {}, {}, nullptr, nullptr, PackClues());
    const GameRead en(u"LOB-FR001"_s, u"LOB-FR001"_s);
    // The language comes from the FR in the key. The empty label reads as "Standard", and 0 cents
    // gives no price instead of "0.00".
    const CardResult fr = plain.rowResult(u"yugioh"_s, en, row("", "Blue-Eyes", "LOB", 0, "ygo:1:fr"), u"LOB-FR001"_s);
    EXPECT_EQ(fr.lang(), u"fr"_s);
    EXPECT_EQ(fr.tells(), u"Standard"_s);
    EXPECT_EQ(fr.price(), std::nullopt);
    // The region letters give the language: a JP print is Japanese, KR Korean; the regions outside the
    // table and a key without a region are the English print.
    const std::pair<const char16_t *, const char16_t *> regions[] = {
        {u"LOB-JP001", u"ja"},
        {u"LOB-KR001", u"ko"},
        {u"LOB-EN001", u"en"},
        {u"LOB-DE001", u"de"},
        {u"LOB-SP001", u"es"},
        {u"LOB-AE001", u"en"},
        {u"LOB-EU001", u"en"},
        {u"LOB-001", u"en"},
    };
    // The read passed in stays the same, with LOB-FR001 as its own key, so the language that
    // changes must come from the key argument.
    for (const auto &[key, lang] : regions) {
        EXPECT_EQ(plain.rowResult(u"yugioh"_s, en, row("", "B", "LOB", 0, "x"), QString::fromUtf16(key)).lang(),
            QString::fromUtf16(lang))
            << QString::fromUtf16(key).toStdString();
    }
    // 1999 cents become "19.99".
    EXPECT_EQ(plain
                  .rowResult(u"lorcana"_s, GameRead(u"K"_s, u"K"_s, {.printedLang = u"de"_s}),
                      row("", "B", "S", 1999, "x"), u"K"_s)
                  .price(),
        u"19.99"_s);

    // A Japanese One Piece read shares the English rows: its price comes from the companion's same row.
    const ordered_json r = row("SR", "Zoro", "Romance Dawn", 100, "op:25:sr");
    const auto companion
        = packOf({{"OP01-025", ordered_json::array({row("SR", "Zoro", "Romance Dawn", 900, "op:25:sr")})}});
    const GameRead jp(u"OP01-025"_s, u"OP01-025"_s, {.jp = true});
    const PackCandidateResolver shared({}, {}, {}, companion, nullptr, PackClues());
    // The companion's 900 cents give "9.00", in place of the shared row's "1.00".
    EXPECT_EQ(shared.rowResult(u"onepiece"_s, jp, r, u"OP01-025"_s).price(), u"9.00"_s);
    EXPECT_EQ(shared.rowResult(u"onepiece"_s, jp, r, u"OP01-025"_s).lang(), u"ja"_s);
    // A row id that the companion lacks gives no price; it neither falls back to the row's own 100
    // cents nor takes the price of another row under the same key.
    EXPECT_EQ(shared.rowResult(u"onepiece"_s, jp, row("SR", "Zoro", "Romance Dawn", 100, "op:25:other"), u"OP01-025"_s)
                  .price(),
        std::nullopt);
    // Without a companion there is likewise no price, since the English amount would mislead.
    EXPECT_EQ(plain.rowResult(u"onepiece"_s, jp, r, u"OP01-025"_s).price(), std::nullopt);
}

}  // namespace
}  // namespace tandrel
