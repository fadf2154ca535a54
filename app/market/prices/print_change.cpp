// Change of print, the rules that need no page: the new card, the sheet's lines, the rewrite's price
// and the outcome texts.
#include "app/market/prices/print_change.h"

#include "app/binders/store/binder_store.h"
#include "app/index/card_lookup.h"
#include "app/model/card/copy_kind.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::print_change {

// Works out what changing copies to another printing means: the new card, the lines that announce
// it, the price and the closing texts. changeLines and reprintPrice both ask
// BinderStore::_reprintFinish where a row's finish lands on the target card, so the announced
// finish and the price follow one rule.
QString printLabel(const Printing &printing)
{
    return (printing.setName.isEmpty() ? printing.set.toUpper() : printing.setName) + u" #"_s + printing.cn;
}

CardResult cardOfPrinting(const Printing &printing, const BinderEntry &copy)
{
    // The card carries no price of its own; reprintPrice works that out separately. The set code
    // is in capitals here and in the key that changeLines builds.
    return CardResult(printing.name, printing.set.toUpper(), printing.setName, printing.cn, printing.id, QString(),
        u"detail-edit"_s, printing.img, std::nullopt, printing.finishes, copy.card().lang(), printing.mark);
}

QStringList changeLines(const Printing &candidate, const BinderRows &rows, Binder *binder)
{
    QStringList lines;
    if (rows.empty() || !rows.front())
        return lines;
    // The first row speaks for all: finish, language, condition and grade are read from it alone,
    // while quantity and own price are gathered over every row.
    const BinderEntry &first = *rows.front();
    const CardResult card = cardOfPrinting(candidate, first);
    const QString newFinish = BinderStore::_reprintFinish(first, card);
    if (first.game() == u"mtg"_s) {
        const QString now = copy_kind::finishWord(newFinish);
        if (newFinish == first.finish()) {
            if (newFinish == u"foil"_s)
                lines << u"Foil copies stay Foil."_s;
        } else if (newFinish == u"foil"_s || newFinish == u"etched"_s) {
            // Landing in foil or etched from another finish is worded as the print's only choice;
            // the branch below names the finish that is lost instead.
            lines << u"This print only exists in "_s + now + u": your copies become "_s + now + u"."_s;
        } else {
            lines << u"This print has no "_s + copy_kind::finishWord(first.finish()) + u": your copies become "_s + now
                    + u"."_s;
        }
    }
    qint64 n = 0;
    bool own = false;
    for (const auto &row : rows) {
        if (!row)
            continue;
        n = binders::clampedSum(n, row->qty());
        // One row with a price set by the user is enough for the closing line to say that the
        // price stays.
        own = own || row->yourValueOwn();
    }
    if (binder) {
        // The key uses the finish the copies land in, not the one they have now. Foil copies that
        // stay foil therefore don't match a non-foil row of the same print.
        const QString key = binders::entryKeyOf(candidate.id, candidate.set.toUpper(), candidate.cn, newFinish,
            first.card().lang(), first.cond(), first.grade(), first.gradeCo(), candidate.mark);
        // A row with no copies left is not announced as one to join. With 2 held and 3 changing,
        // the line says 2 and "5 in all".
        if (const std::shared_ptr<BinderEntry> there = binder->entryFor(key); there && there->qty() >= 1) {
            const qint64 k = there->qty();
            lines << u"You already have "_s + QString::number(k) + u" of this print: they join them ("_s
                    + QString::number(binders::clampedSum(k, n)) + u" in all)."_s;
        }
    }
    lines << (own ? u"Your price stays."_s : u"Their Your Value is set again at today's price."_s);
    return lines;
}

std::optional<double> reprintPrice(
    const Printing &printing, const PickMap &picks, const CardResult &target, const PriceRow &priceRow)
{
    // The printing's own price wins before the picks are looked at, so it applies even when they
    // land in different finishes.
    if (printing.price)
        return printing.price;
    std::optional<QString> finish;
    for (const auto &[row, count] : picks) {
        if (!row || count <= 0)
            continue;
        const QString lands = BinderStore::_reprintFinish(*row, target);
        // One price can't serve two finishes: a foil and a non-foil pick on a print that has both
        // end here with none.
        if (finish && *finish != lands)
            return std::nullopt;
        finish = lands;
    }
    // No finish means that no pick had both a row and a positive count. The test of priceRow comes
    // before its call, since an empty std::function throws.
    if (!finish || !priceRow || printing.id.isEmpty())
        return std::nullopt;
    return card_lookup::sheetPriceForFinish(priceRow(printing.id), *finish);
}

QString changedLine(qint64 count, const QString &name, const QString &label)
{
    return u"Changed "_s + QString::number(count) + u" to "_s + name + u", "_s + label;
}

QString refusalLine(BinderReprintRefusal refusal, const QString &binderName)
{
    switch (refusal) {
    case BinderReprintRefusal::stale:
        return u"Nothing changed: "_s + binderName + u" was edited while you chose."_s;
    case BinderReprintRefusal::same:
        return u"That is already this print."_s;
    case BinderReprintRefusal::missing:
        return u"Nothing changed: that binder is no longer there."_s;
    case BinderReprintRefusal::empty:
        return u"Nothing picked, nothing changed."_s;
    // These two share the general text after the switch, as they have no wording of their own.
    case BinderReprintRefusal::failed:
    case BinderReprintRefusal::foreignGame:
        break;
    }
    return u"Something went wrong and nothing changed. Try again."_s;
}

QString undoLine(BinderMoveUndoOutcome outcome, const QString &oldLabel, const QString &binderName)
{
    switch (outcome) {
    case BinderMoveUndoOutcome::restored:
        return u"Back to "_s + oldLabel + u"."_s;
    case BinderMoveUndoOutcome::spent:
        return u"Already undone."_s;
    // All three outcomes get the same refusal below, which names the binder; the old label is used
    // only when the undo worked.
    case BinderMoveUndoOutcome::sourceEdited:
    case BinderMoveUndoOutcome::destEdited:
    case BinderMoveUndoOutcome::gone:
        break;
    }
    return u"Can't undo: "_s + binderName + u" was changed since, and undoing now would lose that."_s;
}

}  // namespace tandrel::print_change
