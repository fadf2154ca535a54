// The copy-kind editor over a binder page of the real shell window: a condition and a grade picked
// from the strip re-kind the copy and reach the binder file, Raw takes the grade off again, the grade
// picker on a Black Label copy, and the condition list opening above a strip at the window's foot.
#include "app/card_detail/copies/copy_kind_editor.h"
#include "app/card_detail/copies/copy_kind_picker.h"

#include "app/binders/order/binder_order_fixture.h"
#include "app/collection/tab/shell_window_fixture.h"
#include "app/shell/parts/sprite_loop.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using order_fixture::orderRow;

class CopyKindShellTest : public shell_window_test::ShellWindowFixture {
protected:
    CopyKindShellTest()
        : ShellWindowFixture(Options {.captureLog = false})
    {
    }
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        sprite_loop::setMotionSignals({.animationsDisabled = true});
    }
    void TearDown() override
    {
        ShellWindowFixture::TearDown();
        sprite_loop::setMotionSignals({});
    }
    // The binder's page in the Collection tab's pane of the real window.
    BinderScreen *openBinder(const std::shared_ptr<Binder> &binder) { return openBinderInWindow(binder, 1360, 760); }
    static QStringList kinds(const Binder &binder, const QString &name)
    {
        QStringList out;
        for (const auto &row : binder.entries()) {
            if (row->card().name() == name)
                out << row->kindKey() + u"×"_s + QString::number(row->qty());
        }
        out.sort();
        return out;
    }
};

TEST_F(CopyKindShellTest, PickedKindsReachTheBinderFile)
{
    auto binder = store->create(u"Trades"_s, u"mtg"_s);
    auto opt = orderRow({.name = u"Opt"_s, .set = u"dmu"_s, .cn = u"60"_s, .price = 0.25, .qty = 3});
    auto lotus = orderRow({.name = u"Black Lotus"_s,
        .set = u"lea"_s,
        .setName = u"Limited Edition Alpha"_s,
        .cn = u"232"_s,
        .price = 21000,
        .gradeCo = u"bgs"_s,
        .grade = u"10b"_s});
    ASSERT_TRUE(binder->add(opt));
    ASSERT_TRUE(binder->add(lotus));
    ASSERT_TRUE(test::run(store->save()));
    BinderScreen *page = openBinder(binder);
    ASSERT_NE(page, nullptr);

    bool closed = false;
    QCoro::connect(openCopyKindEditor(page, *store, binder, opt), app.get(), [&] { closed = true; });
    KitModal *sheet = topLayer(1);
    ASSERT_NE(sheet, nullptr);
    auto *editor = sheet->findChild<CopyKindEditor *>(u"copy-kind-editor"_s);
    ASSERT_NE(editor, nullptr);
    shot(u"copy-kind-editor-raw"_s);

    // Lightly Played: one of the three copies moves to a row of its own, and the file says so.
    press(sheet, u"copy-strip-condition"_s);
    KitModal *list = topLayer(2);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->findChild<QWidget *>(u"copy-condition-popup"_s), nullptr);
    shot(u"copy-kind-editor-condition"_s);
    press(list, u"copy-condition-lp"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return sheet->findChild<QWidget *>(u"copy-kind-editor-line-1"_s); }, 5000));
    ASSERT_TRUE(editor->focus() && editor->focus()->cond() == u"lp"_s);
    EXPECT_EQ(kinds(*binder, u"Opt"_s), (QStringList {u"c:lp×1"_s, u"×2"_s}));
    auto onDisk = reread(binder->id());
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(kinds(*onDisk, u"Opt"_s), (QStringList {u"c:lp×1"_s, u"×2"_s}));

    // Graded: a raw copy opens the panel on PSA 10; Set grades it and keeps it at "nm".
    press(sheet, u"copy-strip-grade"_s);
    KitModal *grades = topLayer(2);
    ASSERT_NE(grades, nullptr);
    EXPECT_TRUE(grades->findChild<QAbstractButton *>(u"copy-grade-raw"_s)->isChecked());
    press(grades, u"copy-grade-set"_s);
    // The editor shows the new kind once the save has ended.
    ASSERT_TRUE(test::waitUntilQt([&] { return sheet->findChild<QWidget *>(u"copy-strip-raw"_s); }, 5000));
    ASSERT_TRUE(editor->focus() && editor->focus()->isGraded());
    EXPECT_EQ(editor->focus()->cond(), u"nm"_s);
    EXPECT_EQ(kinds(*reread(binder->id()), u"Opt"_s), (QStringList {u"g:psa10×1"_s, u"×2"_s}));
    shot(u"copy-kind-editor-graded"_s);

    // Raw takes the grade off: the copy joins the near-mint row again.
    press(sheet, u"copy-strip-raw"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return sheet->findChild<QWidget *>(u"copy-strip-condition"_s); }, 5000));
    EXPECT_EQ(kinds(*binder, u"Opt"_s), QStringList {u"×3"_s});
    EXPECT_EQ(kinds(*reread(binder->id()), u"Opt"_s), QStringList {u"×3"_s});
    QTest::keyClick(app.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return closed; }, 3000));

    // The grade picker on a Black Label copy; Escape closes only the picker and changes nothing.
    closed = false;
    QCoro::connect(openCopyKindEditor(page, *store, binder, lotus), app.get(), [&] { closed = true; });
    sheet = topLayer(1);
    ASSERT_NE(sheet, nullptr);
    press(sheet, u"copy-strip-grade"_s);
    grades = topLayer(2);
    ASSERT_NE(grades, nullptr);
    EXPECT_EQ(grades->findChild<QWidget *>(u"copy-grade-wheel-bgs"_s)->property("centre-grade").toString(), u"10b"_s);
    EXPECT_EQ(grades->findChild<QWidget *>(u"copy-grade-set-label"_s)->accessibleName(), u"Set BGS Black Label"_s);
    shot(u"copy-kind-window-grade-black-label"_s);
    QTest::keyClick(app.get(), Qt::Key_Escape);
    topLayer(1);
    EXPECT_EQ(lotus->kindKey(), u"g:bgs10b"_s);
    QTest::keyClick(app.get(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilQt([&] { return closed; }, 3000));
}

TEST_F(CopyKindShellTest, ConditionListOpensAboveAStripAtTheFoot)
{
    auto binder = store->create(u"Trades"_s, u"mtg"_s);
    ASSERT_TRUE(binder->add(orderRow({.name = u"Opt"_s, .set = u"dmu"_s, .cn = u"60"_s, .price = 0.25})));
    ASSERT_TRUE(test::run(store->save()));
    ASSERT_NE(openBinder(binder), nullptr);

    // A test page over the window with a strip at its foot.
    auto *testPage = new QWidget(app.get());
    testPage->setGeometry(app->rect());
    testPage->show();
    std::optional<std::optional<QString>> answer;
    auto *strip = new CopyKindStrip(
        u"mp"_s, std::nullopt, std::nullopt,
        [&](QWidget *context) {
            QCoro::connect(copy_kind_picker::showCopyConditionPicker(context,
                               [](const QString &code) -> std::optional<qint64> {
                                   return code == u"nm"_s ? std::optional<qint64>(4150) : std::nullopt;
                               },
                               u"mp"_s, {u"nm"_s}),
                testPage, [&](std::optional<QString> got) { answer = got; });
        },
        {}, {}, testPage);
    strip->setGeometry(400, app->height() - 90, 420, 70);
    strip->show();
    EXPECT_TRUE(test::settled(*app));
    press(strip, u"copy-strip-condition"_s);
    KitModal *list = topLayer(1);
    ASSERT_NE(list, nullptr);
    auto *button = strip->findChild<QWidget *>(u"copy-strip-condition"_s);
    auto *popup = list->findChild<QWidget *>(u"copy-condition-popup"_s);
    ASSERT_NE(popup, nullptr);
    const int buttonTop = button->mapTo(app.get(), QPoint(0, 0)).y();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return popup->mapTo(app.get(), QPoint(0, popup->height())).y() == buttonTop - 4; }, 5000));
    const int popupBottom = popup->mapTo(app.get(), QPoint(0, popup->height())).y();
    EXPECT_EQ(popupBottom, buttonTop - 4);
    EXPECT_NE(list->findChild<QWidget *>(u"copy-condition-nm-source"_s), nullptr);
    shot(u"copy-kind-window-condition-above"_s);
    press(list, u"copy-condition-hp"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return answer.has_value(); }, 3000));
    EXPECT_EQ(*answer, std::optional<QString>(u"hp"_s));
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
