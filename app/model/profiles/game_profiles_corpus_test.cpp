// Noisy code-zone texts of each pack game read end to end (parser, then the repairs in the order
// the pack read preparation runs them) against small fixture packs. The cases live in
// tests/fixtures/code_reads/<game>.json: a new case is a new entry there.
#include "tests/support/code_read_chain.h"

#include "app/model/profiles/code_pack_fixture_test.h"
#include "app/model/profiles/game_profiles_riftbound.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

// Replays recorded noisy texts through the read chain and compares the resulting key and route
// with what each fixture expects. loadCorpus builds packed card maps from a game's JSON file, and
// ParseThenRepair runs once per game name, feeding each case to readCode. The Pokemon set codes
// live outside the test object, so they must be set before the first read and are cleared after
// the test. The robustness test skips the fixtures: it calls the parsers and repairs directly with
// malformed or huge text and checks only that nothing throws.
struct Corpus {
    QString game;
    test::ChainPacks packs;
    ordered_json cases;
};

// Insert replaces the number of a repeated set, and a value that is not a number makes get throw,
// which fails the test.
std::shared_ptr<const game_profiles::SetNumbers> setNumbers(const ordered_json &object)
{
    auto out = std::make_shared<game_profiles::SetNumbers>();
    for (const auto &[set, value] : object.items()) {
        out->insert(QString::fromStdString(set), value.get<qint64>());
    }
    return out;
}

// None means only that the file could not be opened; malformed JSON throws from parse instead. The
// document is const, so "pack" and "cases" must be present, while "spPack" and "jpPack" may be
// left out.
std::optional<Corpus> loadCorpus(const QString &game)
{
    QFile file(QStringLiteral(TANDREL_FIXTURES "/code_reads/") + game + u".json"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const ordered_json doc = ordered_json::parse(file.readAll().toStdString());
    ordered_json cards = ordered_json::object();
    for (const ordered_json &key : doc["pack"]) {
        cards[key.get<std::string>()]
            = ordered_json::array({ordered_json::array({"", "Card", "Set", "", nullptr, "id", ""})});
    }
    for (const ordered_json &key : doc.value("spPack", ordered_json::array())) {
        // A key listed in both "pack" and "spPack" ends up with these two rows, because the
        // assignment replaces the single row made above.
        cards[key.get<std::string>()]
            = ordered_json::array({ordered_json::array({"", "Card", "Set", "", nullptr, "id", ""}),
                ordered_json::array({"SP", "Card", "Set", "", nullptr, "id-sp", ""})});
    }
    Corpus corpus {game, {}, doc["cases"]};
    corpus.packs.cards = std::make_shared<const PackedMapView>(PackedJsonMap::fromMap(cards));
    // A fixture with "jpPack" must bring "years" and "totals" as well; without it these three
    // members keep their default values.
    if (doc.contains("jpPack")) {
        ordered_json jp = ordered_json::object();
        for (const auto &[key, set] : doc["jpPack"].items()) {
            // Unlike the rows above, which share the placeholder "Set", each of these carries its
            // own set from the fixture, the name that years and totals are keyed by.
            jp[key] = ordered_json::array({ordered_json::array({"", "Card", set, "", nullptr, "id", ""})});
        }
        corpus.packs.jpCards = std::make_shared<const PackedMapView>(PackedJsonMap::fromMap(jp));
        corpus.packs.years = setNumbers(doc["years"]);
        corpus.packs.totals = setNumbers(doc["totals"]);
    }
    return corpus;
}

class CodeReadCorpus : public ::testing::TestWithParam<const char *> {
protected:
    // Runs after a failed assertion too, so one game's codes cannot leak into the next game's
    // reads.
    void TearDown() override { game_profiles::setPokemonPackCodes({}); }
};

TEST_P(CodeReadCorpus, ParseThenRepair)
{
    const std::optional<Corpus> corpus = loadCorpus(QString::fromUtf8(GetParam()));
    ASSERT_TRUE(corpus) << "no fixture for " << GetParam();
    // An empty case list would otherwise pass without checking a single read.
    ASSERT_FALSE(corpus->cases.empty());
    if (corpus->game == u"pokemon"_s) {
        // The codes come from the fixture pack's own keys, so a text naming a set outside that
        // pack has no code here.
        game_profiles::setPokemonPackCodes(game_profiles::pokemonSetCodesFrom(corpus->packs.cards->keys()));
    }
    for (const ordered_json &c : corpus->cases) {
        const QString text = QString::fromStdString(c["text"].get<std::string>());
        const QString year = QString::fromStdString(c.value("year", std::string()));
        const std::optional<test::ChainRead> read = test::readCode(corpus->game, text, corpus->packs, year);
        // The expected string is the key, a space and the route that found it, or the bare word
        // "none", so a right key reached by the wrong repair still fails.
        const QString got = read ? read->key + u' ' + read->via : u"none"_s;
        EXPECT_EQ(got.toStdString(), c["expect"].get<std::string>()) << "text: " << text.toStdString();
    }
}

// Each value is both the game name given to readCode and the base name of its fixture file, so a
// new game needs an entry here and a JSON file.
INSTANTIATE_TEST_SUITE_P(PackGames, CodeReadCorpus,
    ::testing::Values("pokemon", "onepiece", "gundam", "fusionworld", "dbzmasters", "fab", "riftbound"));

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace game_profiles;

// Broken text of every kind gives a read or none, never an exception or a stall.
TEST(CodeRepairRobustness, AnyTextGivesAReadOrNone)
{
    const auto pack = test::codePack({u"OP01-001"_s, u"OUT045"_s, u"EXRP-001"_s, u"12/123"_s});
    const std::shared_ptr<const JsonMap> shared = pack;
    const auto numbers = std::make_shared<const SetNumbers>(SetNumbers {{u"Set"_s, 2023}});
    const KnownKey has = packHeldTest(*pack);
    // Accepts every row, so the silver token repair is not cut short by its row test.
    const SpRowTest anyRow = [](const ordered_json &) { return true; };
    QString lone = u"OP01-001 0UT045 12/1 23"_s;
    // Splits the first code with an unpaired high surrogate; the low one goes at the far end, so
    // the text is invalid UTF-16 in two places.
    lone.insert(4, QChar(0xD800));
    lone.append(QChar(0xDC00));
    QString tokens;
    // Gives 100 distinct tokens, 0P00-0O1 to 0P99-0O1, each 20 times, which goes well past the
    // eight tokens fuzzyReadTokens keeps.
    for (int i = 0; i < 2000; ++i) {
        tokens += u"0P%1-0O1 "_s.arg(i % 100, 2, 10, QChar(u'0'));
    }
    // The long runs provoke regex backtracking, the sharp s changes length when upper-cased, and
    // the literal with U+0000 keeps its full length because the _s suffix takes the size from the
    // compiler.
    const QString texts[] = {u""_s, u"-"_s, u"/"_s, QString(100000, u'-'), QString(100000, u'/'), QString(50000, u'0'),
        QString(20000, u'S') + u"P-"_s, tokens, lone, u"\u0000\u0001\u001f-\u007f/"_s, u"ß-ß ßß/ß WTRß128"_s,
        u"OGN\u2028012/298 \u00a0R | EN | WTR128 \u3000Name"_s};
    for (const QString &t : texts) {
        SCOPED_TRACE(t.left(40).toStdString());
        const GameRead read(t, t);
        // The results are dropped on purpose: a read and none are equally fine here, and a stall
        // shows only as a test that does not finish.
        EXPECT_NO_THROW({
            (void)parseRiftbound(t);
            (void)parseFab(t);
            (void)fabBentCodeRead(t, shared);
            (void)fabCreditAfter(t, 3);
            (void)repairKeyPrefixDetail(t, has);
            (void)bandaiTokenRepair(t, *pack);
            (void)fuzzyReadTokens(t);
            (void)fuzzyKeyRepair(t, *pack);
            (void)fuzzyRepairRead(t, t, *pack);
            (void)fusionWorldB8Repair(t, *pack);
            (void)fusionWorldRepairedRead(t, FuzzyRepair {u"FB01-001"_s, t});
            (void)isGundamCodeShape(t);
            (void)isGundamBentCode(t);
            (void)armCodelessEffect(true, false, t, 1, true);
            (void)gundamFormatRead(t, has);
            (void)gundamSilverTokenRepair(t, *pack, anyRow);
            (void)repairSplitTotal(t, t, t, has);
            (void)repairStrokeTotal(t, t, has);
            (void)repairLostTotalDigit(t, t, has);
            (void)jpSetCodeRead(read, t, {u"OP"_s}, has);
            (void)jpRegMarkPeel(t, {u"OP"_s}, has, [](const QString &) { return true; });
            (void)jpPrintedTotal(t);
            (void)jpTripleRead(t, t, jpTripleIndex(shared, numbers, numbers));
            (void)enMarkerBesidePair(t, t);
        });
    }
}

}  // namespace
}  // namespace tandrel
