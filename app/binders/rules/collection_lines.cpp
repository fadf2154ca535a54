/*
 * Turns binders and sort choices into the small values that a binder list or page shows: sort
 * texts, a change signature, cover pictures, a column count and a text scale. Nothing is kept
 * between calls and the binders are only read, so each function can be called on its own and in
 * any order. The one link between them is the newest-first comparison, which also ranks the rows
 * for the cover.
 */
#include "app/binders/rules/collection_lines.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// The switches here have no default, so a compiler that warns about unhandled enum values points
// at them when a sort is added. A value outside the enum gives a null string.
QString BinderSortLabel::word(BinderSort sort)
{
    switch (sort) {
    case BinderSort::newest:
        return u"newest"_s;
    case BinderSort::name:
        return u"name"_s;
    case BinderSort::price:
        return u"price"_s;
    case BinderSort::gain:
        return u"gain"_s;
    case BinderSort::set_:
        return u"set_"_s;
    case BinderSort::rarity:
        return u"rarity"_s;
    }
    return {};
}

QString BinderSortLabel::label(BinderSort sort)
{
    switch (sort) {
    case BinderSort::newest:
        return u"Newest"_s;
    case BinderSort::name:
        return u"Name"_s;
    case BinderSort::price:
        return u"Price"_s;
    case BinderSort::gain:
        return u"Gain"_s;
    case BinderSort::set_:
        return u"Set"_s;
    case BinderSort::rarity:
        return u"Rarity"_s;
    }
    return {};
}

// Not reversed does not mean ascending: names run A to Z, but prices run from the highest down.
QString BinderSortLabel::direction(BinderSort sort, bool reversed)
{
    switch (sort) {
    case BinderSort::newest:
        return reversed ? u"oldest first"_s : u"newest first"_s;
    case BinderSort::name:
        return reversed ? u"Z to A"_s : u"A to Z"_s;
    case BinderSort::price:
        return reversed ? u"lowest first"_s : u"highest first"_s;
    case BinderSort::gain:
        return reversed ? u"most loss first"_s : u"most gain first"_s;
    case BinderSort::set_:
        return reversed ? u"sets Z to A"_s : u"sets A to Z"_s;
    case BinderSort::rarity:
        return reversed ? u"commonest first"_s : u"rarest first"_s;
    }
    return {};
}

int BinderSortLabel::compareNewest(const BinderEntry &a, const BinderEntry &b)
{
    if (a.addedAt() == b.addedAt())
        return 0;
    // Compared instead of subtracted, so far-apart times can't overflow the int result.
    return a.addedAt() > b.addedAt() ? -1 : 1;
}

namespace collection_lines {

quint64 listSig(const BinderList &binders)
{
    quint64 sig = 1469598103934665603ULL;
    for (const auto &b : binders) {
        const quint64 one = qHashMulti(0, b->id(), b->edits(), b->name());
        // Multiplying after each step makes the order count, so two swapped binders give another
        // value. The arithmetic is unsigned and may wrap; an empty list gives the start value.
        sig = (sig ^ one) * 1099511628211ULL;
    }
    return sig;
}

QStringList coverImages(const Binder &binder, int count)
{
    // Sorts a copy of the row pointers, which leaves the binder's own order alone; the stable sort
    // keeps rows of equal time in that order.
    std::vector<std::shared_ptr<BinderEntry>> rows(binder.entries().begin(), binder.entries().end());
    std::stable_sort(rows.begin(), rows.end(),
        [](const auto &a, const auto &b) { return BinderSortLabel::compareNewest(*a, *b) < 0; });
    QStringList out;
    for (const auto &row : rows) {
        if (out.size() >= count)
            break;
        const std::optional<QString> &img = row->card().img();
        if (img && !img->isEmpty())
            out << *img;
    }
    return out;
}

int columnsFor(double width, int cardSize)
{
    // Written as a negation so that NaN lands here too.
    if (!(width > 0))
        return 4;
    // Each size has at least one column more than the size before it. A width of 1000 gives 5, 7
    // and 9; a width of 100 would give 1 each, so the minimums make it 3, 4 and 5.
    const int a = std::max(3, static_cast<int>(std::ceil(width / 220.0)));
    const int b = std::max(a + 1, static_cast<int>(std::ceil(width / 160.0)));
    const int c = std::max(b + 1, static_cast<int>(std::ceil(width / 115.0)));
    return cardSize <= 0 ? a : cardSize == 1 ? b : c;
}

double fitScale(double width, const std::function<double(double scale)> &measure)
{
    constexpr double kLeast = 0.05;
    if (!std::isfinite(width) || width <= 1)
        return 1;
    double measured = measure(1);
    if (measured <= width)
        return 1;
    double scale = 1;
    // Text need not shrink exactly in proportion, so each step measures again. A text 300 wide for
    // a width of 151 gets scale 150 / 300 = 0.5, measures 150 and is done. The check for above 0
    // keeps the division valid.
    for (int step = 0; step < 8 && measured > width - 1 && measured > 0; ++step) {
        scale = std::max(kLeast, scale * (width - 1) / measured);
        measured = measure(scale);
        if (scale <= kLeast)
            break;
    }
    return scale;
}

}  // namespace collection_lines
}  // namespace tandrel
