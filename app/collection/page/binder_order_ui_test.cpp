// The binder page's order controls over a real store: the sort chips write the binder's head and
// save only on a change (never for a shared binder), the sets button, strip and empty states follow
// the hidden sets, the sets sheet finds, orders and hides, shelves fold per binder, and the stack
// switch saves the stack mode.
#include "app/collection/page/binder_order_views.h"
#include "app/collection/page/binder_page_fixture.h"
#include "app/collection/page/binder_screen.h"
#include "tests/support/turn_wait.h"

#include "app/binders/ops/binder_prices.h"
#include "app/binders/order/binder_order_fixture.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

// Rows are written with designated initializers; the fields left out keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using order_fixture::orderRow;

std::shared_ptr<Binder> orderBinder(const QString &id, BinderRows rows)
{
    BinderInit init;
    init.entries = std::move(rows);
    return std::make_shared<Binder>(id, u"Trades"_s, init);
}

// Three sets: Dominaria United (a nameless row and a slab among them), Eldraine and Alpha.
BinderRows threeSets()
{
    return {orderRow({.name = u"Opt"_s, .set = u"dmu"_s, .setName = u"Dominaria United"_s, .price = 0.2}),
        orderRow({.name = u"Sheoldred"_s, .set = u"DMU"_s, .setName = QString(), .price = 80}),
        orderRow({.name = u"Sheoldred"_s, .set = u"dmu"_s, .price = 300, .gradeCo = u"psa"_s, .grade = u"10"_s}),
        orderRow({.name = u"Bramble"_s, .set = u"eld"_s, .setName = u"Throne of Eldraine"_s, .qty = 3}),
        orderRow({.name = u"Lotus"_s, .set = u"lea"_s, .setName = u"Alpha"_s, .price = 20000})};
}

class BinderOrderPageTest : public binder_page_test::BinderPageFixture {
protected:
    BinderOrderPageTest()
        : BinderPageFixture(QSize(1280, 800))
    {
    }
    // Clicks a page control by key and lets the rebuild settle.
    static void tap(QWidget &page, const QString &key)
    {
        auto *button = page.findChild<QAbstractButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        button->click();
        test::landPosted();
    }
    // The sort chips on the page, by their keys.
    static QStringList chipKeys(QWidget &page)
    {
        static const QRegularExpression chip(u"^binder-sort-(newest|name|price|gain|set_|rarity)$"_s);
        QStringList out;
        for (QWidget *w : page.findChildren<QWidget *>()) {
            if (chip.match(w->objectName()).hasMatch())
                out << w->objectName().mid(12);
        }
        return out;
    }
    static Json queueHead(const Binder &binder)
    {
        const Json head = binder.headJson();
        Json out = Json::object();
        for (const char *key : {"sort", "sortRev", "sortThen"}) {
            if (head.contains(key))
                out[key] = head[key];
        }
        return out;
    }
    // The binder as a fresh store reads it from the disk; null when it is not there.
    std::shared_ptr<Binder> fromDisk(const QString &id)
    {
        BinderStore fresh(dataDir());
        if (!test::run(fresh.load()))
            return nullptr;
        for (const auto &binder : fresh.binders()) {
            if (binder->id() == id)
                return binder;
        }
        return nullptr;
    }
    // Waits until the saves have settled and the disk holds `head`.
    bool onDisk(const QString &id, const Json &head)
    {
        return test::waitUntilQt(
            [&] {
                const auto binder = fromDisk(id);
                return binder && queueHead(*binder) == head;
            },
            10000);
    }
};

TEST_F(BinderOrderPageTest, ChipTapsWriteTheQueueAndSaveOnlyWhenItChanged)
{
    auto b = orderBinder(u"own"_s, threeSets());
    store->_setBinders({b});
    BinderScreen page(*store, b, false, {}, {}, &root);
    test::landPosted();
    EXPECT_EQ(chipKeys(page), (QStringList {u"newest"_s, u"name"_s, u"price"_s, u"gain"_s, u"set_"_s, u"rarity"_s}));
    auto *name = page.findChild<QAbstractButton *>(u"binder-sort-body-name"_s);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->accessibleName(), u"Name, not sorting"_s);
    EXPECT_EQ(page.findChild<QWidget *>(u"binder-sort-arrow-name"_s), nullptr);

    for (const QString &word : {u"name"_s, u"price"_s, u"set_"_s})
        tap(page, u"binder-sort-body-"_s + word);
    EXPECT_EQ(queueHead(*b), Json::parse(R"({"sort":"name","sortThen":["price","set_"]})"));
    EXPECT_TRUE(onDisk(b->id(), queueHead(*b)));
    const QStringList words {u"name"_s, u"price"_s, u"set_"_s};
    for (int i = 0; i < 3; ++i) {
        auto *badge = page.findChild<QLabel *>(u"binder-sort-badge-"_s + words[i]);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->text(), QString::number(i + 1));
    }
    EXPECT_EQ(page.findChild<QAbstractButton *>(u"binder-sort-body-name"_s)->accessibleName(), u"Name, sort 1 of 3"_s);
    EXPECT_TRUE(page.findChild<QAbstractButton *>(u"binder-sort-body-name"_s)->isChecked());
    auto *arrow = page.findChild<QAbstractButton *>(u"binder-sort-arrow-name"_s);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->accessibleName(), u"Name order: A to Z"_s);
    EXPECT_EQ(arrow->accessibleDescription(), u"flip it"_s);

    tap(page, u"binder-sort-arrow-name"_s);
    EXPECT_EQ(queueHead(*b), Json::parse(R"({"sort":"name","sortRev":true,"sortThen":["price","set_"]})"));
    tap(page, u"binder-sort-arrow-price"_s);
    EXPECT_EQ(b->sortThen(), (QStringList {u"-price"_s, u"set_"_s}));
    EXPECT_EQ(
        page.findChild<QAbstractButton *>(u"binder-sort-arrow-name"_s)->accessibleName(), u"Name order: Z to A"_s);
    tap(page, u"binder-sort-body-name"_s);
    EXPECT_EQ(queueHead(*b), Json::parse(R"({"sort":"price","sortRev":true,"sortThen":["set_"]})"));
    EXPECT_TRUE(onDisk(b->id(), queueHead(*b)));
    // The same queue again writes and saves nothing. Saves run one after another: one asked for now ends
    // after every earlier one.
    ASSERT_TRUE(test::run(store->save()));
    const int before = saves;
    page.state()._setQueue(page.state().queue());
    // A save the page asked for, at once or at the next turn, would end before the test's own (saves run
    // one after another), which is the one save counted.
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_EQ(saves, before + 1);
    // What reached the disk reads back as the page shows it.
    EXPECT_EQ(collection_screen::binderSortQueueOf(*fromDisk(b->id())), page.state().queue());
}

TEST_F(BinderOrderPageTest, ASharedBindersChipsReorderThePageOnly)
{
    auto shared = orderBinder(u"shared:K7Q2"_s, threeSets());
    shared->setSortQueue(u"price"_s, false, {});
    BinderScreen page(*store, shared, false, {}, {}, &root);
    test::landPosted();
    EXPECT_EQ(chipKeys(page), (QStringList {u"newest"_s, u"name"_s, u"price"_s, u"set_"_s, u"rarity"_s}));
    tap(page, u"binder-sort-body-name"_s);
    tap(page, u"binder-sort-arrow-price"_s);
    EXPECT_EQ(page.state().queue(), (BinderSortQueue {{BinderSort::price, true}, {BinderSort::name, false}}));
    EXPECT_EQ(queueHead(*shared), Json::parse(R"({"sort":"price"})"));
    page.state()._setStackMode(false);
    EXPECT_EQ(shared->stackMode(), BinderStackMode::name);
    // A save the page asked for, at once or at the next turn, would end before the test's own (saves run
    // one after another), which is the one save counted.
    ASSERT_TRUE(test::waitForNextTurn());
    ASSERT_TRUE(test::run(store->save()));
    EXPECT_EQ(saves, 1);
}

TEST_F(BinderOrderPageTest, TheSetsButtonStripAndEmptyStatesFollowTheHiddenSets)
{
    auto single = orderBinder(u"one"_s, {orderRow({.name = u"Opt"_s}), orderRow({.name = u"Bolt"_s})});
    auto b = orderBinder(u"three"_s, threeSets());
    store->_setBinders({single, b});
    {
        BinderScreen lone(*store, single, false, {}, {}, &root);
        EXPECT_EQ(lone.findChild<QWidget *>(u"binder-sets-button"_s), nullptr) << "one set, nothing hidden";
    }
    BinderScreen page(*store, b, false, {}, {}, &root);
    _BinderScreenState &s = page.state();
    ASSERT_NE(page.findChild<QWidget *>(u"binder-sets-button"_s), nullptr);
    EXPECT_EQ(page.findChild<QWidget *>(u"binder-sets-strip"_s), nullptr);
    ASSERT_EQ(s._setFacts().size(), 3u);

    s._setHidden({u"dominaria united"_s});
    test::landPosted();
    auto *strip = page.findChild<QLabel *>(u"binder-sets-strip-text"_s);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->text(), u"1 of 3 sets hidden  ·  "_s);
    EXPECT_TRUE(static_cast<TdPlateButton *>(page.findChild<QWidget *>(u"binder-sets-button"_s))->active());
    EXPECT_EQ(s._shownRows().size(), 2u) << "the set's nameless and graded rows hide with it";

    // A search that only the hidden set answers.
    page.findChild<QLineEdit *>(u"binder-page-search"_s)->setText(u"sheoldred"_s);
    EXPECT_EQ(page.findChild<QLabel *>(u"binder-page-empty"_s)->text(),
        u"Nothing in this binder matches \"sheoldred\" in the sets you are showing."_s);
    page.findChild<QLineEdit *>(u"binder-page-search"_s)->clear();

    s._setHidden({u"dominaria united"_s, u"throne of eldraine"_s, u"alpha"_s, u"gone"_s});
    test::landPosted();
    EXPECT_EQ(page.findChild<QLabel *>(u"binder-sets-strip-text"_s)->text(), u"3 of 3 sets hidden  ·  "_s)
        << "a key of a set the binder no longer holds does not count";
    EXPECT_EQ(page.findChild<QLabel *>(u"binder-page-empty"_s)->text(), u"All sets are hidden."_s);
    tap(page, u"binder-sets-empty-show-all"_s);
    EXPECT_TRUE(s._hiddenSets().isEmpty());
    EXPECT_EQ(s._shownRows().size(), 5u);

    // Hidden sets outlive the page, per binder id.
    s._setHidden({u"alpha"_s});
    test::landPosted();
    BinderScreen again(*store, b, false, {}, {}, &root);
    EXPECT_EQ(again.state()._hiddenSets(), QSet<QString> {u"alpha"_s});
    tap(again, u"binder-sets-strip"_s);
    EXPECT_TRUE(again.state()._hiddenSets().isEmpty());
}

TEST_F(BinderOrderPageTest, TheSheetFindsOrdersAndHidesAtOnce)
{
    auto b = orderBinder(u"sheet"_s, threeSets());
    store->_setBinders({b});
    BinderScreen page(*store, b, false, {}, {}, &root);
    page.resize(900, 760);
    tap(page, u"binder-sets-button"_s);
    KitModal *sheet = nullptr;
    ASSERT_TRUE(test::waitUntilQt([&] { return (sheet = KitModal::topOn(&root)) != nullptr; }, 3000));
    const auto rowKeys = [&] {
        QStringList out;
        for (QAbstractButton *row : sheet->findChildren<QAbstractButton *>()) {
            if (row->objectName().startsWith(u"binder-set-row-"_s) && !row->property("gone").toBool())
                out << row->objectName().mid(15);
        }
        return out;
    };
    const auto settled = [&] {
        EXPECT_TRUE(test::settled(*sheet));
        return rowKeys();
    };
    EXPECT_EQ(sheet->findChild<QLabel *>(u"binder-sets-title"_s)->text(), u"Sets in this binder"_s);
    EXPECT_EQ(sheet->findChild<QLineEdit *>(u"binder-sets-find"_s)->placeholderText(), u"Find a set"_s);
    EXPECT_EQ(settled(), (QStringList {u"alpha"_s, u"dominaria united"_s, u"throne of eldraine"_s}));

    auto *find = sheet->findChild<QLineEdit *>(u"binder-sets-find"_s);
    find->setText(u"united dominaria"_s);
    EXPECT_TRUE(settled().isEmpty());
    find->setText(u"dmu"_s);
    EXPECT_EQ(settled(), QStringList {u"dominaria united"_s});
    sheet->findChild<QAbstractButton *>(u"binder-set-row-dominaria united"_s)->click();
    EXPECT_EQ(page.state()._hiddenSets(), QSet<QString> {u"dominaria united"_s}) << "the page follows at once";
    ASSERT_NE(page.findChild<QWidget *>(u"binder-sets-strip"_s), nullptr);

    // Hide all takes the sets the find text leaves out too.
    sheet->findChild<QAbstractButton *>(u"binder-sets-hide-all"_s)->click();
    EXPECT_EQ(page.state()._hiddenSets().size(), 3);
    find->clear();
    auto *order = sheet->findChild<TdSegmented *>(u"binder-sets-order"_s);
    ASSERT_NE(order, nullptr);
    const std::vector<QRect> segments = order->segmentRects();
    ASSERT_EQ(segments.size(), 2u);
    QTest::mouseClick(order->scroller()->widget(), Qt::LeftButton, {}, segments[1].center());
    EXPECT_EQ(settled(), (QStringList {u"dominaria united"_s, u"throne of eldraine"_s, u"alpha"_s}))
        << "most cards, ties A to Z";
    sheet->findChild<QAbstractButton *>(u"binder-sets-show-all"_s)->click();
    EXPECT_TRUE(page.state()._hiddenSets().isEmpty());
    sheet->finish(std::nullopt);
    ASSERT_TRUE(test::waitUntilQt([&] { return !KitModal::topOn(&root); }, 3000));
}

TEST_F(BinderOrderPageTest, ShelvesFoldPerBinderAndTheSwitchSavesTheStackMode)
{
    auto b = orderBinder(u"fold"_s, threeSets());
    store->_setBinders({b});
    {
        BinderScreen page(*store, b, false, {}, {}, &root);
        page.state()._setQueue({{BinderSort::set_, false}});
        const BinderOrderView &view = page.state()._ordered();
        QStringList keys;
        for (const BinderShelf &shelf : view.shelves())
            keys << shelf.key;
        EXPECT_EQ(keys, (QStringList {u"alpha"_s, u"dominaria united"_s, u"throne of eldraine"_s, u"#slabs"_s}));
        const BinderShelf &dmu = view.shelves()[1];
        BinderShelfHeader *header = page.state()._setHeader(dmu.key, dmu.label, view.totals().value(dmu.key), &page);
        EXPECT_EQ(header->title(), u"DOMINARIA UNITED  ·  2"_s);
        EXPECT_EQ(header->valueText(), u"$80.20"_s);
        header->click();
        EXPECT_TRUE(page.state()._collapsed().contains(u"dominaria united"_s));
        BinderShelfHeader *slabs = page.state()._setHeader(u"#slabs"_s, u"Slabs"_s, {}, &page);
        EXPECT_EQ(slabs->valueText(), u"—"_s);
        slabs->click();
    }
    BinderScreen back(*store, b, false, {}, {}, &root);
    EXPECT_EQ(back.state()._collapsed(), (QSet<QString> {u"dominaria united"_s, u"#slabs"_s}));
    // Under Rarity the slabs stay folded; the set's key means nothing there.
    back.state()._setQueue({{BinderSort::rarity, false}});
    EXPECT_TRUE(back.state()._setHeader(u"#slabs"_s, u"Slabs"_s, {}, &back)->folded());
    EXPECT_FALSE(back.state()._setHeader(u"rarity:unknown rarity"_s, u"Unknown rarity"_s, {}, &back)->folded());
    std::vector<bool> heard;
    BinderStackSwitch toggle(
        true,
        [&](bool on) {
            heard.push_back(on);
            back.state()._setStackMode(on);
        },
        u"Set and Rarity sorts always show each print."_s, &root);
    ASSERT_NE(toggle.findChild<QLabel *>(u"stack-switch-note"_s), nullptr);
    EXPECT_EQ(toggle.accessibleName(), u"Stack prints by card name"_s);
    EXPECT_TRUE(toggle.isChecked());
    toggle.click();
    EXPECT_EQ(heard, std::vector<bool> {false});
    EXPECT_FALSE(toggle.toggle()->value());
    EXPECT_EQ(b->headJson().value("stack", ""), "print");
    EXPECT_TRUE(test::waitUntilQt(
        [&] {
            const auto saved = fromDisk(b->id());
            return saved && saved->stackMode() == BinderStackMode::print;
        },
        3000));
    // The owner's value is followed when it changes, not when it gives the same one again.
    toggle.setOn(true);
    EXPECT_FALSE(toggle.state().on());
    toggle.setOn(false);
    toggle.setOn(true);
    EXPECT_TRUE(toggle.state().on());
    EXPECT_TRUE(toggle.toggle()->value());
    BinderStackSwitch plain(true, {}, std::nullopt, &root);
    EXPECT_EQ(plain.findChild<QLabel *>(u"stack-switch-note"_s), nullptr);

    // A graded top row's picture sits in the slab case; a raw one's stands alone.
    auto *raw = new QLabel(&root);
    EXPECT_EQ(collection_screen::binderTileArt(*b->entries()[0], raw, &root), raw);
    auto *graded = new QLabel(&root);
    QWidget *slab = collection_screen::binderTileArt(*b->entries()[2], graded, &root);
    EXPECT_EQ(slab->objectName(), u"binder-tile-slab"_s);
    EXPECT_EQ(graded->parentWidget(), slab);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
