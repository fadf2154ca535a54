// The confirm screen's options over a fake engine: the caption's year from the set list, the order
// and gating of the note lines, the price read from the card, and the hidden-finish note's rows.
#include "app/scan_screen/session/session_options.h"

#include "app/model/json/packed_map_view.h"
#include "app/platform/core/clock.h"
#include "app/readers/stamp/finish_family.h"
#include "app/scan_screen/layout/compact_layout.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/scan_screen/page/scanner_page_test_engine.h"
#include "app/scan_screen/sheets/variant_confirm_state.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/scanner_page_fixture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace tandrel {
namespace {

// rows is null until a test sets it, and _optionsFor then adds no stamp note. The finish-family
// cache the tests fill, family, is inherited.
class OptionsEngine final : public test::NullScanEngine {
public:
    ordered_json setList = ordered_json::object();
    std::shared_ptr<const JsonMap> rows;
    std::shared_ptr<const JsonMap> index() override { return rows; }
    ordered_json sets() override { return setList; }
};

// The set name is made from the code, "lea" giving "LEA Set", so the expected captions follow from
// the set argument alone.
CardResult card(const QString &id, const QString &set, const QString &cn, const QString &tells = {},
    std::optional<QString> price = std::nullopt, const QString &matched = {})
{
    return CardResult(
        u"Card "_s + id, set, set.toUpper() + u" Set"_s, cn, id, tells, matched, std::nullopt, std::move(price));
}

class SessionOptionsTest : public test::ScannerPageFixture {
protected:
    SessionOptionsTest()
        : test::ScannerPageFixture({.clockAt = 1'700'000'000'000, .captureLog = false, .cameraOff = false})
    {
        buildPage(engine);
    }

    OptionsEngine engine;
};

TEST_F(SessionOptionsTest, CaptionTakesTheYearOnlyFromAnEntryOfTwoOrMoreValues)
{
    // nlohmann reads a brace list as an object only when each element is a pair led by a string.
    // The outer list therefore becomes an object keyed by set code, and {"Magic 2010", 2009} an
    // array of two values.
    engine.setList["meta"] = {
        {"lea", {"Limited Edition Alpha", "1993", "core"}},
        {"m10", {"Magic 2010", 2009}},
        {"one", {"Lonely"}},
        {"bad", "not a list"},
        {"big", {"Far Future", 18446744073709551615ULL}},
    };
    const struct {
        QString set;
        QString caption;
    } cases[] = {
        {u"lea"_s, u"LEA Set  ·  1993"_s},
        {u"M10"_s, u"M10 Set  ·  2009"_s},  // looked up by the lower-case code
        {u"one"_s, u"ONE Set"_s},
        {u"bad"_s, u"BAD Set"_s},
        {u"big"_s, u"BIG Set  ·  18446744073709551615"_s},  // shown as written, not wrapped to -1
        {u"zzz"_s, u"ZZZ Set"_s},
    };
    for (const auto &c : cases) {
        // Each call asks the engine for its set list again, so entries changed after the page was
        // built still count.
        const QList<VariantOption> options = state->_optionsFor({card(u"x"_s, c.set, u"1"_s)}, std::nullopt);
        ASSERT_EQ(options.size(), 1);
        EXPECT_EQ(options[0].caption, c.caption) << c.set.toStdString();
    }
    // A set list of the wrong type altogether leaves the bare set name instead of failing.
    engine.setList = ordered_json::array();
    EXPECT_EQ(state->_optionsFor({card(u"x"_s, u"lea"_s, u"1"_s)}, std::nullopt)[0].caption, u"LEA Set"_s);
}

// The expected order is old-set note, hint, tell, hidden finish, stamp note. No card here shows
// all five, since a tell and a stamp note exclude each other.
TEST_F(SessionOptionsTest, NoteLinesComeInTheirOrderAndTheTellGivesWayToAStampNote)
{
    // A prerelease-stamped row in the index for "war/1s"; "lea/1" is plain.
    ordered_json index = ordered_json::object();
    index["war/1s"] = ordered_json::array({"w1", "Card w1", "WAR Set", "stamped · prerelease", "w1"});
    index["lea/1"] = ordered_json::array({"a1", "Card a1", "LEA Set", "Black border", "a1"});
    engine.rows = std::make_shared<PackedMapView>(PackedJsonMap::fromMap(index));
    // The Alpha card has a foil twin in the finish-family cache.
    const CardResult alpha = card(u"a1"_s, u"LEA"_s, u"1"_s, u"Black border"_s, u"3.00"_s);
    const CardResult twin = card(u"a1f"_s, u"LEA"_s, u"1"_s, {}, u"9.00"_s);
    engine.family.adopt({alpha, twin});
    // Taken from the function itself, so the test checks where the line stands and not its
    // wording. The assertion guards the dereference below.
    const std::optional<QString> hidden = finish_family::hiddenFinishNote(u"mtg"_s, {alpha, twin});
    ASSERT_TRUE(hidden);

    // The first card has no stamp note and keeps its tell; the second has one, which drops the
    // tell and comes last; the third's "normal" gives no line, leaving the hint.
    const QList<VariantOption> options
        = state->_optionsFor({alpha, card(u"w1"_s, u"war"_s, u"1s"_s, u"stamped · prerelease"_s),
                                 card(u"p"_s, u"xyz"_s, u"7"_s, u"normal"_s)},
            u"Look at the corners"_s);
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0].note, *oldSetNote(u"lea"_s) + u"\nLook at the corners\nBlack border\n"_s + *hidden);
    EXPECT_EQ(options[1].note, u"Look at the corners\nPrerelease: the stamp has a DATE in it"_s);
    EXPECT_EQ(options[2].note, u"Look at the corners"_s);

    // With the hint gone too, no line is left, and the note is none and not an empty text.
    const QList<VariantOption> bare = state->_optionsFor({card(u"p"_s, u"xyz"_s, u"7"_s, u"normal"_s)}, std::nullopt);
    EXPECT_EQ(bare[0].note, std::nullopt);
}

TEST_F(SessionOptionsTest, HiddenFinishNoteNeedsTheCardToLeadItsCachedRows)
{
    // Both rows share the matched key, whose part before ":" is the game "fusionworld" that the
    // expected call names.
    const CardResult base = card(u"fw:b"_s, u"fs01"_s, u"001"_s, {}, u"0.50"_s, u"fusionworld:FS01-001"_s);
    const CardResult foil = card(u"fw:f"_s, u"fs01"_s, u"001"_s, {}, u"2.00"_s, u"fusionworld:FS01-001"_s);
    engine.family.adopt({base, foil});
    const std::optional<QString> note = state->_hiddenFinishNote(base);
    ASSERT_TRUE(note);
    EXPECT_EQ(note, finish_family::hiddenFinishNote(u"fusionworld"_s, {base, foil}));
    // Checks the foil's price in the text, since the comparison above would also pass if both
    // sides left it out.
    EXPECT_TRUE(note->contains(u" $2.00"_s)) << note->toStdString();
    // The foil row is stored under its own id too, but it does not lead the family.
    EXPECT_EQ(state->_hiddenFinishNote(foil), std::nullopt);
    EXPECT_EQ(state->_hiddenFinishNote(card(u"other"_s, u"fs01"_s, u"002"_s)), std::nullopt);
}

TEST(SessionOptionsPrice, ReadsTheTextAsANumber)
{
    const struct {
        std::optional<QString> text;
        std::optional<double> price;
    } cases[] = {
        {u"1.5"_s, 1.5},
        {u" 0.25 "_s, 0.25},
        {u"$3.10"_s, 3.1},
        {u"0"_s, 0.0},
        {std::nullopt, std::nullopt},
        {u""_s, std::nullopt},
        {u"n/a"_s, std::nullopt},
        {u"nan"_s, std::nullopt},
        {u"inf"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(session_options::priceOf(c.text), c.price) << c.text.value_or(u"<none>"_s).toStdString();
}

}  // namespace
}  // namespace tandrel
