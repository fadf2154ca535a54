// A reused row's wrapped line answers its height for a width from what it laid out last, and never
// an answer of its old text or font: a stale one would clip or gap the row it sits in. The rows of an
// answer come over several turns, and an answer that overtakes one still being filled is the one shown.
#include "app/shell/kit/reused_rows.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tests/support/ui_test_support.h"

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

TEST(ReusedRowsAnswers, AnAnswerOvertakingOneStillBeingFilledIsTheOneShown)
{
    QScrollArea scroll;
    scroll.resize(400, 600);
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->addStretch(1);
    scroll.setWidget(holder);
    scroll.setWidgetResizable(true);
    std::vector<QLabel *> labels;
    QString answer = u"first"_s;
    ReusedRows rows(&scroll, column,
        {.make =
                [&] {
                    labels.push_back(new QLabel);
                    return static_cast<QWidget *>(labels.back());
                },
            .fill =
                [&](size_t at) {
                    // A row costs a millisecond to fill, as a row with a picture and wrapped lines does.
                    QElapsedTimer cost;
                    cost.start();
                    while (cost.nsecsElapsed() < 1000000) { }
                    labels[at]->setText(answer + u' ' + QString::number(at));
                },
            .retire = {}},
        nullptr, 2);
    scroll.show();
    rows.show(12);
    ASSERT_LT(rows.filled(), 12U) << "the first answer's rows all came in its own turn";
    // The next answer lands while the first one's rows in view are still being filled.
    answer = u"second"_s;
    rows.show(8);
    ASSERT_TRUE(test::waitUntilQt([&] { return rows.filled() == 8; }, 5000)) << rows.filled();
    for (size_t at = 0; at < 8; ++at) {
        EXPECT_EQ(labels[at]->text(), u"second "_s + QString::number(at));
        EXPECT_TRUE(labels[at]->isVisibleTo(holder)) << at;
    }
    // Rows past the newer answer's end show nothing of the older one.
    for (size_t at = 8; at < rows.made(); ++at)
        EXPECT_FALSE(labels[at]->isVisibleTo(holder)) << at;
}

}  // namespace
}  // namespace tandrel
