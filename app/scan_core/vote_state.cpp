// The scan core's kept questions and their side facts.
#include "app/scan_core/vote_state.h"

namespace tandrel {

// The side facts go together with the ballots and rows, so a later question under the same id
// cannot inherit an old hint, total or shade.
void VoteState::clear()
{
    _ballots.clear();
    _pending = 0;
    _secondFrame.reset();
    _rows.clear();
    _hint.clear();
    _asRead.clear();
    _namePins.clear();
    _printedTotal.clear();
    _borderShade.clear();
    _nameNarrowed.clear();
}

// Looks up without inserting, so asking about an unknown id leaves no entry behind.
std::optional<std::vector<CardResult>> VoteState::pickRows(const QString &id) const
{
    const auto it = _rows.constFind(id);
    if (it == _rows.constEnd())
        return std::nullopt;
    return *it;
}

void VoteState::setPickRows(const QString &id, std::vector<CardResult> rows)
{
    // Replaces any rows already kept under this id.
    _rows.insert(id, std::move(rows));
}

std::optional<QString> VoteState::pickHint(const QString &id) const
{
    const auto it = _hint.constFind(id);
    if (it == _hint.constEnd())
        return std::nullopt;
    return *it;
}

// None erases the entry, so pickHint answers none afterwards, while an empty string is kept and
// comes back as a hint.
void VoteState::setPickHint(const QString &id, std::optional<QString> hint)
{
    if (hint)
        _hint.insert(id, *hint);
    else
        _hint.remove(id);
}

std::optional<int> VoteState::pickPrintedTotalOf(const QString &id) const
{
    const auto it = _printedTotal.constFind(id);
    if (it == _printedTotal.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> VoteState::pickBorderShadeOf(const QString &id) const
{
    const auto it = _borderShade.constFind(id);
    if (it == _borderShade.constEnd())
        return std::nullopt;
    return *it;
}

}  // namespace tandrel
