// Killed before any file step of the share stores' writes, every file is the old one or the new one,
// whole: the own-shares record, a followed copy and its picks.
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using Json = nlohmann::ordered_json;

// The codes a record file names, or none when it is missing; a file that does not parse fails.
std::optional<std::vector<std::string>> shareCodes(const QString &path, const std::string &at)
{
    if (!QFile::exists(path))
        return std::nullopt;
    const QByteArray bytes = test::readAll(path);
    const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    EXPECT_TRUE(root.is_object()) << at << ": " << bytes.toStdString();
    std::vector<std::string> codes;
    if (root.is_object())
        for (const Json &s : root["shares"])
            codes.push_back(s["code"].get<std::string>());
    return codes;
}

TEST(ShareKill, EveryFileIsTheOldOneOrTheNewOneWhole)
{
    test::sweepKills({QStringLiteral(SHARE_KILL_CHILD), 4, true, {}}, [](const test::KillPoint &point) {
        const QString carddata = point.folder + u"/carddata"_s;
        const auto codes = shareCodes(carddata + u"/shares.json"_s, point.at);
        if (codes) {
            const bool one = *codes == std::vector<std::string> {"AAAAAAAA"};
            const bool two = *codes == std::vector<std::string> {"AAAAAAAA", "BBBBBBBB"};
            EXPECT_TRUE(one || two) << point.at;
        }
        const QString copy = carddata + u"/shared_with_me/CCCCCCCC.json"_s;
        if (QFile::exists(copy)) {
            const QByteArray bytes = test::readAll(copy);
            const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            EXPECT_TRUE(root.is_object() && root["rows"].size() == 2) << point.at;
        }
        const QString picks = carddata + u"/shared_with_me/CCCCCCCC.picks.json"_s;
        if (QFile::exists(picks)) {
            const QByteArray bytes = test::readAll(picks);
            const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            ASSERT_TRUE(root.is_object()) << point.at;
            const std::size_t n = root["picks"].size();
            EXPECT_TRUE(n == 1 || n == 2) << point.at;
        }
        if (point.whole) {
            EXPECT_EQ(codes->size(), 2u);
            EXPECT_EQ(Json::parse(test::readAll(picks).toStdString())["picks"].size(), 2u);
        }
    });
}

// Killed before any file step of the share news, each news file is missing or one of the states the
// applications wrote, whole, and so is the copy.
TEST(ShareKill, EachShareNewsFileIsTheOldOneOrTheNewOne)
{
    test::sweepKills({QStringLiteral(SHARE_NEWS_KILL_CHILD), 8, true, {}}, [](const test::KillPoint &point) {
        const QString folder = point.folder + u"/carddata/shared_with_me"_s;
        const QString applied = folder + u"/news_applied.txt"_s;
        if (QFile::exists(applied)) {
            const QByteArray text = test::readAll(applied);
            EXPECT_TRUE(text == "1000" || text == "86401000" || text == "172801000")
                << point.at << ": " << text.toStdString();
        }
        const QString retry = folder + u"/news_retry.txt"_s;
        if (QFile::exists(retry)) {
            const QByteArray text = test::readAll(retry);
            EXPECT_TRUE(text == R"({"CCCCCCCC":{"t":"bbbbbbbbbbb2","n":1,"at":1000}})"
                || text == R"({"CCCCCCCC":{"t":"bbbbbbbbbbb2","n":2,"at":86401000}})")
                << point.at << ": " << text.toStdString();
        }
        const QString copy = folder + u"/CCCCCCCC.json"_s;
        if (QFile::exists(copy)) {
            const QByteArray bytes = test::readAll(copy);
            const Json root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
            EXPECT_TRUE(root.is_object() && root["code"] == "CCCCCCCC") << point.at;
        }
        if (point.whole) {
            EXPECT_EQ(test::readAll(applied), "172801000");
            EXPECT_FALSE(QFile::exists(retry));
            EXPECT_EQ(Json::parse(test::readAll(copy).toStdString())["stopped"], true);
        }
    });
}

}  // namespace
}  // namespace tandrel
