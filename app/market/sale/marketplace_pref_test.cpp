// The marketplace and grading-company choices: what a file holds loads as which choice, no file keeps
// the default, a save made while a load reads wins over the file, and a failed save is logged and kept.
#include "app/market/sale/marketplace_pref.h"

#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

class ChoicePrefTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MarketplacePref::resetForTest();
        GradingCompanyPref::resetForTest();
        carddata = dir.path() + u"/carddata"_s;
        QDir().mkpath(carddata);
    }
    void TearDown() override
    {
        test::stopCapturingLog();
        MarketplacePref::resetForTest();
        GradingCompanyPref::resetForTest();
    }
    void put(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(test::writeAll(carddata + u'/' + name, bytes));
    }

    test::TempDir dir;
    QString carddata;
};

TEST_F(ChoicePrefTest, FilesLoadAsTheirChoiceAndAnUnknownWordAsTheFirst)
{
    // No files: the defaults stay.
    test::run(MarketplacePref::load(carddata));
    test::run(GradingCompanyPref::load(carddata));
    EXPECT_EQ(MarketplacePref::current(), CompSource::tcg);
    EXPECT_EQ(GradingCompanyPref::notifier().value(), GradingCompany::psa);

    const struct Case {
        QByteArray market;
        CompSource source;
        QByteArray grading;
        GradingCompany company;
    } cases[] = {
        {"scg\n", CompSource::scg, "cgc\n", GradingCompany::cgc},
        {" ebay ", CompSource::ebay, "ace", GradingCompany::ace},
        {"SCG", CompSource::tcg, "PSA", GradingCompany::psa},
        {"amazon", CompSource::tcg, "xyz", GradingCompany::psa},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.market.toStdString() + " / " + c.grading.toStdString());
        // Start from a choice other than the expected one, so that a load that did nothing shows.
        MarketplacePref::resetForTest();
        test::run(MarketplacePref::save(
            dir.path() + u"/elsewhere"_s, c.source == CompSource::ebay ? CompSource::scg : CompSource::ebay));
        GradingCompanyPref::value(c.company == GradingCompany::bgs ? GradingCompany::sgc : GradingCompany::bgs);
        put(u"marketplace.txt"_s, c.market);
        put(u"grading_company.txt"_s, c.grading);
        test::run(MarketplacePref::load(carddata));
        test::run(GradingCompanyPref::load(carddata));
        EXPECT_EQ(MarketplacePref::current(), c.source);
        EXPECT_EQ(GradingCompanyPref::notifier().value(), c.company);
    }

    // A file that cannot be read leaves the choice as it is.
    QFile::remove(carddata + u"/grading_company.txt"_s);
    QDir().mkpath(carddata + u"/grading_company.txt"_s);
    GradingCompanyPref::value(GradingCompany::tag);
    test::run(GradingCompanyPref::load(carddata));
    EXPECT_EQ(GradingCompanyPref::notifier().value(), GradingCompany::tag);
}

TEST_F(ChoicePrefTest, ASaveWhileALoadReadsWinsAndTheNotifierIsTold)
{
    put(u"grading_company.txt"_s, "cgc");
    put(u"marketplace.txt"_s, "scg");
    QList<GradingCompany> told;
    const int listener = GradingCompanyPref::notifier().addListener([&told](const GradingCompany &c) { told << c; });
    // The loads start reading; the saves land in another folder, so the files keep their older words.
    auto grading = GradingCompanyPref::load(carddata);
    auto market = MarketplacePref::load(carddata);
    const qint64 saves = GradingCompanyPref::saveCount();
    test::run(GradingCompanyPref::save(dir.path() + u"/other"_s, GradingCompany::bgs));
    test::run(MarketplacePref::save(dir.path() + u"/other"_s, CompSource::ebay));
    EXPECT_EQ(GradingCompanyPref::saveCount(), saves + 1);
    test::run(std::move(grading));
    test::run(std::move(market));
    EXPECT_EQ(GradingCompanyPref::notifier().value(), GradingCompany::bgs);
    EXPECT_EQ(MarketplacePref::current(), CompSource::ebay);
    EXPECT_EQ(told, QList<GradingCompany>({GradingCompany::bgs}));
    GradingCompanyPref::notifier().removeListener(listener);
    // The saved word is the whole file.
    EXPECT_EQ(test::readAll(dir.path() + u"/other/grading_company.txt"_s), "bgs");
    EXPECT_EQ(test::readAll(dir.path() + u"/other/marketplace.txt"_s), "ebay");
}

TEST_F(ChoicePrefTest, AFailedSaveIsLoggedAndTheChoiceKeptForTheRun)
{
    QStringList lines;
    test::captureLog(lines);
    put(u"blocked"_s, "a file where the folder should be");
    EXPECT_FALSE(test::run(GradingCompanyPref::save(carddata + u"/blocked"_s, GradingCompany::sgc)));
    EXPECT_FALSE(test::run(MarketplacePref::save(carddata + u"/blocked"_s, CompSource::scg)));
    EXPECT_EQ(GradingCompanyPref::notifier().value(), GradingCompany::sgc);
    EXPECT_EQ(MarketplacePref::current(), CompSource::scg);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"grading company pref save failed: "_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u"marketplace pref save failed: "_s)) << lines[1].toStdString();
    EXPECT_GT(lines[0].size(), QString(u"grading company pref save failed: "_s).size());
}

}  // namespace
}  // namespace tandrel
