// The Tray move's picker binders and question.
#include "app/market/cart/cart_move_lines.h"

#include "app/binders/store/binder_io.h"

#include <variant>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::cart_overlay {

namespace {

// Decides which binders the picker offers for a game, and turns a TrayPlan into the title and
// lines of the question. Nothing here changes the Tray or a store. Title and lines read the same
// plan: copies in its steps are going, while those in its leaving and stuck lists get lines of
// their own and are not in the title's number.
qint64 sumOf(const TrayCounts &counts)
{
    qint64 n = 0;
    for (const auto &[row, qty] : counts)
        n += qty;
    return n;
}

// The trailing space is part of the prefix: 3 gives "×3 ", and the callers append their words
// directly.
QString times(qint64 n)
{
    return u"×"_s + QString::number(n) + u' ';
}

}  // namespace

QString countCards(qint64 n, const QString &noun)
{
    // Zero takes the plural too ("0 cards"), and the noun has to be one that forms its plural with
    // a plain s.
    return QString::number(n) + u' ' + (n == 1 ? noun : noun + u's');
}

BinderList trayPickerBinders(
    const BinderStore &store, const QString &game, const cart::TrayRowList &rows, const cart::SourceOf &sourceOf)
{
    // The one binder every row of the game with copies came from, if there is one.
    std::optional<QString> only;
    bool mixed = false;
    bool any = false;
    for (const auto &[row, qty] : rows) {
        if (!row || qty <= 0 || row->game() != game)
            continue;
        const std::optional<QString> source = sourceOf(*row);
        // any is needed beside only, because an empty only can also mean that the first row was a
        // new copy without a source.
        if (!any) {
            only = source;
            any = true;
        } else if (source != only) {
            mixed = true;
        }
    }
    // Stays empty when no row counted, when sources differ, or when the rows are all new copies.
    const std::optional<QString> leaveOut = any && !mixed ? only : std::nullopt;
    BinderList offered;
    for (const auto &binder : store.binders()) {
        // A slab skips the accepts test, so binders of other games are offered for it.
        if (game != u"slab"_s && !binder->accepts(game))
            continue;
        if (leaveOut && binder->id() == *leaveOut)
            continue;
        offered.push_back(binder);
    }
    return offered;
}

qint64 trayGoing(const TrayPlan &plan)
{
    qint64 n = 0;
    for (const TrayStep &step : plan.steps)
        n += sumOf(step.trayCounts);
    return n;
}

QString trayMoveTitle(const TrayPlan &plan)
{
    const qint64 going = trayGoing(plan);
    // Going copies win over the other lists: 4 going and 3 already there still reads "Move 4
    // cards?".
    if (going > 0)
        return u"Move "_s + countCards(going) + u'?';
    if (!plan.leaving.empty())
        return u"Already there"_s;
    return u"Nothing can move"_s;
}

QStringList trayMoveLines(const cart::TrayTargets &targets, const TrayPlan &plan)
{
    QStringList lines;
    for (const auto &[game, binder] : targets) {
        qint64 n = 0;
        for (const TrayStep &step : plan.steps) {
            for (const auto &[row, qty] : step.trayCounts) {
                if (row && row->game() == game)
                    n += qty;
            }
        }
        // A target without a binder, or with nothing going to it, gets no line.
        if (n > 0 && binder)
            lines << times(n) + binder_io::gameLabel(game) + u" → "_s + binder->name();
    }
    qint64 moved = 0;
    qint64 fresh = 0;
    for (const TrayStep &step : plan.steps) {
        if (std::holds_alternative<BinderMoveOp>(step.op))
            moved += sumOf(step.trayCounts);
        else if (std::holds_alternative<BinderFileOp>(step.op))
            fresh += sumOf(step.trayCounts);
    }
    if (moved > 0)
        lines << times(moved) + u"come out of the binders they were picked from"_s;
    if (fresh > 0)
        lines << times(fresh) + u"are new copies (no binder gave them)"_s;
    if (const qint64 there = sumOf(plan.leaving); there > 0)
        lines << times(there) + u"are already there"_s;
    if (const qint64 stuck = sumOf(plan.stuck); stuck > 0)
        lines << times(stuck) + u"can't go: their binder no longer holds them"_s;
    return lines;
}

}  // namespace tandrel::cart_overlay
