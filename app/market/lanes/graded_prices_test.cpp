// The graded price table: what a table must hold, the rows a card gets and their order, the stage
// record, and the one load of the run with its log lines.
#include "app/market/lanes/graded_prices.h"

#include "tests/support/log_capture.h"
#include "tests/support/qstring_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {
namespace {

const Json kGradedTiers
    = Json::array({"psa10", "bgs10", "cgc10", "sgc10", "tag10", "ace10", "bgs10b", "cgc10p", "g9_5", "g9", "g8", "g7"});

GradedPrices gradedTable(const Json &rows, const Json &asof = Json::object())
{
    const Json doc = {{"t", kGradedTiers}, {"r", rows}, {"asof", asof}};
    auto table = GradedPrices::parse(QByteArray::fromStdString(doc.dump()));
    EXPECT_TRUE(table.has_value());
    return table ? std::move(*table) : GradedPrices();
}

QStringList gradedLabels(const QList<GradedRow> &rows)
{
    QStringList out;
    for (const GradedRow &row : rows) {
        out << row.label;
    }
    return out;
}

TEST(GradedPricesTest, OnlyAnObjectWithATierListAndARowObjectIsATable)
{
    for (const char *text : {"", "[]", "{\"t\":[]}", "{\"r\":{}}", "{\"t\":{},\"r\":{}}", "{\"t\":[],\"r\":[]}",
             "{\"t\":[\"psa10\"],\"r\":{\"a\":"}) {
        EXPECT_FALSE(GradedPrices::parse(QByteArray(text)).has_value()) << text;
    }
    const auto table = GradedPrices::parse(R"({"t":["psa10",7],"r":{"a":[0,0,0,[1]]},"asof":{"x":500,"y":"x"}})");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->tiers, (QStringList {u"psa10"_s, u"7"_s}));
    EXPECT_EQ(table->rows.length(), 1);
    EXPECT_EQ(table->asof, 500);
    EXPECT_EQ(GradedPrices::parse(R"({"t":[],"r":{}})")->asof, 0);
}

TEST(GradedPricesTest, RowsComeInCompanyOrderThenAtMostThreeAnyGrades)
{
    const Json all = Json::array({1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 900, 800, 700, 600});
    const GradedPrices table = gradedTable({
        {"p1|42", Json::array({0, 0, 0, all})},
        {"p2", Json::array({0, 0, 0, Json::array({0, -5, "x", nullptr, 0, 0, 0, 0, 0, 0, 450, 300.9})})},
        {"short|set:Alpha", Json::array({0, 0, Json::array({5})})},  // three elements: passes to the next key
        {"short", Json::array({0, 0, 0, Json::array({2500})})},
        {"jp1", Json::array({0, 0, 0, Json::array({9999})})},
        {"notlist", Json::array({0, 0, 0, "x"})},
        {"mtg1:normal", Json::array({0, 0, 0, Json::array({12345})})},
        {"long", Json::array({0, 0, 0, Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})})},
    });
    const QString image = u"https://img.example/product/42_in_200x200.jpg"_s;
    const QList<GradedRow> rows = table.lookup(u"pokemon"_s, u"p1"_s, u"nonfoil"_s, image, u"en"_s, std::nullopt);
    EXPECT_EQ(gradedLabels(rows),
        (QStringList {u"PSA 10"_s, u"BGS 10"_s, u"CGC 10"_s, u"SGC 10"_s, u"TAG 10"_s, u"ACE 10"_s,
            u"BGS Black Label"_s, u"CGC 10 Pristine"_s, u"Any 9.5"_s, u"Any 9"_s, u"Any 8"_s}));
    EXPECT_EQ(rows.front().cents, 1000);

    const QList<GradedRow> low = table.lookup(u"yugioh"_s, u"p2"_s, u"nonfoil"_s, std::nullopt, u"en"_s, u"Set"_s);
    EXPECT_EQ(low, (QList<GradedRow> {{u"Any 8"_s, 450}, {u"Any 7"_s, 300}}));

    EXPECT_EQ(table.lookup(u"lorcana"_s, u"short"_s, u"nonfoil"_s, std::nullopt, u"en"_s, u"Alpha"_s),
        (QList<GradedRow> {{u"PSA 10"_s, 2500}}));
    // Japanese Gundam is filed under the English rows: nothing, even with a row of its own id.
    EXPECT_TRUE(table.lookup(u"gundam"_s, u"jp1"_s, u"nonfoil"_s, std::nullopt, u"ja"_s, std::nullopt).isEmpty());
    EXPECT_FALSE(table.lookup(u"gundam"_s, u"jp1"_s, u"nonfoil"_s, std::nullopt, u"en"_s, std::nullopt).isEmpty());
    EXPECT_TRUE(table.lookup(u"pokemon"_s, u"notlist"_s, u"nonfoil"_s, std::nullopt, u"en"_s, std::nullopt).isEmpty());
    EXPECT_TRUE(table.lookup(u"pokemon"_s, u"absent"_s, u"nonfoil"_s, std::nullopt, u"en"_s, std::nullopt).isEmpty());
    // Magic: one key, the finish named "normal" for non-foil.
    EXPECT_EQ(table.lookup(u"mtg"_s, u"mtg1"_s, u"nonfoil"_s, std::nullopt, u"en"_s, std::nullopt).size(), 1);
    EXPECT_TRUE(table.lookup(u"mtg"_s, u"mtg1"_s, u"foil"_s, std::nullopt, u"en"_s, std::nullopt).isEmpty());
    // Prices past the tier list have no tier.
    EXPECT_EQ(table.lookup(u"fab"_s, u"long"_s, u"nonfoil"_s, std::nullopt, u"en"_s, std::nullopt).size(), 11);
}

TEST(GradedPricesTest, TheStageRecordCarriesDollarsAndTheTablesTime)
{
    const GradedPrices table = gradedTable(Json::object(), {{"a", 1700000000}, {"b", 1600000000}});
    const Json stage = table.stageJson(u"Pikachu"_s, {{u"PSA 10"_s, 12345}, {u"Any 9"_s, 5}});
    EXPECT_EQ(stage,
        (Json {{"on", true}, {"name", "Pikachu"},
            {"grades",
                Json::array({{{"label", "PSA 10"}, {"price", "$123.45"}}, {{"label", "Any 9"}, {"price", "$0.05"}}})},
            {"credit", "Graded prices: PriceCharting"}, {"asof", 1700000000}}));
}

struct GradedLoadCase {
    const char *name;
    std::optional<QByteArray> asset;  // none: no file
    bool loads;
    QString logStart;
};

TEST(GradedPricesTest, TheLoadRunsOnceAndSaysWhatItLoaded)
{
    const std::vector<GradedLoadCase> cases = {
        {"table", QByteArray(R"({"t":["psa10"],"r":{"a":[0,0,0,[100]],"b":[0,0,0,[200]]}})"), true,
            u"graded: 2 printings (PriceCharting snapshot, packed 0.0 MB)"_s},
        {"no table", QByteArray(R"({"t":["psa10"]})"), false,
            u"graded: 0 printings (PriceCharting snapshot, packed 0.0 MB)"_s},
        {"malformed", QByteArray("{\"t\":"), false, u"graded: asset not loaded: "_s},
        {"missing", std::nullopt, false, u"graded: asset not loaded: "_s},
    };
    for (const GradedLoadCase &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"proto"_s));
        if (c.asset) {
            QFile file(dir.filePath(u"proto/proto_graded.json"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.asset);
        }
        GradedPrices::resetForTest();
        QStringList log;
        test::captureLog(log);
        auto first = GradedPrices::ensure(dir.path());
        auto second = GradedPrices::ensure(dir.path());
        const auto a = QCoro::waitFor(std::move(first));
        const auto b = QCoro::waitFor(std::move(second));
        test::stopCapturingLog();
        EXPECT_EQ(a != nullptr, c.loads) << c.name;
        EXPECT_EQ(a, b) << c.name;
        EXPECT_EQ(GradedPrices::loaded(), a) << c.name;
        QStringList graded = log.filter(u"graded: "_s);
        ASSERT_EQ(graded.size(), 1) << c.name;
        EXPECT_TRUE(graded.front().startsWith(c.logStart)) << c.name << ": " << graded.front().toStdString();
        // A failed load is not tried again, even once the asset is there.
        if (!c.loads) {
            QFile file(dir.filePath(u"proto/proto_graded.json"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"t":[],"r":{}})");
            file.close();
            EXPECT_EQ(QCoro::waitFor(GradedPrices::ensure(dir.path())), nullptr) << c.name;
        }
    }
    GradedPrices::resetForTest();
}

// A load that finished on its worker but was never published when the application went: the exit
// must still finish. Chained as a continuation on the application, the queued call was destroyed
// inside Qt's own event-list lock and the program hung on its way out. A child process takes the
// application down with the load in that state.
TEST(GradedPricesExitTest, AnApplicationLeavingWithTheLoadUnpublishedExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir dir;
            QDir(dir.path()).mkpath(u"proto"_s);
            GradedPrices::resetForTest();
            auto pending = GradedPrices::ensure(dir.path());
            QThreadPool::globalInstance()->waitForDone();
            // The test program's application lives on its main's stack: ended in place, never freed.
            QCoreApplication::instance()->~QCoreApplication();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tandrel
