/*
 * Turns a binder's stored sort words into a queue of keys and back, edits that queue, and orders
 * gains. Reading drops what it cannot use, so a queue read and written again may change the stored
 * fields; writing compares all three fields first and reports whether anything was set. The edits
 * return new lists and leave the binder alone until writeBinderSortQueue() is called.
 */
#include "app/binders/order/binder_sort.h"

#include "app/binders/rules/collection_lines.h"
#include "app/binders/store/binders.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QString BinderSortKey::token() const
{
    return reversed ? u"-"_s + BinderSortLabel::word(sort) : BinderSortLabel::word(sort);
}

namespace collection_screen {

std::optional<BinderSort> binderSortNamed(const QString &word)
{
    // Counts from 0 to kBinderSortCount - 1, so the enumerators have to stay consecutive from 0
    // and the count has to grow with them.
    for (int i = 0; i < kBinderSortCount; ++i) {
        const auto sort = static_cast<BinderSort>(i);
        if (BinderSortLabel::word(sort) == word)
            return sort;
    }
    return std::nullopt;
}

int binderSortIndexOf(const BinderSortQueue &queue, BinderSort sort)
{
    for (qsizetype i = 0; i < queue.size(); ++i) {
        if (queue[i].sort == sort)
            return static_cast<int>(i);
    }
    return -1;
}

BinderSortQueue binderSortQueueOf(const Binder &binder)
{
    BinderSortQueue out;
    // An unknown first word leaves the queue empty here, and the first usable later token then
    // becomes its head.
    if (binder.sort()) {
        if (const auto sort = binderSortNamed(*binder.sort()))
            out.append({*sort, binder.sortReversed()});
    }
    for (const QString &token : binder.sortThen()) {
        const bool reversed = token.startsWith(u'-');
        const auto sort = binderSortNamed(reversed ? token.mid(1) : token);
        if (!sort || binderSortIndexOf(out, *sort) >= 0)
            continue;
        out.append({*sort, reversed});
    }
    return out;
}

bool writeBinderSortQueue(Binder &binder, const BinderSortQueue &queue)
{
    std::optional<QString> sort;
    bool reversed = false;
    QStringList then;
    if (!queue.isEmpty()) {
        sort = BinderSortLabel::word(queue.first().sort);
        reversed = queue.first().reversed;
        for (qsizetype i = 1; i < queue.size(); ++i)
            then.append(queue[i].token());
    }
    if (binder.sort() == sort && binder.sortReversed() == reversed && binder.sortThen() == then)
        return false;
    binder.setSortQueue(std::move(sort), reversed, std::move(then));
    return true;
}

BinderSortQueue binderSortToggled(const BinderSortQueue &queue, BinderSort sort)
{
    BinderSortQueue out;
    for (const BinderSortKey &key : queue) {
        if (key.sort != sort)
            out.append(key);
    }
    // An equal size means nothing was left out, so the field was not in the queue and goes to the
    // end.
    if (out.size() == queue.size())
        out.append({sort, false});
    return out;
}

BinderSortQueue binderSortFlipped(const BinderSortQueue &queue, BinderSort sort)
{
    BinderSortQueue out = queue;
    for (BinderSortKey &key : out) {
        if (key.sort == sort)
            key.reversed = !key.reversed;
    }
    return out;
}

int compareGain(const std::optional<qint64> &a, const std::optional<qint64> &b, bool descending)
{
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    if (*a == *b)
        return 0;
    // Gains of 300 and -50 with the flag give -1, so the larger comes first.
    const int ascending = *a < *b ? -1 : 1;
    return descending ? -ascending : ascending;
}

}  // namespace collection_screen
}  // namespace tandrel
