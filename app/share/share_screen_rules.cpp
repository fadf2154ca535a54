/*
 * Turns binders, shares and buy requests into the decisions and texts of the share screens. A
 * request goes through planRequest(), which pairs each asked line with a binder row and the copies
 * it can give; the line texts, the worth and the Tray copies are then all derived from that plan,
 * so they agree with each other. A step points at the binder's own row, not a copy: name, finish
 * and price are read when the text is built, while the number to give stays as planned. A plan
 * therefore has to be made again after the binder changes.
 */
#include "app/share/share_screen_rules.h"

#include "app/model/card/copy_kind.h"

#include <QDateTime>
#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace share_sheet {

std::optional<QString> shareRefusal(qint64 rows)
{
    if (rows <= 0)
        return u"This binder is empty -- nothing to share."_s;
    // Exactly kMaxRows rows are still allowed. The limit is written out in the text, so the two
    // must be changed together.
    if (rows > binder_share::kMaxRows)
        return u"This binder is too big to share: "_s + QString::number(rows)
            + u" rows, and a share holds up to 200000 rows."_s;
    return std::nullopt;
}

qint64 shareableRows(const Binder &binder)
{
    qint64 rows = 0;
    for (const auto &entry : binder.entries()) {
        // A row can stay in a binder with no copies left; a binder of nothing but such rows counts
        // 0 and is refused as empty.
        if (entry->qty() > 0)
            ++rows;
    }
    return rows;
}

QString formatShareDate(const QDate &date)
{
    // Fixed English names instead of QLocale, so the text does not vary with the system's
    // language.
    static const char16_t *const kMonths[]
        = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    // Must come before the lookup: month() is 0 for an invalid date and would index before the
    // array.
    if (!date.isValid())
        return {};
    return QString::fromUtf16(kMonths[date.month() - 1]) + u' ' + QString::number(date.day()) + u", "_s
        + QString::number(date.year());
}

QString formatShareDateMs(qint64 ms)
{
    return formatShareDate(QDateTime::fromMSecsSinceEpoch(ms).date());
}

}  // namespace share_sheet

namespace shared_binders_screen {

namespace {

QString money(double usd)
{
    // Two decimals, a point and no thousands separator, whatever the locale: 1234.5 gives
    // "$1234.50".
    return u"$"_s + QString::number(usd, 'f', 2);
}

}  // namespace

RequestPlan planRequest(Binder *binder, const ShareRequest &request)
{
    RequestPlan plan;
    plan.reserve(request.items.size());
    // What each key's row has left to give, from its first line on.
    QHash<QString, qint64> left;
    for (const RequestItem &item : request.items) {
        RequestStep step {nullptr, item, 0};
        if (binder) {
            // Built from all the fields that tell one row from another, so a foil line does not
            // match a nonfoil row of the same card.
            const QString key = binders::entryKeyOf(
                item.id, item.set, item.cn, item.finish, item.lang, item.cond, item.grade, item.gradeCo);
            std::shared_ptr<BinderEntry> row = binder->entryFor(key);
            if (row && row->qty() >= 1) {
                auto it = left.find(key);
                if (it == left.end())
                    it = left.insert(key, row->qty());
                step.have = std::move(row);
                // With 4 copies in the row, lines asking 2 and 3 take 2 and 2, and a further line
                // takes 0. The lower bound keeps a negative quantity from adding to what is left.
                step.take = std::max<qint64>(0, std::min(item.qty, *it));
                *it -= step.take;
            }
        }
        // Lines without a row are kept too, so step i belongs to item i of the request.
        plan.push_back(std::move(step));
    }
    return plan;
}

QString shareRowTitle(const MyShare &share)
{
    return share.binderName.isEmpty() ? u"Binder"_s : share.binderName;
}

QString shareRowSubtitle(const MyShare &share)
{
    return binder_share::formatShareCode(share.code) + u" · "_s + binder_share::shareRowsLabel(share.rows)
        + u" · expires "_s + share_sheet::formatShareDateMs(share.expires) + u"\nTap to see requests"_s;
}

QString cloudShareTitle(const MyShare &share)
{
    return u"Shared as "_s + binder_share::formatShareCode(share.code) + u" · expires "_s
        + share_sheet::formatShareDateMs(share.expires);
}

std::optional<QString> moreLine(const RequestPlan &plan)
{
    if (plan.size() <= size_t(kShownLines))
        return std::nullopt;
    // Unsigned, but it cannot wrap after the check above: 30 lines give "and 5 more".
    return u"and "_s + QString::number(plan.size() - size_t(kShownLines)) + u" more"_s;
}

QString lineTitle(const RequestStep &step)
{
    if (step.have)
        return step.have->card().name();
    if (!step.item.name.isEmpty())
        return step.item.name;
    return step.item.set.toUpper() + u" #"_s + step.item.cn;
}

std::optional<QString> lineStatus(const RequestStep &step)
{
    // Comes first because a missing row also has a take of 0 and would otherwise read as "none
    // left".
    if (!step.have)
        return u"not in the binder any more"_s;
    if (step.take == 0)
        return u"none left"_s;
    if (step.take < step.item.qty)
        return u"only "_s + QString::number(step.take) + u" left"_s;
    return std::nullopt;
}

QString lineDetail(const RequestStep &step)
{
    // The full set name is known only from a row; without one the request's set code is shown in
    // upper case, such as "M10".
    const QString set = step.have ? step.have->card().setName() : step.item.set.toUpper();
    const QString finish = copy_kind::finishWord(step.have ? step.have->shownFinish() : step.item.finish);
    QString line = set + u" · #"_s + step.item.cn + u" · "_s + finish;
    if (const auto status = lineStatus(step))
        line += u" · "_s + *status;
    return line;
}

QString linePrice(const RequestStep &step)
{
    // A line that gives nothing shows no price instead of "$0.00".
    if (!step.have || step.take <= 0)
        return {};
    const std::optional<double> unit = step.have->unitPriceUsd();
    return unit ? money(*unit * double(step.take)) : QString();
}

std::optional<QString> worthLine(const RequestPlan &plan)
{
    double sum = 0;
    // Two flags, as the sum alone cannot tell a price of zero from no price. 29 copies at 0.50 and
    // one without a price give "$14.50+"; if none has a price there is no line at all.
    bool priced = false;
    bool unpriced = false;
    for (const RequestStep &step : plan) {
        if (!step.have || step.take <= 0)
            continue;
        if (const std::optional<double> unit = step.have->unitPriceUsd()) {
            sum += *unit * double(step.take);
            priced = true;
        } else {
            unpriced = true;
        }
    }
    if (!priced)
        return std::nullopt;
    return u"Worth "_s + money(sum) + (unpriced ? u"+"_s : QString()) + u" at current prices"_s;
}

BinderRows trayCopies(const RequestPlan &plan)
{
    BinderRows copies;
    for (const RequestStep &step : plan) {
        if (!step.have || step.take <= 0)
            continue;
        // The binder's row stays untouched. Each giving step adds its own row, so two lines of one
        // key yield two rows here.
        BinderEntry::CopyArgs args;
        args.fresh = true;
        args.qty = step.take;
        copies.push_back(BinderEntry::copyOf(*step.have, args));
    }
    return copies;
}

QString addedToast(qint64 added, qint64 asked, bool binderFound)
{
    if (added <= 0)
        return binderFound ? u"None of these cards are in the binder any more."_s : u"That binder no longer exists."_s;
    QString text = QString::number(added) + (added == 1 ? u" card"_s : u" cards"_s) + u" added to the Tray"_s;
    // 1 added of 3 asked gives "(2 skipped)"; at 0 or below the note is left out.
    const qint64 skipped = asked - added;
    if (skipped >= 1)
        text += u" ("_s + QString::number(skipped) + u" skipped)"_s;
    return text;
}

}  // namespace shared_binders_screen

}  // namespace tandrel
