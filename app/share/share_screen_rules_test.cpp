// The share screens' rules: the countdown's redraw delay, the refusals before a share, the date
// format, the own shares' row, a buy request planned against the binder as it is now with the texts
// its card shows, and the QR picture of a link read back by a barcode reader.
#include "app/market/cart/tray_test_rows.h"
#include "app/share/share_countdown.h"
#include "app/share/share_qr.h"
#include "app/share/share_screen_rules.h"

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <QDateTime>
#include <QImage>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

using namespace shared_binders_screen;
using test::trayRow;

// Up to an hour the wait runs to the next full minute: 60001 ms left gives 1, and a full minute
// gives 60000. Above an hour it runs to the next full hour but is capped at a minute: 3600030
// gives 30, while 7199999 gives 60000. Nothing left, or less than nothing, gives 0.
TEST(ShareCountdown, TheNextTickLandsOnTheMinuteOrHourAndNeverWaitsPastAMinute)
{
    const std::vector<std::pair<qint64, qint64>> cases {{-5, 0}, {0, 0}, {1, 1}, {59999, 59999}, {60000, 60000},
        {60001, 1}, {3599999, 59999}, {3600000, 60000}, {3600030, 30}, {7199999, 60000}, {7200000, 60000}};
    for (const auto &[left, delay] : cases)
        EXPECT_EQ(share_countdown::nextShareTick(left).count(), delay) << left;
}

TEST(ShareCountdown, TheClockCanBeReplacedAndRestored)
{
    share_countdown::setShareNowMs([] { return qint64(42); });
    EXPECT_EQ(share_countdown::shareNowMs(), 42);
    // An empty function brings the real clock back. The replacement is global, so leaving it in
    // place would give later tests a time of 42.
    share_countdown::setShareNowMs({});
    // Two readings of a running clock differ slightly, hence the tolerance of five seconds.
    EXPECT_NEAR(double(share_countdown::shareNowMs()), double(QDateTime::currentMSecsSinceEpoch()), 5000.0);
}

TEST(ShareSheetRules, EmptyAndTooBigBindersAreRefusedWithTheirToasts)
{
    EXPECT_EQ(share_sheet::shareRefusal(0), u"This binder is empty -- nothing to share."_s);
    EXPECT_EQ(share_sheet::shareRefusal(1), std::nullopt);
    // The limit itself is still allowed; one row more is refused.
    EXPECT_EQ(share_sheet::shareRefusal(200000), std::nullopt);
    EXPECT_EQ(share_sheet::shareRefusal(200001),
        u"This binder is too big to share: 200001 rows, and a share holds up to 200000 rows."_s);

    // Rows without copies are not shared: a binder of only those counts as empty.
    Binder binder(u"b1"_s, u"Trade"_s, BinderRows {trayRow(u"Opt"_s, 0), trayRow(u"Shock"_s, 0)});
    EXPECT_EQ(share_sheet::shareableRows(binder), 0);
    // One row with copies is enough: the count goes from 0 to 1 while the two empty rows remain
    // uncounted.
    ASSERT_TRUE(binder.add(trayRow(u"Bolt"_s, 2)));
    EXPECT_EQ(share_sheet::shareableRows(binder), 1);
}

TEST(ShareSheetRules, DatesReadAsShortMonthDayAndYear)
{
    EXPECT_EQ(share_sheet::formatShareDate(QDate(2027, 1, 1)), u"Jan 1, 2027"_s);
    EXPECT_EQ(share_sheet::formatShareDate(QDate(2027, 3, 7)), u"Mar 7, 2027"_s);
    EXPECT_EQ(share_sheet::formatShareDate(QDate(2026, 12, 31)), u"Dec 31, 2026"_s);
    // Midnight local time is the strictest case: read as UTC, it would fall on Dec 31 in zones
    // ahead of UTC.
    EXPECT_EQ(share_sheet::formatShareDateMs(QDateTime(QDate(2027, 1, 1), QTime(0, 0)).toMSecsSinceEpoch()),
        u"Jan 1, 2027"_s);
}

TEST(SharedBindersRules, AnOwnShareRowNamesItsCodeRowsAndExpiry)
{
    EXPECT_EQ(binder_share::shareRowsLabel(0), u"0 different cards"_s);
    EXPECT_EQ(binder_share::shareRowsLabel(1), u"1 different card"_s);
    // Noon local time keeps the expected day clear of either midnight.
    const qint64 expires = QDateTime(QDate(2027, 3, 7), QTime(12, 0)).toMSecsSinceEpoch();
    const MyShare share {u"ABCDEFGH"_s, u"b1"_s, u"Trade"_s, 0, expires, 12};
    EXPECT_EQ(shareRowTitle(share), u"Trade"_s);
    EXPECT_EQ(shareRowSubtitle(share), u"ABCD-EFGH · 12 different cards · expires Mar 7, 2027\nTap to see requests"_s);
    // Without a binder name the title falls back to a general word, so the row is not left blank.
    EXPECT_EQ(shareRowTitle(MyShare {u"ABCDEFGH"_s, u"b1"_s, QString(), 0, 0, 0}), u"Binder"_s);
}

TEST(SharedBindersRules, CloudSheetTitleSplitsOnlyAnEightCharacterCode)
{
    // Local noon, so the date is the same in every time zone the tests run in.
    const qint64 expires = QDateTime(QDate(2027, 3, 5), QTime(12, 0)).toMSecsSinceEpoch();
    // Codes of seven and nine characters are shown as they are; a dash goes in only when there are
    // two halves of four.
    const std::pair<QString, QString> cases[] = {
        {u"ABCD1234"_s, u"Shared as ABCD-1234 · expires Mar 5, 2027"_s},
        {u"ABC1234"_s, u"Shared as ABC1234 · expires Mar 5, 2027"_s},
        {u"ABCD12345"_s, u"Shared as ABCD12345 · expires Mar 5, 2027"_s},
    };
    for (const auto &[code, want] : cases)
        EXPECT_EQ(cloudShareTitle(MyShare {code, u"b1"_s, u"Trade"_s, 0, expires, 1}), want);
}

// A request line meant to match the row trayRow() makes for the same name and finish:
// planRequest() compares keys built from these fields, so a change on one side must be made on the
// other. The fields not set here keep their defaults.
RequestItem askLine(const QString &name, qint64 qty, const QString &finish = u"nonfoil"_s)
{
    RequestItem item;
    item.id = name.toLower();
    item.set = u"m10"_s;
    item.cn = u"1"_s;
    item.finish = finish;
    item.name = name;
    item.qty = qty;
    return item;
}

// Sets just the id and the lines; planRequest() reads nothing but the lines.
ShareRequest askRequest(std::vector<RequestItem> items)
{
    ShareRequest request;
    request.id = u"r1"_s;
    request.items = std::move(items);
    return request;
}

TEST(SharedBindersRules, LinesOfOneKeyShareWhatItsRowHoldsEarlierLinesFirst)
{
    Binder binder(u"b1"_s, u"Trade"_s, BinderRows {trayRow(u"Bolt"_s, 4, u"nonfoil"_s, 1.5)});
    // The row holds 4: the first line takes its 2, and the second, asking 3, gets the 2 that
    // remain.
    const RequestPlan plan = planRequest(&binder, askRequest({askLine(u"Bolt"_s, 2), askLine(u"Bolt"_s, 3)}));
    ASSERT_EQ(plan.size(), 2U);
    EXPECT_EQ(plan[0].take, 2);
    EXPECT_EQ(plan[1].take, 2);
    EXPECT_EQ(lineStatus(plan[0]), std::nullopt);
    EXPECT_EQ(lineStatus(plan[1]), u"only 2 left"_s);
    EXPECT_EQ(lineDetail(plan[1]), u"Magic 2010 · #1 · Non-foil · only 2 left"_s);
    // Priced by what the line gives, 2 * 1.50; the worth below adds both lines, 4 * 1.50.
    EXPECT_EQ(linePrice(plan[0]), u"$3.00"_s);
    EXPECT_EQ(worthLine(plan), u"Worth $6.00 at current prices"_s);
    // The plan changes nothing: the binder still holds its four copies.
    EXPECT_EQ(binder.entries().front()->qty(), 4);

    // A third line of the key finds nothing left.
    const RequestPlan more = planRequest(&binder, askRequest({askLine(u"Bolt"_s, 4), askLine(u"Bolt"_s, 1)}));
    // The first line of this request took all 4. The row still exists, so the status is "none
    // left" and not "not in the binder any more".
    EXPECT_EQ(more[1].take, 0);
    EXPECT_EQ(lineStatus(more[1]), u"none left"_s);
    EXPECT_EQ(linePrice(more[1]), QString());
}

TEST(SharedBindersRules, AskingMoreThanTheBinderHoldsAddsWhatIsThereAndCountsTheRestSkipped)
{
    Binder binder(u"b1"_s, u"Trade"_s, BinderRows {trayRow(u"Bolt"_s, 1, u"nonfoil"_s, 2.0)});
    ShareRequest request = askRequest({askLine(u"Bolt"_s, 3)});
    const RequestPlan plan = planRequest(&binder, request);
    EXPECT_EQ(plan[0].take, 1);
    EXPECT_EQ(lineStatus(plan[0]), u"only 1 left"_s);
    const BinderRows copies = trayCopies(plan);
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(copies[0]->qty(), 1);
    // The copy belongs to no binder yet, unlike the row it was made from.
    EXPECT_EQ(copies[0]->owner(), nullptr);
    EXPECT_EQ(copies[0]->card().name(), u"Bolt"_s);
    // Three cards were asked for and one added, so two are skipped; the noun follows the number
    // added, not the number asked.
    EXPECT_EQ(addedToast(1, request.cardCount(), true), u"1 card added to the Tray (2 skipped)"_s);
    EXPECT_EQ(addedToast(3, 3, true), u"3 cards added to the Tray"_s);
    EXPECT_EQ(addedToast(0, 3, true), u"None of these cards are in the binder any more."_s);
}

TEST(SharedBindersRules, ADeletedBinderOrAMissingRowGivesNothingAndSaysSo)
{
    // A line without a name, to reach the last fallback of lineTitle(): set code and number.
    RequestItem nameless = askLine(QString(), 1);
    nameless.set = u"dmu"_s;
    nameless.cn = u"60"_s;
    const ShareRequest request = askRequest({askLine(u"Bolt"_s, 2, u"foil"_s), nameless});
    // A null binder stands for a deleted one. It still yields a step for each line, so the card
    // can list what was asked.
    const RequestPlan gone = planRequest(nullptr, request);
    for (const RequestStep &step : gone) {
        EXPECT_EQ(step.have, nullptr);
        EXPECT_EQ(lineStatus(step), u"not in the binder any more"_s);
    }
    EXPECT_EQ(lineTitle(gone[0]), u"Bolt"_s);
    // With no row to ask, the set shows as the request's code, "M10", instead of "Magic 2010".
    EXPECT_EQ(lineDetail(gone[0]), u"M10 · #1 · Foil · not in the binder any more"_s);
    EXPECT_EQ(lineTitle(gone[1]), u"DMU #60"_s);
    EXPECT_EQ(worthLine(gone), std::nullopt);
    EXPECT_TRUE(trayCopies(gone).empty());
    EXPECT_EQ(addedToast(0, request.cardCount(), false), u"That binder no longer exists."_s);

    // A row of the key without copies counts as gone too.
    Binder binder(u"b1"_s, u"Trade"_s, BinderRows {trayRow(u"Bolt"_s, 0, u"foil"_s, 1.0)});
    // The finish matches this time, so it is the quantity of 0 that leaves the step without a row.
    EXPECT_EQ(planRequest(&binder, request)[0].have, nullptr);
}

TEST(SharedBindersRules, LongRequestsShowTwentyFiveLinesAndTheWorthCountsEveryLine)
{
    BinderRows rows;
    std::vector<RequestItem> items;
    // Thirty rows and one line for each: five more than a card shows, so a sum over the shown
    // lines alone would come out too low.
    for (int i = 0; i < 30; ++i) {
        const QString name = u"Card %1"_s.arg(i);
        // The last line's card has no price: the worth line gets its "+".
        rows.push_back(trayRow(name, 1, u"nonfoil"_s, i == 29 ? std::nullopt : std::optional<double>(0.5)));
        items.push_back(askLine(name, 1));
    }
    Binder binder(u"b1"_s, u"Trade"_s, std::move(rows));
    const RequestPlan plan = planRequest(&binder, askRequest(items));
    EXPECT_EQ(moreLine(plan), u"and 5 more"_s);
    // 29 cards at 0.50 make 14.50; the plus stands for the one without a price.
    EXPECT_EQ(worthLine(plan), u"Worth $14.50+ at current prices"_s);
    // The card without a price still goes to the Tray, since only the worth depends on prices.
    EXPECT_EQ(trayCopies(plan).size(), 30U);
    // Exactly as many lines as are shown, so there is no "more" line.
    items.resize(25);
    EXPECT_EQ(moreLine(planRequest(&binder, askRequest(items))), std::nullopt);
}

TEST(ShareQr, TheLinkPictureReadsBackAsTheLink)
{
    const QString link = u"https://share.example.test/s/ABCDEFGH"_s;
    const std::optional<QByteArray> png = share_qr::renderPng(link);
    ASSERT_TRUE(png);
    QImage image = QImage::fromData(*png, "PNG");
    // The picture keeps the asked size even if the modules do not fill it evenly; the remainder
    // goes to the white border.
    ASSERT_EQ(image.size(), QSize(660, 660));
    // One byte per pixel, as the reader's Lum format expects. The view refers to this image's
    // memory, so the image must stay alive and unchanged while reading.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    // The line length is passed on because QImage pads each line to a multiple of four bytes, so
    // it can exceed the width.
    const ZXing::ImageView view(
        image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum, int(image.bytesPerLine()));
    const ZXing::Result result
        = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    ASSERT_TRUE(result.isValid());
    EXPECT_EQ(QString::fromStdString(result.text()), link);
    EXPECT_EQ(result.ecLevel(), "M");
    // Nothing to encode, or no room for the modules: no picture.
    EXPECT_EQ(share_qr::renderPng(QString()), std::nullopt);
    // The smallest QR code is 21 modules wide, so ten pixels cannot give each module even one.
    EXPECT_EQ(share_qr::renderPng(link, 10), std::nullopt);
}

}  // namespace
}  // namespace tandrel
