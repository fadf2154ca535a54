// The binder page's sort queue: the six sort fields, a key (field and direction), the queue's reading
// from and writing to a binder's three head fields, the edits a chip tap makes, and the gain order.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tandrel {

class Binder;

// In chip order.
enum class BinderSort { newest, name, price, gain, set_, rarity };
inline constexpr int kBinderSortCount = 6;

// One step of a sort queue. A key made by a chip tap starts in the normal direction.
struct BinderSortKey {
    BinderSort sort = BinderSort::newest;
    bool reversed = false;

    // The field's stored word, with "-" in front when reversed.
    QString token() const;
    bool operator==(const BinderSortKey &) const = default;
};

// At most one key per field, first key first; empty orders as newest first.
using BinderSortQueue = QList<BinderSortKey>;

namespace collection_screen {

// The field whose stored word is exactly `word` (case-sensitive); none for any other text.
std::optional<BinderSort> binderSortNamed(const QString &word);

// The queue of the binder's three fields: unknown words and repeated fields are dropped, the rest
// stands; a minus is honoured only in the later keys.
BinderSortQueue binderSortQueueOf(const Binder &binder);

// Writes the queue into the binder's fields; false, nothing written, when it already holds exactly it.
bool writeBinderSortQueue(Binder &binder, const BinderSortQueue &queue);

// Without the field's key when the queue has one, else with (field, normal) at the end. A new list.
BinderSortQueue binderSortToggled(const BinderSortQueue &queue, BinderSort sort);
// The field's key turned the other way in its place; an unchanged copy when the queue lacks it.
BinderSortQueue binderSortFlipped(const BinderSortQueue &queue, BinderSort sort);

// For sorting gains in cents: two absent are equal, an absent one after a present one in either
// direction; present ones ascending, or descending with the flag.
int compareGain(const std::optional<qint64> &a, const std::optional<qint64> &b, bool descending);

// The position (from 0) of the field's key in the queue, or -1.
int binderSortIndexOf(const BinderSortQueue &queue, BinderSort sort);

}  // namespace collection_screen
}  // namespace tandrel
