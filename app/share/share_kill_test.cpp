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
            const bool one = *codes == std::vector<std::string>{"AAAAAAAA"};
            const bool two = *codes == std::vector<std::string>{"AAAAAAAA", "BBBBBBBB"};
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

}  // namespace
}  // namespace tandrel
