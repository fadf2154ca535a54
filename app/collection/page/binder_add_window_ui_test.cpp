// Adding cards by name from a binder page of the real shell window: the "Add cards" button and its
// sheet, the add page's runs after the last key, the capped results with their heading, a set and
// number pinned, the binder's own cards first with their counts, a held card opened on its dearest row
// (and its emptied row gone and saved), a new card on a row of its chosen printing; and a Pokémon
// binder without its card data offering and running the download. Screenshots of the results heading
// and of the missing-pack view.
#include "app/collection/page/binder_add_fixture.h"
#include "app/collection/tab/shell_window_fixture.h"

#include "app/binders/order/binder_order_fixture.h"
#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_controls.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

using order_fixture::orderRow;

class BinderAddWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    // The binder's page in the window, its add-cards sheet, and the add page its first row opens.
    BinderAddScreen *openAddPage(const std::shared_ptr<Binder> &binder)
    {
        BinderScreen *page = openBinderInWindow(binder, 1360, 760);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        click(page, u"binder-add-cards"_s);
        KitModal *sheet = sheetOpen();
        EXPECT_NE(sheet, nullptr);
        if (!sheet)
            return nullptr;
        EXPECT_NE(sheet->findChild<QWidget *>(u"binder-add-sheet-scan"_s), nullptr);
        click(sheet, u"binder-add-sheet-single"_s);
        BinderAddScreen *add = nullptr;
        EXPECT_TRUE(test::waitUntilQt(
            [&] {
                // By name: the page declares no meta-object of its own to cast by.
                add = dynamic_cast<BinderAddScreen *>(app->findChild<QWidget *>(u"binder-add-page"_s));
                return add && add->isVisible() && add->state().index();
            },
            3000));
        return add;
    }
    // Types the text into the add page's field and lets its run fall due.
    void type(BinderAddScreen &add, const QString &text)
    {
        add.searchField()->clear();
        QTest::keyClicks(add.searchField(), text);
        timers.advance(std::chrono::milliseconds(150));
        test::landPosted();
        // The rows are filled a few a turn.
        EXPECT_TRUE(test::waitUntilQt([&] { return add.filledRows() == add.state().results().size(); }, 3000));
    }
    QString textOf(QWidget &root, const QString &key)
    {
        auto *label = root.findChild<QLabel *>(key);
        return label ? label->text() : u"<none: "_s + key + u'>';
    }
};

TEST_F(BinderAddWindowTest, AMagicBinderFindsPinsAndRanksCardsAndOpensThemOnTheCardPage)
{
    for (int i = 0; i < 250; ++i)
        cards.names << u"Goblin Raider "_s + QString::number(i);
    cards.names << u"Lightning Helix"_s << u"Lightning Bolt"_s << u"Sire of Seven Deaths"_s;
    cards.setCn.insert(u"fdn|3"_s, {u"Sire of Seven Deaths"_s});
    cards.printings.insert(u"Lightning Helix"_s,
        {binder_add_test::magicPrinting(u"Lightning Helix"_s, u"rav"_s, u"213"_s, std::nullopt),
            binder_add_test::magicPrinting(u"Lightning Helix"_s, u"mm3"_s, u"180"_s, u"https://img/helix.png"_s)});
    cards.printings.insert(u"Lightning Bolt"_s,
        {binder_add_test::magicPrinting(u"Lightning Bolt"_s, u"m10"_s, u"146"_s, u"https://img/bolt.png"_s)});
    cards.live = 0.75;

    auto binder = store->create(u"Burn"_s, u"mtg"_s);
    auto cheap = orderRow({.name = u"Lightning Bolt"_s, .set = u"m10"_s, .cn = u"146"_s, .price = 1.0});
    auto dear = orderRow({.name = u"Lightning Bolt"_s, .set = u"lea"_s, .cn = u"161"_s, .price = 40.0});
    ASSERT_TRUE(binder->add(cheap));
    ASSERT_TRUE(binder->add(dear));
    ASSERT_TRUE(test::run(store->save()));

    BinderAddScreen *add = openAddPage(binder);
    ASSERT_NE(add, nullptr);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(textOf(*add, u"binder-add-title"_s), u"Add to Burn"_s);
    EXPECT_EQ(add->searchField()->placeholderText(), u"Card name, or set + number (\"fdn 3\")"_s);
    EXPECT_EQ(
        textOf(*add, u"binder-add-hint"_s), u"Type a card name to add copies to this binder — no scanning needed."_s);

    // The run waits 150 ms after the last key.
    add->searchField()->clear();
    QTest::keyClicks(add->searchField(), u"goblin raider"_s);
    timers.advance(std::chrono::milliseconds(149));
    EXPECT_TRUE(add->state().results().empty());
    EXPECT_TRUE(add->state().runPending());
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::waitUntilQt([&] { return add->filledRows() > 0; }, 3000));
    EXPECT_EQ(add->state().total(), 250);
    EXPECT_EQ(add->state().results().size(), 100u);
    auto *heading = add->findChild<TdKicker *>(u"binder-add-heading"_s);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->shownText(), u"RESULTS · 250 · SHOWING FIRST 100"_s);
    shot(u"binder-add-results-heading"_s);

    // Number 3 of FDN is pinned and counted although its name holds neither term.
    type(*add, u"fdn 3"_s);
    ASSERT_FALSE(add->state().results().empty());
    EXPECT_EQ(add->state().results().front().name(), u"Sire of Seven Deaths"_s);
    EXPECT_EQ(add->state().total(), 1);

    // The binder's own card first, with its copies.
    type(*add, u"lightning"_s);
    ASSERT_EQ(add->state().results().size(), 2u);
    EXPECT_EQ(add->state().results().front().name(), u"Lightning Bolt"_s);
    QWidget *boltRow = add->findChild<QWidget *>(u"binder-add-row-mtg|lightning bolt"_s);
    ASSERT_NE(boltRow, nullptr);
    EXPECT_EQ(textOf(*boltRow, u"binder-add-row-line"_s), u"1 printing — ×2 in this binder"_s);
    QWidget *helixRow = add->findChild<QWidget *>(u"binder-add-row-mtg|lightning helix"_s);
    ASSERT_NE(helixRow, nullptr);
    EXPECT_EQ(textOf(*helixRow, u"binder-add-row-line"_s), u"2 printings"_s);

    // A new card: a row of its first pictured printing, not in the binder, browsed.
    int saves = 0;
    const qint64 listening = store->addSaveListener([&saves] { ++saves; });
    QTest::mouseClick(helixRow, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return opened->requests.size() == 1; }, 3000));
    const CardDetailRequest &fresh = opened->requests.back();
    ASSERT_EQ(fresh.rows.size(), 1u);
    EXPECT_TRUE(fresh.stayOpen);
    EXPECT_EQ(fresh.binder, binder);
    EXPECT_EQ(fresh.rows[0]->owner(), nullptr);
    EXPECT_EQ(fresh.rows[0]->card().set(), u"MM3"_s);
    EXPECT_EQ(fresh.rows[0]->priceUsd(), std::optional<double>(0.75));
    EXPECT_FALSE(fresh.printings) << "Magic leaves the printings to the card page";

    // A held card opens on its dearest row; lowered to no copies there, the row leaves and is saved.
    ASSERT_TRUE(test::waitUntilQt([&] { return saves == 1; }, 3000)) << "the store is saved after the card page";
    opened->leaveQty = 0;
    boltRow = add->findChild<QWidget *>(u"binder-add-row-mtg|lightning bolt"_s);
    ASSERT_NE(boltRow, nullptr);
    QTest::mouseClick(boltRow, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntilQt([&] { return opened->requests.size() == 2; }, 3000));
    EXPECT_EQ(opened->requests.back().rows.front(), dear);
    EXPECT_FALSE(opened->requests.back().stayOpen);
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            return saves == 2 && binder->entries().size() == 1
                && add->findChild<QWidget *>(u"binder-add-row-mtg|lightning bolt"_s)
                && textOf(*add->findChild<QWidget *>(u"binder-add-row-mtg|lightning bolt"_s), u"binder-add-row-line"_s)
                == u"1 printing — ×1 in this binder"_s;
        },
        3000));
    store->removeSaveListener(listening);
    BinderStore reread(dataDir);
    ASSERT_TRUE(test::run(reread.load()));
    ASSERT_EQ(reread.binders().size(), 1u);
    EXPECT_EQ(reread.binders().front()->entries().size(), 1u) << lines.join(u'\n').toStdString();
    EXPECT_EQ(reread.binders().front()->entries().front()->card().set(), u"m10"_s);
}

struct DownloadScript {
    int asked = 0;
    QString game;
    Completion<bool> finished;
};

QCoro::Task<bool> scriptedDownload(std::shared_ptr<DownloadScript> script, QString game,
    binder_add_page::OnAdopted adopted, binder_add_page::OnBusy busy)
{
    ++script->asked;
    script->game = game;
    busy(game);
    const bool ok = co_await script->finished;
    busy(std::nullopt);
    if (ok) {
        QCoro::Task<void> adopting = adopted();
        co_await std::move(adopting);
    }
    co_return ok;
}

TEST_F(BinderAddWindowTest, APokemonBinderWithoutItsCardDataOffersTheDownloadAndSearchesOnceItIsIn)
{
    auto script = std::make_shared<DownloadScript>();
    binder_add_page::install(binder_add_test::services(cards, timers, opened,
        [script](QWidget *, QString game, binder_add_page::OnAdopted adopted, binder_add_page::OnBusy busy) {
            return scriptedDownload(script, std::move(game), std::move(adopted), std::move(busy));
        }));
    auto binder = store->create(u"Pika"_s, u"pokemon"_s);
    ASSERT_TRUE(test::run(store->save()));

    BinderAddScreen *add = openAddPage(binder);
    ASSERT_NE(add, nullptr);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(add->state().packMissing());
    QWidget *missing = add->findChild<QWidget *>(u"binder-add-missing-pack"_s);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(textOf(*missing, u"binder-add-missing-title"_s), u"Pokémon cards aren't on this PC yet"_s);
    EXPECT_EQ(textOf(*missing, u"binder-add-missing-line"_s),
        u"Download them once and every Pokémon card can be found and added here — no scanning needed."_s);
    auto *download = add->findChild<QAbstractButton *>(u"binder-add-download"_s);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->text(), u"Download Pokémon"_s);
    shot(u"binder-add-missing-pack"_s);

    click(add, u"binder-add-download"_s);
    ASSERT_TRUE(test::waitUntilQt([&] { return add->findChild<QLabel *>(u"binder-add-downloading"_s); }, 3000));
    EXPECT_EQ(script->asked, 1);
    EXPECT_EQ(script->game, u"pokemon"_s);
    EXPECT_EQ(textOf(*add, u"binder-add-downloading"_s), u"Downloading Pokémon…"_s);
    EXPECT_NE(add->findChild<QWidget *>(u"binder-add-download-loader"_s), nullptr);
    EXPECT_EQ(add->findChild<QAbstractButton *>(u"binder-add-download"_s), nullptr);
    shot(u"binder-add-downloading"_s);

    ordered_json pack = ordered_json::object();
    pack["SVI/025"] = ordered_json::array(
        {ordered_json::array({"svi-25", "Pikachu", "Scarlet & Violet", "https://img/pika.png", 2.5, "svi-25"})});
    cards.setPack(u"pokemon"_s, pack, u"100@1|-"_s);
    script->finished.resolve(true);
    ASSERT_TRUE(test::waitUntilQt([&] { return !add->state().packMissing() && add->state().index(); }, 3000));
    EXPECT_FALSE(add->state().downloading());
    type(*add, u"svi 25"_s);
    ASSERT_EQ(add->state().results().size(), 1u);
    EXPECT_EQ(add->state().results().front().name(), u"Pikachu"_s);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
