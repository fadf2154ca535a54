// The binder list's and binder page's arithmetic: the list signature, the cover's newest pictures, the
// grid's column count and the value headline's fitting scale.
#pragma once

#include "app/binders/order/binder_sort.h"
#include "app/binders/store/binders.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tandrel {

// Helpers over the binder page's sort fields: their stored words, chip labels and direction texts,
// and the newest sort's order of two rows.
struct BinderSortLabel {
    // "newest", "name", "price", "gain", "set_", "rarity".
    static QString word(BinderSort sort);
    // "Newest", "Name", "Price", "Gain", "Set", "Rarity".
    static QString label(BinderSort sort);
    // The direction's text, e.g. "A to Z" or, reversed, "Z to A".
    static QString direction(BinderSort sort, bool reversed);
    // Later `addedAt` first: negative when `a` comes before `b`, 0 for equal times.
    static int compareNewest(const BinderEntry &a, const BinderEntry &b);
};

namespace collection_lines {

// One hash over the binders in order, each by its id, edit counter and name: it moves when a binder
// is added, removed, moved, renamed or edited.
quint64 listSig(const BinderList &binders);

// The picture addresses of the binder's newest rows (rows without one skipped), at most `count`.
QStringList coverImages(const Binder &binder, int count = 3);

// The grid's columns for a grid `width` wide and the tile size 0 (largest) .. 2; 4 before the first
// layout (width not above 0).
int columnsFor(double width, int cardSize);

// The scale that fits a one-line text into `width`: 1 when it fits (or the width is not a usable
// number, or 1 px or less), else shrunk at most 8 times toward width - 1; never below 0.05.
// `measure` gives the text's width at a scale.
double fitScale(double width, const std::function<double(double scale)> &measure);

}  // namespace collection_lines
}  // namespace tandrel
