// What the share screens show and decide, apart from their widgets: the refusals before a share, the
// date format of every share screen, the own shares' rows, and the plan that matches a buy request
// against the shared binder as it is now, with the texts of its lines and of the Tray add.
#pragma once

#include "app/share/binder_share.h"
#include "app/share/share_client.h"

#include <QDate>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

namespace share_sheet {

// The toast that refuses to share a binder of `rows` shareable rows (none above 0: empty; more than
// the most a share holds: too big); none when it may be shared.
std::optional<QString> shareRefusal(qint64 rows);
// The rows a share of this binder would hold (rows with copies), counted without building them.
qint64 shareableRows(const Binder &binder);

// "Mar 7, 2027": the month's three letters, the day without a leading zero, the year.
QString formatShareDate(const QDate &date);
// The same for an instant (ms since the epoch) as a local date.
QString formatShareDateMs(qint64 ms);

inline const QString kConsentTitle = QStringLiteral("Share this binder");
inline const QString kConsent = QStringLiteral(
    "Tandrel uploads this binder -- its name, cards, quantities and prices -- to our server. Anyone with the "
    "code, QR or link can see it for 7 days and send you a request to buy, with an optional name and note. "
    "You can stop sharing any time.");

}  // namespace share_sheet

namespace shared_binders_screen {

// One line of a request matched against the binder: the row that holds it (none when the binder or
// the row is gone, or the row has no copies) and how many copies it can give.
struct RequestStep {
    std::shared_ptr<BinderEntry> have;
    RequestItem item;
    qint64 take = 0;
};
using RequestPlan = std::vector<RequestStep>;

// One step per line, in order; lines of one key share what its first row holds, earlier lines first.
RequestPlan planRequest(Binder *binder, const ShareRequest &request);

// The own shares' row: "ABCD-EFGH · 12 different cards · expires Mar 7, 2027", a line break and
// "Tap to see requests".
QString shareRowSubtitle(const MyShare &share);
// A share's line in the own binder's sharing sheet: "Shared as ABCD-1234 · expires Mar 5, 2027".
QString cloudShareTitle(const MyShare &share);
// The row's title: the binder name, or "Binder".
QString shareRowTitle(const MyShare &share);

// The most line rows a request card shows; "and N more" when the plan has more, else none.
inline constexpr int kShownLines = 25;
std::optional<QString> moreLine(const RequestPlan &plan);

// A line row's texts: the card's name, the set/number/finish line with its status, the status alone
// (none when the row gives all that was asked) and the price of what it gives (empty when none).
QString lineTitle(const RequestStep &step);
std::optional<QString> lineStatus(const RequestStep &step);
QString lineDetail(const RequestStep &step);
QString linePrice(const RequestStep &step);

// "Worth $4.50+ at current prices" over the steps that give copies; none when none of them is priced.
std::optional<QString> worthLine(const RequestPlan &plan);

// Fresh copies (no Your Value, no sold records, no added time) of what the steps give.
BinderRows trayCopies(const RequestPlan &plan);
// The toast after "Add to Tray" of `added` copies of a request of `asked` cards.
QString addedToast(qint64 added, qint64 asked, bool binderFound);

}  // namespace shared_binders_screen

}  // namespace tandrel
