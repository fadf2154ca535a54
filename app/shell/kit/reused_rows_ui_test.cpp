// A reused row's wrapped line answers its height for a width from what it laid out last, and never
// an answer of its old text or font: a stale one would clip or gap the row it sits in.
#include "app/shell/kit/reused_rows.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace tandrel {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(RowLabel, AnswersAsAWrappedLabelDoesThroughTextFontAndWidthChanges)
{
    QFont small;
    small.setPixelSize(12);
    QFont large;
    large.setPixelSize(22);
    RowLabel row(small, Qt::black);
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    plain.setFont(small);

    const QString shortText = u"Trade ×2 ($3.00)"_s;
    const QString longText = u"Trade ×2 ($3.00)  ·  Bulk ×1 ($0.50)  ·  Deck ×4 ($12.00)  ·  Binder Two ×1 ($0.25)"_s;
    struct Step {
        const char *what;
        QString text;
        const QFont *font;
        int width;
    };
    // Each step asks twice at its width (the second from memory) and once at a second width.
    const Step steps[] = {
        {"short text", shortText, &small, 300},
        {"the text grows under the same width", longText, &small, 300},
        {"narrower", longText, &small, 120},
        {"back to the first width", longText, &small, 300},
        {"a larger font", longText, &large, 300},
        {"the text shrinks back", shortText, &large, 300},
    };
    for (const Step &step : steps) {
        row.setText(step.text);
        row.setFont(*step.font);
        plain.setText(step.text);
        plain.setFont(*step.font);
        EXPECT_EQ(row.heightForWidth(step.width), plain.heightForWidth(step.width)) << step.what;
        EXPECT_EQ(row.heightForWidth(step.width), plain.heightForWidth(step.width)) << step.what;
        EXPECT_EQ(row.heightForWidth(step.width / 2), plain.heightForWidth(step.width / 2)) << step.what;
    }
    // The long text really wraps here, so the table above compares wrapped heights.
    plain.setFont(small);
    plain.setText(longText);
    const int wrapped = plain.heightForWidth(120);
    plain.setText(shortText);
    EXPECT_GT(wrapped, plain.heightForWidth(300));
}

}  // namespace
}  // namespace tandrel
