/*
 * These tests pin how a committed card result turns into a stream event. A helper builds one card
 * with fixed text, and each test varies only the arguments it is about before handing the result
 * to scanEventFor. The first test runs price texts through to both the numeric and the written
 * price; the second covers the time, the plain fields, and the choice of game and finish. Only the
 * second replaces the clock, because the first checks nothing that depends on time.
 */
#include "app/platform/core/clock.h"
#include "app/scan_core/worker/scan_event_bridge.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

CardResult committed(const std::optional<QString> &price, const QString &matched = u"dmu/212"_s,
    const QStringList &finishes = CardResult::defaultFinishes(), const QString &setName = u"Set"_s,
    const QString &cn = u"212"_s)
{
    return CardResult(u"Long Ahead"_s, u"dmu"_s, setName, cn, u"id-dmu-212"_s, QString(), matched,
        u"http://img/x.jpg"_s, price, finishes, u"de"_s);
}

TEST(ScanEventBridge, PriceTextThatReadsAsANumber)
{
    // The last eight rows must give neither a value nor a written price. 0.125 is a rounding tie:
    // times 100 it is 12.5, which rounds away from zero to 13 and prints as $0.13. Zero is still a
    // price, unlike missing or empty text.
    const struct {
        std::optional<QString> text;
        std::optional<double> value;
        std::optional<QString> price;
    } cases[] = {
        {u"12.34"_s, 12.34, u"$12.34"_s},
        {u"7"_s, 7.0, u"$7.00"_s},
        {u"0.125"_s, 0.125, u"$0.13"_s},
        {u"1234.5"_s, 1234.5, u"$1234.50"_s},
        {u"0"_s, 0.0, u"$0.00"_s},
        {std::nullopt, std::nullopt, std::nullopt},
        {u""_s, std::nullopt, std::nullopt},
        {u"n/a"_s, std::nullopt, std::nullopt},
        {u"12,34"_s, std::nullopt, std::nullopt},
        {u"nan"_s, std::nullopt, std::nullopt},
        {u"inf"_s, std::nullopt, std::nullopt},
        {u"-inf"_s, std::nullopt, std::nullopt},
        {u"1e999"_s, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const ScanEvent event = scan_event_bridge::scanEventFor(committed(c.text), std::nullopt);
        EXPECT_EQ(event.priceValue, c.value) << qPrintable(c.text.value_or(u"(none)"_s));
        EXPECT_EQ(event.price, c.price) << qPrintable(c.text.value_or(u"(none)"_s));
        // A missing price has to leave the key out of the JSON altogether.
        EXPECT_EQ(event.toJson().contains("price"), c.price.has_value());
    }
}

TEST(ScanEventBridge, FieldsOfTheCommittedCard)
{
    // The scoped clock refers to the fake one, so the fake is declared first and destroyed last.
    FakeClock clock(1'760'000'000'123);
    ScopedClock scoped(clock);
    const ScanEvent event = scan_event_bridge::scanEventFor(committed(u"1.5"_s), std::nullopt);
    EXPECT_EQ(event.kind, ScanEventKind::commit);
    // The fake time is in milliseconds; the same instant in microseconds has three more zeros.
    EXPECT_EQ(event.at.time_since_epoch(), std::chrono::microseconds(1'760'000'000'123'000));
    EXPECT_EQ(event.key, u"id-dmu-212"_s);
    EXPECT_EQ(event.set, u"Set"_s);
    EXPECT_EQ(event.number, u"212"_s);
    EXPECT_EQ(event.lang, u"de"_s);
    EXPECT_EQ(event.imageUrl, u"http://img/x.jpg"_s);

    // Empty set names and numbers are none.
    const ScanEvent bare = scan_event_bridge::scanEventFor(
        committed(std::nullopt, u"dmu/212"_s, CardResult::defaultFinishes(), QString(), QString()), std::nullopt);
    EXPECT_FALSE(bare.set);
    EXPECT_FALSE(bare.number);

    // The game comes from the matched row; the finish is the one given, else the card's first.
    const struct {
        QString matched;
        QStringList finishes;
        std::optional<QString> finish;
        QString game;
        std::optional<QString> eventFinish;
    } cases[] = {
        {u"dmu/212"_s, {u"foil"_s, u"etched"_s}, std::nullopt, u"mtg"_s, u"foil"_s},
        {u"pokemon:sv1/45"_s, {u"nonfoil"_s, u"foil"_s}, u"foil"_s, u"pokemon"_s, u"foil"_s},
        {u"gundam:GD01-001:p1"_s, {}, std::nullopt, u"gundam"_s, std::nullopt},
        {u":odd"_s, {}, u"etched"_s, u"mtg"_s, u"etched"_s},
    };
    for (const auto &c : cases) {
        const ScanEvent e = scan_event_bridge::scanEventFor(committed(std::nullopt, c.matched, c.finishes), c.finish);
        EXPECT_EQ(e.game, c.game) << qPrintable(c.matched);
        EXPECT_EQ(e.finish, c.eventFinish) << qPrintable(c.matched);
    }
}

}  // namespace
}  // namespace tandrel
