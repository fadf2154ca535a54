/*
 * Pins what ScanEvent::toJson writes: which keys appear, in what order, and how the time is
 * spelled. Events are filled by hand, their time made by localMoment from a wall-clock reading, so
 * the expected text does not depend on the machine's time zone. keysOf lists the keys as stored,
 * which lets a test check the layout apart from the values.
 */
#include "app/stream/server/scan_event.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The moment of a local wall-clock time, plus `micros` microseconds.
ScanEvent::Time localMoment(int h, int m, int s, int ms, int micros = 0)
{
    const QDateTime local(QDate(2025, 10, 9), QTime(h, m, s, ms), Qt::LocalTime);
    // QTime stops at milliseconds, so the microseconds are added after the conversion: 123 ms and
    // 456 µs end as ".123456".
    return ScanEvent::Time(std::chrono::milliseconds(local.toMSecsSinceEpoch()) + std::chrono::microseconds(micros));
}

std::vector<std::string> keysOf(const nlohmann::ordered_json &json)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items())
        keys.push_back(key);
    return keys;
}

TEST(ScanEvent, JsonKeysInTheirOrder)
{
    ScanEvent event;
    event.at = localMoment(8, 53, 20, 123);
    event.key = u"id-dmu-212"_s;
    event.name = u"Long Ahead — Ünïcode"_s;
    event.set = u"Dominaria United"_s;
    event.number = u"212"_s;
    event.price = u"$12.34"_s;
    event.priceValue = 12.34;
    event.game = u"mtg"_s;
    event.finish = u"foil"_s;
    event.lang = u"en"_s;
    event.imageUrl = u"http://img/dmu212.jpg"_s;

    const nlohmann::ordered_json json = event.toJson();
    // Price value, game, finish and language are set above so that this would fail if one of them
    // were written.
    EXPECT_EQ(keysOf(json),
        (std::vector<std::string> {
            "kind", "at", "key", "name", "set", "number", "price", "priceIsEstimate", "imageUrl"}));
    EXPECT_EQ(json.dump(),
        "{\"kind\":\"commit\",\"at\":\"2025-10-09T08:53:20.123\",\"key\":\"id-dmu-212\","
        "\"name\":\"Long Ahead — Ünïcode\",\"set\":\"Dominaria United\",\"number\":\"212\","
        "\"price\":\"$12.34\",\"priceIsEstimate\":false,\"imageUrl\":\"http://img/dmu212.jpg\"}");
}

TEST(ScanEvent, AbsentFieldsLeaveTheirKeysOut)
{
    ScanEvent event;
    event.at = localMoment(23, 5, 9, 0);
    event.name = u"Pikachu"_s;
    event.game = u"pokemon"_s;
    event.lang = u"ja"_s;
    event.finish = u"nonfoil"_s;
    const nlohmann::ordered_json json = event.toJson();
    // priceIsEstimate is a plain bool, so it stays even when there is no price for it to describe.
    EXPECT_EQ(keysOf(json), (std::vector<std::string> {"kind", "at", "name", "priceIsEstimate"}));
    EXPECT_EQ(json["priceIsEstimate"], false);
    EXPECT_EQ(json["at"], "2025-10-09T23:05:09.000");
}

TEST(ScanEvent, AtWritesMicrosecondsOnlyWhenThereAreSome)
{
    // The small counts check the zero padding: 5 µs after 123 ms reads "123005", and 70 µs after 0
    // ms reads "000070".
    const struct {
        ScanEvent::Time at;
        const char *text;
    } cases[] = {
        {localMoment(0, 0, 0, 0), "2025-10-09T00:00:00.000"},
        {localMoment(8, 53, 20, 123), "2025-10-09T08:53:20.123"},
        {localMoment(8, 53, 20, 123, 456), "2025-10-09T08:53:20.123456"},
        {localMoment(8, 53, 20, 123, 5), "2025-10-09T08:53:20.123005"},
        {localMoment(8, 53, 20, 0, 70), "2025-10-09T08:53:20.000070"},
    };
    for (const auto &c : cases) {
        ScanEvent event;
        event.at = c.at;
        EXPECT_EQ(event.toJson()["at"], c.text);
    }
}

}  // namespace
}  // namespace tandrel
