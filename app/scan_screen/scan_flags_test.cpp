// The ascii-star note at a commit, over the engine's own foil proof.
#include "app/scan_screen/scan_flags.h"

#include "app/scan_core/scan_core.h"
#include "app/scan_core/scan_engine.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Each case feeds its earlier frames to the engine, lets printedFoil judge the commit text, then
// compares what _logAsciiStar wrote.
TEST(AsciiStarNote, LoggedOnlyForAProvenFinishThatAsterisksDecided)
{
    const CardResult card(u"Shivan Devastator"_s, u"dmu"_s, u"Dominaria United"_s, u"143"_s, u"sd-1"_s, QString(),
        u"dmu/143"_s, std::nullopt, std::nullopt, {u"nonfoil"_s, u"foil"_s}, u"en"_s);
    const auto modern = [](const QString &) -> std::optional<int> { return 2022; };
    const struct {
        const char *what;
        QStringList frames;  // the text read on each frame before the commit
        QString commitText;
        bool proven;
        QStringList lines;
    } cases[] = {
        {"asterisks over two frames", {u"DMU * EN"_s, u"DMU * EN"_s}, u"DMU * EN"_s, true,
            {u"foil-proof: dmu/143 ascii star decided, 2 frame(s)"_s}},
        {"asterisks on the commit frame alone", {}, u"DMU * EN"_s, true,
            {u"foil-proof: dmu/143 ascii star decided, 1 frame(s)"_s}},
        {"a printed star", {}, u"DMU ★ EN"_s, true, {}},
        {"no printed proof found", {}, u"DMU * EN"_s, false, {}},
    };
    for (const auto &c : cases) {
        // A fresh engine for each case, so frames seen in one cannot add to the count of the next.
        LocalScanEngine engine(std::make_shared<ScanCore>());
        qint64 now = 1000;
        for (const QString &text : c.frames)
            engine.core().foil().observe(text, now += 100);
        // The commit is judged at the time of the last frame: 1200 after two frames, 1000 after
        // none. The first case expects 2 frames, not 3, though the commit text shows asterisks
        // too.
        engine.printedFoil(card, now, c.commitText, modern);
        QStringList lines;
        // Capturing starts after the verdict, so only lines from the call below are compared.
        test::captureLog(lines);
        // The flag comes from the table, not from printedFoil's result; the last case has the same
        // text as the second and differs only in this flag.
        scan_flags::_logAsciiStar(engine, card, c.proven);
        test::stopCapturingLog();
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

}  // namespace
}  // namespace tandrel
