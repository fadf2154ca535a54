// Killed before any file step of a day's snapshot write and prune, of the seen file's writes and of the
// settings write, each file is found whole: the old content or the new, never a mix or nothing.
#include "app/market/prices/price_memory.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

const QString kKey = u"mtg|card|en|nonfoil"_s;
const QByteArray kOldSeen = R"({"m|old|1":"2026-06-01"})";
const QByteArray kOldKnobs = R"({"v":1,"cents":100,"pct":0.2,"card":100,"days":7})";
const QByteArray kNewKnobs = R"({"v":1,"cents":100,"pct":0.2,"card":100,"days":3})";

PriceSnapshot one(const QString &key, qint64 cents)
{
    PriceSnapshot s;
    s.set(key, cents);
    return s;
}

QString memoryDir(const QString &folder)
{
    return folder + u"/carddata/price_memory"_s;
}
QString dayFile(const QString &folder, int day)
{
    return memoryDir(folder) + u"/2026-06-%1.json.gz"_s.arg(day, 2, 10, QChar(u'0'));
}

void prepare(const QString &folder)
{
    QDir().mkpath(memoryDir(folder));
    test::writeAll(memoryDir(folder) + u"/.reset-price-freshness-20261019"_s, "price-freshness-20261019");
    for (int day = 1; day <= 10; ++day) {
        // The day 7 back holds the card at $10, so today's $20 is an alert.
        test::writeAll(dayFile(folder, day), *price_memory::_encode(one(day == 8 ? kKey : u"k"_s, 1000)));
    }
    test::writeAll(dayFile(folder, 15), *price_memory::_encode(one(u"old"_s, 1)));
    test::writeAll(folder + u"/carddata/movers_seen.json"_s, kOldSeen);
    test::writeAll(folder + u"/carddata/mover_knobs.json"_s, kOldKnobs);
}

TEST(MoversKill, EveryStoreIsOldOrNewAndWhole)
{
    test::sweepKills({QStringLiteral(MOVERS_KILL_CHILD), 10, true, prepare}, [](const test::KillPoint &point) {
        const QString folder = point.folder;
        // Today's snapshot: the old one, or the old merged with today's price.
        const QByteArray today = test::readAll(dayFile(folder, 15));
        PriceSnapshot merged = one(u"old"_s, 1);
        merged.set(kKey, 2000);
        const PriceSnapshot read = price_memory::_decode(today);
        EXPECT_TRUE(read == one(u"old"_s, 1) || read == merged) << point.at;
        // The old days: each whole or gone, and only the two oldest may go.
        for (int day = 1; day <= 10; ++day) {
            if (!QFile::exists(dayFile(folder, day))) {
                EXPECT_LE(day, 2) << point.at;
                continue;
            }
            EXPECT_FALSE(price_memory::_decode(test::readAll(dayFile(folder, day))).empty()) << point.at << day;
        }
        // The seen file: the old text or a whole JSON object.
        const QByteArray seen = test::readAll(folder + u"/carddata/movers_seen.json"_s);
        if (seen != kOldSeen) {
            const auto doc = nlohmann::json::parse(seen.toStdString(), nullptr, false);
            EXPECT_TRUE(doc.is_object()) << point.at << " " << seen.toStdString();
        }
        const QByteArray knobs = test::readAll(folder + u"/carddata/mover_knobs.json"_s);
        EXPECT_TRUE(knobs == kOldKnobs || knobs == kNewKnobs) << point.at << " " << knobs.toStdString();
        if (point.whole) {
            EXPECT_EQ(read, merged);
            EXPECT_EQ(knobs, kNewKnobs);
            EXPECT_TRUE(seen.contains("m|mtg|card|en|nonfoil|2000")) << seen.toStdString();
            EXPECT_FALSE(QFile::exists(dayFile(folder, 1)));
            EXPECT_FALSE(QFile::exists(dayFile(folder, 2)));
        }
    });
}

}  // namespace
}  // namespace tandrel
