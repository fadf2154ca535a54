// The stage rail's choices: the next preset, the digit keys, rename clashes and key caps.
#include "app/stream/stage/stage_rail.h"

#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Checks the four choices against small preset lists, which `named` builds with empty layouts
// because the choices read nothing but the names and the active name. Stepping runs through a
// table of cases; digits and renames are checked call by call around their limits. An absent
// answer is expected as std::nullopt.
StagePresets named(const QStringList &names, std::optional<QString> active)
{
    StagePresets out;
    for (const QString &name : names)
        out.presets << StagePreset {name, StageLayout {}};
    out.active = std::move(active);
    return out;
}

TEST(StageRailNext, AfterTheActiveOneWrappingAndTheFirstWithoutOne)
{
    const struct {
        QStringList names;
        std::optional<QString> active;
        std::optional<QString> next;
    } cases[] = {
        {{}, std::nullopt, std::nullopt}, {{u"Solo"_s}, u"Solo"_s, u"Solo"_s},  // one preset: "next" applies it again
        {{u"Solo"_s}, std::nullopt, u"Solo"_s}, {{u"A"_s, u"B"_s, u"C"_s}, u"A"_s, u"B"_s},
        {{u"A"_s, u"B"_s, u"C"_s}, u"C"_s, u"A"_s},
        {{u"A"_s, u"B"_s, u"C"_s}, std::nullopt, u"A"_s},  // the active one was deleted
        {{u"A"_s, u"B"_s, u"C"_s}, u"b"_s, u"A"_s},  // the active name must match exactly
    };
    // The cases share one check, so a failure prints the joined names to tell which list it was.
    for (const auto &c : cases)
        EXPECT_EQ(stage_rail::nextPresetName(named(c.names, c.active)), c.next) << c.names.join(u',').toStdString();
}

TEST(StageRailKeys, DigitsReachTheFirstNineRowsOnly)
{
    // Each preset is named by its place counted from 1, so position 8 must give "9", the same
    // digit that row 8 shows on its key cap.
    const StagePresets ten
        = named({u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s}, std::nullopt);
    EXPECT_EQ(stage_rail::presetAt(ten, 0), u"1"_s);
    EXPECT_EQ(stage_rail::presetAt(ten, 8), u"9"_s);
    EXPECT_EQ(stage_rail::presetAt(named({u"A"_s}, std::nullopt), 1), std::nullopt);
    EXPECT_EQ(stage_rail::keyCapDigit(0), 1);
    EXPECT_EQ(stage_rail::keyCapDigit(8), 9);
    EXPECT_EQ(stage_rail::keyCapDigit(9), std::nullopt);
}

TEST(StageRailRename, ItsOwnNameInAnotherCaseGoesAnotherPresetsNameIsRefused)
{
    const StagePresets presets = named({u"Wide"_s, u"Tight"_s}, u"Tight"_s);
    // "Wide" matches "WIDE" but is the preset being renamed, and "Tight" does not match, so
    // nothing clashes.
    EXPECT_EQ(stage_rail::renameClash(presets, u"Wide"_s, u"WIDE"_s), std::nullopt);
    // The answer is the stored spelling "Wide", not the "wide" asked for.
    EXPECT_EQ(stage_rail::renameClash(presets, u"Tight"_s, u"wide"_s), u"Wide"_s);
    EXPECT_EQ(stage_rail::renameClash(presets, u"Tight"_s, u"Fresh"_s), std::nullopt);
}

}  // namespace
}  // namespace tandrel
