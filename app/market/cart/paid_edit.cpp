// What the user paid for a print's copies: the typed amount, the sheet's line rules, the edit and
// its undo.
#include "app/market/cart/paid_edit.h"

#include "app/market/prices/your_value_view.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Works in two passes: every row is checked before the first is written, so a refusal leaves all
// rows untouched. A refusal also leaves `used` false, and a later call can still succeed if the
// rows are back as the edit left them.
bool PaidUndo::undo()
{
    if (used)
        return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        // `after` pairs with `rows` by index; a row with no entry there is compared with a default
        // record.
        const YourValueRecord &now = i < after.size() ? after[i] : YourValueRecord {};
        if (!r.row || !r.row->owner() || r.row->qty() != r.qty)
            return false;
        if (r.row->yourValueCents() != now.cents || r.row->yourValueOwn() != now.own || r.row->yourValueAt() != now.at)
            return false;
    }
    used = true;
    for (const Row &r : rows)
        r.row->_setYourValue(r.before.cents, r.before.at, r.before.last, r.before.own);
    return true;
}

namespace paid_edit {

namespace {

PaidParse error(const QString &message)
{
    PaidParse out;
    out.error = message;
    return out;
}

const QString kNumbersOnly = u"Numbers only, like 3.50."_s;
// Inclusive limit: 100000000 passes and 100000001 is refused.
constexpr qint64 kMostCents = 100000000;

// Saturates at the largest qint64 instead of overflowing. The division has to come before the
// product, because signed overflow is undefined. A quantity of zero or less gives 0, which also
// keeps the divisor positive.
qint64 timesQty(qint64 cents, qint64 qty)
{
    if (qty <= 0)
        return 0;
    if (cents > std::numeric_limits<qint64>::max() / qty)
        return std::numeric_limits<qint64>::max();
    return cents * qty;
}

}  // namespace

PaidParse parsePaidCents(const QString &input)
{
    QString text = input.trimmed();
    if (text.isEmpty()) {
        PaidParse out;
        out.empty = true;
        return out;
    }
    // The second trim lets "$ 7" through. The sign test has to follow this step so that "$-2" gets
    // the message about negative amounts, not the one about numbers.
    if (text.startsWith(u'$'))
        text = text.mid(1).trimmed();
    if (text.startsWith(u'-'))
        return error(u"Enter an amount of zero or more."_s);
    // A comma only separates thousands: digits before it, exactly three after it, and none in the
    // cents. Anything else (a decimal comma above all) is refused, never read as a larger amount.
    if (text.contains(u',')) {
        // The grouping must be checked while the commas are still in place: "1,234.5" matches and
        // goes on as "1234.5", while "1,2345" would look like a plain number once stripped.
        static const QRegularExpression thousands(u"^[0-9]+(,[0-9]{3})+(\\.[0-9]*)?$"_s);
        if (!thousands.match(text).hasMatch())
            return error(kNumbersOnly);
        text.remove(u',');
    }
    // Blank input has already returned, so this catches a lone "$", which is an error and not an
    // empty field.
    if (text.isEmpty())
        return error(kNumbersOnly);
    // Both digit groups may be empty so that ".5" and "3." are accepted; "." would match too,
    // hence the separate test below.
    static const QRegularExpression amount(u"^([0-9]*)(?:\\.([0-9]*))?$"_s);
    const QRegularExpressionMatch match = amount.match(text);
    if (!match.hasMatch() || text == u"."_s)
        return error(kNumbersOnly);
    QString whole = match.captured(1);
    const QString fraction = match.captured(2);
    if (whole.isEmpty())
        whole = u"0"_s;
    if (fraction.size() > 2)
        return error(u"Cents only: two decimals at most."_s);
    // Counts digits, leading zeros included, so "0000000001" is refused as well. At most nine
    // digits reach the conversion, which keeps the product with 100 well inside qint64.
    if (whole.size() >= 10)
        return error(u"Too large."_s);
    // Padding before the cut makes one decimal mean tens of cents: for ".5", "5" becomes "500",
    // then "50", giving 50. With no decimals it is "00".
    const qint64 cents = whole.toLongLong() * 100 + (fraction + u"00"_s).left(2).toLongLong();
    if (cents > kMostCents)
        return error(u"Too large."_s);
    PaidParse out;
    out.cents = cents;
    return out;
}

PaidLine PaidLine::of(std::shared_ptr<BinderEntry> row)
{
    PaidLine line;
    // Reads the row before the move below empties the pointer.
    line.text = row ? initialText(*row) : QString();
    line.start = line.text;
    line.row = std::move(row);
    return line;
}

PaidParse PaidLine::parsed() const
{
    return parsePaidCents(text);
}

bool PaidLine::bad() const
{
    return !market && parsed().error.has_value();
}

// Blank or refused text gives no total. A per-copy amount is multiplied by the row's quantity, so
// 3.50 for three copies is 1050; without a row the quantity counts as 0.
std::optional<qint64> PaidLine::newTotal() const
{
    const PaidParse p = parsed();
    if (!p.cents)
        return std::nullopt;
    return total ? *p.cents : timesQty(*p.cents, row ? row->qty() : 0);
}

// Compares text, not amounts: "9.0" over a first text of "9.00" is a change. An emptied field is
// not one, so dropping a price takes the `market` flag.
bool PaidLine::changed() const
{
    if (market)
        return true;
    const QString now = text.trimmed();
    if (now == start.trimmed())
        return false;
    return !now.isEmpty();
}

bool PaidLine::ok() const
{
    if (market)
        return true;
    if (!parsed().cents)
        return false;
    return changed();
}

QString initialText(const BinderEntry &row)
{
    if (!row.yourValueCents() || row.qty() <= 0)
        return {};
    // The stored value covers all copies, so it is averaged first: 2700 over 3 copies gives 900,
    // shown as "9.00". The padding turns 5 cents into "05".
    const qint64 each = your_value_view::averageCents(*row.yourValueCents(), row.qty());
    return QString::number(each / 100) + u"."_s + QString::number(std::abs(each % 100)).rightJustified(2, u'0');
}

QString caption(const BinderEntry &row)
{
    if (row.yourValueOwn())
        return u"Price set by you"_s;
    if (row.yourValueAt())
        return u"Valued at the market price when added ("_s + your_value_view::yourValueDate(*row.yourValueAt())
            + u")"_s;
    return u"Not valued yet"_s;
}

QString liveLine(qint64 qty, std::optional<qint64> newTotal, std::optional<qint64> todayCents)
{
    QStringList parts {QString::number(qty) + (qty == 1 ? u" copy"_s : u" copies"_s)};
    if (newTotal)
        parts << your_value_view::_usd(*newTotal) + u" total"_s;
    if (todayCents)
        parts << u"today "_s + your_value_view::_usd(*todayCents);
    return parts.join(u"  ·  "_s);
}

bool canSave(const std::vector<PaidLine> &lines)
{
    bool any = false;
    for (const PaidLine &line : lines) {
        // Tested before `changed()`, so an unreadable amount on one line blocks the save for all
        // of them.
        if (line.bad())
            return false;
        if (line.changed()) {
            if (!line.ok())
                return false;
            any = true;
        }
    }
    return any;
}

// Does not check the amounts. A changed line with unreadable text yields an edit with neither
// `cents` nor `clear`, which `applyPaidEdits` records for the undo but does not write, so
// `canSave` should hold first.
PaidEdits editsOf(const std::vector<PaidLine> &lines)
{
    PaidEdits out;
    for (const PaidLine &line : lines) {
        if (!line.changed())
            continue;
        PaidEdit edit;
        if (line.market)
            edit.clear = true;
        else
            edit.cents = line.newTotal();
        out.emplace_back(line.row, edit);
    }
    return out;
}

PaidUndo applyPaidEdits(Binder &binder, const PaidEdits &edits, qint64 nowMs)
{
    PaidUndo undo;
    bool cleared = false;
    for (const auto &[row, edit] : edits) {
        if (!row || !row->owner() || row->qty() < 1)
            continue;
        // The record must be taken before the write below, since it is what the undo puts back.
        undo.rows.push_back({row, row->qty(), row->yourValueRecord()});
        if (edit.clear) {
            row->clearPaid();
            cleared = true;
        } else if (edit.cents) {
            row->setPaid(*edit.cents);
        }
    }
    // Runs once after the loop, when all the clears are done.
    if (cleared)
        binder.backfillYourValues(nowMs);
    // Taken after the re-valuation, or a cleared row would no longer match and the undo would
    // refuse. Looping over `undo.rows` rather than `edits` keeps the indexes aligned when rows
    // were skipped.
    for (const PaidUndo::Row &r : undo.rows)
        undo.after.push_back(r.row->yourValueRecord());
    return undo;
}

}  // namespace paid_edit
}  // namespace tandrel
