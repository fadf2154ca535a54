// The desktop scanner's tooltips and the order of its floating buttons.
#include "app/scan_screen/controls/scanner_bar.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace scanner_bar;

TEST(ScannerBarTest, TooltipsCarryTheBoundKey)
{
    // Sound and export have a label, misread maps to an empty one, and the other actions are
    // absent, so the cases below cover each kind of lookup result.
    const QHash<QString, QString> bound = {{u"sound"_s, u"M"_s}, {u"export"_s, u"Ctrl+E"_s}, {u"misread"_s, u""_s}};
    const KeyLabel keys = [&](const QString &action) -> std::optional<QString> {
        // QHash::value() gives a default QString for an absent key, which would pass as a binding
        // with an empty label; the check keeps "no binding" a separate answer.
        if (!bound.contains(action))
            return std::nullopt;
        return bound.value(action);
    };
    struct Case {
        QString tip, expected;
    };
    // The last case passes an empty std::function. Calling one throws std::bad_function_call, so a
    // tip has to test `keys` before it asks for a label.
    const Case cases[] = {
        {soundTip(true, keys), u"Scan sounds off (M)"_s},
        {soundTip(false, keys), u"Scan sounds on (M)"_s},
        {exportTip(keys), u"Export or save the session (Ctrl+E)"_s},
        // Unbound, or bound to nothing: the bare text.
        {settingsTip(keys), u"Settings"_s},
        {misreadTip(keys), u"Misread"_s},
        {clearListTip(keys), u"Clear the list"_s},
        {singlesTip(keys), u"Sell singles: ask each card's sold price"_s},
        {settingsTip({}), u"Settings"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.tip, c.expected);
}

TEST(ScannerBarTest, FloatingButtons)
{
    using S = StreamControl;
    EXPECT_EQ(streamControls(false, false), QList<S> {S::singles});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(streamControls(false, true), (QList<S> {S::breakBoard, S::singles}));
    EXPECT_EQ(streamControls(true, true), (QList<S> {S::rip, S::breakBoard, S::singles}));
    EXPECT_EQ(streamControls(true, false), (QList<S> {S::rip, S::singles}));

    using F = FloatPiece;
    EXPECT_EQ(floatPieces(true), QList<F> {F::flag});
    EXPECT_EQ(floatPieces(false), (QList<F> {F::streamControls, F::flag, F::exportButton}));

    // The pack flag is true here but adds no button, since no rip runs.
    EXPECT_EQ(ripControlLabels(false, true), QList<QString> {u"Start rip"_s});
    EXPECT_EQ(ripControlLabels(true, true), (QList<QString> {u"Next pack"_s, u"Stop"_s}));
    EXPECT_EQ(ripControlLabels(true, false), QList<QString> {u"Stop"_s});

    EXPECT_FALSE(exportEnabled(0));
    EXPECT_TRUE(exportEnabled(1));
}

}  // namespace
}  // namespace tandrel
