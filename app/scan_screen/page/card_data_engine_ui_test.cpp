// The scanner page's Magic language packs as the scan engine reads them: a pack installed before
// the page starts and one downloaded through the page's pack offer are both read by the engine's
// Magic lookup, and a miss in an installed pack is told apart from a pack that is missing.
#include "app/binders/csv/csv_import.h"
#include "app/binders/store/binders.h"
#include "app/index/card_lookup.h"
#include "app/index/magic_lookup.h"
#include "app/packs/updates/lang_packs.h"
#include "app/packs/updates/updates.h"
#include "app/platform/core/completion.h"
#include "app/scan_core/worker/scan_core.h"
#include "app/scan_core/worker/scan_engine.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/scan_screen/page/scanner_page_state.h"
#include "app/session/scan_calendar.h"
#include "app/session/session_journal.h"
#include "tests/support/data_service_fixture.h"
#include "tests/support/scanner_page_parts.h"
#include "tests/support/test_support.h"
#include "tests/support/ui_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Rows in the Magic index's form: id, name, set name, tells, picture, finish flags.
const QByteArray kJapanesePack = R"({
  "neo/1": ["ja-neo-1", "啓示の刻", "Kamigawa: Neon Dynasty", "", "https://img.test/neo1ja.jpg", 1],
  "neo/2": ["ja-neo-2", "皇の声", "Kamigawa: Neon Dynasty", "", "https://img.test/neo2ja.jpg", 1]
})";

bool until(const std::function<bool()> &condition, int ms = 5000)
{
    return test::waitUntilQt(condition, ms);
}

class PageLanguagePacks : public test::DataServiceTest {
protected:
    static void SetUpTestSuite()
    {
        serveFolder([](const test::TempDir &root) {
            QDir().mkpath(root.path() + u"/packs"_s);
            QFile pack(root.path() + u"/packs/index_ja.json"_s);
            ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
            pack.write(kJapanesePack);
        });
    }

    // The page as the program builds it, with the in-process engine and the packs in the data folder.
    std::unique_ptr<ScannerPage> openPage()
    {
        auto engine = LocalScanEngine::forScreen();
        _engine = engine.get();
        const QString dir = data.path();
        ScannerPageParts parts = test::scannerPageParts(dir, std::move(engine));
        parts.langPacks = std::make_unique<LangPacks>(dir + u"/packs"_s);
        parts.configure = [this](ScannerPageState &s) {
            s.keepCamera = false;
            s.gameData.askNudge = [this](QString, QString) -> QCoro::Task<bool> {
                ++asked;
                co_return true;
            };
            s.gameData.checkUpdates = []() -> QCoro::Task<std::pair<int, nlohmann::ordered_json>> {
                co_return std::pair<int, nlohmann::ordered_json>(0, nlohmann::ordered_json::object());
            };
        };
        auto page = std::make_unique<ScannerPage>(false, scanRequest, nullptr, std::move(parts));
        return page;
    }

    // The engine's offline lookup of a Japanese collector line, with the trace it leaves.
    std::pair<std::optional<CardResult>, QString> lookUp(const QString &set, const QString &number)
    {
        auto resolving = _engine->core().lookup().resolve(set, number, false, false, false, u"ja"_s);
        std::optional<CardResult> hit = test::run(std::move(resolving));
        return {hit, _engine->core().context.trace};
    }

    LocalScanEngine *_engine = nullptr;
    test::TempDir data;
    Notifier<bool> scanRequest {false};
    int asked = 0;
};

TEST_F(PageLanguagePacks, APackDownloadedThroughTheOfferIsReadByTheScan)
{
    auto page = openPage();
    ScannerPageState &state = *page->state();

    // No pack yet: the lookup says the pack is needed, which is what brings the offer.
    auto [before, missing] = lookUp(u"neo"_s, u"1"_s);
    EXPECT_FALSE(before);
    EXPECT_EQ(missing, u"neo/1 needs the Japanese pack"_s);

    state.cardData.nudgeLangPack(u"ja"_s);
    ASSERT_TRUE(until([&] { return state.status == u"Japanese ready — scan away"_s; })) << qPrintable(state.status);
    EXPECT_EQ(asked, 1);

    auto [hit, trace] = lookUp(u"neo"_s, u"001"_s);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name(), u"啓示の刻"_s);
    EXPECT_EQ(hit->lang(), u"ja"_s);
    EXPECT_EQ(hit->id(), u"ja-neo-1"_s);
    EXPECT_EQ(trace, u"neo/1 (ja, local)"_s);

    // A number the installed pack lacks is a missing printing, not a missing pack; a set it lacks
    // means the pack predates the set.
    auto [noRow, noRowTrace] = lookUp(u"neo"_s, u"7"_s);
    EXPECT_FALSE(noRow);
    EXPECT_EQ(noRowTrace, u"neo/7 — no Japanese printing on file"_s);
    auto [noSet, noSetTrace] = lookUp(u"dsk"_s, u"7"_s);
    EXPECT_FALSE(noSet);
    EXPECT_EQ(noSetTrace, u"dsk/7 — the Japanese pack predates this set"_s);
}

TEST_F(PageLanguagePacks, APackInstalledBeforeThePageStartsIsReadOnceLoadedAndGoneAfterRemoval)
{
    QDir().mkpath(data.path() + u"/packs"_s);
    {
        QFile pack(data.path() + u"/packs/index_ja.json"_s);
        ASSERT_TRUE(pack.open(QIODevice::WriteOnly));
        pack.write(kJapanesePack);
    }
    auto page = openPage();
    ASSERT_TRUE(until([&] { return logged(u"lang pack ja loaded: 2 printings, 1 sets"_s); }));

    auto [hit, trace] = lookUp(u"neo"_s, u"2"_s);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name(), u"皇の声"_s);
    EXPECT_EQ(_engine->core().magic().languageCodes(), QStringList {u"ja"_s});

    // A Moxfield row of a Magic binder's import resolves through the page's index, the Japanese pack
    // included; a row the index lacks is built from its cells.
    ASSERT_TRUE(CardLookup::mtgResolve()) << "the running page installs the Magic resolver";
    BinderInit init;
    init.game = u"mtg"_s;
    auto binder = std::make_shared<Binder>(u"b1"_s, u"Imports"_s, init);
    const QByteArray csv
        = "Count,Tradelist Count,Name,Edition,Condition,Language,Foil,Tags,Last Modified,Collector Number\n"
          "2,0,Voice of the Emperor,NEO,Near Mint,Japanese,,,,2\n"
          "1,0,Made Up,XYZ,Near Mint,English,,,,9\n";
    auto bytes = std::make_shared<std::optional<QByteArray>>(csv);
    ImportChunks chunks = [bytes]() -> QCoro::Task<std::optional<QByteArray>> {
        std::optional<QByteArray> out = *bytes;
        bytes->reset();
        co_return out;
    };
    auto importing = importCsvStream(chunks, csv.size(), binder, CardLookup::priceFor(), CardLookup::mtgResolve());
    const ImportResult imported = test::run(std::move(importing));
    EXPECT_FALSE(imported.failure);
    ASSERT_EQ(binder->entries().size(), 2u);
    QStringList ids;
    for (const auto &entry : binder->entries())
        ids << entry->card().id();
    ids.sort();
    EXPECT_EQ(ids, (QStringList {u"ja-neo-2"_s, u"xyz/9"_s}));

    // Removing the pack in the page's packs takes it from the engine too.
    page->state()->gameData.langPacks->remove(u"ja"_s);
    auto [gone, goneTrace] = lookUp(u"neo"_s, u"2"_s);
    EXPECT_FALSE(gone);
    EXPECT_EQ(goneTrace, u"neo/2 needs the Japanese pack"_s);
    EXPECT_EQ(asked, 0);

    // The hooks go with the page.
    page.reset();
    EXPECT_FALSE(CardLookup::mtgResolve());
    EXPECT_FALSE(CardLookup::priceFor());
}

}  // namespace
}  // namespace tandrel
