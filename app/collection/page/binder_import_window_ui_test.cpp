// CSV imports into a binder page of the real shell window: a picked file under the progress dialog
// (its rows read, then "Saving…") with the result line, the lookup checks and the wait for the
// scanner's card lookup, the exports folder's sheet of its newest CSVs, files dropped on the window
// (only into the binder the user sees), and files that cannot be imported. Every import is checked in
// the binder's file. Screenshots of the progress dialog and the exports sheet.
#include "app/collection/tab/shell_window_fixture.h"

#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/scan_screen/page/screen_over_window.h"
#include "app/shell/desktop/desktop_files.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/window/tandrel_shell.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tandrel {
namespace {

const QByteArray kHeader
    = "Count,Tradelist Count,Name,Edition,Condition,Language,Foil,Tags,Last Modified,Collector Number\n";

// A collection-site export of `rows` rows of one copy each, numbered from 1.
QByteArray exportOf(int rows)
{
    QByteArray text = kHeader;
    for (int i = 0; i < rows; ++i)
        text += "1,0,Card " + QByteArray::number(i) + ",m10,Near Mint,English,,,2026-01-02," + QByteArray::number(i + 1)
            + "\n";
    return text;
}

QCoro::Task<bool> answerBool(bool value)
{
    co_return value;
}
QCoro::Task<std::optional<PickedCsv>> answerPick(std::optional<PickedCsv> picked)
{
    co_return picked;
}
QCoro::Task<std::optional<PickedCsv>> failPick()
{
    throw PlatformError(u"read_failed"_s, u"Permission denied"_s);
    co_return std::nullopt;
}

class BinderImportWindowTest : public shell_window_test::ShellWindowFixture {
protected:
    void SetUp() override
    {
        ShellWindowFixture::SetUp();
        desktop_files::droppedFile().set(std::nullopt);
    }
    void TearDown() override
    {
        desktop_files::droppedFile().set(std::nullopt);
        ShellWindowFixture::TearDown();
        CardLookup::resetForTest();
    }
    // The card lookup and price sheet the scanner page installs once its index has loaded: one
    // printing, Lightning Bolt m10 146, at $2.50.
    static void installLookup()
    {
        CardLookup::setMtgResolve(
            [](const QString &set, const QString &cn, const QString &) -> std::optional<CardResult> {
                if (set.toLower() != u"m10"_s || cn != u"146"_s)
                    return std::nullopt;
                return CardResult(u"Lightning Bolt"_s, u"M10"_s, u"Magic 2010"_s, u"146"_s, u"bolt-m10"_s, {},
                    u"mtg:bolt"_s, std::nullopt, std::nullopt, CardResult::defaultFinishes(), u"en"_s);
            });
        CardLookup::setPriceFor([](const QString &id) -> std::optional<ordered_json> {
            if (id != u"bolt-m10"_s)
                return std::nullopt;
            return ordered_json {{"usd", 2.5}, {"usd_foil", 7.0}};
        });
    }

    // A Magic binder's page in the pane, its imports standing on the test's pick, folder and lookup.
    BinderScreen *openPage(const QString &name = u"Imports"_s)
    {
        binder = store->create(name, u"mtg"_s);
        EXPECT_TRUE(test::run(store->save()));
        BinderScreen *page = openBinderInWindow(binder, 1360, 760);
        if (page)
            wire(*page);
        // Over whatever the window's scanner page put in at its start.
        installLookup();
        return page;
    }
    void wire(BinderScreen &page)
    {
        BinderImportServices &s = page.importServices;
        s.magicOnDisk = [this] { return answerBool(magicHere); };
        s.timers = &timers;
        s.pick = [this]() -> QCoro::Task<std::optional<PickedCsv>> {
            ++picks;
            if (pickFails)
                return failPick();
            return answerPick(pickPath ? std::optional<PickedCsv>(csv_picker::pickedCsvOf(*pickPath)) : std::nullopt);
        };
        const QString folder = exportsFolder;
        s.exportsDir = [folder] { return shell_window_test::shellWindowFolder(folder); };
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = data.path() + u"/"_s + name;
        EXPECT_TRUE(test::writeAll(path, bytes));
        return path;
    }
    // Chooses the add-cards sheet's row of `key`.
    void addCardsRow(BinderScreen *page, const QString &key)
    {
        click(page, u"binder-add-cards"_s);
        KitModal *sheet = sheetOpen();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(test::settled(*app));
        click(sheet, u"binder-add-sheet-"_s + key);
    }
    QString toast() const
    {
        TdToastView *view = theme::currentToast();
        return view ? view->spec().text : QString();
    }
    bool toastSays(const QString &text)
    {
        return test::waitUntilQt([&] { return toast() == text; }, 3000);
    }
    bool importEnded(BinderScreen *page)
    {
        return test::waitUntilQt(
            [&] { return !page->state().importing() && KitModal::openOn(app.get()).empty(); }, 10000);
    }
    qint64 onDisk()
    {
        auto kept = reread(binder->id());
        return kept ? kept->cardCount() : -1;
    }

    std::shared_ptr<Binder> binder;
    bool magicHere = true;
    bool pickFails = false;
    int picks = 0;
    std::optional<QString> pickPath;
    QString exportsFolder = data.path() + u"/exports"_s;
};

TEST_F(BinderImportWindowTest, APickedFileShowsItsRowsReadThenSavingThenOneResultLine)
{
    BinderScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    pickPath = writeFile(u"moxfield.csv"_s, exportOf(2499));

    // What the dialog's line says, each time it changes: polled between the importer's turns until
    // the first report, then followed change by change.
    QStringList seen;
    const auto note = [&] {
        auto *line = app->findChild<QLabel *>(u"import-progress-line"_s);
        if (line && (seen.isEmpty() || seen.back() != line->text()))
            seen << line->text();
    };
    bool following = false;
    bool shotTaken = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        note();
        const auto progress = page->state().importProgress();
        if (!progress || following)
            return;
        if (!shotTaken && progress->lines.value() >= 1000) {
            shotTaken = true;
            auto *dialog = app->findChild<KitModal *>(u"import-progress"_s);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->findChild<QLabel *>(u"import-progress-title"_s)->text(), u"Importing"_s);
            EXPECT_GT(dialog->findChild<QProgressBar *>(u"import-progress-bar"_s)->value(), 0);
            // Neither a tap beside it nor Escape closes it.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
            QTest::keyClick(app.get(), Qt::Key_Escape);
            EXPECT_NE(app->findChild<KitModal *>(u"import-progress"_s), nullptr);
            EXPECT_TRUE(test::saveScreenshot(*app, u"binder-import-progress"_s));
            following = true;
            progress->lines.addListener([&](const qint64 &) { note(); });
            progress->fraction.addListener([&](const std::optional<double> &) { note(); });
        }
    });
    poll.start();
    addCardsRow(page, u"import"_s);
    ASSERT_TRUE(importEnded(page));
    poll.stop();

    const QStringList wanted {u"1,000 rows read"_s, u"2,000 rows read"_s, u"2,500 rows read"_s, u"Saving…"_s};
    qsizetype at = 0;
    for (const QString &text : seen) {
        if (at < wanted.size() && text == wanted[at])
            ++at;
    }
    EXPECT_EQ(at, wanted.size()) << seen.join(u" | "_s).toStdString();
    std::printf("dialog lines: %s\n", qPrintable(seen.join(u" | "_s)));
    EXPECT_TRUE(toastSays(u"Imported 2499 cards"_s)) << toast().toStdString();
    EXPECT_EQ(onDisk(), 2499);
    EXPECT_EQ(page->state().importProgress(), nullptr);
    EXPECT_EQ(picks, 1);
}

TEST_F(BinderImportWindowTest, TheMenusImportCsvOpensTheAddCardsSheetWithItsFourWays)
{
    BinderScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    click(page, u"binder-menu"_s);
    KitModal *menu = sheetOpen();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::settled(*app));
    press(menu, u"binder-menu-import"_s);
    KitModal *sheet = nullptr;
    ASSERT_TRUE(test::waitUntilQt(
        [&] {
            sheet = KitModal::topOn(app.get());
            return sheet && sheet != menu && sheet->findChild<QWidget *>(u"binder-add-sheet-exports"_s);
        },
        3000));
    QStringList titles;
    for (const QString &key : {u"single"_s, u"scan"_s, u"import"_s, u"exports"_s}) {
        QWidget *row = sheet->findChild<QWidget *>(u"binder-add-sheet-"_s + key);
        titles << (row ? row->accessibleName() : u"<none>"_s);
    }
    EXPECT_EQ(titles,
        (QStringList {
            u"Add singles by name"_s, u"Scan them in"_s, u"Import a CSV file"_s, u"From the app's exports"_s}));
    QStringList texts;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"A Moxfield export, or any CSV with set + collector number."_s));
    EXPECT_TRUE(texts.contains(u"CSVs this app exported earlier."_s));
    shot(u"binder-add-sheet-imports"_s);
    sheet->finish(std::nullopt);
    topLayer(0);
}

TEST_F(BinderImportWindowTest, TheImportWaitsForTheCardLookupAndNeedsTheMagicData)
{
    BinderScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    int warmed = 0;
    // The shell takes the request back as soon as it has it, so each request is seen as a change.
    const int listening = TandrelShellState::warmScanner().addListener([&](const bool &) { ++warmed; });

    // No Magic data: the three-line toast, and no open dialog.
    magicHere = false;
    addCardsRow(page, u"import"_s);
    EXPECT_TRUE(
        toastSays(u"Magic cards aren't downloaded on this PC yet. Pick Magic on the scanner to download them."_s));
    ASSERT_NE(theme::currentToast(), nullptr);
    EXPECT_EQ(theme::currentToast()->spec().maxLines, 3);
    ASSERT_TRUE(importEnded(page));
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(warmed, 0);

    // The lookup comes while the page waits: the import goes on by itself.
    magicHere = true;
    CardLookup::setMtgResolve({});
    addCardsRow(page, u"import"_s);
    EXPECT_TRUE(toastSays(u"Loading the card database…"_s));
    // Asked for now, or still asked for since an earlier page asked.
    EXPECT_TRUE(warmed > 0 || TandrelShellState::warmScanner().value());
    timers.advance(std::chrono::milliseconds(400 * 10));
    // The waits are on the test's timers: what their firing left for the loop is all there is.
    test::landPosted();
    EXPECT_EQ(picks, 0);
    EXPECT_TRUE(page->state().importing());
    installLookup();
    timers.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::waitUntilQt([&] { return picks == 1; }, 3000));
    // Cancelled in the open dialog: nothing more.
    ASSERT_TRUE(importEnded(page));
    EXPECT_EQ(toast(), u"Loading the card database…"_s);

    // It never comes: after 20 s the page says so and opens nothing.
    CardLookup::setMtgResolve({});
    addCardsRow(page, u"import"_s);
    EXPECT_TRUE(toastSays(u"Loading the card database…"_s));
    for (int i = 0; i < 49; ++i) {
        timers.advance(std::chrono::milliseconds(400));
        test::landPosted();
    }
    EXPECT_TRUE(page->state().importing());
    timers.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(toastSays(u"The card database is still loading — try again in a moment"_s));
    ASSERT_TRUE(importEnded(page));
    EXPECT_EQ(picks, 1);
    TandrelShellState::warmScanner().removeListener(listening);
}

TEST_F(BinderImportWindowTest, TheExportsSheetListsTheNewestTwentyCsvsAndImportsThePickedOne)
{
    BinderScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    // Only text files: no sheet, the road's empty line.
    ASSERT_TRUE(QDir().mkpath(exportsFolder));
    writeFile(u"exports/prices.txt"_s, "Count,Name\n1,Opt\n");
    addCardsRow(page, u"exports"_s);
    EXPECT_TRUE(toastSays(u"No CSV found in exports"_s));
    ASSERT_TRUE(importEnded(page));

    theme::tdToastDismiss();
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    for (int i = 0; i < 25; ++i) {
        const QString path = writeFile(u"exports/Binder-"_s + QString::number(i) + u"-export.csv"_s, exportOf(i + 1));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
    }
    addCardsRow(page, u"exports"_s);
    KitModal *sheet = nullptr;
    ASSERT_TRUE(
        test::waitUntilQt([&] { return (sheet = app->findChild<KitModal *>(u"import-exports-sheet"_s)); }, 3000));
    EXPECT_TRUE(test::settled(*app));
    EXPECT_EQ(sheet->findChild<QLabel *>(u"import-exports-title"_s)->text(), u"Import which file?"_s);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"import-exports-line"_s)->text(), u"CSVs in the app's exports folder."_s);
    QStringList names;
    for (int i = 0; i < 25; ++i) {
        if (auto *row = sheet->findChild<QWidget *>(u"import-exports-row-"_s + QString::number(i)))
            names << row->accessibleName();
    }
    ASSERT_EQ(names.size(), 20);
    EXPECT_EQ(names.front(), u"Binder-24-export.csv"_s);
    EXPECT_EQ(names.back(), u"Binder-5-export.csv"_s);
    EXPECT_EQ(sheet->findChild<QWidget *>(u"import-exports-row-0"_s)->height(), 48);
    shot(u"binder-import-exports-sheet"_s);

    // While this road runs another start does nothing.
    QCoro::connect(page->state()._importPicked(), page, [] {});
    // A second start returns as it starts: what it left for the loop is all there is.
    test::landPosted();
    EXPECT_EQ(picks, 0);

    press(sheet, u"import-exports-row-1"_s);
    EXPECT_TRUE(toastSays(u"Imported 24 cards"_s)) << toast().toStdString();
    ASSERT_TRUE(importEnded(page));
    EXPECT_EQ(onDisk(), 24);
}

TEST_F(BinderImportWindowTest, ADropImportsOnlyIntoTheOwnBinderTheUserSees)
{
    BinderScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    QByteArray mixed = kHeader;
    mixed += "2,0,Lightning Bolt,m10,Near Mint,English,,,2026-01-02,146\n";
    mixed += "1,0,Opt,dmu,Near Mint,English,foil,,2026-01-02,60\n";
    mixed += "1,0,Opt,,Near Mint,English,,,2026-01-02,\n";
    mixed += "x,0,Shock,m19,Near Mint,English,,,2026-01-02,156\n";
    const QString upper = writeFile(u"TRADES.TXT"_s, mixed);
    const QString picture = writeFile(u"binder.png"_s, "not a csv");

    // A TXT file written in capitals imports; the line names the first refusal.
    desktop_files::droppedFile().set(upper);
    ASSERT_TRUE(test::waitUntilQt([&] { return toast().startsWith(u"Imported"_s); }, 5000));
    EXPECT_TRUE(toast().startsWith(u"Imported 3 cards  ·  2 skipped  ·  "_s)) << toast().toStdString();
    EXPECT_TRUE(toast().contains(u"Opt"_s) && toast().endsWith(u"…"_s)) << toast().toStdString();
    ASSERT_TRUE(importEnded(page));
    EXPECT_EQ(onDisk(), 3);
    EXPECT_EQ(picks, 0);
    // The Bolt row found through the installed lookup and priced from the sheet; Opt from its cells.
    auto kept = reread(binder->id());
    ASSERT_NE(kept, nullptr);
    bool bolt = false;
    for (const auto &row : kept->entries()) {
        if (row->card().name() == u"Lightning Bolt"_s) {
            bolt = true;
            EXPECT_EQ(row->card().id(), u"bolt-m10"_s);
            EXPECT_EQ(row->qty(), 2);
            EXPECT_EQ(row->priceUsd(), 2.5);
        }
    }
    EXPECT_TRUE(bolt);

    desktop_files::droppedFile().set(picture);
    EXPECT_TRUE(toastSays(u"Drop a CSV file to import it. Scanning from a picture isn't supported yet."_s));

    // Covered by a sheet, by a page over the window, or in a tab not shown: nothing happens.
    theme::tdToastDismiss();
    click(page, u"binder-menu"_s);
    KitModal *menu = sheetOpen();
    ASSERT_NE(menu, nullptr);
    desktop_files::droppedFile().set(upper);
    // The dropped file is told to its listeners as it is set: what they left for the loop is all there is.
    test::landPosted();
    EXPECT_FALSE(page->state().importing());
    EXPECT_EQ(toast(), QString());
    EXPECT_EQ(binder->cardCount(), 3);
    menu->finish(std::nullopt);
    topLayer(0);

    auto *over = new QWidget;
    over->setObjectName(u"page-over-binder"_s);
    QCoro::connect(PageStack::of(app.get())->push(over), app.get(), [] {});
    desktop_files::droppedFile().set(upper);
    // The dropped file is told to its listeners as it is set: what they left for the loop is all there is.
    test::landPosted();
    EXPECT_FALSE(page->state().importing());
    EXPECT_EQ(toast(), QString());
    EXPECT_EQ(binder->cardCount(), 3);
    EXPECT_TRUE(PageStack::of(app.get())->pop());
    ASSERT_TRUE(test::waitUntilQt([&] { return page->isVisible(); }, 3000));

    TandrelShellState::tabRequest().set(2);
    ASSERT_TRUE(test::waitUntilQt([&] { return !page->isVisible(); }, 3000));
    desktop_files::droppedFile().set(upper);
    // The dropped file is told to its listeners as it is set: what they left for the loop is all there is.
    test::landPosted();
    EXPECT_FALSE(page->state().importing());
    EXPECT_EQ(toast(), QString());
    EXPECT_EQ(binder->cardCount(), 3);
    EXPECT_EQ(toast(), QString());
    EXPECT_EQ(onDisk(), 3);

    // A followed copy's page takes no drop.
    auto copy = std::make_shared<Binder>(u"shared:ABCDEFGH"_s, u"Friend's binder"_s);
    auto *shared = new BinderScreen(*store, copy, false, {}, {}, app.get());
    const QPointer<BinderScreen> shown(shared);
    QCoro::connect(screen_over_window::showUntilClosed(shown), app.get(), [] {});
    ASSERT_TRUE(test::waitUntilQt([&] { return shared->isVisible(); }, 3000));
    wire(*shared);
    desktop_files::droppedFile().set(upper);
    // The dropped file is told to its listeners as it is set: what they left for the loop is all there is.
    test::landPosted();
    EXPECT_FALSE(shared->state().importing());
    EXPECT_TRUE(copy->entries().empty());
    EXPECT_EQ(toast(), QString());
}

TEST_F(BinderImportWindowTest, FilesThatCannotBeImportedSayWhyAndImportNothing)
{
    BinderScreen *page = openPage();
    ASSERT_NE(page, nullptr);

    // Text up to line 37, then bytes that are not UTF-8.
    QByteArray broken = exportOf(36);
    broken += "1,0,Caf\xC3\x28,m10,Near Mint,English,,,2026-01-02,99\n";
    pickPath = writeFile(u"broken.csv"_s, broken);
    addCardsRow(page, u"import"_s);
    EXPECT_TRUE(toastSays(u"Couldn't import: the file stops being text after line 37 -- nothing was imported"_s))
        << toast().toStdString();
    ASSERT_TRUE(importEnded(page));

    pickPath = writeFile(u"header.csv"_s, kHeader + "\n\n");
    addCardsRow(page, u"import"_s);
    EXPECT_TRUE(toastSays(u"Nothing importable in that file"_s)) << toast().toStdString();
    ASSERT_TRUE(importEnded(page));

    pickFails = true;
    addCardsRow(page, u"import"_s);
    EXPECT_TRUE(toastSays(u"Couldn't read that file"_s));
    ASSERT_TRUE(importEnded(page));
    EXPECT_TRUE(lines.filter(u"import: pick failed ("_s).size() == 1) << lines.join(u"\n"_s).toStdString();
    EXPECT_EQ(app->findChild<KitModal *>(u"csv-pick-reading"_s), nullptr);

    // A dropped file that is gone by the time it is read: no toast, and the next import may start.
    theme::tdToastDismiss();
    desktop_files::droppedFile().set(data.path() + u"/vanished.csv"_s);
    ASSERT_TRUE(importEnded(page));
    EXPECT_EQ(toast(), QString());
    EXPECT_FALSE(lines.filter(u"could not read the dropped file"_s).isEmpty());
    EXPECT_EQ(onDisk(), 0);
}

}  // namespace
}  // namespace tandrel

#pragma GCC diagnostic pop
