// The group flows' rules and lines.
#include "app/binders/rules/group_move_rules.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::group_move {

namespace {

QString quoted(const QString &name)
{
    return u"\""_s + name + u"\""_s;
}

// Only exactly 1 is singular, so 0 reads "0 cards".
QString cards(qint64 n)
{
    return QString::number(n) + (n == 1 ? u" card"_s : u" cards"_s);
}

}  // namespace

// `failed` leaves the switch for the general line at the end, which also answers for a value
// outside the enum. Without a default, a compiler that warns about unhandled enum values points
// here when a refusal is added.
QString groupRefusalLine(BinderGroupRefusal refusal)
{
    switch (refusal) {
    case BinderGroupRefusal::missing:
        return u"Nothing changed: that binder is no longer there."_s;
    case BinderGroupRefusal::stale:
        return u"Nothing changed: the binder was edited while you chose."_s;
    case BinderGroupRefusal::empty:
        return u"Nothing picked, nothing changed."_s;
    case BinderGroupRefusal::tooMany:
        return u"Those cards are already in a group. A card is in one group at a time."_s;
    case BinderGroupRefusal::full:
        return u"A binder holds up to 99 groups."_s;
    case BinderGroupRefusal::self:
        return u"That group is already in this binder."_s;
    case BinderGroupRefusal::foreignRows:
        return u"Can't move: that binder holds another game's cards. A binder holds one game."_s;
    case BinderGroupRefusal::failed:
        break;
    }
    return u"Something went wrong and nothing changed. Try again."_s;
}

QString groupUndoLine(BinderMoveUndoOutcome outcome)
{
    switch (outcome) {
    case BinderMoveUndoOutcome::restored:
        return u"Undone."_s;
    // The function is given no binder names, so an edit on either side reads the same.
    case BinderMoveUndoOutcome::sourceEdited:
    case BinderMoveUndoOutcome::destEdited:
        return u"Can't undo: the binder was changed since, and undoing now would lose that."_s;
    case BinderMoveUndoOutcome::gone:
        return u"Can't undo: a binder it touched is no longer there."_s;
    case BinderMoveUndoOutcome::spent:
        break;
    }
    return u"Already undone."_s;
}

QString madeLine(const QString &group)
{
    return u"Made "_s + quoted(group) + u"."_s;
}

// Says that the cards outlive their group: 3 copies read "its 3 cards are still in this binder", 1
// copy reads "its 1 card is". Below 1 there is nothing to reassure about, so that part is left
// out.
QString deletedLine(const QString &group, qint64 copies)
{
    if (copies < 1)
        return u"Deleted "_s + quoted(group) + u"."_s;
    return u"Deleted "_s + quoted(group) + u" - its "_s + cards(copies) + (copies == 1 ? u" is"_s : u" are"_s)
        + u" still in this binder."_s;
}

// Only the group's name is quoted; the destination stands as it is.
QString movedGroupLine(const QString &group, const QString &destination, qint64 copies)
{
    return u"Moved "_s + quoted(group) + u" to "_s + destination + u": "_s + cards(copies) + u"."_s;
}

QString movedBetweenLine(qint64 copies, const QString &other)
{
    return u"Moved "_s + QString::number(copies) + u" to "_s + quoted(other) + u"."_s;
}

QString tookOutLine(qint64 copies, const QString &group)
{
    return u"Took "_s + QString::number(copies) + u" out of "_s + quoted(group) + u". They are still in this binder."_s;
}

QString addedLine(qint64 copies, const QString &group)
{
    return u"Added "_s + QString::number(copies) + u" to "_s + quoted(group) + u"."_s;
}

QString lineCardName(const QString &name)
{
    // A card name comes from packs, imports and shares: in a sentence it must stay one readable run, so
    // breaks and tabs become one space, other control characters go, and a long name is cut with an
    // ellipsis so the rest of the sentence still shows.
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool blank = u == u'\r' || u == u'\n' || u == u'\t' || u == u' ';
        if (!blank && (u < 32 || u == 127))
            continue;
        // Looks at what has been written so far, not at the previous input character, so a line
        // break, a dropped control character and a tab in a row still leave a single space.
        if (blank) {
            if (!out.endsWith(u' '))
                out += u' ';
            continue;
        }
        out += c;
    }
    // Blanks at either end were turned into a space above and go here, before the length is
    // checked, so they don't count toward the limit.
    out = out.trimmed();
    if (out.size() <= kLineCardNameMax)
        return out;
    // Leaves one place for the ellipsis, so the result never exceeds `kLineCardNameMax` UTF-16
    // units.
    qsizetype cut = kLineCardNameMax - 1;
    // A character outside the basic plane takes two units; cutting between them would leave half a
    // character, so the cut moves back by one and drops it whole.
    if (out.at(cut - 1).isHighSurrogate())
        --cut;
    // Trimmed again because the cut may fall right after a space, which would stand before the
    // ellipsis.
    return out.left(cut).trimmed() + u"…"_s;
}

QString allGroupedLine(const QString &card, qint64 copies)
{
    const QString name = lineCardName(card);
    if (copies > 1)
        return u"All "_s + QString::number(copies) + u" copies of "_s + name + u" are already in groups."_s;
    return name + u" is already in a group."_s;
}

QString groupTrayLine(const QString &group, qint64 added)
{
    if (added < 1)
        return u"Every card of "_s + quoted(group) + u" is already in the "_s + u"Tray"_s;
    return quoted(group) + u" ×"_s + QString::number(added) + u" added to the "_s + u"Tray"_s;
}

QString groupTrayNothingLine(const QString &group)
{
    return u"Nothing in "_s + quoted(group) + u" to add to the "_s + u"Tray"_s + u"."_s;
}

qint64 LooseCopies::total() const
{
    qint64 n = 0;
    for (const auto &copy : copies)
        n = binders::clampedSum(n, copy->qty());
    return n;
}

// Leads picks made on the copies back to the binder's own rows: `copies[i]` was made from
// `from[i]`. If a row of 5 has 2 loose copies, a pick of 1 on its copy becomes a pick of 1 on that
// row. Picks with a count of 0 or less, or of an entry that is not among the copies, are dropped.
PickMap LooseCopies::mapBack(const PickMap &picks) const
{
    // Keyed by address, so two copies with equal cards stay apart; `copies` keeps the entries
    // alive while the map is in use.
    QHash<const BinderEntry *, std::size_t> at;
    for (std::size_t i = 0; i < copies.size(); ++i)
        at.insert(copies[i].get(), i);
    PickMap back;
    for (const auto &[copy, count] : picks) {
        const auto it = at.constFind(copy.get());
        if (count > 0 && it != at.constEnd())
            back.emplace_back(from[it.value()], count);
    }
    return back;
}

// Offers only what is not yet in a group: each copy holds the row's loose quantity instead of its
// full one. Null rows, empty rows and rows with nothing loose are left out, so the result can be
// shorter than the input.
LooseCopies looseRows(const BinderRows &rows)
{
    LooseCopies loose;
    for (const auto &row : rows) {
        if (!row || row->qty() < 1)
            continue;
        const qint64 free = row->looseCopies();
        if (free < 1)
            continue;
        BinderEntry::CopyArgs args;
        args.qty = free;
        // Both lists must grow together, since `mapBack` matches them by index.
        loose.copies.push_back(BinderEntry::copyOf(*row, args));
        loose.from.push_back(row);
    }
    return loose;
}

}  // namespace tandrel::group_move
