// The card page's one walk of a binder's rows.
#include "app/card_detail/page/stack_walk.h"

namespace tandrel::card_detail {

namespace {

// A key's fields are joined with '|': one inside a field moves the bounds.
bool blurs(const QString &text)
{
    return text.contains(u'|');
}

// Both gradeCo and grade must be set; a row with just one of them counts as ungraded.
bool graded(const BinderEntry &row)
{
    return row.gradeCo() && row.grade();
}

// `name` lower-cased equals `lower`, without a copy for ASCII names.
bool lowerEquals(const QString &name, const QString &lower)
{
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = name[i].unicode();
        // Lower-casing such a letter can change the length, so the whole name goes through
        // toLower; the letters before it already matched.
        if (c >= 0x80)
            return name.toLower() == lower;
        if (i >= lower.size())
            return false;
        const char16_t folded = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        if (folded != lower[i].unicode())
            return false;
    }
    // Catches a name that is only the start of `lower`: "ra" against "ral" passes the loop, then 2
    // is not 3.
    return n == lower.size();
}

}  // namespace

StackProbe::StackProbe(const BinderEntry &current)
    : _game(current.game())
    , _lowerName(current.card().name().toLower())
{
    _every = graded(current) || _game.contains(u'|') || blurs(current.card().name());
}

bool StackProbe::mayShare(const BinderEntry &row) const
{
    // An extra candidate only costs a key, while a wrongly refused row would drop out of the
    // stack, so doubtful rows pass.
    if (_every || graded(row))
        return true;
    const QString &game = row.game();
    if (game.contains(u'|'))
        return true;
    if (game != _game)
        return false;
    const QString &name = row.card().name();
    return blurs(name) || lowerEquals(name, _lowerName);
}

CardWalk walkCard(const BinderRows &rows, const BinderEntry &current, const QString &currentKey,
    const std::function<QString(const BinderEntry &)> &stackKey, qint64 &walked)
{
    CardWalk out;
    const QString &name = current.card().name();
    const QString &game = current.game();
    const StackProbe probe(current);
    for (const auto &row : rows) {
        ++walked;
        const QString &other = row->card().name();
        // Independent of the probe: "İstanbul" and its longer lower-case form can share a stack
        // but are not named together, as their sizes differ.
        if (other.size() == name.size() && row->game() == game && other.compare(name, Qt::CaseInsensitive) == 0)
            out.named.push_back(row);
        // The probe only filters; equality of the keys decides.
        if (probe.mayShare(*row) && stackKey(*row) == currentKey)
            out.stacked.push_back(row);
    }
    return out;
}

}  // namespace tandrel::card_detail
